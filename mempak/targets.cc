/*
 * Turns a game's saves into the files a target keeps, and back, going by that target's row in one
 * constant table. In memory a part stays in bus order, and an empty vector stands for a part with
 * no save. On the way out target_files copies the parts and swaps the copies where the row says
 * so. On the way in target_file_of picks the row's entry from a file name, and take_part uses that
 * entry to check the length, pad, swap and store.
 */
#include "mempak/targets.h"

#include <algorithm>
#include <cstring>

#include "mempak/mempak.h"

namespace {

bool all_of(const uint8_t* bytes, size_t count, uint8_t value) {
    return std::all_of(bytes, bytes + count, [value](uint8_t byte) { return byte == value; });
}

// The three cartridge files under the suffixes most emulators give them.
constexpr TargetFile EEP = {PART_EEPROM, ".eep", 0, ORDER_BUS};
// The suffix alone does not tell the byte order: the flashcart row keeps .sra and .fla too, but in
// bus order, so the order has to come from the target's own entry.
constexpr TargetFile SRA = {PART_SRAM, ".sra", 0, ORDER_LE32};
constexpr TargetFile FLA = {PART_FLASH, ".fla", 0, ORDER_LE32};

// A controller's pak, as its own file.
constexpr TargetFile pak_file(const char* suffix, int port) {
    return {PART_PAK, suffix, port, ORDER_BUS};
}

size_t chip_bytes(SavePart part) {
    switch (part) {
        case PART_EEPROM:
            return EEPROM_16K_BYTES;
        case PART_SRAM:
            return SRAM_BYTES;
        case PART_FLASH:
            return FLASH_BYTES;
        case PART_PAK:
            return MEMPAK_BYTES;
        case PART_FOUR_PAKS:
            return SAVE_PORTS * MEMPAK_BYTES;
        case PART_NONE:
            break;
    }
    return 0;
}

// Maps a cartridge part to its vector. Null for paks and PART_NONE, which target_files relies on
// to pass over unused entries of a row.
const std::vector<uint8_t>* cart_slot(const SaveParts& parts, SavePart part) {
    switch (part) {
        case PART_EEPROM:
            return &parts.eeprom;
        case PART_SRAM:
            return &parts.sram;
        case PART_FLASH:
            return &parts.flash;
        default:
            return nullptr;
    }
}

std::vector<uint8_t>* cart_slot(SaveParts& parts, SavePart part) {
    // The cast takes off only the const added here for the call, since `parts` came in as
    // non-const.
    return const_cast<std::vector<uint8_t>*>(cart_slot(static_cast<const SaveParts&>(parts), part));
}

}  // namespace

// From each emulator's or device's own files, as users keep them.
const Target TARGETS[] = {
    {
        .word = "mupen64plus",
        .name = "Mupen64Plus (standalone)",
        .files = {EEP, SRA, FLA, TargetFile{PART_FOUR_PAKS, ".mpk"}},
    },
    {
        .word = "project64",
        .name = "Project64",
        .files = {EEP, SRA, FLA, pak_file("_Cont_1.mpk", 1), pak_file("_Cont_2.mpk", 2),
                  pak_file("_Cont_3.mpk", 3), pak_file("_Cont_4.mpk", 4)},
        .short_parts = true,
    },
    {
        .word = "ares",
        .name = "ares",
        .files = {TargetFile{PART_EEPROM, ".eeprom"}, TargetFile{PART_SRAM, ".ram"},
                  TargetFile{PART_FLASH, ".flash"}, pak_file(".pak", 1), pak_file(".2.pak", 2),
                  pak_file(".3.pak", 3), pak_file(".4.pak", 4)},
        .banked_paks = true,
    },
    {
        .word = "mister",
        .name = "MiSTer",
        .files = {EEP, SRA, FLA, pak_file("_1.cpk", 1), pak_file("_2.cpk", 2),
                  pak_file("_3.cpk", 3), pak_file("_4.cpk", 4)},
    },
    {
        .word = "flashcart",
        .name = "a flash cart",
        .files = {TargetFile{PART_EEPROM, ".eep"}, TargetFile{PART_SRAM, ".sra"},
                  TargetFile{PART_FLASH, ".fla"}},
        .no_paks = "a flash cart keeps the cartridge's save alone",
    },
};
const size_t TARGET_COUNT = sizeof TARGETS / sizeof TARGETS[0];

