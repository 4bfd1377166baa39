// ruvo-pak export: notes out of an image, as note files.
#include <getopt.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "mempak/notes.h"
#include "pak/change.h"
#include "pak/commands.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"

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
    "unsafe in a file name as '_'), in DIR (default: the current directory), or\n"
    "is OUT when one note is exported.\n"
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
    "No file is replaced without --force. The notes go out all or none: when one\n"
    "cannot be written, the others written by this run are removed again. A\n"
    "damaged image is refused: repair it first (repair --salvage DIR keeps the\n"
    "notes the repair must remove).\n"
    "\n"
    "Exit status: 0 written; 1 the image or a NOTE refused; 2 a usage, read or\n"
    "write error.\n";

namespace {

struct ExportOptions {
    NoteFileFormat format = NOTE_FORMAT_NOTE;
    std::string out;
    std::string dir;
    bool all = false;
    bool force = false;
    int number = 0;
};

struct Planned {
    std::string path;
    std::vector<uint8_t> bytes;
    std::string what;  // "slot 3, BETA QUEST.A, 4 pages"
};

// The file must hold what was built.
bool holds_bytes(const void* bytes, size_t count, void* context) {
    const auto* want = static_cast<const std::vector<uint8_t>*>(context);
    return count == want->size() && std::memcmp(bytes, want->data(), count) == 0;
}

std::string with_slot(const std::string& name, int slot) {
    const size_t dot = name.rfind('.');
    return name.substr(0, dot) + "-slot" + std::to_string(slot) + name.substr(dot);
}

int export_notes(const ExportOptions& options, const std::string& path,
                 const std::vector<std::string>& words) {
    ImageChange change;
    const int status = open_image("export", path, options.number, change);
    if (status >= 0) {
        return status;
    }
    std::vector<int> slots;
    if (options.all) {
        for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
            if (slot_holds_note(change.pak(), slot)) {
                slots.push_back(slot);
            }
        }
        if (slots.empty()) {
            say(path, "no notes to export");
            return 1;
        }
    } else if (!resolve_notes(change, words, slots)) {
        return 1;
    }

    const uint32_t stamp = now_stamp();
    std::vector<Planned> plan;
    std::vector<std::string> names;
    std::vector<std::string> skipped;
    for (int slot : slots) {
        NoteData note;
        std::string error;
        if (!read_note(change.pak(), slot, note, error)) {
            say(path, "cannot export: " + shown_text(error) + "; nothing written");
            return 1;
        }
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
        for (const std::string& taken : names) {
            if (taken == name) {
                name = with_slot(name, slot);
            }
        }
        names.push_back(name);
        const size_t pages = note.pages.size() / MEMPAK_PAGE_BYTES;
        plan.push_back(Planned{!options.out.empty() ? options.out : path_in(options.dir, name),
                               build_note_as(options.format, note, stamp),
                               "slot " + std::to_string(slot) + ", " + shown_note(note.entry) +
                                   ", " + std::to_string(pages) +
                                   (pages == 1 ? " page" : " pages")});
    }

    for (const Planned& file : plan) {
        if (same_file(file.path, path)) {
            complain_about("write", file.path,
                           "it is IMAGE, which is never changed; name another file");
            return 2;
        }
        if (!may_write(file.path, options.force)) {
            return 2;
        }
    }
    std::vector<std::string> written;  // new files of this run
    for (Planned& file : plan) {
        const bool existed = access(file.path.c_str(), F_OK) == 0;
        if (!write_out(file.path, file.bytes, options.force, holds_bytes, &file.bytes)) {
            for (const std::string& done : written) {
                unlink(done.c_str());
            }
            if (!written.empty()) {
                complain("removed the " + std::to_string(written.size()) +
                         " note files this run wrote before");
            }
            return 2;
        }
        if (!existed) {
            written.push_back(file.path);
        }
    }
    for (const std::string& line : skipped) {
        say(path, line);
    }
    for (const Planned& file : plan) {
        say(file.path, file.what);
    }
    return 0;
}

}  // namespace

int run_export(int argc, char** argv) {
    Options given;
    if (const int status = parse_options("export", argc, argv, "FodAfp", EXPORT_HELP, given);
        status >= 0) {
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
    const std::vector<std::string> words(argv + optind + 1, argv + argc);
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
