// ruvo-pak rescue: every note that can still be read out of files in any
// state, whole notes as .note files and the rest as partial raw notes.
#include "pak/rescue_words.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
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
    const std::vector<std::string>* images = nullptr;
    // Every file of the run, written as its note is read and named all at
    // once at the end: one image's pages held at a time.
    OutBatch batch;
    std::vector<std::string> made;  // the directories made for it
    size_t files = 0;
    // DIR is made by the batch (it did not exist): its files are written
    // in it under their own names, and none of them is asked whether it
    // is free, for every name in it is the run's own.
    bool dir_made = false;
    // The names taken in this run, each with the last number tried of it
    // as a name of a note (0 when none was).
    std::unordered_map<std::string, int> names;
    std::string text;  // what is said once the files are written
    int whole = 0;
    int partial = 0;
    // Each IMAGE's identity, once a planned file is found to exist: a file
    // named like a note may be one.
    bool identities_known = false;
    std::set<std::pair<dev_t, ino_t>> identities;
};

std::string planned_path(Run& run, const std::string& name) {
    const auto [at, fresh] = run.names.try_emplace(name, 1);
    if (fresh) {
        return path_in(run.dir, name);
    }
    // A reference that stays as the names grow; 1, the name itself, is taken.
    int& number = at->second;
    number = std::max(number, 1);
    for (;;) {
        const std::string candidate = numbered(name, ++number);
        if (run.names.try_emplace(candidate, 0).second) {
            return path_in(run.dir, candidate);
        }
    }
}

// Whether a planned file may take `path`, asked as it is planned, so that
// a run that may not write refuses before it reads the next image: the
// name is free (one call for the common case), or, with --force, a
// regular file that is no IMAGE. Otherwise says why (status 2).
bool may_take(Run& run, const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return true;
    }
    if (!run.identities_known) {
        run.identities_known = true;
        for (const std::string& image : *run.images) {
            struct stat read {};
            if (image != "-" && stat(image.c_str(), &read) == 0) {
                run.identities.insert({read.st_dev, read.st_ino});
            }
        }
    }
    if (stat(path.c_str(), &info) == 0 && run.identities.count({info.st_dev, info.st_ino}) > 0) {
        complain_about("write", path,
                       "it is an IMAGE, which is never changed; name another directory");
        return false;
    }
    return may_write(path, run.force);
}

std::string note_label(const RescuedNote& note) {
    if (note.slot < 0) {
        return "page " + page_text(note.first_page) + " (no entry)";
    }
    return "slot " + std::to_string(note.slot) + ", " + shown_note(note.entry);
}

void note_json(const RescuedNote& note, size_t pak, const std::string& path, JsonWriter& json) {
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

// Readies DIR for the run's first file: one that does not exist is made
// by the batch and takes its name with its files; its parents, and a DIR
// there, as make_directories makes them. False once the cause is said.
bool ready_dir(Run& run) {
    if (run.dir.empty()) {
        return true;
    }
    if (!make_batch_directory(run.dir, run.batch, run.made)) {
        return false;
    }
    run.dir_made = run.batch.makes_directory(run.dir);
    return true;
}

// Writes the temporary of one note's file into the run's batch (or, in a
// DIR the batch makes, the file itself): a whole note's .note, a partial
// one's pages. False once the cause is said.
bool write_note(Run& run, const std::string& path, RescuedNote& note) {
    ++run.files;
    if (!note.whole()) {
        return run.batch.add(path, note.pages, run.force);
    }
    NoteData data;
    std::copy(note.entry, note.entry + MEMPAK_NOTE_BYTES, data.entry);
    data.pages = std::move(note.pages);
    data.comment = std::move(note.comment);
    return run.batch.add(path, build_note_file(data, run.stamp), run.force);
}

// Plans the file of one note, asks whether its name may be taken, says it
// (as text or as JSON) and writes its temporary. False once a refusal or
// error is said.
bool plan_note(Run& run, RescuedNote& note, size_t pak, bool several, JsonWriter& json,
               const std::string& shown_image) {
    const std::string prefix = several ? "pak" + std::to_string(pak + 1) + "-" : "";
    std::string path;
    if (note.pages_read > 0) {
        path = planned_path(run, file_name(note, prefix));
        if ((run.files == 0 && !ready_dir(run)) || (!run.dir_made && !may_take(run, path))) {
            return false;
        }
    }
    ++(note.whole() ? run.whole : run.partial);
    if (run.json) {
        note_json(note, pak, path, json);
    } else {
        std::string& text = run.text;
        text += shown_image;
        text += ": pak ";
        text += std::to_string(pak + 1);
        text += ", ";
        text += note_label(note);
        text += note.whole() ? ": whole, " : ": partial, ";
        text += note.whole() ? pages_text(note) : rescue_partial_text(note);
        text += path.empty() ? ", nothing written" : ": ";
        text += path.empty() ? std::string() : shown_path(path);
        text += '\n';
    }
    return path.empty() || write_note(run, path, note);
}

bool plan_image(Run& run, const std::string& path, RescueResult&& result) {
    JsonWriter json;
    if (run.json) {
        json.begin_object()
            .field("image", path)
            .field("container", container_token(result.container.kind))
            .field("read_as_raw", result.read_as_raw)
            .field("structure", result.structure())
            .key("notes")
            .begin_array();
    }
    const std::string shown_image = run.json ? std::string() : shown_path(path);
    for (RescuedPak& pak : result.paks) {
        for (RescuedNote& note : pak.notes) {
            if (!plan_note(run, note, pak.index, result.paks.size() > 1, json, shown_image)) {
                return false;
            }
        }
    }
    if (run.json) {
        json.end_array().field("whole", result.whole).field("partial", result.partial).end_object();
        run.text += json.text() + "\n";
    } else if (result.whole + result.partial == 0) {
        run.text +=
            shown_image + (result.structure() ? ": no note found\n"
                                              : ": no note found: it holds no pak structure\n");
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
    run.images = &images;
    ImageFile image;
    image.hint = options.hint;
    for (const std::string& path : images) {
        std::string error;
        const bool read = read_image_file(path, image, error);
        if (!read) {
            complain_about("read", path, error);
        }
        if (!read ||
            !plan_image(run, path,
                        rescue_image(image.bytes.data(), image.bytes.size(), image.hint))) {
            run.batch.abandon();
            remove_made(run.made);
            return 2;
        }
    }
    if (run.files > 0 && !run.batch.commit(&run.made)) {
        remove_made(run.made);
        return 2;
    }
    out(run.text);
    if (!run.json) {
        out("total: " + std::to_string(run.whole) + (run.whole == 1 ? " note" : " notes") +
            " whole, " + std::to_string(run.partial) + " partial, " + std::to_string(run.files) +
            (run.files == 1 ? " file" : " files") + " written\n");
    }
    return run.partial == 0 && run.whole > 0 ? 0 : 1;
}

}  // namespace

int run_rescue(int argc, char** argv) {
    return run_command(RESCUE_OPTIONS, argc, argv, rescue_images);
}
