// ruvo-pak export: notes out of an image, as note files.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mempak/notes.h"
#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"

namespace {

// The options as given: --format a word, made a NoteFileFormat below.
struct ExportArgs {
    bool all = false;
    std::string format;
    std::string out;
    std::string dir;
    bool force = false;
    int number = 0;  // --pak N, 0 when not given
    ContainerHint hint;
};

const Option EXPORT_ROWS[] = {
    flag_option<&ExportArgs::all>("all", "every note of the pak (of each IMAGE)"),
    value_option<&ExportArgs::format>("format", "F", "note, basic or raw", "note basic raw"),
    output_option<&ExportArgs::out>("the file to write, for one note ('-' for standard output)"),
    value_option<&ExportArgs::dir>("dir", "DIR", "the directory to write into"),
    flag_option<&ExportArgs::force>("force", FORCE_FILES_HELP),
    pak_option<&ExportArgs::number>("pak N of a file that holds several"),
    HELP_OPTION,
};

}  // namespace

const OptionTable EXPORT_OPTIONS = {
    "export",
    "usage: ruvo-pak export [--format note|basic|raw] [-o OUT | --dir DIR] [--force]\n"
    "                       [--pak N] IMAGE NOTE...\n"
    "       ruvo-pak export --all [--format FORMAT] [--dir DIR] [--force] [--pak N]\n"
    "                       IMAGE...\n"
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
    "(default: the current directory), or is OUT when one note is exported. With\n"
    "several IMAGEs, each one's notes go into a directory of DIR named after it\n"
    "(saves/mario.n64 into DIR/mario/); two IMAGEs of one name are refused.\n"
    "\n",
    EXPORT_ROWS,
    sizeof EXPORT_ROWS / sizeof EXPORT_ROWS[0],
    13,
    "\n"
    "No file is replaced without --force. The notes go out all or none, those of\n"
    "every IMAGE together: every file is written and synced before any takes its\n"
    "name. An IMAGE refused or unreadable is said and left out. DIR is made, with\n"
    "its parents, when it does not exist. From a damaged image, each note is written\n"
    "as the console would keep it once repaired; a note the console would remove\n"
    "is named with the reason and not written (repair keeps its readable pages).\n"
    "\n"
    "Exit status: 0 written; 1 the image or a NOTE refused, or a note asked for\n"
    "not written; 2 a usage, read or write error.\n",
};

