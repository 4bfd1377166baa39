// The files other emulators and devices keep a game's saves in: one row of
// TARGETS for each, naming each file, its size and the order of its bytes.
// split writes a save's parts as a target's files, and join reads them
// back; everything that depends on the target asks its row.
//
// Nothing here does I/O: these are functions of the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mempak/bytes.h"

// The saves a game's file holds: the cartridge's own and the paks.
enum SavePart {
    PART_NONE,
    PART_EEPROM,    // 512 bytes (4 Kbit) or 2048 (16 Kbit)
    PART_SRAM,      // 32768 bytes
    PART_FLASH,     // FlashRAM, 131072 bytes
    PART_PAK,       // one controller's pak, of `port`
    PART_FOUR_PAKS  // the four paks in one file, controller 1 first
};

// BUS: file byte n is the byte at address n as the console sees it. LE32:
// every aligned 4-byte group reversed against BUS.
enum ByteOrder { ORDER_BUS, ORDER_LE32 };

constexpr size_t EEPROM_4K_BYTES = 512;
constexpr size_t EEPROM_16K_BYTES = 2048;
constexpr size_t SRAM_BYTES = 32768;
constexpr size_t FLASH_BYTES = 131072;
constexpr int SAVE_PORTS = 4;

// Every aligned 4-byte group of `bytes` reversed (its size a multiple of 4).
void swap_le32(uint8_t* bytes, size_t count);

// A game's saves, every byte in the console's order (BUS). A part that
// holds no save is empty: an EEPROM, SRAM or FlashRAM all 0xFF, a pak all
// 0x00 (as a game that never used them leaves them).
struct SaveParts {
    Bytes eeprom;  // 512 or 2048 bytes
    Bytes sram;
    Bytes flash;
    std::array<Bytes, SAVE_PORTS> paks;  // 32768 bytes each (banks x 32768)
};

// The EEPROM of a region of 2048 bytes: none when all 0xFF, 512 bytes
// when its last 0x600 are 0xFF (a 4 Kbit chip), else the 2048.
Bytes eeprom_of(const uint8_t* region);
// A cartridge part of `size` bytes in `order`, as BUS bytes; none when all
// 0xFF.
Bytes cart_part_of(const uint8_t* bytes, size_t size, ByteOrder order);
// A pak of `size` bytes; none when all 0x00.
Bytes pak_part_of(const uint8_t* bytes, size_t size);

// One file of a target.
struct TargetFile {
    SavePart part = PART_NONE;
    const char* suffix = "";  // after the game's name: ".eep", "_Cont_1.mpk"
    int port = 0;             // of a PART_PAK, 1 to 4
    ByteOrder order = ORDER_BUS;
};

constexpr size_t TARGET_FILES = 8;

struct Target {
    const char* word = "";                         // for --for: "mupen64plus"
    const char* name = "";                         // for people: "Mupen64Plus (standalone)"
    std::array<TargetFile, TARGET_FILES> files{};  // PART_NONE ends them
    // Whether a cartridge file may be shorter than its chip, the bytes it
    // lacks read as 0xFF.
    bool short_parts = false;
    // Whether a pak's file holds a pak of any number of banks.
    bool banked_paks = false;
    // Why a part the target keeps no file for is not written ("" for a
    // target that keeps every part).
    const char* no_paks = "";
};

extern const Target TARGETS[];
extern const size_t TARGET_COUNT;

// The row of `word`, or null.
const Target* target_of(const std::string& word);
// The words, as "mupen64plus, project64, ares, mister or flashcart":
// `joint` between two, `last_joint` before the last.
std::string target_words(const char* joint, const char* last_joint);
inline std::string target_words(const char* last_joint) {
    return target_words(", ", last_joint);
}

// The files `target` keeps of `parts`, each named GAME + its suffix, in
// the order of the row: `bytes` as the file holds them.
struct PartFile {
    const TargetFile* file;
    Bytes bytes;
};
std::vector<PartFile> target_files(const Target& target, const SaveParts& parts);

// The file of `target` that `name` (a file name, without its directory)
// is, by the longest suffix it ends in; null for none.
const TargetFile* target_file_of(const Target& target, const std::string& name);

// Puts `bytes`, the file `file` of `target`, into `parts`. Returns why it
// cannot ("is 100 bytes, not the 512 or 2048 of an EEPROM"), or "".
std::string take_part(const Target& target, const TargetFile& file, const Bytes& bytes,
                      SaveParts& parts);

// For people: "EEPROM", "SRAM", "FlashRAM", "pak 2", "the four paks".
std::string part_text(const TargetFile& file);
