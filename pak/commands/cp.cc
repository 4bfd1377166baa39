// ruvo-pak cp: notes copied from one image into another in one step.
#include <getopt.h>

#include <map>
#include <string>
#include <vector>

#include "mempak/notes.h"
#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"
#include "pak/room.h"

namespace {

// The options as given; copy_notes takes what it needs of them.
struct CpArgs {
    bool replace = false;
    // Picks the pak of SRC only. It goes to open_image, while number below goes with DST, so
    // copying between two paks of one file takes both.
    int from_number = 0;  // --from-pak N, 0 when not given
    int number = 0;       // --pak N, 0 when not given
    // Empty when -o is not given; the result then goes into DST itself.
    std::string out;
    bool force = false;
    ContainerHint hint;
};

// Each row is bound to a member of CpArgs at compile time, so renaming or retyping a field has to
// be matched here.
const Option CP_ROWS[] = {
    flag_option<&CpArgs::replace>("replace",
                                  "replace a note of DST with the same codes, name and extension"),
    value_option<&CpArgs::from_number>(
        "from-pak", "N", "pak N of SRC when it holds several (default 1)", PAK_NUMBER_WORDS),
    pak_option<&CpArgs::number>("pak N of DST when it holds several (default 1)"),
    output_option<&CpArgs::out>("write the result to OUT; DST stays as it is"),
    flag_option<&CpArgs::force>(
        "force",
        "replace an existing OUT; in place, change a DST that is\n"
        "write-protected, another user's, or hard-linked (this name alone);\n"
        "drop the bytes after an MPKMeta block when no comment, and so\n"
        "no block, is left to keep them"),
    HELP_OPTION,
};

}  // namespace

// The row count is worked out from CP_ROWS, so a row added there is taken in without a change
// here.
const OptionTable CP_OPTIONS = {
    "cp",
    "usage: ruvo-pak cp [--replace] [--from-pak N] [--pak N] [-o OUT] [--force]\n"
    "                   SRC NOTE... DST\n"
    "\n"
    "Copies each NOTE (a slot number or a name, as 'ruvo-pak ls' shows them) of\n"
    "SRC into DST, byte for byte as 'ruvo-pak export' and then 'ruvo-pak import'\n"
    "would move them, comment included, without a note file between: the entry,\n"
    "the pages in chain order, and the comment where DST's container keeps\n"
    "comments (the MPKMeta block after a raw pak, a DexDrive header's slot). SRC\n"
    "and DST may be any two containers, or the same file (two paks of a four-pak\n"
    "file). SRC is never changed.\n"
    "\n",
    CP_ROWS,
    sizeof CP_ROWS / sizeof CP_ROWS[0],
    13,
    "\n"
    "The notes go in all or none, with the refusals of import: a note that does\n"
    "not fit, a note DST already holds, a damaged DST (repair it first), and\n"
    "a note with no page, which export refuses. A damaged SRC is read as export\n"
    "reads it: as the console would keep it, a note it removes refused.\n"
    "\n"
    "Exit status: 0 copied; 1 refused; 2 a usage, read or write error.\n",
};

namespace {

// Holds the same fields as CpArgs, filled one by one in run_cp; a new option has to be added to
// both structs and to that copying, or it is silently left at its default.
struct CpOptions {
    bool replace = false;
    int from_number = 0;
    int number = 0;
    std::string out;
    bool force = false;
    ContainerHint hint;
};

// Gathers every note of SRC in memory first and turns to DST only in the last call, so a refusal
// on the way leaves DST untouched. Returns 1 for a refused note, else the status of open_image or
// put_notes_and_write.
int copy_notes(const CpOptions& options, const std::string& src,
               const std::vector<std::string>& words, const std::string& dst) {
    // SRC is read as export reads it: a damaged pak as the console keeps it.
    ImageChange from;
    from.image.hint = options.hint;
    from.damaged_ok = true;
    from.only_reads = true;
    from.words = words;
    from.pak_option = "--from-pak";
    // Any status but GO_ON is already the exit status of the command.
    if (const int status = open_image("cp", src, options.from_number, from); status != GO_ON) {
        return status;
    }
    std::vector<int> slots;
    if (!resolve_notes(from, words, slots)) {
        return 1;
    }
    // Maps a slot to the reason the console would drop its note. It is keyed by the slot numbers
    // resolved above, so the two can be matched directly.
    std::map<int, std::string> removed;
    if (!read_as_the_console_keeps(from, "cp", removed)) {
        return 1;
    }
    // One note on the list refuses the whole command, where export leaves that note out and goes
    // on with the others.
    for (int slot : slots) {
        if (const auto gone = removed.find(slot); gone != removed.end()) {
            say(src, "cannot cp slot " + std::to_string(slot) + ": the console removes its note: " +
                         shown_text(gone->second) + "; nothing changed");
            return 1;
        }
    }
    // Each note goes the way of a .note file: what export writes is what
    // import reads, so the copy is what the two commands would make.
    const uint32_t stamp = now_stamp();
    std::vector<NoteData> notes;
    for (int slot : slots) {
        NoteData note;
        std::string error;
        if (!read_note(from.pak(), slot, note, error)) {
            say(src, "cannot cp: " + shown_text(error) + "; nothing changed");
            return 1;
        }
        if (note.pages.empty()) {
            say(src, "cannot cp slot " + std::to_string(slot) +
                         ": its note holds no page; nothing changed");
            return 1;
        }
        // The comment is kept apart from the pak, by slot, so it has to be joined to the note
        // before the note file is built, or the copy would lose it.
        note.comment = from.comments[slot];
        const std::vector<uint8_t> file = build_note_file(note, stamp);
        const ParsedNoteFile parsed = parse_note_file(file.data(), file.size());
        if (parsed.error != NOTE_FILE_OK) {
            say(src, "cannot cp slot " + std::to_string(slot) + ": " + parsed.reason +
                         "; nothing changed");
            return 1;
        }
        // The note kept is the one parsed back, not the one read from SRC, so DST gets just what a
        // note file can carry.
        notes.push_back(parsed.note);
    }

    // One line for each note, in the same order as notes, because both are filled from slots.
    std::vector<std::string> sources;
    for (int slot : slots) {
        sources.push_back("copied slot " + std::to_string(slot) + " of " + shown_path(src));
    }
    // number and not from_number goes on here, since this call concerns DST; the hint given for
    // SRC serves DST as well.
    return put_notes_and_write("cp", dst,
                               ChangeOptions{.out = options.out,
                                             .force = options.force,
                                             .number = options.number,
                                             .hint = options.hint},
                               notes, options.replace, sources);
}

}  // namespace

int run_cp(int argc, char** argv) {
    CpArgs given;
    if (const int status = parse_command_options(CP_OPTIONS, argc, argv, given); status != GO_ON) {
        return status;
    }
    // SRC, at least one NOTE and DST make three operands at the least.
    if (argc - optind < 3) {
        return usage_error("cp: give SRC, NOTE... and DST");
    }
    CpOptions options;
    options.replace = given.replace;
    options.from_number = given.from_number;
    options.number = given.number;
    options.out = given.out;
    options.force = given.force;
    options.hint = given.hint;
    // The operands between the first and the last are the NOTEs: with argc 6 and optind 2, SRC is
    // argv[2], the NOTEs argv[3] and argv[4], and DST argv[5].
    return copy_notes(options, argv[optind],
                      std::vector<std::string>(argv + optind + 1, argv + argc - 1), argv[argc - 1]);
}