namespace {

// The options as the export takes them: --format made a NoteFileFormat.
struct ExportOptions : ExportArgs {
    NoteFileFormat note_format = NOTE_FORMAT_NOTE;
};

// A note file of the image, planned: its bytes are made only when it is
// written.
struct Planned {
    std::string path;
    int slot = 0;
    NoteData note;
    std::string what;  // "slot 3, BETA QUEST.A, 4 pages"
};

// What the whole call writes: one batch, said once it is on the disk.
struct Export {
    OutBatch batch;
    std::vector<std::pair<std::string, std::string>> lines;  // path, text
    std::vector<std::string> made;                           // directories
    uint32_t stamp = now_stamp();
};

std::string with_slot(const std::string& name, int slot) {
    const size_t dot = name.rfind('.');
    return name.substr(0, dot) + "-slot" + std::to_string(slot) + name.substr(dot);
}

// Readies the directory of one image's notes (its parent exists): one
// there already is written into file by file; a new one is made by the
// batch, its files in it under their own names, and named with them.
bool ready_image_directory(const std::string& dir, OutBatch& batch) {
    struct stat info {};
    if (lstat(dir.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode) ||
            (S_ISLNK(info.st_mode) && stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
            return true;
        }
        complain_about("create the directory", dir, "it exists and is not a directory");
        batch.abandon();
        return false;
    }
    if (errno != ENOENT) {
        complain_about("create the directory", dir, std::strerror(errno));
        batch.abandon();
        return false;
    }
    return batch.add_directory(dir);
}

// Plans the notes of one image and writes them into the batch: into
// `dir`, or as OUT. Returns GO_ON when they are in the batch, 1 when the
// image or a NOTE is refused (nothing of it written), 2 for a read or
// write error (the batch abandoned).
int export_image(const ExportOptions& options, const std::string& path,
                 const std::vector<std::string>& words, const std::string& dir, Export& run,
                 bool& not_all_written) {
    ImageChange change;
    change.image.hint = options.hint;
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
    if (!read_as_the_console_keeps(change, "export", removed)) {
        return 1;
    }
    if (slots.empty()) {
        say(path, "no notes to export");
        return 1;
    }

    std::vector<Planned> plan;
    std::vector<std::string> names;
    std::vector<std::string> skipped;
    std::vector<std::string> not_written;
    for (int slot : slots) {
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
        std::string name = note_file_name(note.entry, options.note_format);
        for (const std::string& taken : names) {
            if (taken == name) {
                name = with_slot(name, slot);
            }
        }
        names.push_back(name);
        const size_t pages = note.pages.size() / MEMPAK_PAGE_BYTES;
        std::string what = "slot " + std::to_string(slot) + ", " + shown_note(note.entry) + ", " +
                           std::to_string(pages) + (pages == 1 ? " page" : " pages");
        plan.push_back(Planned{!options.out.empty() ? options.out : path_in(dir, name), slot,
                               std::move(note), std::move(what)});
    }

    if (!plan.empty() && !dir.empty() &&
        !(dir == options.dir ? make_batch_directory(dir, run.batch, run.made)
                             : ready_image_directory(dir, run.batch))) {
        run.batch.abandon();
        return 2;
    }
    const bool to_stdout = options.out == "-";
    // Only a file that may be replaced can be IMAGE itself.
    struct stat image {};
    const bool may_be_image =
        (options.force || to_stdout) && path != "-" && stat(path.c_str(), &image) == 0;
    for (Planned& file : plan) {
        struct stat info {};
        if (may_be_image && file.path != "-" && stat(file.path.c_str(), &info) == 0 &&
            info.st_dev == image.st_dev && info.st_ino == image.st_ino) {
            complain_about("write", file.path,
                           "it is IMAGE, which is never changed; name another file");
            run.batch.abandon();
            return 2;
        }
        const std::vector<uint8_t> bytes = build_note_as(options.note_format, file.note, run.stamp);
        if (to_stdout) {
            // Standard output is no file to rename with others: the one note.
            if (!write_out("-", bytes, false)) {
                run.batch.abandon();
                return 2;
            }
        } else if (!run.batch.add(file.path, bytes, options.force)) {
            return 2;
        }
        file.note = NoteData();  // its pages go as soon as they are written
    }
    for (const std::string& line : skipped) {
        run.lines.emplace_back(path, line);
    }
    for (const std::string& line : not_written) {
        run.lines.emplace_back(path, line);
    }
    for (const Planned& file : plan) {
        run.lines.emplace_back(file.path, file.what);
    }
    not_all_written = not_all_written || !not_written.empty();
    return GO_ON;
}

// Every image's notes in one batch, named together once all are on the
// disk; with several images each one's go into a directory of DIR named
// after it.
int export_notes(const ExportOptions& options, const std::vector<std::string>& images,
                 const std::vector<std::string>& words) {
    Export run;
    int status = 0;
    bool not_all_written = false;
    bool written_any = false;
    if (images.size() > 1 &&
        !make_batch_directory(options.dir.empty() ? "." : options.dir, run.batch, run.made)) {
        remove_made(run.made);
        return 2;
    }
    for (const std::string& image : images) {
        const std::string dir =
            images.size() > 1 ? path_in(options.dir, file_stem(image)) : options.dir;
        const int image_status = export_image(options, image, words, dir, run, not_all_written);
        if (run.batch.failed()) {
            // A write failed: nothing of the call takes a name.
            run.batch.abandon();
            remove_made(run.made);
            return 2;
        }
        written_any = written_any || image_status == GO_ON;
        status = std::max(status, image_status == GO_ON ? 0 : image_status);
    }
    if (!written_any) {
        run.batch.abandon();
        remove_made(run.made);  // made for nothing
    } else if (!run.batch.commit(&run.made)) {
        remove_made(run.made);
        return 2;
    }
    for (const auto& [path, line] : run.lines) {
        say(path, line);
    }
    return std::max(status, not_all_written ? 1 : 0);
}

// IMAGE NOTE..., or IMAGE... with --all.
int export_from(const ExportArgs& given, const Operands& given_operands) {
    ExportOptions options;
    static_cast<ExportArgs&>(options) = given;
    if (given.format == "basic") {
        options.note_format = NOTE_FORMAT_BASIC;
    } else if (given.format == "raw") {
        options.note_format = NOTE_FORMAT_RAW;
    } else if (!given.format.empty() && given.format != "note") {
        return usage_error("export: --format is note, basic or raw");
    }
    if (given_operands.empty()) {
        return usage_error("export: give IMAGE and NOTE..., or --all IMAGE...");
    }
    // With --all every operand is an IMAGE; else the first, then NOTEs.
    const std::vector<std::string> operands = given_operands.from(0);
    const std::vector<std::string> images =
        options.all ? operands : std::vector<std::string>{operands[0]};
    const std::vector<std::string> words(
        operands.begin() + static_cast<std::ptrdiff_t>(images.size()), operands.end());
    if (!options.all && words.empty()) {
        return usage_error("export: give NOTE..., or --all");
    }
    if (!options.out.empty() && !options.dir.empty()) {
        return usage_error("export: give -o OUT or --dir DIR, not both");
    }
    if (!options.out.empty() && (options.all || words.size() != 1)) {
        return usage_error("export: -o OUT takes one NOTE; give --dir DIR for several");
    }
    if (images.size() > 1) {
        if (const int status = outputs_apart("export", images, options.dir, "/"); status != GO_ON) {
            return status;
        }
    }
    return export_notes(options, images, words);
}

}  // namespace

int run_export(int argc, char** argv) {
    return run_command(EXPORT_OPTIONS, argc, argv, export_from);
}
