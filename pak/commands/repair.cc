// ruvo-pak repair: what the console's own start-up and checker would
// leave of a pak, written to a new file in IN's container.
#include <string>
#include <vector>

#include "mempak/container.h"
#include "mempak/notes.h"
#include "mempak/rescue.h"
#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/image_file.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"
#include "pak/rescue_advice.h"
#include "pak/salvage.h"
#include "pak/write_image.h"

namespace {

struct RepairOptions {
    int number = 0;  // --pak N, 0 when not given
    std::string salvage;
    bool discard = false;
    bool force = false;
    ContainerHint hint;
};

const Option REPAIR_ROWS[] = {
    pak_option<&RepairOptions::number>("repair only pak N of a file that holds several"),
    value_option<&RepairOptions::salvage>(
        "salvage", "DIR",
        "where the notes the repair removes are kept: each one's readable\n"
        "pages as a .note named after it (a number is added to the name\n"
        "rather than replace an existing file or take OUT's), or as a\n"
        ".rawnote, the pages alone, when its game or publisher code is\n"
        "zero: the console counts no such note, and import takes none;\n"
        "its pages read as rescue reads them (a chain that the index\n"
        "copy the console reads has cut, but the other copy holds, is kept\n"
        "whole; the line of a note rescue reads only in part says so);\n"
        "by default OUT.salvaged beside OUT, made when needed (DIR with\n"
        "its parents); an OUT of - (standard output) has none: a repair\n"
        "that removes notes then needs --salvage or --discard"),
    flag_option<&RepairOptions::discard>("discard", "keep no removed note"),
    flag_option<&RepairOptions::force>("force", FORCE_OUT_HELP),
    HELP_OPTION,
};

}  // namespace

const OptionTable REPAIR_OPTIONS = {
    "repair",
    "usage: ruvo-pak repair [--force] [--pak N] [--salvage DIR | --discard] IN OUT\n"
    "\n"
    "Writes to OUT what the N64 itself leaves of IN once a game has started with it:\n"
    "the ID restored from a good copy or rebuilt, the index taken from its backup\n"
    "or rebuilt from the notes' chains, the entries the console clears cleared and\n"
    "orphan pages freed; a note that the console would delete only because a stray\n"
    "entry points into it is kept, unless it would then share its first page with\n"
    "another note. Prints one line a change, and one per note that\n"
    "had to go. IN is never changed; OUT keeps IN's container (a DexDrive header\n"
    "and its comments, the other paks of a four-pak file) and every byte the\n"
    "repair need not change. An image that needs nothing is written to OUT as it\n"
    "is, so that OUT is always what IN should be: nothing to repair; OUT is a\n"
    "copy of it.\n"
    "\n",
    REPAIR_ROWS,
    sizeof REPAIR_ROWS / sizeof REPAIR_ROWS[0],
    13,
    "\n"
    "Refused, with nothing written: a dump that read nothing (dump the pak again),\n"
    "and damage the console has no repair for. OUT is checked again before it\n"
    "takes its name, and must be ok.\n"
    "\n"
    "Exit status: 0 OUT written (repaired, or a copy); 1 refused; 2 a usage, read\n"
    "or write error.\n",
};

