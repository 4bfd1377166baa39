// ruvo-pak export: notes out of an image, as note files.
#include <getopt.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mempak/notes.h"
#include "pak/change.h"
#include "pak/commands.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"

// Turns the command line into ExportOptions, then copies the chosen notes out in phases.
// run_export settles usage errors before the image is opened. export_notes opens the image, picks
// the slots and builds each file's path and bytes in memory as a Planned entry; only when the
// whole plan stands are directories made, targets checked and write_all called. Directories made
// on the way are taken back when a target is refused or the write fails. The lines about the notes
// go out last, once the files are written.
const char EXPORT_HELP[] =
    "usage: ruvo-pak export [--format note|basic|raw] [-o OUT | --dir DIR] [--force]\n"
    "                       [--pak N] IMAGE NOTE...\n"
    "       ruvo-pak export --all [--format FORMAT] [--dir DIR] [--force] [--pak N]\n"
    "                       IMAGE\n"
    "\n"
    "Writes each NOTE (a slot number, or a name with or without its extension) of\n"
    "IMAGE to a note file:\n"
    "\n"
    "  note    a .note file of version 1 (the default): the note's comment, the\n"
    "          time of the export, the entry and the pages\n"
    "  basic   the entry and the pages (.basicnote)\n"
    "  raw     the pages alone (.rawnote); it cannot be imported\n"
    "\n"
    "The file is named after the note, as NKTE-01-MARIOKART64.note (game code,\n"
    "publisher code, name, extension; codes that are not text in hex, characters\n"
    "unsafe in a file name, and a '.' or '-' that would start it, as '_'), in DIR\n"
    "(default: the current directory), or is OUT when one note is exported.\n"
    "\n"
    "  --all      every note of the pak\n"
    "  --format F note, basic or raw\n"
    "  -o, --output OUT\n"
    "             the file to write, for one note ('-' for standard output)\n"
    "  --dir DIR  the directory to write into\n"
    "  --force    replace existing regular files\n"
    "  --pak N    pak N of a file that holds several\n"
    "  -h, --help show this help\n"
    "\n"
    "No file is replaced without --force. The notes go out all or none: every\n"
    "file is written and synced before any takes its name. DIR is made, with its\n"
    "parents, when it does not exist. From a damaged image, each note is written\n"
    "as the console would keep it once repaired; a note the console would remove\n"
    "is named with the reason and not written (repair keeps its readable pages).\n"
    "\n"
    "Exit status: 0 written; 1 the image or a NOTE refused, or a note asked for\n"
    "not written; 2 a usage, read or write error.\n";

namespace {

struct ExportOptions {
    NoteFileFormat format = NOTE_FORMAT_NOTE;
    // Empty when no OUT was given. run_export lets at most one of `out` and `dir` be set, so
    // export_notes can test them one by one.
    std::string out;
    std::string dir;
    bool all = false;
    bool force = false;
    int number = 0;
};

// One output file, held complete in memory, so that a note failing later in the loop can still end
// the export with nothing on disk.
struct Planned {
    std::string path;
    std::vector<uint8_t> bytes;
    std::string what;  // "slot 3, BETA QUEST.A, 4 pages"
};

// Puts the slot before the extension: A.note from slot 5 becomes A-slot5.note. `name` must hold a
// dot, since substr throws when rfind finds none.
std::string with_slot(const std::string& name, int slot) {
    const size_t dot = name.rfind('.');
    return name.substr(0, dot) + "-slot" + std::to_string(slot) + name.substr(dot);
}

// Returns the exit status: 2 for trouble with a directory, target or write, 1 for trouble with the
// notes, or what open_image gave. A note the console would remove does not stop the others; one
// that cannot be read stops them all.
int export_notes(const ExportOptions& options, const std::string& path,
                 const std::vector<std::string>& words) {
    ImageChange change;
    change.damaged_ok = true;
    change.only_reads = true;
    change.words = words;
    const int status = open_image("export", path, options.number, change);
    if (status != GO_ON) {
        return status;
    }
    std::vector<int> slots;
    if (options.all) {
        for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
            if (slot_holds_note(change.pak(), slot)) {
                slots.push_back(slot);
            }
        }
    } else if (!resolve_notes(change, words, slots)) {
        return 1;
    }
    std::map<int, std::string> removed;
    // Comes after the slots are picked, so a slot listed in `removed` is still in `slots` and gets
    // named below instead of being passed over.
    if (!read_as_the_console_keeps(change, "export", removed)) {
        return 1;
    }
    // With --all, a pak that holds no note ends here with status 1, not as an empty success.
    if (slots.empty()) {
        say(path, "no notes to export");
        return 1;
    }

