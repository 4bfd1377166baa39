// The one library of test images: MemPak images built from code (a blank
// pak, one with notes of several lengths, the same wrapped as a DexDrive
// image), the images laid out by hand for the judge, and those the
// command-line tests give ruvo-pak.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mempak/judge.h"
#include "tests/harness.h"

Bytes blank_pak();

// Adds a note in `slot` that takes `pages` free pages, lowest first, and
// keeps the index table, its checksum and its backup consistent. Returns
// the note's first page.
int add_note(Bytes& pak, int slot, const std::string& game, const std::string& publisher,
             const std::string& name, const std::string& extension, int pages);

// Slots 0, 3 and 7: notes of 1, 4 and 12 pages.
Bytes pak_with_notes();

Bytes as_dexdrive(const Bytes& pak);

// Recomputes the index table's checksum (the low byte of the sum of bytes
// 0x0A-0xFF, by the fixture's own arithmetic) and copies it to the backup
// at 0x200, so that an edit of an entry stays consistent everywhere else.
void reseal_index(Bytes& pak);

uint16_t index_entry(const Bytes& pak, int page);
void set_index_entry(Bytes& pak, int page, uint16_t value);
// Sets each (page, value) entry of a 1-bank pak's index, then reseals it.
void set_index_entries(Bytes& pak, const std::vector<std::pair<int, uint16_t>>& entries);

// --- images laid out by hand from the documented facts, for the judge ---
//
// These write every checksum with their own arithmetic, so that a test
// that compares against them does not lean on the code it tests.

// The well-known 32-byte ID that an old homebrew format writes, byte for byte as
// documented: FFFFFFFF 051A5F13, 8 x 00, 8 x FF, FFFF, 01, FF, 6625 99CD.
Bytes documented_id();

// The ID copy a DexDrive writes at 0x20: zero but for device id 0x0001
// and bank count 1, with the checksums 0101/FEFD.
Bytes dexdrive_id();

// An ID of `banks` banks, sealed by the fixture's own arithmetic.
Bytes sealed_id(int banks, uint16_t device = 0x0001);

// A pak of `banks` banks as the console's reformat leaves it: the ID in all
// four copies, bank 0's index "01 71, 00 x 8, (00 03) x 123" for one bank
// (entries 0..isp-1 zero, the rest 0x0003, entry 0 the 16-bit sum), other
// banks "01 7D (00 03) x 127", both copies; zero notes and data.
Bytes formatted_pak(int banks = 1);

// The offsets of a pak of `banks` banks.
size_t index_at(int banks, int bank);
size_t backup_at(int banks, int bank);
size_t note_at(int banks, int slot);

// Sets the index entry of `link` ((bank << 8) | page) in both copies and
// recomputes both checksum bytes.
void put_link(Bytes& pak, int banks, uint16_t link, uint16_t value);
// Only in the primary (or only the backup), checksum recomputed there.
void put_link_in(Bytes& pak, size_t table, int first_entry, uint16_t link, uint16_t value);
// Recomputes byte 1 of the index page at `table`.
void seal_index(Bytes& pak, size_t table, int first_entry);
uint16_t be16_at(const Bytes& bytes, size_t at);

// Writes a note entry (and nothing else); `name` is given in N64 codes.
void put_entry(Bytes& pak, int banks, int slot, uint32_t game, uint16_t publisher,
               uint16_t first_page, uint8_t status, const Bytes& name = {});
// A chain through `links` (each (bank << 8) | page), the last one ending
// at 0x0001, with every page filled with bytes that say which it is.
void put_chain(Bytes& pak, int banks, const std::vector<uint16_t>& links);

// --- images for the command-line tests, built byte by byte from the
// MemPak layout, so that no production code makes them ---

constexpr size_t PAK = 32768;
constexpr size_t DEX_HEADER = 0x1040;

// The 32-byte ID block a factory writes: repaired FFFFFFFF, a random
// field, device id 0x0001, one bank, both checksums computed by hand.
Bytes factory_id();
// The two checksums of an ID block: the 16-bit sum of its 14 words, and
// 0xFFF2 less it.
void seal_id(Bytes& block);

// A formatted, empty 1-bank pak with the factory's ID (factory_id) in its
// four copies, an index of `01 71`, eight zero bytes and `00 03` x 123
// with the same backup, an empty note table.
Bytes factory_pak();

// A formatted pak of `banks` banks: the ID says so; bank 0's index keeps
// entries 0..2N+2 for the file system, the other banks' entry 0; index
// pages 1..N, their backup N+1..2N, the note table at 2N+1.
Bytes formatted_banked_pak(int banks);

// Writes a note into `slot` whose chain is `pages` in order, and re-sums
// the index (the low byte of the sum of bytes 0x0A-0xFF) into both copies.
// `name` is in N64 codes.
void put_note(Bytes& pak, int slot, const Bytes& game, const Bytes& publisher,
              const std::vector<int>& pages, const Bytes& name, uint8_t status = 0x02);
// (reseal_index and set_index_entry keep the index right around it.)