namespace {

std::string removed_line(const RemovedNote& removed) {
    const NoteInfo& note = removed.note;
    return "removed: note in slot " + std::to_string(note.slot) + ", " + shown_text(note.game) +
           " " + shown_text(note.publisher) + " \"" + shown_text(note_full_name(note.entry)) +
           "\", " + std::to_string(note.pages) + (note.pages == 1 ? " page: " : " pages: ") +
           shown_text(removed.why);
}

// Writes IN's image unchanged to OUT, as any OUT is written.
// Whether OUT's directory is there, else says so (status 2). The default
// OUT.salvaged goes beside OUT and is made where OUT can be written: not
// with OUT's missing directories (an unmounted stick's mount point),
// which a repair that removes nothing refuses too.
bool out_directory_exists(const std::string& out_path) {
    if (const std::string missing = missing_directory(out_path); !missing.empty()) {
        complain_about("write", out_path, missing);
        return false;
    }
    return true;
}

int copy_unrepaired(ImageFile& image, const std::string& out_path, int number, bool force) {
    ImageWrite how;
    how.path = out_path;
    how.force = force;
    how.number = number;
    how.hint = hint_of(image.report.container);
    how.judged = &image.report;
    how.kept_as = &image.report.container;  // in the file's own order, as IN is
    how.refused_by = image.path;
    how.refusal = "cannot repair: the image would be ";
    how.nothing = "; nothing written";
    ImageFile result;
    if (const int status = check_and_write(image.bytes, how, result); status != GO_ON) {
        return status;
    }
    say(image.path,
        "nothing to repair; " +
            (out_path == "-" ? std::string("standard output has") : shown_path(out_path) + " is") +
            " a copy of it");
    return 0;
}

// The pak before the repair as the rescue reader reads it, for the
// salvage of the notes the repair removes (none read when it removes none).
RescuedPak read_for_salvage(const std::vector<uint8_t>& bytes, const PakSlice& slice,
                            const PakReport& report, const std::vector<RemovedNote>& removed) {
    if (removed.empty()) {
        return RescuedPak();
    }
    const size_t extent = static_cast<size_t>(slice.banks) * MEMPAK_BYTES;
    const SlotComments comments = comments_of(report);
    RescuedPak rescued =
        rescue_pak(bytes.data() + slice.offset, std::min(bytes.size() - slice.offset, extent),
                   slice.banks, &comments);
    for (RescuedNote& note : rescued.notes) {
        for (const RemovedNote& gone : removed) {
            if (gone.note.slot == note.slot && note.whole()) {
                read_rescued_pages(bytes.data() + slice.offset, note);
            }
        }
    }
    return rescued;
}

// What the repair of the chosen paks made: IN's bytes with each repaired
// pak, the lines that say what changed, and the notes each pak lost.
struct Repaired {
    std::vector<uint8_t> bytes;  // empty until a pak is repaired
    std::string lines;
    bool changed = false;
    std::vector<std::pair<std::string, std::vector<RemovedNote>>> removed;  // by pak label
    std::vector<RescuedPak> rescued;  // beside `removed`: each pak as the rescue reader reads it
};

// Repairs the paks `number` chooses into `repaired`: GO_ON, or the exit
// status of a refusal once it is said.
int repair_paks(const ImageFile& image, int number, uint32_t random, Repaired& repaired) {
    const std::string& in = image.path;
    const bool several = image.report.paks.size() > 1;
    for (size_t i = 0; i < image.report.paks.size(); ++i) {
        if (number != ALL_PAKS && i + 1 != static_cast<size_t>(number)) {
            continue;
        }
        const PakReport& pak = image.report.paks[i];
        const PakSlice& slice = image.report.container.paks[i];
        const std::string label = several ? "pak " + std::to_string(i + 1) + ": " : "";
        if (pak.blank) {
            continue;
        }
        if (pak.failed_read) {
            say(in, label + "cannot repair: the dump read nothing: dump the pak again");
            advise_rescue(in, image.bytes, image.hint);
            return 1;
        }
        RepairResult result = repair_pak(image.bytes.data() + slice.offset, slice, random);
        if (result.refused) {
            say(in, label + "cannot repair: " + shown_text(result.reason));
            advise_rescue(in, image.bytes, image.hint);
            return 1;
        }
        if (result.changes.empty() && result.removed.empty()) {
            continue;
        }
        if (result.pak.size() != static_cast<size_t>(slice.banks) * MEMPAK_BYTES) {
            complain("the repair of " + shown_path(in) + " gave a pak of the wrong size");
            return 2;
        }
        if (result.pak.size() == image.bytes.size()) {
            repaired.bytes = std::move(result.pak);  // the file's one pak: no second copy
        } else {
            if (repaired.bytes.empty()) {
                repaired.bytes = image.bytes;
            }
            std::copy(result.pak.begin(), result.pak.end(),
                      repaired.bytes.begin() + static_cast<std::ptrdiff_t>(slice.offset));
        }
        repaired.changed = true;
        for (const std::string& change : result.changes) {
            repaired.lines += "  " + label + "repaired: " + shown_text(change) + "\n";
        }
        for (const RemovedNote& removed : result.removed) {
            repaired.lines += "  " + label + removed_line(removed) + "\n";
        }
        repaired.removed.emplace_back(label, result.removed);
        repaired.rescued.push_back(read_for_salvage(image.bytes, slice, pak, result.removed));
        for (RemovedNote& removed : repaired.removed.back().second) {
            for (const NoteInfo& note : pak.notes) {
                if (note.slot == removed.note.slot && removed.note.comment.empty()) {
                    removed.note.comment = note.comment;  // the container's, kept in the .note
                }
            }
        }
    }
    return GO_ON;
}

// Where the removed notes go: each as a file of the batch that writes OUT
// (`files`), or its line of --discard, said in `repaired.lines`; the
// directories made for them in `made`. GO_ON, or the exit status.
int place_removed(const std::string& in, const std::string& out_path, const std::string& salvage,
                  bool discard, Repaired& repaired, std::vector<OutFile>& files,
                  std::vector<std::string>& made) {
    if (out_path == "-" && salvage.empty() && !discard) {
        for (const auto& removed : repaired.removed) {
            if (!removed.second.empty()) {
                say(in,
                    "cannot repair to standard output: the repair removes notes, and they have "
                    "no place beside it; nothing written: give --salvage DIR to keep them, or "
                    "--discard");
                return 1;
            }
        }
    }
    std::vector<std::string> salvaged;
    const std::string dir = !salvage.empty() ? salvage : out_path + ".salvaged";
    for (size_t i = 0; i < repaired.removed.size(); ++i) {
        const auto& [label, notes] = repaired.removed[i];
        if (discard) {
            for (const RemovedNote& gone : notes) {
                salvaged.push_back(label + "slot " + std::to_string(gone.note.slot) +
                                   ": not salvaged (--discard)");
            }
        } else {
            plan_salvage(dir, out_path, notes, label, salvaged, files, &repaired.rescued[i]);
        }
    }
    if (!files.empty()) {
        if (salvage.empty() && !out_directory_exists(out_path)) {
            return 2;
        }
        if (!salvage_place_is_ours(dir) || !make_directories(dir, made)) {
            return 2;
        }
    }
    for (const std::string& line : salvaged) {
        repaired.lines += "  " + line + "\n";
    }
    return GO_ON;
}

int repair_image(const std::string& in, const std::string& out_path, int number, bool force,
                 const std::string& salvage, bool discard, const ContainerHint& hint) {
    ImageFile image;
    image.hint = hint;
    if (const int status = load_for_writing(in, out_path, number, image); status != GO_ON) {
        return status;
    }
    IdRandom random;
    if (!random_id(random)) {
        return 2;
    }
    Repaired repaired;
    if (const int status = repair_paks(image, number, read_be32(random.random), repaired);
        status != GO_ON) {
        return status;
    }
    if (!repaired.changed) {
        // OUT is still what the user asked for: `repair IN OUT && ruvo up
        // OUT` must never send an older file of that name.
        return copy_unrepaired(image, out_path, number, force);
    }
    // Comments the container's own checks would drop are written again,
    // right, with those of the notes that stay.
    const Container& container = image.report.container;
    const ContainerType& type = container_type(container.kind);
    if (type.mend_comments != nullptr) {
        if (const char* mended =
                type.mend_comments(repaired.bytes, container, comments_of(image.report.paks[0]))) {
            repaired.lines += std::string("  repaired: ") + mended + "\n";
        }
    }
    ImageWrite how;
    how.path = out_path;
    how.force = force;
    how.number = number;
    how.hint = hint_of(image.report.container);
    how.kept_as = &image.report.container;
    how.refused_by = in;
    how.refusal = "cannot repair: the repaired image would still be ";
    how.nothing = "; nothing written";
    std::vector<std::string> made;
    if (const int status = place_removed(in, out_path, salvage, discard, repaired, how.with, made);
        status != GO_ON) {
        return status;
    }
    // The salvaged notes take their names first, then OUT, all or none.
    // IN's bytes are not read again: what is written is read back from the
    // new file, so that two copies of a 62-bank pak are held, not three.
    std::vector<uint8_t>().swap(image.bytes);
    ImageFile result;
    if (const int status = check_and_write(repaired.bytes, how, result); status != GO_ON) {
        remove_made(made);
        return status;
    }
    say(in, verdict_text(image, number));
    out(repaired.lines);
    say(out_path, verdict_text(result, number));
    return 0;
}

// IN OUT.
int repair_command(const RepairOptions& options, const Operands& operands) {
    if (operands.size() != 2) {
        return usage_error("repair: give IN and OUT");
    }
    if (options.discard && !options.salvage.empty()) {
        return usage_error("repair: give --salvage DIR or --discard, not both");
    }
    return repair_image(operands[0], operands[1], options.number, options.force, options.salvage,
                        options.discard, options.hint);
}

}  // namespace

int run_repair(int argc, char** argv) {
    return run_command(REPAIR_OPTIONS, argc, argv, repair_command);
}
