/*
 * Builds pak images in memory, from an empty formatted pak up to ones with notes, a DexDrive
 * header or several banks, and lists a directory for the tests. Some functions change the image
 * they are given, others return a new one. A checksum holds for the bytes present when it is
 * computed: fill an ID block before seal_id, and after set_entry call reseal_index_of, which also
 * refreshes the backup index. put_note does both index steps itself, so notes can be added one
 * after another.
 */
#include "tests/pak_cli_images.h"

#include <dirent.h>

#include <algorithm>

namespace {

uint16_t be16(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) |
                                 static_cast<uint8_t>(bytes[at + 1]));
}

void put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

const size_t ID_COPIES[] = {0x20, 0x60, 0x80, 0xC0};

}  // namespace

void seal_id(Bytes& block) {
    unsigned sum = 0;
    for (size_t at = 0; at < 0x1C; at += 2) {
        sum += be16(block, at);
    }
    // In a block of zeros but for 0x0001 at 0x18 and 0x0100 at 0x1A the sum is 0x0101 and the
    // second checksum 0xFEF1. The DexDrive signature has 0xFEFD there, so give_dexdrive_id writes
    // its four bytes without this function.
    put16(block, 0x1C, static_cast<uint16_t>(sum));
    put16(block, 0x1E, static_cast<uint16_t>(0xFFF2 - sum));
}

Bytes factory_id() {
    Bytes block(32, '\0');
    block.replace(0, 8, "\xFF\xFF\xFF\xFF\x05\x1A\x5F\x13", 8);
    block[0x19] = 0x01;  // device id 0x0001
    block[0x1A] = 0x01;  // one bank
    seal_id(block);
    return block;
}

Bytes formatted_pak() {
    Bytes pak(PAK, '\0');
    for (size_t at : ID_COPIES) {
        pak.replace(at, 32, factory_id());
    }
    // 2 + 8 + 123 * 2 = 256 bytes; 123 * 3 = 369 = 0x171 gives the checksum byte 0x71.
    Bytes index("\x01\x71", 2);
    index += Bytes(8, '\0');
    for (int i = 0; i < 123; ++i) {
        index += Bytes("\x00\x03", 2);
    }
    pak.replace(0x100, 256, index);
    pak.replace(0x200, 256, index);
    return pak;
}

Bytes formatted_banked_pak(int banks) {
    Bytes pak(PAK * static_cast<size_t>(banks), '\0');
    Bytes id = factory_id();
    id[0x1A] = static_cast<char>(banks);
    seal_id(id);
    for (size_t at : ID_COPIES) {
        pak.replace(at, 32, id);
    }
    for (int bank = 0; bank < banks; ++bank) {
        // With 4 banks, entry 11 is the first free one in bank 0: 117 * 3 = 351 = 0x15F, stored as
        // 0x5F.
        const int first = bank == 0 ? 3 + 2 * banks : 1;
        Bytes index(256, '\0');
        unsigned sum = 0;
        for (int entry = first; entry < 128; ++entry) {
            index[2 * static_cast<size_t>(entry) + 1] = 0x03;
            sum += 3;
        }
        index[1] = static_cast<char>(sum & 0xFF);
        pak.replace(static_cast<size_t>(1 + bank) * 256, 256, index);
        pak.replace(static_cast<size_t>(1 + banks + bank) * 256, 256, index);
    }
    return pak;
}

void set_entry(Bytes& pak, int page, uint16_t value) {
    put16(pak, 0x100 + 2 * static_cast<size_t>(page), value);
}

void reseal_index_of(Bytes& pak) {
    unsigned sum = 0;
    for (size_t at = 0x10A; at < 0x200; ++at) {
        sum += static_cast<uint8_t>(pak[at]);
    }
    pak[0x101] = static_cast<char>(sum & 0xFF);
    pak.replace(0x200, 256, pak.substr(0x100, 256));
}

void put_note(Bytes& pak, int slot, const Bytes& game, const Bytes& publisher,
              const std::vector<int>& pages, const Bytes& name, uint8_t status) {
    for (size_t i = 0; i < pages.size(); ++i) {
        // Each page's entry names the next page and the last one holds 1: {6, 7} writes 7 at entry
        // 6 and 1 at entry 7.
        set_entry(pak, pages[i], i + 1 < pages.size() ? static_cast<uint16_t>(pages[i + 1]) : 1);
        for (size_t b = 0; b < 256; ++b) {  // save data
            pak[static_cast<size_t>(pages[i]) * 256 + b] = static_cast<char>(slot * 31 + i + b);
        }
    }
    reseal_index_of(pak);
    Bytes entry(32, '\0');
    // These replacements keep the entry at 32 bytes only with a 4-byte game, a 2-byte publisher
    // and a name of at most 16 bytes.
    entry.replace(0, 4, game);
    entry.replace(4, 2, publisher);
    put16(entry, 6, static_cast<uint16_t>(pages.empty() ? 1 : pages.front()));
    entry[8] = static_cast<char>(status);
    entry.replace(0x10, name.size(), name);
    pak.replace(0x300 + 32 * static_cast<size_t>(slot), 32, entry);
}

Bytes two_note_pak() {
    Bytes pak = formatted_pak();
    // A L P H A _ R A C E in N64 codes: 'A' is 0x1A, space 0x0F.
    put_note(pak, 0, "NALE", "01", {5}, "\x1A\x25\x29\x21\x1A\x0F\x2B\x1A\x1C\x1E");
    put_note(pak, 3, "\x3B\xAD\xD1\xE5", "\xFA\xDE", {6, 7}, "\x2C\x26\x2C\x26");
    return pak;
}

void give_dexdrive_id(Bytes& pak) {
    for (size_t at : ID_COPIES) {
        pak.replace(at, 32, Bytes(32, '\0'));
    }
    pak[0x39] = 0x01;
    pak[0x3A] = 0x01;
    pak.replace(0x3C, 4, "\x01\x01\xFE\xFD", 4);
}

Bytes rebuilt_dexdrive_id(const Bytes& random) {
    Bytes block(32, '\0');
    block.replace(0, 4, "\xFF\xFF\xFF\xFF", 4);
    block.replace(4, 4, random);
    block[0x19] = 0x01;
    block[0x1A] = 0x01;
    seal_id(block);
    return block;
}

Bytes dexdrive(const Bytes& pak, const std::vector<std::string>& comments) {
    Bytes header(DEX_HEADER, '\0');
    header.replace(0, 12, Bytes("123-456-STD\0", 12));
    header.replace(0x10, 4, Bytes("\x00\x00\x01\x00", 4));
    for (size_t slot = 0; slot < comments.size(); ++slot) {
        // 0x40 + 16 * 256 = 0x1040: the header has room for 16 comments of up to 256 bytes.
        header.replace(0x40 + 256 * slot, comments[slot].size(), comments[slot]);
    }
    return header + pak;
}

std::string hex_of(const Bytes& bytes) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (char c : bytes) {
        // Without the cast a byte from 0x80 up could be negative and index before DIGITS.
        text += DIGITS[static_cast<uint8_t>(c) >> 4];
        text += DIGITS[static_cast<uint8_t>(c) & 0xF];
    }
    return text;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* handle = opendir(dir.c_str());
    while (const dirent* entry = readdir(handle)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(handle);
    // readdir promises no order, and the tests compare with a sorted list.
    std::sort(names.begin(), names.end());
    return names;
}