// --- the tests' paks, a row each ---
//
// A test that wants a pak of its own writes it as a row of one builder,
// so that a pak the tests share is a row they can start from and change.
// The command-line tests' rows give notes, laid out in turn by put_note on
// the factory's pak; the judge's give a base (formatted_pak, or another
// row), then chains, links and entries as put_chain, put_link and
// put_entry write them. Either ends with what the case breaks by hand.

// One note of a row: what put_note writes.
struct NoteRow {
    NoteRow(int slot_, Bytes game_, Bytes publisher_, std::vector<int> pages_, Bytes name_,
            uint8_t status_ = 0x02)
        : slot(slot_),
          game(std::move(game_)),
          publisher(std::move(publisher_)),
          pages(std::move(pages_)),
          name(std::move(name_)),
          status(status_) {}
    int slot;
    Bytes game;              // 4 bytes
    Bytes publisher;         // 2 bytes
    std::vector<int> pages;  // its chain, in order
    Bytes name;              // in N64 codes
    uint8_t status;
};

// One index entry of a row, in both copies: what put_link writes.
struct LinkRow {
    uint16_t link;   // (bank << 8) | page
    uint16_t value;  // the next link, 0x0001 for the last page, 0x0003 free
};

// One note entry of a row, and nothing else: what put_entry writes.
struct EntryRow {
    int slot;
    uint32_t game;
    uint16_t publisher;
    uint16_t first_page;  // (bank << 8) | page
    uint8_t status;
    Bytes name;  // in N64 codes
};

// Its fields in the order build_pak lays them out, but for the notes,
// which come first so that a row of notes alone is written as a list.
struct PakRow {
    std::vector<NoteRow> notes = {};
    // What the row starts from: by default the factory's pak (of more
    // banks formatted_banked_pak, which holds no note here).
    std::function<Bytes()> base = {};
    int banks = 1;  // of the base, for the offsets of chains, links and entries
    std::vector<std::vector<uint16_t>> chains = {};  // each as put_chain lays it out
    std::vector<LinkRow> links = {};
    std::vector<EntryRow> entries = {};
    // Last, the bytes the case changes by hand (a link, a code, the ID).
    std::function<void(Bytes&)> damage = {};

    // A row is called for its pak, where a test wants a builder.
    Bytes operator()() const;
};

// The row's base, then its notes, chains, links, entries and damage.
Bytes build_pak(const PakRow& row);

// The pages `first` to `first + count - 1`, for a long chain.
std::vector<int> page_run(int first, int count);

// Two notes: slot 0 "ALPHA RACE" of game NALE/01 on page 5, slot 3 game
// 3BADD1E5/FADE "SMSM" on pages 6, 7.
PakRow two_note_row();
Bytes two_note_pak();  // build_pak(two_note_row())

// --- note files, a row each, laid out from the format description ---

enum class NoteLayout {
    V1,     // 01 "MPKNote", 3 zeros, the time, the comment's row count, the rows
    V0,     // 00 "MPKNote", 8 zeros, a 256-byte Latin-1 comment
    BASIC,  // the entry and the pages alone
};

struct NoteFileRow {
    NoteFileRow(NoteLayout layout_, Bytes entry_, Bytes pages_, std::string comment_ = "",
                uint32_t time_ = 0)
        : layout(layout_),
          entry(std::move(entry_)),
          pages(std::move(pages_)),
          comment(std::move(comment_)),
          time(time_) {}
    NoteLayout layout;
    Bytes entry;          // 32 bytes, as they stand (export writes CA FE as the first page)
    Bytes pages;          // whole pages, in chain order
    std::string comment;  // V1: UTF-8 in 16-byte rows, zero-filled; V0: the Latin-1 field
    uint32_t time;        // V1: seconds since 1970, big-endian at 0x0B
};

// The note file of `row`: its header, then the entry, then the pages.
Bytes note_file(const NoteFileRow& row);

// A basic note of game NKTE 01 (CA FE as its first page, status 0x02)
// named by the one N64 code `code`, its one page all `code`.
Bytes basic_note_named(uint8_t code);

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

// Every 4-byte group of `bytes` reversed: a little-endian 32-bit word
// order against the console's (mempak-format.md: LE32), as old MiSTer
// tools and some emulators keep a save.
Bytes reversed_in_fours(Bytes bytes);

std::string hex_of(const Bytes& bytes);

// The names in a directory, sorted, "." and ".." left out: a test's way
// to see that no temporary file was left behind.
std::vector<std::string> names_in(const std::string& dir);

// --- the judge reading only part of a file ---

// check_image of `file` through a loader whose memory holds nothing but
// the blocks the judge asked for: every other page of it is unreadable, so
// that a read of a byte the judge did not first ask for ends the run,
// saying where.
ImageReport check_in_part(const Bytes& file, const ContainerHint& hint = ContainerHint());

// Every field of a report, a line each: two reports are the same
// judgement exactly when these are equal.
std::string report_fields(const ImageReport& report);

// `size` bytes of noise from `seed` (a 64-bit xorshift): no two seeds alike.
Bytes noise_bytes(uint64_t seed, size_t size);
