// Broken files for rescue, made from sound paks that are laid out here
// byte by byte from mempak-format.md, and an independent reader of their
// notes (from the same document, not from mempak/) that says what each
// whole note must hold.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/bytes.h"

namespace rescue_cases {

inline void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v & 0xFF);
}
inline uint16_t get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(b[at]) << 8) |
                                 static_cast<uint8_t>(b[at + 1]));
}

struct TestNote {
    int slot;
    const char* game;             // 4 bytes
    const char* pub;              // 2 bytes
    std::vector<uint16_t> pages;  // links, (bank << 8) | page, in chain order
};

// The index page of bank b sits at page 1 + b, its backup at 1 + N + b,
// the notes at 2N + 1; data from page 3 + 2N of bank 0, page 1 of others.
inline size_t index_at(int banks, int bank, bool backup) {
    return static_cast<size_t>(1 + bank + (backup ? banks : 0)) * 256;
}
inline size_t note_at(int banks, int slot) {
    return static_cast<size_t>(1 + 2 * banks) * 256 + static_cast<size_t>(slot) * 32;
}
inline size_t page_at(uint16_t link) {
    return static_cast<size_t>(link >> 8) * 32768 + static_cast<size_t>(link & 0xFF) * 256;
}
inline int first_entry(int banks, int bank) {
    return bank == 0 ? 3 + 2 * banks : 1;
}

// Byte 1 of an index page: the low byte of the sum of its data entries' bytes.
inline void seal_index(Bytes& pak, int banks, int bank, bool backup) {
    const size_t at = index_at(banks, bank, backup);
    unsigned sum = 0;
    for (size_t i = 2 * static_cast<size_t>(first_entry(banks, bank)); i < 256; ++i) {
        sum += static_cast<uint8_t>(pak[at + i]);
    }
    pak[at + 1] = static_cast<uint8_t>(sum & 0xFF);
}

// A sound pak of `banks` banks holding `notes`, each page's bytes its own.
inline Bytes sound_pak(int banks, const std::vector<TestNote>& notes, int seed) {
    Bytes pak(static_cast<size_t>(banks) * 32768, 0);
    Bytes id(32, 0);
    for (int i = 0; i < 16; ++i) {
        id[8 + i] = static_cast<uint8_t>(seed * 31 + i);
    }
    put16(id, 0x18, 0x0001);
    id[0x1A] = static_cast<uint8_t>(banks);
    unsigned a = 0;
    for (size_t i = 0; i < 0x1C; i += 2) {
        a += get16(id, i);
    }
    put16(id, 0x1C, static_cast<uint16_t>(a));
    put16(id, 0x1E, static_cast<uint16_t>(0xFFF2 - a));
    for (size_t at : {0x20, 0x60, 0x80, 0xC0}) {
        put_bytes(pak, at, id);
    }
    for (int bank = 0; bank < banks; ++bank) {
        for (int e = first_entry(banks, bank); e < 128; ++e) {
            put16(pak, index_at(banks, bank, false) + 2 * static_cast<size_t>(e), 0x0003);
        }
    }
    for (const TestNote& note : notes) {
        const size_t entry = note_at(banks, note.slot);
        std::memcpy(&pak[entry], note.game, 4);
        std::memcpy(&pak[entry + 4], note.pub, 2);
        put16(pak, entry + 6, note.pages[0]);
        pak[entry + 8] = 0x02;
        pak[entry + 0x10] = static_cast<uint8_t>(0x1A + note.slot);  // "A", "B", ...
        pak[entry + 0x11] = static_cast<uint8_t>(0x10 + seed % 10);
        for (size_t i = 0; i < note.pages.size(); ++i) {
            const uint16_t link = note.pages[i];
            const uint16_t next = i + 1 < note.pages.size() ? note.pages[i + 1] : 0x0001;
            put16(pak, index_at(banks, link >> 8, false) + 2 * static_cast<size_t>(link & 0xFF),
                  next);
            for (size_t k = 0; k < 256; ++k) {
                pak[page_at(link) + k] =
                    static_cast<uint8_t>(seed * 7 + note.slot * 29 + i * 13 + k);
            }
        }
    }
    for (int bank = 0; bank < banks; ++bank) {
        seal_index(pak, banks, bank, false);
        put_bytes(pak, index_at(banks, bank, true),
                  bytes_at(pak, index_at(banks, bank, false), 256));
    }
    return pak;
}

