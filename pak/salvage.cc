/*
 * Plans the files that keep the notes a repair removes, and checks the directory meant for them;
 * it writes nothing to disk itself. For each note plan_salvage chooses the pages, builds the
 * file's bytes in memory, finds a name free both on disk and in the plan, and appends the result
 * to files for the caller to write. salvage_place_is_ours only looks at the directory and says why
 * when it refuses.
 */
#include "pak/salvage.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "mempak/notes.h"
#include "pak/change.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/rescue_words.h"

namespace {

// NAME.note, then NAME-2.note, NAME-3.note, ...
std::string numbered(const std::string& name, int number) {
    if (number == 1) {
        return name;
    }
    // The number goes before the last dot, so "A.B.note" becomes "A.B-2.note". The name must hold
    // a dot: substr throws when given npos.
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
    // Only the directory is resolved, since the file itself may not exist. Where the directory
    // cannot be resolved either, the path is compared as spelled.
    return realpath(dir.c_str(), real) != nullptr ? std::string(real) + "/" + base : path;
}

bool taken(const std::string& path, const std::string& out, const std::vector<OutFile>& files) {
    struct stat info {};
    // lstat does not follow links, so a link that points nowhere still counts as a name in use.
    if (lstat(path.c_str(), &info) == 0) {
        return true;
    }
    const std::string place = resolved(path);
    // OUT may not exist yet, in which case lstat above cannot see it.
    if (place == resolved(out)) {
        return true;
    }
    // Planned files are not on disk yet; without this, two removed notes of one name would be
    // given the same path.
    for (const OutFile& file : files) {
        if (resolved(file.path) == place) {
            return true;
        }
    }
    return false;
}

// The rescue reader's note of `slot`, or null.
const RescuedNote* rescued_note(const RescuedPak* rescued, int slot) {
    if (rescued == nullptr) {
        return nullptr;
    }
    for (const RescuedNote& note : rescued->notes) {
        if (note.slot == slot) {
            return &note;
        }
    }
    return nullptr;
}

}  // namespace

void plan_salvage(const std::string& dir, const std::string& out,
                  const std::vector<RemovedNote>& removed, const std::string& label,
                  std::vector<std::string>& lines, std::vector<OutFile>& files,
                  const RescuedPak* rescued) {
    const uint32_t stamp = now_stamp();
    for (const RemovedNote& removed_note : removed) {
        RemovedNote gone = removed_note;
        const RescuedNote* read = rescued_note(rescued, gone.note.slot);
        // Only a whole reading replaces the pages. One read in part leaves those of the
        // RemovedNote in place and merely adds to the line below.
        if (read != nullptr && read->whole()) {
            gone.pages = read->pages;
        }
        const std::string slot = label + "slot " + std::to_string(gone.note.slot);
        // The note still gets its line, but no file is planned for it.
        if (gone.pages.empty()) {
            lines.push_back(slot + ": no readable page to salvage");
            continue;
        }
        NoteData note;
        std::memcpy(note.entry, gone.note.entry, sizeof note.entry);
        note.pages = gone.pages;
        note.comment = gone.note.comment;
        // The console counts no note whose game or publisher code is zero,
        // and import takes none back: such a note's pages are kept alone,
        // as a file that says what it is, rather than as a .note that
        // import would refuse.
        const bool note_file = entry_holds_note(note.entry);
        const NoteFileFormat format = note_file ? NOTE_FORMAT_NOTE : NOTE_FORMAT_RAW;
        const std::string name = note_file_name(note.entry, format);
        std::string path;
        // Takes the first free number. As each file joins the list before the next note is
        // handled, two notes of one name get NAME.note and NAME-2.note.
        for (int number = 1;; ++number) {
            path = path_in(dir, numbered(name, number));
            if (!taken(path, out, files)) {
                break;
            }
        }
        // The false is force: a file that appears under this name between the test and the write
        // is not replaced, and the write fails instead.
        files.push_back(OutFile{path, build_note_as(format, note, stamp), false});
        const size_t pages = gone.pages.size() / MEMPAK_PAGE_BYTES;
        std::string line = slot + ": salvaged " + std::to_string(pages) +
                           (pages == 1 ? " readable page to " : " readable pages to ") +
                           shown_path(path);
        // This goes before the partial remark, so a note without both codes gets no word on what
        // rescue read. If both codes are zero, the line names the game.
        if (!note_file) {
            line += std::string(", the pages alone: its ") +
                    (read_be32(note.entry + NOTE_GAME) == 0 ? "game" : "publisher") +
                    " code is zero, and the console keeps no note without both codes, so "
                    "import cannot take it back";
        } else if (read != nullptr && !read->whole()) {
            line += ", partial: rescue reads " + rescue_partial_text(*read);
        }
        lines.push_back(line);
    }
}

bool salvage_place_is_ours(const std::string& dir) {
    std::string place = dir;
    // Stops at one character, so that "/" stays itself.
    while (place.size() > 1 && place.back() == '/') {
        place.pop_back();  // "DIR/" would follow a link
    }
    struct stat info {};
    if (lstat(place.c_str(), &info) != 0) {
        // Only absence is fine, as the directory can then be made. Any other error, such as a
        // parent that may not be searched, leaves the owner unknown and is refused.
        if (errno == ENOENT) {
            return true;
        }
        complain_about("write the salvaged notes into", dir, std::strerror(errno));
        return false;
    }
    const char* advice =
        "; nothing written: give --salvage DIR for a directory of yours, or --discard";
    if (S_ISLNK(info.st_mode)) {
        complain_about("write the salvaged notes into", dir,
                       std::string("it is a symbolic link") + advice);
        return false;
    }
    // The effective user is compared, since new files are created under that identity.
    if (S_ISDIR(info.st_mode) && info.st_uid != geteuid()) {
        complain_about(
            "write the salvaged notes into", dir,
            "it belongs to another user (uid " + std::to_string(info.st_uid) + ")" + advice);
        return false;
    }
    return true;  // a directory of the caller's, or no directory: make_directories says so
}
