// The console's index as it reads it, and the chains of pages through it:
// one reader for the judge and the edits.
//
// Nothing here does I/O: these are functions of the pak's bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mempak/mempak.h"

// One bank's index entries, entry 0 to 127.
using IndexTable = std::array<uint16_t, MEMPAK_PAGES>;

// Which copy of a bank's index the console reads, and how the two stand.
enum IndexRead {
    INDEX_READ_PRIMARY,        // the primary's checksum holds, the backup is the same
    INDEX_READ_BACKUP_STALE,   // the primary's checksum holds, the backup differs
    INDEX_READ_BACKUP,         // the primary fails its checksum, the backup's holds
    INDEX_READ_BACKUP_FAILED,  // both fail: the backup's entries, as they stand
};

struct BankIndex {
    IndexTable table;
    const uint8_t* read_from;  // the copy the table was read from
    IndexRead read;
};

// Whether an index page's checksum holds for its bank's first data entry.
bool index_copy_valid(const uint8_t* page, int first_entry);

// Every bank's index as the console reads it: the primary if its checksum
// holds, else the backup (its bytes even when it fails too).
std::vector<BankIndex> read_index(const uint8_t* pak, const PakLayout& layout);

// One bank's index as read_index reads it, into `index`: for a reader that
// keeps its tables in an array of its own rather than a vector.
void read_bank_index(const uint8_t* pak, const PakLayout& layout, int bank, BankIndex& index);

// Where the page a link names sits among all the pages of the pak.
inline size_t page_number(uint16_t link) {
    return static_cast<size_t>(link >> 8) * MEMPAK_PAGES + (link & 0xFF);
}

// The most links a chain of any pak can have, so that no walk runs forever.
constexpr int MAX_CHAIN = MEMPAK_MAX_BANKS * MEMPAK_PAGES;
static_assert(MAX_CHAIN % 64 == 0, "the walks keep a bit a page in 64-bit words");

// Calls `visit` with each page of the chain from `start` through `tables`
// (one a bank), as far as it runs through data pages without meeting one
// twice; returns the entry after the last page visited (`start` when there
// is none). It allocates nothing.
template <typename Tables, typename Visit>
uint16_t walk_chain(const PakLayout& layout, const Tables& tables, uint16_t start, Visit visit) {
    // A bit a page, zeroed only as far as this pak's banks reach.
    uint64_t seen[MAX_CHAIN / 64];
    std::fill_n(seen, static_cast<size_t>(layout.banks) * MEMPAK_PAGES / 64, uint64_t{0});
    uint16_t p = start;
    while (layout.is_data_link(p) && (seen[page_number(p) / 64] >> (p & 63) & 1) == 0) {
        seen[page_number(p) / 64] |= uint64_t{1} << (p & 63);
        visit(p);
        p = tables[p >> 8][p & 0xFF];
    }
    return p;
}

// The pages of the chain from `start`, as walk_chain visits them.
template <typename Tables>
std::vector<uint16_t> chain_pages(const PakLayout& layout, const Tables& tables, uint16_t start) {
    std::vector<uint16_t> pages;
    walk_chain(layout, tables, start, [&pages](uint16_t p) { pages.push_back(p); });
    return pages;
}

// Whether an index page still reads as a table, whatever its checksum:
// most of bank `bank`'s entries free, last-page marks or links to data
// pages.
bool plausible_table(const uint8_t* page, const PakLayout& layout, int bank);

// Whether the pak of `banks` banks at `pak` holds any structure of a pak
// at all: an ID copy valid or with the DexDrive signature, an index copy
// of bank 0 that reads as a table (or whose checksum holds and a quarter
// of whose entries could be a table's: a checksum alone holds for one
// file of noise in 256), or a note whose entry holds codes and whose
// chain runs whole through either index copy. A file with none of these
// (32768 random bytes, a cartridge save) is no pak the console could
// read or rebuild. It reads only the pak's first 3 + 2 x banks pages.
bool holds_pak_structure(const uint8_t* pak, int banks);