// What a whole note holds, read from a sound pak: its entry and its pages
// in chain order through the primary index.
struct ExpectedNote {
    Bytes entry;
    Bytes pages;
};
inline ExpectedNote read_sound_note(const Bytes& pak, int slot) {
    const int banks = static_cast<uint8_t>(pak[0x20 + 0x1A]);
    ExpectedNote note;
    note.entry = bytes_at(pak, note_at(banks, slot), 32);
    uint16_t link = get16(note.entry, 6);
    while (link != 0x0001) {
        note.pages += bytes_at(pak, page_at(link), 256);
        link = get16(pak, index_at(banks, link >> 8, false) + 2 * static_cast<size_t>(link & 0xFF));
    }
    return note;
}

// The .note of version 1 that export writes of it: 01 "MPKNote", three
// zeros, the time (bytes 0x0B-0x0E, not compared), the comment rows, the
// entry with CA FE as its first page, then the pages.
inline Bytes note_file(const ExpectedNote& note, const std::string& comment, uint32_t time = 0) {
    const size_t rows = (comment.size() + 15) / 16;
    Bytes head = "\x01MPKNote\0\0\0"_b;
    for (int shift = 24; shift >= 0; shift -= 8) {
        head.push_back(static_cast<uint8_t>(time >> shift));
    }
    head.push_back(static_cast<uint8_t>(rows));
    Bytes text = bytes_of(comment);
    text.resize(rows * 16, 0);
    Bytes entry = note.entry;
    put16(entry, 6, 0xCAFE);
    return head + text + entry + note.pages;
}

// Sound pak A: four notes, one of them near the end, one not in page order.
inline std::vector<TestNote> notes_a() {
    return {{0, "NKTE", "01", {5, 6, 7}},
            {1, "NSME", "01", {10, 8, 9}},
            {2, "NZLE", "01", {100, 101, 102, 103}},
            {3, "\x3B\xAD\xD1\xE5", "\xFA\xDE", {60}}};
}
// A 2-bank pak: one note in bank 0, one in bank 1, one across both.
inline std::vector<TestNote> notes_two_banks() {
    return {{0, "NKTE", "01", {7, 8}},
            {1, "NSME", "01", {0x0105, 0x0106}},
            {2, "NZLE", "01", {20, 0x0110}}};
}

// Which notes rescue must get whole and which partial. A note is (pak
// from 1, slot); a chain of no entry is (pak, -1, its first page).
struct NoteId {
    int pak;
    int slot;
    uint16_t first_page = 0;
    bool operator==(const NoteId& o) const {
        return pak == o.pak && slot == o.slot && (slot >= 0 || first_page == o.first_page);
    }
};

struct BrokenCase {
    const char* name;
    std::function<Bytes()> make;
    // (pak, slot) of each note expected whole, with the sound pak it comes from.
    std::vector<NoteId> whole;
    std::vector<NoteId> partial;
    std::function<Bytes(int pak)> sound;  // the sound pak before the damage
    std::string comment0;                 // the comment expected of pak 1 slot 0
};

// For the test's name in gtest's output.
inline void PrintTo(const BrokenCase& row, std::ostream* out) {
    *out << row.name;
}

inline Bytes pak_a() {
    return sound_pak(1, notes_a(), 1);
}

inline Bytes noise(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count, 0);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random() & 0xFF);
    }
    return bytes;
}

// A DexDrive image of `pak`: "123-456-STD" and 0x00, 00 00 01 00 at 0x10,
// slot 0's comment at 0x40, the pak at 0x1040.
inline Bytes dexdrive(const Bytes& pak, const std::string& comment0) {
    Bytes header(0x1040, 0);
    put_bytes(header, 0, "123-456-STD\0"_b);
    header[0x12] = 0x01;
    put_bytes(header, 0x40, bytes_of(comment0));
    return header + pak;
}

