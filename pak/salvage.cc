#include "pak/salvage.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/safe_file.h"
#include "mempak/notes.h"
#include "pak/change.h"
#include "pak/names.h"
#include "pak/output.h"

namespace {

// NAME.note, then NAME-2.note, NAME-3.note, ...
std::string numbered(const std::string& name, int number) {
    if (number == 1) {
        return name;
    }
    const size_t dot = name.rfind('.');
    return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

}  // namespace

void remove_salvaged(std::vector<std::string>& written) {
    for (const std::string& done : written) {
        unlink(done.c_str());
    }
    written.clear();
}

bool salvage_notes(const std::string& dir, const std::vector<RemovedNote>& removed,
                   const std::string& label, std::vector<std::string>& lines,
                   std::vector<std::string>& written) {
    const uint32_t stamp = now_stamp();
    for (const RemovedNote& gone : removed) {
        const std::string slot = label + "slot " + std::to_string(gone.note.slot);
        if (gone.pages.empty()) {
            lines.push_back(slot + ": no readable page to salvage");
            continue;
        }
        NoteData note;
        std::memcpy(note.entry, gone.note.entry, sizeof note.entry);
        note.pages = gone.pages;
        note.comment = gone.note.comment;
        const std::vector<uint8_t> bytes = build_note_file(note, stamp);
        const std::string name = note_file_name(note.entry, NOTE_FORMAT_NOTE);
        SafeResult result;
        std::string path;
        for (int number = 1; number < 1000; ++number) {
            path = path_in(dir, numbered(name, number));
            result = safe_write_file(path.c_str(), bytes.data(), bytes.size(), SafeWrite());
            if (result.status != SAFE_EXISTS && result.status != SAFE_NOT_REGULAR) {
                break;
            }
        }
        if (result.status != SAFE_OK) {
            complain_about(
                "salvage into", path,
                result.status == SAFE_FAILED ? std::strerror(result.error) : "no free file name");
            remove_salvaged(written);
            return false;
        }
        written.push_back(path);
        const size_t pages = gone.pages.size() / MEMPAK_PAGE_BYTES;
        lines.push_back(slot + ": salvaged " + std::to_string(pages) +
                        (pages == 1 ? " readable page to " : " readable pages to ") +
                        shown_path(path));
    }
    return true;
}
