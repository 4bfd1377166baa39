// ruvo-pak split: a game's saves out of one file, as the files another
// emulator or device keeps.
#include <string>
#include <vector>

#include "mempak/container.h"
#include "mempak/targets.h"
#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/image_file.h"
#include "pak/layout_words.h"
#include "pak/names.h"
#include "pak/output.h"

namespace {

// What the command line gave. An empty target stands for mupen64plus, which split_command fills
// in, and an empty dir means that no directory is made.
struct SplitOptions {
    std::string target;  // --for TARGET, a word of TARGETS
    std::string dir;
    bool force = false;
    ContainerHint hint;
};

const Option SPLIT_ROWS[] = {
    value_option<&SplitOptions::target>(
        "for", "TARGET", "whose files to write (default: mupen64plus)", TARGET_WORDS),
    value_option<&SplitOptions::dir>("dir", "DIR", "the directory to write into"),
    flag_option<&SplitOptions::force>("force",
                                      "replace files that exist, if they are regular files"),
    HELP_OPTION,
};

}  // namespace

const OptionTable SPLIT_OPTIONS = {
    "split",
    "usage: ruvo-pak split [--for TARGET] [--dir DIR] [--force] SAVE\n"
    "\n"
    "Writes the saves SAVE holds (a RetroArch .srm: the cartridge's EEPROM, SRAM\n"
    "or FlashRAM, and the four paks) as the files TARGET keeps, each named after\n"
    "SAVE without its extension, in DIR (default: the current directory):\n"
    "\n"
    "  mupen64plus  GAME.eep, GAME.sra, GAME.fla (SRAM and FlashRAM as the .srm\n"
    "               keeps them, every 4-byte group reversed) and GAME.mpk, the\n"
    "               four paks in one file\n"
    "  project64    the same cartridge files, and GAME_Cont_1.mpk to _4.mpk\n"
    "  ares         GAME.eeprom, GAME.ram, GAME.flash in the console's order, and\n"
    "               GAME.pak (controller 1), GAME.2.pak to GAME.4.pak\n"
    "  mister       GAME.eep, GAME.sra, GAME.fla as mupen64plus, and GAME_1.cpk to\n"
    "               _4.cpk\n"
    "  flashcart    the cartridge's save alone, in the console's order: GAME.eep,\n"
    "               GAME.sra or GAME.fla (rename it as the cart wants)\n"
    "\n"
    "Only a part that holds a save is written: an EEPROM, SRAM or FlashRAM all\n"
    "0xFF, and a pak all 0x00, were never used, and are said and left out. A 4 Kbit\n"
    "EEPROM (its last 1536 bytes 0xFF) is written as 512 bytes. 'ruvo-pak join'\n"
    "puts the files back together byte for byte.\n"
    "\n",
    SPLIT_ROWS,
    sizeof SPLIT_ROWS / sizeof SPLIT_ROWS[0],
    16,
    "\n"
    "The files are written as one: all of them, or none.\n"
    "\n"
    "Exit status: 0 the files written; 1 SAVE holds no save to split, and nothing\n"
    "was written; 2 a usage, read or write error.\n",
};

