// ruvo-pak rename: a note's name and extension in N64 characters.
#include <string>
#include <vector>

#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"

namespace {

// Renames one note in an image and writes the result, in place or to OUT. run_rename has
// run_command parse the options, then rename_one goes through fixed steps: open_notes finds the
// slot, start_up brings the pak to its state after the console's start-up, rename_note edits the
// entry in memory, and write_change writes the image. Each step that fails ends the command with
// its exit status, and the lines in `done` travel along to write_change.
struct RenameOptions : ChangeOptions {
    std::optional<std::string> extension;  // --ext, given even as ''
};

// `force` is inherited from ChangeOptions, yet named through RenameOptions, the type this
// command's options are parsed into.
const Option RENAME_ROWS[] = {
    value_option<&RenameOptions::extension>("ext", "EXT", "the new extension"),
    CHANGE_OUTPUT_ROW,
    flag_option<&RenameOptions::force>(
        "force",
        "replace an existing OUT; in place, change an image that is\n"
        "write-protected, another user's, or hard-linked (this name alone)"),
    CHANGE_PAK_ROW,
    HELP_OPTION,
};

}  // namespace

const OptionTable RENAME_OPTIONS = {
    "rename",
    "usage: ruvo-pak rename [--ext EXT] [-o OUT] [--force] [--pak N] IMAGE NOTE NAME\n"
    "\n"
    "Gives NOTE (a slot number, or a name with or without its extension) of IMAGE\n"
    "the name NAME, and with --ext the extension EXT ('' for none). Both are UTF-8\n"
    "mapped to the N64's characters: letters (lowercase becomes capitals), digits,\n"
    "space, ! \" # ' * + , - . / : = ? @ and katakana. A name holds at most 16, an\n"
    "extension 4. A character with no N64 code, a name that is too long, or the\n"
    "name of another note with the same codes is refused, saying which. As every\n"
    "change, it starts from the pak as the console's start-up leaves it.\n"
    "\n",
    RENAME_ROWS,
    sizeof RENAME_ROWS / sizeof RENAME_ROWS[0],
    13,
    "\n"
    "A damaged image is refused (repair it first). The image is written whole\n"
    "through a temporary file and a rename, and only once it checks ok.\n"
    "In place (no -o, or an OUT that is IMAGE by any name), IMAGE is locked\n"
    "against another run, which waits up to 2 seconds, and nothing is written\n"
    "when another program changed it meanwhile.\n"
    "\n"
    "Exit status: 0 renamed; 1 refused; 2 a usage, read or write error.\n",
};

namespace {

// Gives NOTE a new name: IMAGE NOTE NAME.
int rename_one(const RenameOptions& options, const Operands& operands) {
    if (operands.size() != 3) {
        return usage_error("rename: give IMAGE, NOTE and NAME");
    }
    const std::string path = operands[0];
    ImageChange change;
    std::vector<int> slots;
    // One NOTE operand goes in, so the one slot read below is its answer.
    if (const int status =
            open_notes("rename", path, options, OPEN_TO_CHANGE, {operands[1]}, change, slots);
        status != GO_ON) {
        return status;
    }
    const int slot = slots[0];
    std::vector<std::string> done;
    // Must come before the entry is read, since the start-up may itself change the pak.
    if (const int started = start_up(change, "rename", done); started != GO_ON) {
        return started;
    }
    // Points into the pak's own bytes, not at a copy: after rename_note the same pointer shows the
    // new name. The old one is therefore kept as text in `before`.
    const uint8_t* entry = change.pak().bytes + change.pak().layout.note_offset(slot);
    const std::string before = shown_note(entry);
    std::string error;
    // Null when --ext was not given, which differs from a pointer to an empty string, the request
    // for no extension.
    const std::string* extension = options.extension ? &*options.extension : nullptr;
    // A refusal returns before write_change, so the file keeps its bytes even though start_up has
    // already worked on the pak in memory.
    if (!rename_note(change.pak(), slot, operands[2], extension, error)) {
        say(path, "cannot rename: " + shown_text(error) + "; nothing changed");
        return 1;
    }
    done.push_back("renamed slot " + std::to_string(slot) + ": " + before + " is now " +
                   shown_note(entry));
    return write_change(change, options.out, options.force, done);
}

}  // namespace

int run_rename(int argc, char** argv) {
    return run_command(RENAME_OPTIONS, argc, argv, rename_one);
}