// Its own inverse, so the same call serves reading and writing: 01 02 03 04 becomes 04 03 02 01
// and back. One to three bytes left after the last whole group stay as they are.
void swap_le32(uint8_t* bytes, size_t count) {
    for (size_t at = 0; at + 4 <= count; at += 4) {
        std::swap(bytes[at], bytes[at + 3]);
        std::swap(bytes[at + 1], bytes[at + 2]);
    }
}

std::vector<uint8_t> eeprom_of(const uint8_t* region) {
    // Has to come before the test of the tail: a blank region has a blank tail as well and would
    // come out as a 512-byte save.
    if (all_of(region, EEPROM_16K_BYTES, 0xFF)) {
        return {};
    }
    // One byte other than 0xFF at offset 512 or later makes this false, and all 2048 bytes are
    // kept.
    const bool small = all_of(region + EEPROM_4K_BYTES, EEPROM_16K_BYTES - EEPROM_4K_BYTES, 0xFF);
    return std::vector<uint8_t>(region, region + (small ? EEPROM_4K_BYTES : EEPROM_16K_BYTES));
}

std::vector<uint8_t> cart_part_of(const uint8_t* bytes, size_t size, ByteOrder order) {
    // Tested before the swap, since 0xFF throughout looks the same in either order.
    if (all_of(bytes, size, 0xFF)) {
        return {};
    }
    std::vector<uint8_t> part(bytes, bytes + size);
    if (order == ORDER_LE32) {
        swap_le32(part.data(), part.size());
    }
    return part;
}

std::vector<uint8_t> pak_part_of(const uint8_t* bytes, size_t size) {
    if (all_of(bytes, size, 0x00)) {
        return {};
    }
    return std::vector<uint8_t>(bytes, bytes + size);
}

const Target* target_of(const std::string& word) {
    for (const Target& target : TARGETS) {
        if (word == target.word) {
            return &target;
        }
    }
    return nullptr;
}

std::string target_words(const char* joint, const char* last_joint) {
    std::vector<std::string> words;
    for (size_t i = 0; i < TARGET_COUNT; ++i) {
        words.push_back(TARGETS[i].word);
    }
    return joined_words(words, joint, last_joint);
}

std::vector<PartFile> target_files(const Target& target, const SaveParts& parts) {
    std::vector<PartFile> out;
    // One used pak is enough to write the whole four-pak file; with none used, the entry falls
    // through to cart_slot, gets null and yields no file.
    const bool some_pak = std::any_of(parts.paks.begin(), parts.paks.end(),
                                      [](const std::vector<uint8_t>& pak) { return !pak.empty(); });
    for (const TargetFile& file : target.files) {
        std::vector<uint8_t> bytes;
        if (file.part == PART_FOUR_PAKS && some_pak) {
            for (const std::vector<uint8_t>& pak : parts.paks) {
                const std::vector<uint8_t> blank(MEMPAK_BYTES, 0x00);
                const std::vector<uint8_t>& shown = pak.empty() ? blank : pak;
                // Each port takes exactly 32768 bytes, so that controller 3 starts at 65536
                // whichever paks are empty. A pak of several banks gives its first bank only, and
                // one that is not empty must hold at least that much.
                bytes.insert(bytes.end(), shown.begin(), shown.begin() + MEMPAK_BYTES);
            }
        } else if (file.part == PART_PAK) {
            bytes = parts.paks[static_cast<size_t>(file.port - 1)];
        } else if (const std::vector<uint8_t>* part = cart_slot(parts, file.part)) {
            bytes = *part;
            if (file.order == ORDER_LE32) {
                // Swaps the copy; `parts` keeps its bus order.
                swap_le32(bytes.data(), bytes.size());
            }
        }
        if (!bytes.empty()) {
            // Points into the row, so `target` must outlive the result, as the rows of TARGETS do.
            out.push_back(PartFile{&file, std::move(bytes)});
        }
    }
    return out;
}

