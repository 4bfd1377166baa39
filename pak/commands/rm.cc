// ruvo-pak rm: notes deleted as the console deletes them.
#include <string>
#include <vector>

#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"

const OptionTable RM_OPTIONS = {
    "rm",
    "usage: ruvo-pak rm [-o OUT] [--force] [--pak N] IMAGE NOTE...\n"
    "\n"
    "Deletes each NOTE (a slot number, or a name with or without its extension) of\n"
    "IMAGE as the N64 itself deletes a note: its pages freed in both copies of the\n"
    "index, its entry zeroed, its comment dropped. The pages keep their bytes until\n"
    "a new note takes them. As on the N64, the delete starts from the pak as the\n"
    "console's start-up leaves it (a bad ID at 0x20 restored from its spare, stale\n"
    "index backups rewritten, index entries of no note freed), and says so.\n"
    "\n",
    CHANGE_ROWS,
    sizeof CHANGE_ROWS / sizeof CHANGE_ROWS[0],
    13,
    "\n"
    "The notes go all or none; a damaged image is refused (repair it first). The\n"
    "image is written whole through a temporary file and a rename, and only once\n"
    "it checks ok.\n"
    "In place (no -o, or an OUT that is IMAGE by any name), IMAGE is locked\n"
    "against another run, which waits up to 2 seconds, and nothing is written\n"
    "when another program changed it meanwhile.\n"
    "\n"
    "Exit status: 0 deleted; 1 refused; 2 a usage, read or write error.\n",
};

namespace {

// Deletes each NOTE of IMAGE: IMAGE NOTE...
int remove_notes(const ChangeOptions& options, const Operands& operands) {
    if (operands.size() < 2) {
        return usage_error("rm: give IMAGE and NOTE...");
    }
    const std::string path = operands[0];
    ImageChange change;
    std::vector<int> slots;
    // GO_ON means the image is open and each NOTE has been resolved to a slot number in slots. Any
    // other value is already the exit status, so it is returned as it stands.
    if (const int status =
            open_notes("rm", path, options, OPEN_TO_CHANGE, operands.from(1), change, slots);
        status != GO_ON) {
        return status;
    }
    std::vector<std::string> done;
    // This has to come before the first delete, because the deletes work on the pak as start-up
    // leaves it. What it mended goes into done ahead of the removals, so the report follows the
    // order of the work.
    if (const int started = start_up(change, "rm", done); started != GO_ON) {
        return started;
    }
    for (int slot : slots) {
        // The name is taken from the entry now, since delete_note zeroes that entry and the line
        // for done is only built afterwards.
        const std::string name =
            shown_note(change.pak().bytes + change.pak().layout.note_offset(slot));
        // The page count is also looked up before the delete, by matching the slot in the report.
        // It stays 0 if the report has no note in that slot.
        int pages = 0;
        for (const NoteInfo& note : change.report().notes) {
            pages = note.slot == slot ? note.pages : pages;
        }
        std::string error;
        // A refusal here may come after other slots were deleted, but those deletes were made in
        // change alone. write_change is reached only when the loop ends, so the notes go all or
        // none.
        if (!delete_note(change.pak(), slot, error)) {
            say(path, "cannot rm: " + shown_text(error) + "; nothing changed");
            return 1;
        }
        // Comments are held beside the pak's bytes, indexed by slot, so delete_note on the pak
        // does not reach them. Left in place, the old comment would stay with an empty slot.
        change.comments[slot].clear();
        done.push_back("removed slot " + std::to_string(slot) + ": " + name + ", " +
                       std::to_string(pages) + (pages == 1 ? " page" : " pages"));
    }
    return write_change(change, options.out, options.force, done);
}

}  // namespace

int run_rm(int argc, char** argv) {
    return run_command(RM_OPTIONS, argc, argv, remove_notes);
}