    // Taken once, before the loop, so that all files of one export carry the same time.
    const uint32_t stamp = now_stamp();
    std::vector<Planned> plan;
    std::vector<std::string> names;
    std::vector<std::string> skipped;
    std::vector<std::string> not_written;
    for (int slot : slots) {
        // Looked up before read_note, whose failure would end the whole export; here only this
        // slot is left out, and the status becomes 1.
        if (const auto gone = removed.find(slot); gone != removed.end()) {
            not_written.push_back(
                "slot " + std::to_string(slot) +
                " not exported: the console removes its note: " + shown_text(gone->second));
            continue;
        }
        NoteData note;
        std::string error;
        if (!read_note(change.pak(), slot, note, error)) {
            say(path, "cannot export: " + shown_text(error) + "; nothing written");
            return 1;
        }
        // Under --all a note without pages is passed over and does not change the status. One
        // asked for by name is refused below, before anything is written.
        if (note.pages.empty() && options.all) {
            skipped.push_back("slot " + std::to_string(slot) +
                              " not exported: its note holds no page");
            continue;
        }
        if (note.pages.empty()) {
            say(path, "cannot export slot " + std::to_string(slot) +
                          ": its note holds no page; nothing written");
            return 1;
        }
        note.comment = change.comments[slot];
        std::string name = note_file_name(note.entry, options.format);
        // Two notes may give the same file name, and the second would then take the place of the
        // first. The earlier slot in the list keeps the plain name: if slots 2 and 5 both give
        // A.note, the files are A.note and A-slot5.note.
        for (const std::string& taken : names) {
            if (taken == name) {
                name = with_slot(name, slot);
            }
        }
        names.push_back(name);
        // `pages` of the note counts bytes, hence the division.
        const size_t pages = note.pages.size() / MEMPAK_PAGE_BYTES;
        plan.push_back(Planned{!options.out.empty() ? options.out : path_in(options.dir, name),
                               build_note_as(options.format, note, stamp),
                               "slot " + std::to_string(slot) + ", " + shown_note(note.entry) +
                                   ", " + std::to_string(pages) +
                                   (pages == 1 ? " page" : " pages")});
    }

    std::vector<std::string> made;
    // Skipped when the plan is empty, so an export that writes nothing leaves no new directory.
    // `made` collects what remove_made has to take back.
    if (!plan.empty() && !options.dir.empty() && !make_directories(options.dir, made)) {
        return 2;
    }
    std::vector<OutFile> files;
    for (const Planned& file : plan) {
        // Compares device and inode, so a symbolic or hard link to the image is caught too, and
        // --force does not get past it. A target that does not exist yet, or "-", never matches.
        if (same_file(file.path, path)) {
            complain_about("write", file.path,
                           "it is IMAGE, which is never changed; name another file");
            remove_made(made);
            return 2;
        }
        // Every target passes these checks before write_all touches the first one.
        if (!may_write(file.path, options.force)) {
            remove_made(made);
            return 2;
        }
        files.push_back(OutFile{file.path, file.bytes, options.force});
    }
    // All or none: every file is written and synced before any takes its name.
    if (!files.empty() && !write_all(files)) {
        remove_made(made);
        return 2;
    }
    for (const std::string& line : skipped) {
        say(path, line);
    }
    for (const std::string& line : not_written) {
        say(path, line);
    }
    for (const Planned& file : plan) {
        say(file.path, file.what);
    }
    // Only notes the console would remove count here; those skipped for having no page leave the
    // status at 0.
    return not_written.empty() ? 0 : 1;
}

}  // namespace

int run_export(int argc, char** argv) {
    Options given;
    if (const int status = parse_options("export", argc, argv, EXPORT_HELP, given);
        status != GO_ON) {
        return status;
    }
    ExportOptions options;
    if (given.format == "basic") {
        options.format = NOTE_FORMAT_BASIC;
    } else if (given.format == "raw") {
        options.format = NOTE_FORMAT_RAW;
    } else if (!given.format.empty() && given.format != "note") {
        return usage_error("export: --format is note, basic or raw");
    }
    options.out = given.out;
    options.dir = given.dir;
    options.all = given.all;
    options.force = given.force;
    options.number = given.number;
    if (optind >= argc) {
        return usage_error("export: give IMAGE and NOTE..., or --all IMAGE");
    }
    // optind stands at IMAGE, so the words after it are the notes: for "pak.mpk 3 5" they are "3"
    // and "5". The check above keeps the start of this range from passing its end.
    const std::vector<std::string> words(argv + optind + 1, argv + argc);
    // True in both wrong cases: --all together with notes, and neither of the two.
    if (options.all == !words.empty()) {
        return usage_error(options.all ? "export: --all takes no NOTE"
                                       : "export: give NOTE..., or --all");
    }
    if (!options.out.empty() && !options.dir.empty()) {
        return usage_error("export: give -o OUT or --dir DIR, not both");
    }
    if (!options.out.empty() && (options.all || words.size() != 1)) {
        return usage_error("export: -o OUT takes one NOTE; give --dir DIR for several");
    }
    return export_notes(options, argv[optind], words);
}