const TargetFile* target_file_of(const Target& target, const std::string& name) {
    const TargetFile* found = nullptr;
    for (const TargetFile& file : target.files) {
        const size_t length = std::strlen(file.suffix);
        // Under ares "GAME.2.pak" ends in both ".pak" and ".2.pak"; the longer suffix wins, which
        // gives port 2 and not port 1. A name that is nothing but the suffix does not match.
        if (file.part != PART_NONE && name.size() > length &&
            name.compare(name.size() - length, length, file.suffix) == 0 &&
            (found == nullptr || length > std::strlen(found->suffix))) {
            found = &file;
        }
    }
    return found;
}

// `file` must be an entry of `target` with a real part, as target_file_of returns. Each refusal
// comes before anything is stored, so a file that is turned down leaves `parts` unchanged.
std::string take_part(const Target& target, const TargetFile& file,
                      const std::vector<uint8_t>& bytes, SaveParts& parts) {
    const size_t chip = chip_bytes(file.part);
    const std::string size = "is " + std::to_string(bytes.size()) + " bytes: ";
    if (file.part == PART_PAK) {
        if (bytes.size() == MEMPAK_BYTES) {
            parts.paks[static_cast<size_t>(file.port - 1)] = bytes;
            return "";
        }
        if (target.banked_paks && bytes.size() % MEMPAK_BYTES == 0) {
            return size + "a pak of " + std::to_string(bytes.size() / MEMPAK_BYTES) +
                   " banks, and a RetroArch save keeps paks of one, 32768 bytes";
        }
        return size + "a pak is 32768 bytes";
    }
    if (file.part == PART_FOUR_PAKS) {
        if (bytes.size() != chip) {
            return size + "the four paks are 131072 bytes";
        }
        for (size_t port = 0; port < SAVE_PORTS; ++port) {
            const auto start = bytes.begin() + static_cast<std::ptrdiff_t>(port * MEMPAK_BYTES);
            parts.paks[port].assign(start, start + static_cast<std::ptrdiff_t>(MEMPAK_BYTES));
        }
        return "";
    }
    const bool eeprom = file.part == PART_EEPROM;
    // With short_parts any length from 1 byte to the chip's is taken; otherwise the length must
    // match exactly, with two sizes open to an EEPROM.
    const bool fits = target.short_parts ? !bytes.empty() && bytes.size() <= chip
                      : eeprom           ? bytes.size() == EEPROM_4K_BYTES || bytes.size() == chip
                                         : bytes.size() == chip;
    if (!fits) {
        const std::string sizes = target.short_parts ? "at most " + std::to_string(chip)
                                  : eeprom           ? std::string("512 or 2048")
                                                     : std::to_string(chip);
        return size + part_text(file) + " is " + sizes + " bytes";
    }
    // What a file shorter than its chip lacks reads as 0xFF, in either
    // order; an EEPROM is kept at the size of its chip.
    std::vector<uint8_t> part = bytes;
    // An EEPROM file of 100 bytes grows to 512, one of 600 to 2048. Padding goes before the swap
    // because the last group may be incomplete: in a 5-byte LE32 file, byte 4 belongs at address
    // 7, and it gets there only once its group is filled.
    part.resize(eeprom && part.size() <= EEPROM_4K_BYTES ? EEPROM_4K_BYTES : chip, 0xFF);
    if (file.order == ORDER_LE32) {
        swap_le32(part.data(), part.size());
    }
    *cart_slot(parts, file.part) = std::move(part);
    return "";
}

std::string part_text(const TargetFile& file) {
    switch (file.part) {
        case PART_EEPROM:
            return "EEPROM";
        case PART_SRAM:
            return "SRAM";
        case PART_FLASH:
            return "FlashRAM";
        case PART_PAK:
            return "pak " + std::to_string(file.port);
        case PART_FOUR_PAKS:
            return "the four paks";
        case PART_NONE:
            break;
    }
    return "";
}
