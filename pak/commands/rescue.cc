// ruvo-pak rescue: every note that can still be read out of files in any
// state, whole notes as .note files and the rest as partial raw notes.
#include "pak/rescue_words.h"

#include <getopt.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mempak/notes.h"
#include "mempak/rescue.h"
#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/json.h"
#include "pak/names.h"
#include "pak/output.h"

namespace {

struct RescueOptions {
    std::string dir;
    bool force = false;
    bool json = false;
    ContainerHint hint;
};

const Option RESCUE_ROWS[] = {
    value_option<&RescueOptions::dir>(
        "dir", "DIR",
        "the directory to write into (default: the current one), made with\n"
        "its parents when it does not exist"),
    flag_option<&RescueOptions::force>("force", FORCE_FILES_HELP),
    flag_option<&RescueOptions::json>("json", "one JSON object per image, one a line, for scripts"),
    HELP_OPTION,
};

}  // namespace

const OptionTable RESCUE_OPTIONS = {
    "rescue",
    "usage: ruvo-pak rescue [--dir DIR] [--force] [--json] IMAGE...\n"
    "\n"
    "Gets every note that can still be read out of each IMAGE, whatever its state:\n"
    "cut short, with bytes added, damaged beyond the console's repair, or of no\n"
    "known kind (then read as a raw pak from its first byte). A note is whole when\n"
    "its entry and its whole chain of pages can be read in one copy of the index,\n"
    "every page within the file, none twice, none on another note's chain; it is\n"
    "written as the .note that export writes of it. Any other note, and a chain of\n"
    "pages no entry points to, is written as NAME.partial.rawnote: the pages that\n"
    "could be read, in chain order; its line says how many and why not the rest.\n"
    "Nothing is guessed: no page filled with zeros, no chain taken from the order\n"
    "of the pages. The notes of pak N of a file of several are named pakN-NAME.\n"
    "\n",
    RESCUE_ROWS,
    sizeof RESCUE_ROWS / sizeof RESCUE_ROWS[0],
    13,
    "\n"
    "All files of a run are written as one: all or none. No file is replaced\n"
    "without --force.\n"
    "\n"
    "Exit status: 0 every note found was written whole; 1 a note was partial, or\n"
    "none was found; 2 a usage, read or write error.\n",
};

namespace {

// A token for scripts of why a note is not whole.
const char* why_token(RescueWhy why) {
    switch (why) {
        case RESCUE_WHOLE:
            return "whole";
        case RESCUE_SAME_FIRST_PAGE:
            return "same-first-page";
        case RESCUE_SHARED:
            return "shared-pages";
        case RESCUE_PAST_END:
            return "past-end";
        case RESCUE_LOOP:
            return "loop";
        case RESCUE_BROKEN:
            return "broken-chain";
        case RESCUE_NOT_DATA:
            return "no-data-page";
        case RESCUE_NO_ENTRY:
            return "no-entry";
    }
    return "";
}

// NAME-2.EXT, NAME-3.EXT, ... for a name taken before in the run.
std::string numbered(const std::string& name, int number) {
    if (number == 1) {
        return name;
    }
    const size_t dot = name.find('.');
    return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

std::string file_name(const RescuedNote& note, const std::string& prefix) {
    if (note.slot < 0) {
        return prefix + "page-" + page_text(note.first_page) + ".partial.rawnote";
    }
    if (note.whole()) {
        return prefix + note_file_name(note.entry, NOTE_FORMAT_NOTE);
    }
    std::string name = note_file_name(note.entry, NOTE_FORMAT_RAW);
    return prefix + name.substr(0, name.size() - std::string(".rawnote").size()) +
           ".partial.rawnote";
}

struct Run {
    std::string dir;
    bool force = false;
    bool json = false;
    uint32_t stamp = 0;
    std::vector<OutFile> files;
    std::set<std::string> names;      // taken in this run
    std::map<std::string, int> next;  // of each name, the last number tried
    std::string text;                 // what is said once the files are written
    int whole = 0;
    int partial = 0;
};

std::string planned_path(Run& run, const std::string& name) {
    for (int& number = run.next[name];;) {
        const std::string candidate = numbered(name, ++number);
        if (run.names.insert(candidate).second) {
            return path_in(run.dir, candidate);
        }
    }
}

std::string note_label(const RescuedNote& note) {
    if (note.slot < 0) {
        return "page " + page_text(note.first_page) + " (no entry)";
    }
    return "slot " + std::to_string(note.slot) + ", " + shown_note(note.entry);
}

// Plans the file of one note and says it, as text and as JSON.
void plan_note(Run& run, const RescuedNote& note, size_t pak, bool several, JsonWriter& json,
               std::string& lines, const std::string& image) {
    const std::string prefix = several ? "pak" + std::to_string(pak + 1) + "-" : "";
    std::string path;
    if (note.pages_read > 0) {
        path = planned_path(run, file_name(note, prefix));
        NoteData data;
        std::copy(note.entry, note.entry + MEMPAK_NOTE_BYTES, data.entry);
        data.pages = note.pages;
        data.comment = note.comment;
        run.files.push_back(
            OutFile{path, note.whole() ? build_note_file(data, run.stamp) : note.pages, run.force});
    }
    ++(note.whole() ? run.whole : run.partial);
    std::string line =
        "pak " + std::to_string(pak + 1) + ", " + note_label(note) + ": " +
        (note.whole() ? "whole, " + pages_text(note) : "partial, " + rescue_partial_text(note));
    line += path.empty() ? ", nothing written" : ": " + shown_path(path);
    lines += shown_path(image) + ": " + line + "\n";
    json.begin_object().field("pak", static_cast<int>(pak + 1));
    note.slot >= 0 ? json.field("slot", note.slot) : json.key("slot").null();
    json.field("first_page", static_cast<int>(note.first_page));
    if (note.slot >= 0) {
        json.field("game", note_code_text(note.entry + NOTE_GAME, NOTE_GAME_BYTES))
            .field("publisher", note_code_text(note.entry + NOTE_PUBLISHER, NOTE_PUBLISHER_BYTES))
            .field("name", note_full_name(note.entry));
    }
    json.field("whole", note.whole())
        .field("why", why_token(note.why))
        .field("pages_read", note.pages_read)
        .field("pages", note.chain_pages);
    path.empty() ? json.key("file").null() : json.field("file", path);
    json.end_object();
}

void plan_image(Run& run, const std::string& path, const RescueResult& result) {
    JsonWriter json;
    json.begin_object()
        .field("image", path)
        .field("container", container_token(result.container.kind))
        .field("read_as_raw", result.read_as_raw)
        .field("structure", result.structure())
        .key("notes")
        .begin_array();
    std::string lines;
    for (const RescuedPak& pak : result.paks) {
        for (const RescuedNote& note : pak.notes) {
            plan_note(run, note, pak.index, result.paks.size() > 1, json, lines, path);
        }
    }
    json.end_array().field("whole", result.whole).field("partial", result.partial).end_object();
    if (result.whole + result.partial == 0) {
        lines += shown_path(path) + (result.structure()
                                         ? ": no note found\n"
                                         : ": no note found: it holds no pak structure\n");
    }
    run.text += run.json ? json.text() + "\n" : lines;
}

// Every file of a batch holds two descriptors until the renames (its
// directory's and its own temporary's), so a run that writes thousands of
// notes raises its limit of open files as far as it may; beyond that it
// writes nothing and says so, rather than fail halfway through the batch.
bool room_for_batch(size_t files) {
    struct rlimit limit {};
    const rlim_t needed = static_cast<rlim_t>(2 * files + 32);
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= needed) {
        return true;
    }
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(limit.rlim_max, needed);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < needed) {
        complain("cannot write " + std::to_string(files) + " files as one batch: they need " +
                 std::to_string(needed) + " open files, and at most " +
                 std::to_string(limit.rlim_cur) +
                 " are allowed (ulimit -n); nothing written: rescue fewer images at a time");
        return false;
    }
    return true;
}

