// Pak images for the ruvo-pak tests, built byte by byte from the MemPak
// layout, so that no production code makes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/harness.h"

constexpr size_t PAK = 32768;
constexpr size_t DEX_HEADER = 0x1040;

// The 32-byte ID block a factory writes: repaired FFFFFFFF, a random
// field, device id 0x0001, one bank, both checksums computed by hand.
Bytes factory_id();
// The two checksums of an ID block: the 16-bit sum of its 14 words, and
// 0xFFF2 less it.
void seal_id(Bytes& block);

// A formatted, empty 1-bank pak: the ID in its four copies, an index of
// `01 71`, eight zero bytes and `00 03` x 123 with the same backup, an
// empty note table.
Bytes formatted_pak();

// A formatted pak of `banks` banks: the ID says so; bank 0's index keeps
// entries 0..2N+2 for the file system, the other banks' entry 0; index
// pages 1..N, their backup N+1..2N, the note table at 2N+1.
Bytes formatted_banked_pak(int banks);

// Writes a note into `slot` whose chain is `pages` in order, and re-sums
// the index (the low byte of the sum of bytes 0x0A-0xFF) into both copies.
// `name` is in N64 codes.
void put_note(Bytes& pak, int slot, const Bytes& game, const Bytes& publisher,
              const std::vector<int>& pages, const Bytes& name, uint8_t status = 0x02);
// Re-sums the index at 0x100 and copies it to the backup at 0x200.
void reseal_index_of(Bytes& pak);
void set_entry(Bytes& pak, int page, uint16_t value);

// A pak with two notes: slot 0 "ALPHA RACE" of game NALE/01 on page 5,
// slot 3 game 3BADD1E5/FADE "SMSM" on pages 6, 7.
Bytes two_note_pak();

// The DexDrive signature: the ID at 0x20 zero but for device id 0x0001
// and one bank, with checksums 0x0101/0xFEFD; zero bytes at the other
// three copies.
void give_dexdrive_id(Bytes& pak);
// The ID the console rebuilds in its place, from the zero copy at 0xC0:
// repaired FFFFFFFF, the 4-byte `random` field, a zero serial, device id
// 0x0001, one bank, version 0, both checksums.
Bytes rebuilt_dexdrive_id(const Bytes& random);

// A DexDrive image: "123-456-STD", the per-slot comments at 0x40 + 256 s.
Bytes dexdrive(const Bytes& pak, const std::vector<std::string>& comments);

std::string hex_of(const Bytes& bytes);

// The names in a directory, sorted, "." and ".." left out: a test's way
// to see that no temporary file was left behind.
std::vector<std::string> names_in(const std::string& dir);
