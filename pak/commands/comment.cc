// ruvo-pak comment: shows, sets or clears a note's comment where the
// container keeps comments.
#include <string>
#include <vector>

#include "mempak/charset.h"
#include "mempak/container.h"
#include "mempak/mpkmeta.h"
#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"

// The limits told here are prose only. The container type's comment_refused decides what is
// refused, so a limit changed there has to be changed in this text too.
const OptionTable COMMENT_OPTIONS = {
    "comment",
    "usage: ruvo-pak comment [-o OUT] [--force] [--pak N] IMAGE NOTE [TEXT]\n"
    "\n"
    "Shows the comment of NOTE (a slot number or a name, as 'ruvo-pak ls' shows\n"
    "them) of IMAGE, or sets it to TEXT, or clears it when TEXT is ''. Comments\n"
    "live in the container, not in the pak:\n"
    "\n"
    "  raw pak        the MPKMeta block after the pak: UTF-8, 1 to 4080 bytes\n"
    "  DexDrive image the slot's comment in the header: printable ASCII, at most\n"
    "                 255 characters\n"
    "\n"
    "A four-pak file, a pak of several banks and a DexDrive image whose header\n"
    "is all zero have no place for comments: setting one there is refused, and\n"
    "so is a TEXT beyond the container's limits; comment never cuts or changes\n"
    "TEXT. (A comment that cp, import or convert carries into a DexDrive header\n"
    "has each character that is not printable ASCII replaced by '?' and is cut\n"
    "to 255 characters, saying how many; in an MPKMeta block it is cut to 4080\n"
    "bytes, at a character, saying so.)\n"
    "\n",
    CHANGE_ROWS,
    sizeof CHANGE_ROWS / sizeof CHANGE_ROWS[0],
    13,
    "\n"
    "Exit status: 0 shown or set; 1 refused; 2 a usage, read or write error.\n",
};

namespace {

// Why the container of the chosen pak keeps no comment, or "".
std::string no_place(const ImageChange& change) {
    const Container& container = change.image.report.container;
    // Asked before the container type, so that the user gets this particular reason and its remedy
    // instead of the general sentence at the end.
    if (container.header_zeroed) {
        return "the DexDrive header is all zero: a DexDrive image keeps comments in its header "
               "('ruvo-pak convert --to dexdrive' writes a new one)";
    }
    const ContainerType& type = container_type(container.kind);
    // A null keeps_comments means that this kind of container keeps none. Otherwise the answer may
    // depend on the container and on which pak was chosen, so both are passed.
    if (type.keeps_comments != nullptr && type.keeps_comments(container, change.index)) {
        return "";
    }
    return "a " + container_text(container) +
           " has no place for comments (a raw 1-bank pak and a DexDrive image have)";
}

// Why `text` cannot stand as a comment of the container, or "".
std::string beyond_limits(const ImageChange& change, const std::string& text) {
    // A null comment_refused sets no limit. comment_note asks this only after no_place has found a
    // place.
    const ContainerType& type = container_type(change.image.report.container.kind);
    return type.comment_refused != nullptr ? type.comment_refused(text) : "";
}

// Shows, sets or clears the comment of NOTE: IMAGE NOTE [TEXT].
int comment_note(const ChangeOptions& options, const Operands& operands) {
    // Two operands show the comment, three set it.
    if (operands.size() != 2 && operands.size() != 3) {
        return usage_error("comment: give IMAGE, NOTE and perhaps TEXT");
    }
    if (operands.size() == 2 && !options.out.empty()) {
        return usage_error("comment: -o OUT goes with a TEXT to set");
    }
    const std::string path = operands[0];
    const std::string text = operands.size() == 3 ? operands[2] : "";
    // Taken from the operand count and not from `text`, which is empty both when TEXT is absent
    // and when it is ''. The first must show the comment, the second clear it.
    const bool setting = operands.size() == 3;
    ImageChange change;
    std::vector<int> slots;
    // Only a comment to set changes the image: that one is locked.
    if (const int status =
            open_notes("comment", path, options, setting ? OPEN_TO_CHANGE : OPEN_TO_READ,
                       {operands[1]}, change, slots);
        status != GO_ON) {
        return status;
    }
    // One NOTE was asked for, so the first slot is the one meant.
    const int slot = slots[0];
    const PakBytes pak = change.pak();
    const std::string note = "slot " + std::to_string(slot) + ", " +
                             shown_note(pak.bytes + pak.layout.note_offset(slot));
    // Worked out before the branch because both sides use it: showing explains with it why there
    // is no comment, setting refuses with it.
    const std::string place = no_place(change);
    if (!setting) {
        // A comment that was read is shown first; the reason for having no place is given only
        // when the slot has none. All three answers exit with 0.
        const std::string& comment = change.comments[slot];
        say(path, note + ": " +
                      (!comment.empty() ? quoted_free_text(comment)
                       : place.empty()  ? std::string("no comment")
                                        : "no comment: " + place));
        return 0;
    }
    if (!place.empty()) {
        say(path, "cannot comment: " + place + "; nothing changed");
        return 1;
    }
    // A TEXT of '' goes through this check as well, so clearing depends on comment_refused
    // accepting an empty text.
    if (const std::string why = beyond_limits(change, text); !why.empty()) {
        say(path, "cannot comment: " + why + "; nothing changed");
        return 1;
    }
    // Changes only the comment held in memory, not the pak's bytes. Nothing reaches the disk
    // before write_change, so each refusal above leaves the image as it was.
    change.comments[slot] = text;
    return write_change(
        change, options.out, options.force,
        {(text.empty() ? "cleared the comment of " : "set the comment of ") + note});
}

}  // namespace

int run_comment(int argc, char** argv) {
    return run_command(COMMENT_OPTIONS, argc, argv, comment_note);
}