inline std::vector<BrokenCase> broken_cases() {
    const auto a = [](int) { return pak_a(); };
    const std::vector<NoteId> all_a = {{1, 0}, {1, 1}, {1, 2}, {1, 3}};
    std::vector<BrokenCase> cases;
    cases.push_back({"Sound", pak_a, all_a, {}, a, ""});
    cases.push_back({"CutAtPage",
                     [] { return bytes_at(pak_a(), 0, 100 * 256); },
                     {{1, 0}, {1, 1}, {1, 3}},
                     {{1, 2}},
                     a,
                     ""});
    cases.push_back({"CutMidPage",
                     [] { return bytes_at(pak_a(), 0, 101 * 256 + 100); },
                     {{1, 0}, {1, 1}, {1, 3}},
                     {{1, 2}},
                     a,
                     ""});
    cases.push_back({"GrownByNoise", [] { return pak_a() + noise(1000, 3); }, all_a, {}, a, ""});
    cases.push_back({"EveryIdDestroyed",
                     [] {
                         Bytes pak = pak_a();
                         for (size_t at : {0x20, 0x60, 0x80, 0xC0}) {
                             put_bytes(pak, at, noise(32, static_cast<unsigned>(at)));
                         }
                         return pak;
                     },
                     all_a,
                     {},
                     a,
                     ""});
    cases.push_back({"BothIndexSumsWrong",
                     [] {
                         Bytes pak = pak_a();
                         pak[0x101] = static_cast<uint8_t>(pak[0x101] ^ 0x55);
                         pak[0x201] = static_cast<uint8_t>(pak[0x201] ^ 0x55);
                         return pak;
                     },
                     all_a,
                     {},
                     a,
                     ""});
    cases.push_back({"ChainCutInPrimaryWholeInBackup",
                     [] {
                         Bytes pak = pak_a();
                         put16(pak, 0x100 + 2 * 101, 0x0003);  // 101 -> free in the primary
                         seal_index(pak, 1, 0, false);
                         pak[0x201] =
                             static_cast<uint8_t>(pak[0x201] ^ 0x01);  // backup's sum wrong
                         return pak;
                     },
                     all_a,
                     {},
                     a,
                     ""});
    cases.push_back({"TwoNotesOnOneFirstPage",
                     [] {
                         Bytes pak = pak_a();
                         put16(pak, note_at(1, 1) + 6, 5);  // slot 1 names slot 0's first page
                         return pak;
                     },
                     {{1, 2}, {1, 3}},
                     {{1, 0}, {1, 1}, {1, -1, 10}},
                     a,
                     ""});
    cases.push_back({"EntryZeroed",
                     [] {
                         Bytes pak = pak_a();
                         put_bytes(pak, note_at(1, 1), Bytes(32, 0));
                         return pak;
                     },
                     {{1, 0}, {1, 2}, {1, 3}},
                     {{1, -1, 10}},
                     a,
                     ""});
    cases.push_back(
        {"DexDriveCutShort",
         [] { return bytes_at(dexdrive(pak_a(), "first save"), 0, 0x1040 + 100 * 256); },
         {{1, 0}, {1, 1}, {1, 3}},
         {{1, 2}},
         a,
         "first save"});
    const auto four = [](int pak) {
        return pak == 4 ? Bytes(32768, 0) : sound_pak(1, notes_a(), pak);
    };
    cases.push_back({"FourPakWithoutIdInPak3",
                     [four] {
                         Bytes pak3 = four(3);
                         for (size_t at : {0x20, 0x60, 0x80, 0xC0}) {
                             put_bytes(pak3, at, Bytes(32, 0));
                         }
                         return four(1) + four(2) + pak3 + four(4);
                     },
                     {{1, 0},
                      {1, 1},
                      {1, 2},
                      {1, 3},
                      {2, 0},
                      {2, 1},
                      {2, 2},
                      {2, 3},
                      {3, 0},
                      {3, 1},
                      {3, 2},
                      {3, 3}},
                     {},
                     four,
                     ""});
    const auto two = [](int) { return sound_pak(2, notes_two_banks(), 5); };
    cases.push_back({"TwoBanksCutToOne",
                     [two] { return bytes_at(two(1), 0, 32768); },
                     {{1, 0}},
                     {{1, 1}, {1, 2}},
                     two,
                     ""});
    return cases;
}

}  // namespace rescue_cases
