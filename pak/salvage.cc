#include "pak/salvage.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>

#include "mempak/notes.h"
#include "pak/change.h"
#include "pak/names.h"

namespace {

// NAME.note, then NAME-2.note, NAME-3.note, ...
std::string numbered(const std::string& name, int number) {
    if (number == 1) {
        return name;
    }
    const size_t dot = name.rfind('.');
    return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

// `path` with its directory resolved, so that two spellings of one place
// compare equal whether or not the file exists yet.
std::string resolved(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char real[PATH_MAX];
    return realpath(dir.c_str(), real) != nullptr ? std::string(real) + "/" + base : path;
}

bool taken(const std::string& path, const std::string& out, const std::vector<OutFile>& files) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0) {
        return true;
    }
    const std::string place = resolved(path);
    if (place == resolved(out)) {
        return true;
    }
    for (const OutFile& file : files) {
        if (resolved(file.path) == place) {
            return true;
        }
    }
    return false;
}

}  // namespace

void plan_salvage(const std::string& dir, const std::string& out,
                  const std::vector<RemovedNote>& removed, const std::string& label,
                  std::vector<std::string>& lines, std::vector<OutFile>& files) {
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
        const std::string name = note_file_name(note.entry, NOTE_FORMAT_NOTE);
        std::string path;
        for (int number = 1;; ++number) {
            path = path_in(dir, numbered(name, number));
            if (!taken(path, out, files)) {
                break;
            }
        }
        files.push_back(OutFile{path, build_note_file(note, stamp), false});
        const size_t pages = gone.pages.size() / MEMPAK_PAGE_BYTES;
        lines.push_back(slot + ": salvaged " + std::to_string(pages) +
                        (pages == 1 ? " readable page to " : " readable pages to ") +
                        shown_path(path));
    }
}