namespace {

// The game's name: SAVE's file name without its directory and extension.
std::string game_of(const std::string& path) {
    // A path of "-" gives no usable name, nor does one whose stem is empty, so the files are then
    // named after "save": the suffix .eep gives save.eep.
    const std::string stem = file_stem(path);
    return stem.empty() || stem == "-" ? "save" : stem;
}

// Describes one file by its part, size and byte order. The EEPROM's kind is told from the number
// of bytes to be written: EEPROM_4K_BYTES of them is 4 Kbit, any other size is 16 Kbit. It reads
// file.bytes, so it must be called before those bytes are moved away.
std::string written_text(const PartFile& file) {
    std::string text = part_text(*file.file);
    if (file.file->part == PART_EEPROM) {
        text += file.bytes.size() == EEPROM_4K_BYTES ? " (4 Kbit)" : " (16 Kbit)";
    }
    text += ", " + std::to_string(file.bytes.size()) + " bytes";
    if (file.file->order == ORDER_LE32) {
        text += ", every 4-byte group reversed";
    }
    return text;
}

// What of the save is not written, and why.
std::vector<std::string> left_out(const Target& target, const SaveParts& parts) {
    // An empty vector in parts marks a part that was never used; nothing here looks at the bytes
    // themselves.
    std::vector<std::string> lines;
    const char* never = "every byte 0xFF, never used";
    if (parts.eeprom.empty()) {
        lines.push_back(std::string("EEPROM not written: ") + never);
    }
    if (parts.sram.empty()) {
        lines.push_back(std::string("SRAM not written: ") + never);
    }
    if (parts.flash.empty()) {
        lines.push_back(std::string("FlashRAM not written: ") + never);
    }
    // Two facts about the target decide what is said of the paks: whether it keeps paks at all,
    // and whether it keeps the four in one file.
    bool paks_kept = false;
    bool four_in_one = false;
    for (const TargetFile& file : target.files) {
        paks_kept = paks_kept || file.part == PART_PAK || file.part == PART_FOUR_PAKS;
        four_in_one = four_in_one || file.part == PART_FOUR_PAKS;
    }
    // One used pak is enough for a four-in-one file to be written, and the unused paks then go
    // into it as well.
    bool some_pak = false;
    for (const std::vector<uint8_t>& pak : parts.paks) {
        some_pak = some_pak || !pak.empty();
    }
    // Each pak gets at most one line. With only pak 1 used, a four-in-one target gives no line, as
    // paks 2 to 4 are inside the file; a target with a file per pak gives three "never used"
    // lines; a target without paks gives its no_paks reason for pak 1 and "never used" for the
    // others.
    for (size_t port = 0; port < parts.paks.size(); ++port) {
        const std::string pak = "pak " + std::to_string(port + 1);
        if (!paks_kept && !parts.paks[port].empty()) {
            lines.push_back(pak + " not written: " + target.no_paks);
        } else if (parts.paks[port].empty() && !(four_in_one && some_pak)) {
            lines.push_back(pak + " not written: every byte 0x00, never used");
        }
    }
    return lines;
}

// Works in three stages: take the parts out of SAVE, plan every file and check that its path may
// be taken, then write them all together. Returns the exit status: 0 written, 1 nothing to split,
// 2 a read or write error.
int split_save(const std::string& path, const Target& target, const SplitOptions& options) {
    ImageFile image;
    if (!load_image_or_say(path, options.hint, image)) {
        return 2;
    }
    const Container& container = image.report.container;
    const ContainerType& type = container_type(container.kind);
    SaveParts parts;
    // Stays empty only when the parts were taken out, so it serves as both the success flag and
    // the reason printed below.
    std::string why;
    // A container type without a save_parts function has no cartridge save to give. The message
    // then depends on whether any pak was found in the file.
    if (type.save_parts == nullptr) {
        why = image.report.paks.empty()
                  ? "not a MemPak image: " + shown_text(not_image_text(container))
                  : "a " + container_text(container) +
                        " keeps paks alone, no cartridge save ('ruvo-pak "
                        "extract' writes a pak of it)";
    } else if (!type.save_parts(ImageBytes{image.bytes.data(), image.bytes.size()}, container,
                                parts, why)) {
        // The paks not found, or found but not where they sit.
        why = shown_text(container.paks.empty() ? not_image_text(container)
                                                : why + ": " + SRM_LAYOUT_ADVICE);
    }
    if (!why.empty()) {
        say(path, "cannot split: " + why + "; nothing written");
        return 1;
    }
    const std::string game = game_of(path);
    std::vector<OutFile> files;
    std::vector<std::string> said;
    // The text is made before the bytes are moved into files, because it states their size. Both
    // vectors grow together, so said[i] always describes files[i].
    for (PartFile& part : target_files(target, parts)) {
        const std::string out = path_in(options.dir, game + part.file->suffix);
        said.push_back(written_text(part));
        files.push_back(OutFile{out, std::move(part.bytes), options.force});
    }
    std::vector<std::string> lines = left_out(target, parts);
    if (container.srm_disk) {
        lines.push_back("the 64DD disk after the save not written: it is no save of the game's");
    }
    // Decided before any directory is made, so a SAVE with nothing to write leaves no empty DIR
    // behind. The reasons for each part are said first, then the refusal.
    if (files.empty()) {
        for (const std::string& line : lines) {
            say(path, line);
        }
        say(path, "cannot split: no part holds a save; nothing written");
        return 1;
    }
    // Collects the directories made for this run, so that a later refusal or failed write can take
    // them away again.
    std::vector<std::string> made;
    if (!options.dir.empty() && !make_directories(options.dir, made)) {
        return 2;
    }
    // Every path is checked before the first is written. SAVE itself is refused even with --force,
    // since a target's file may have the very name of the save being read. The second same_file
    // call only picks out the case whose cause has to be said here.
    for (const OutFile& file : files) {
        if (same_file(file.path, path) || !may_write(file.path, options.force)) {
            if (same_file(file.path, path)) {
                complain_about("write", file.path, "it is SAVE, which is never changed");
            }
            remove_made(made);
            return 2;
        }
    }
    // All or none: every file is written and synced before any takes its name.
    if (!write_all(files)) {
        remove_made(made);
        return 2;
    }
    // Said only once the files are in place, so a failed run never reports a file as written.
    for (const std::string& line : lines) {
        say(path, line);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        say(files[i].path, said[i] + ", as " + target.name + " keeps it");
    }
    return 0;
}

// SAVE.
int split_command(const SplitOptions& options, const Operands& operands) {
    // The target word is settled before the operands are counted, so a wrong --for is the error
    // reported when both are wrong.
    const Target* target = target_of(options.target.empty() ? "mupen64plus" : options.target);
    if (target == nullptr) {
        return usage_error("split: --for is " + target_words(" or "));
    }
    if (operands.size() != 1) {
        return usage_error("split: give SAVE");
    }
    return split_save(operands[0], *target, options);
}

}  // namespace

int run_split(int argc, char** argv) {
    return run_command(SPLIT_OPTIONS, argc, argv, split_command);
}