// IMAGE...
int rescue_images(const RescueOptions& options, const Operands& operands) {
    if (operands.empty()) {
        return usage_error("rescue: give IMAGE...");
    }
    Run run;
    run.dir = options.dir;
    run.force = options.force;
    run.json = options.json;
    run.stamp = now_stamp();
    const std::vector<std::string> images = operands.from(0);
    ImageFile image;
    image.hint = options.hint;
    for (const std::string& path : images) {
        std::string error;
        if (!read_image_file(path, image, error)) {
            complain_about("read", path, error);
            return 2;
        }
        plan_image(run, path, rescue_image(image.bytes.data(), image.bytes.size(), image.hint));
    }
    if (!room_for_batch(run.files.size())) {
        return 2;
    }
    std::vector<std::string> made;
    if (!run.files.empty() && !run.dir.empty() && !make_directories(run.dir, made)) {
        return 2;
    }
    // Each IMAGE's identity once: a file named like a note may be one.
    std::set<std::pair<dev_t, ino_t>> read;
    for (const std::string& path : images) {
        struct stat info {};
        if (path != "-" && stat(path.c_str(), &info) == 0) {
            read.insert({info.st_dev, info.st_ino});
        }
    }
    for (const OutFile& file : run.files) {
        struct stat info {};
        if (stat(file.path.c_str(), &info) == 0 && read.count({info.st_dev, info.st_ino}) > 0) {
            complain_about("write", file.path,
                           "it is an IMAGE, which is never changed; name another directory");
            remove_made(made);
            return 2;
        }
        if (!may_write(file.path, run.force)) {
            remove_made(made);
            return 2;
        }
    }
    if (!run.files.empty() && !write_all(run.files)) {
        remove_made(made);
        return 2;
    }
    out(run.text);
    if (!run.json) {
        out("total: " + std::to_string(run.whole) + (run.whole == 1 ? " note" : " notes") +
            " whole, " + std::to_string(run.partial) + " partial, " +
            std::to_string(run.files.size()) + (run.files.size() == 1 ? " file" : " files") +
            " written\n");
    }
    return run.partial == 0 && run.whole > 0 ? 0 : 1;
}

}  // namespace

int run_rescue(int argc, char** argv) {
    return run_command(RESCUE_OPTIONS, argc, argv, rescue_images);
}
