// ruvo-pak import: note files into an image, as the console allocates.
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

// Reads and parses every NOTEFILE into memory first, and only then passes the notes together to
// put_notes_and_write, which gets IMAGE's path and the options. A file that cannot be read or is
// no note ends the command before that call, so a bad last file stops the good ones before it too.
// run_import reaches import_files through run_command, and holds_a_pak serves only to choose a
// more helpful refusal.
struct ImportOptions : ChangeOptions {
    bool replace = false;
};

const Option IMPORT_ROWS[] = {
    flag_option<&ImportOptions::replace>("replace",
                                         "replace a note with the same codes, name and extension"),
    CHANGE_OUTPUT_ROW,
    CHANGE_FORCE_ROW,
    CHANGE_PAK_ROW,
    HELP_OPTION,
};

}  // namespace

const OptionTable IMPORT_OPTIONS = {
    "import",
    "usage: ruvo-pak import [--replace] [-o OUT] [--force] [--pak N] IMAGE NOTEFILE...\n"
    "\n"
    "Puts each NOTEFILE into IMAGE as the N64 itself creates a note: in the first\n"
    "empty slot, on the lowest free pages, with the chain and its checksum in both\n"
    "copies of the index. The entry is copied byte for byte but for its first\n"
    "page. It starts from the pak as the console's start-up leaves it: index\n"
    "entries that belong to no note freed, stale index backups rewritten, a bad ID\n"
    "at 0x20 restored from its spare. A note file is a .note file (version 0 or\n"
    "1) or a basic note (the entry and the pages), recognised by its content\n"
    "whatever its name. Its comment goes where the container keeps comments: the\n"
    "MPKMeta block after a raw pak, the comment of the slot in a DexDrive image.\n"
    "\n",
    IMPORT_ROWS,
    sizeof IMPORT_ROWS / sizeof IMPORT_ROWS[0],
    13,
    "\n"
    "The notes go in all or none. Refused, with nothing changed: a note that does\n"
    "not fit (the pages and slots needed and free are named, and the notes whose\n"
    "removal would make room with the fewest pages), a note the pak\n"
    "already holds, a file that is no note, cut short or without a page, and a\n"
    "damaged image (repair it first). The image is written whole through a\n"
    "temporary file and a rename, and only once it checks ok.\n"
    "In place (no -o, or an OUT that is IMAGE by any name), IMAGE is locked\n"
    "against another run, which waits up to 2 seconds, and nothing is written\n"
    "when another program changed it meanwhile.\n"
    "\n"
    "Exit status: 0 imported; 1 refused; 2 a usage, read or write error.\n",
};

namespace {

// Whether a file given as a note file is a pak image: a pak of it the
// console uses, or would after its repair.
bool holds_a_pak(const ImageFile& file) {
    for (const PakReport& pak : file.report.paks) {
        // A repairable pak counts only if its read did not fail, while an ok verdict is enough
        // alone. One such pak settles it, and a file with no paks in its report gives false.
        if (pak.verdict == VERDICT_OK || (pak.repairable && !pak.failed_read)) {
            return true;
        }
    }
    return false;
}

// Puts each NOTEFILE into IMAGE: IMAGE NOTEFILE...
int import_files(const ImportOptions& options, const Operands& operands) {
    if (operands.size() < 2) {
        return usage_error("import: give IMAGE and NOTEFILE...");
    }
    const std::string path = operands[0];
    const std::vector<std::string> files = operands.from(1);
    std::vector<NoteData> notes;
    for (const std::string& file : files) {
        ImageFile read;
        // Note files go through the image loader, with the same layout hint as an image, because
        // holds_a_pak needs the report it fills as well as the bytes. A failed load is status 2,
        // while a file that loads but is refused is status 1.
        if (!load_image_or_say(file, options.hint, read)) {
            return 2;
        }
        const ParsedNoteFile parsed = parse_note_file(read.bytes.data(), read.bytes.size());
        // The note parser has the first word: a file it accepts is imported whatever the report
        // says of paks. Only NOTE_FILE_NOT_NOTE together with a usable pak leads to the advice to
        // copy, and other failures fall through to the parser's own reason below.
        if (parsed.error == NOTE_FILE_NOT_NOTE && holds_a_pak(read)) {
            say(file, "cannot import: it is a pak image, a " +
                          container_text(read.report.container) +
                          ", not a note file: copy its notes with 'ruvo-pak cp " +
                          shown_path(file) + " NOTE... " + shown_path(path) + "'; nothing changed");
            return 1;
        }
        if (parsed.error != NOTE_FILE_OK) {
            say(file, "cannot import: " + parsed.reason + "; nothing changed");
            return 1;
        }
        notes.push_back(parsed.note);
    }

    // One text for each file in the same order as notes, so sources[i] tells where notes[i] came
    // from. Keep the two in step if a file is ever skipped in the loop above.
    std::vector<std::string> sources;
    for (const std::string& file : files) {
        sources.push_back("imported " + (file == "-" ? "standard input" : shown_path(file)));
    }
    // The status of this call is the command's own. The replace flag goes as a separate argument,
    // since options is passed on for its ChangeOptions part.
    return put_notes_and_write("import", path, options, notes, options.replace, sources);
}

}  // namespace

int run_import(int argc, char** argv) {
    return run_command(IMPORT_OPTIONS, argc, argv, import_files);
}
