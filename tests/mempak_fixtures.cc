/*
 * Builds controller-pak images in memory as plain byte vectors that tests edit and then hand to
 * the code under test. Builders start from an empty pak and lay index chains, note entries and
 * page data over it; a raw index edit leaves the checksum stale until a reseal step, which must
 * come after it. build_pak runs these steps in a fixed order from a row, with deliberate damage
 * last. Separate helpers wrap paks or notes in file headers. The last part maps a file into
 * unreadable memory, loads pages on request and turns a judgement into comparable text.
 */
#include "tests/mempak_fixtures.h"

#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "mempak/mempak.h"

namespace {

// ASCII to the N64 character set (letters, digits, space, punctuation).
uint8_t to_n64(char letter) {
    // The order is the encoding: a character's position is added to 0x34, so '!' gives 0x34, '-'
    // at position 7 gives 0x3B and '@' gives 0x41. Lowercase letters are in no range here and
    // throw.
    static const std::string PUNCTUATION = "!\"#'*+,-./:=?@";
    if (letter == ' ') {
        return 0x0F;
    }
    if (letter >= '0' && letter <= '9') {
        return static_cast<uint8_t>(0x10 + (letter - '0'));
    }
    if (letter >= 'A' && letter <= 'Z') {
        return static_cast<uint8_t>(0x1A + (letter - 'A'));
    }
    const size_t at = PUNCTUATION.find(letter);
    if (at == std::string::npos) {
        throw std::invalid_argument("no N64 character for this letter");
    }
    return static_cast<uint8_t>(0x34 + at);
}

}  // namespace

Bytes blank_pak() {
    Bytes pak(MEMPAK_BYTES, 0);
    format_blank_pak(pak.data());
    return pak;
}

// Reads the primary table only. Entries are two bytes, big-endian, so page 5 is at byte 10 of the
// table.
uint16_t index_entry(const Bytes& pak, int page) {
    return read_be16(pak.data() + MEMPAK_INDEX_OFFSET + 2 * page);
}

// Changes the primary table alone and leaves its checksum and the backup as they were; call
// reseal_index after the last edit, or use set_index_entries, which reseals once for the whole
// list.
void set_index_entry(Bytes& pak, int page, uint16_t value) {
    pak[0x100 + 2 * static_cast<size_t>(page)] = static_cast<uint8_t>(value >> 8);
    pak[0x100 + 2 * static_cast<size_t>(page) + 1] = static_cast<uint8_t>(value & 0xFF);
}

void set_index_entries(Bytes& pak, const std::vector<std::pair<int, uint16_t>>& entries) {
    for (const auto& [page, value] : entries) {
        set_index_entry(pak, page, value);
    }
    reseal_index(pak);
}

void reseal_index(Bytes& pak) {
    unsigned sum = 0;
    // Starts at 0x10A because a one-bank pak keeps entries 0 to 4 (ten bytes) for the file system.
    // An empty pak has 123 free entries of 0x0003, which sum to 369 = 0x171, so 0x71 is stored.
    // Byte 0x100 keeps whatever it held.
    for (size_t at = 0x10A; at < 0x200; ++at) {
        sum += pak[at];
    }
    pak[0x101] = static_cast<uint8_t>(sum & 0xFF);
    // The copy comes after the checksum is stored, so that the backup carries the new checksum
    // too.
    put_bytes(pak, 0x200, bytes_at(pak, 0x100, 256));
}

int add_note(Bytes& pak, int slot, const std::string& game, const std::string& publisher,
             const std::string& name, const std::string& extension, int pages) {
    // The free pages are gathered before anything is written, so a pak that is too full throws
    // unchanged. At least one page must be asked for, since the first page is read from the front
    // of this list.
    std::vector<int> chain;
    for (int page = MEMPAK_FIRST_DATA_PAGE; page < MEMPAK_PAGES && (int)chain.size() < pages;
         ++page) {
        if (index_entry(pak, page) == MEMPAK_ENTRY_FREE) {
            chain.push_back(page);
        }
    }
    if (static_cast<int>(chain.size()) < pages) {
        throw std::runtime_error("the pak is full");
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        set_index_entry(
            pak, chain[i],
            i + 1 < chain.size() ? static_cast<uint16_t>(chain[i + 1]) : MEMPAK_ENTRY_LAST);
        for (size_t b = 0; b < MEMPAK_PAGE_BYTES; ++b) {  // some save data
            // The pattern depends on slot, position in the chain and offset, so a misplaced page
            // shows up: slot 3, second page, byte 0 holds 3 * 31 + 7 = 100.
            pak[chain[i] * MEMPAK_PAGE_BYTES + b] = static_cast<uint8_t>(slot * 31 + i * 7 + b);
        }
    }
    reseal_index(pak);

    uint8_t* entry = pak.data() + MEMPAK_NOTE_TABLE_OFFSET + slot * MEMPAK_NOTE_BYTES;
    // Clearing the whole entry first leaves zeros after a short name or code; string::copy writes
    // no terminator and stops at the field's length.
    std::fill(entry, entry + MEMPAK_NOTE_BYTES, 0);
    game.copy(reinterpret_cast<char*>(entry + NOTE_GAME), NOTE_GAME_BYTES);
    publisher.copy(reinterpret_cast<char*>(entry + NOTE_PUBLISHER), NOTE_PUBLISHER_BYTES);
    write_be16(entry + NOTE_FIRST_PAGE, static_cast<uint16_t>(chain.front()));
    entry[NOTE_STATUS] = NOTE_STATUS_WRITTEN;
    for (size_t i = 0; i < extension.size() && i < NOTE_EXTENSION_BYTES; ++i) {
        entry[NOTE_EXTENSION + i] = to_n64(extension[i]);
    }
    for (size_t i = 0; i < name.size() && i < NOTE_NAME_BYTES; ++i) {
        entry[NOTE_NAME + i] = to_n64(name[i]);
    }
    return chain.front();
}

Bytes pak_with_notes() {
    Bytes pak = blank_pak();
    add_note(pak, 0, "NALE", "01", "ALPHA RACE", "", 1);
    add_note(pak, 3, "NBQP", "8P", "BETA QUEST", "A", 4);
    add_note(pak, 7, "NG6J", "01", "GAMMA-64!", "", 12);
    return pak;
}

Bytes as_dexdrive(const Bytes& pak) {
    Bytes image(0x1040, 0);
    put_bytes(image, 0, "123-456-STD\0"_b);
    put_bytes(image, 0x40, "saved with ruvo"_b);
    return image + pak;
}

namespace {

void put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

// First index entry that stands for a data page. Bank 0 gives up one ID page, two index pages per
// bank and two note table pages: 5 entries for one bank, 7 for two. Other banks give up entry 0
// alone, which holds their checksum.
int first_entry_of(int banks, int bank) {
    return bank == 0 ? 3 + 2 * banks : 1;
}

}  // namespace

uint16_t be16_at(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

Bytes documented_id() {
    Bytes id;
    id += "\xFF\xFF\xFF\xFF\x05\x1A\x5F\x13"_b;
    id += Bytes(8, 0x00);
    id += Bytes(8, 0xFF);
    id += "\xFF\xFF\x01\xFF\x66\x25\x99\xCD"_b;
    return id;
}

// The checksums are written as literals because seal_id would not give them: the words sum to
// 0x0001 + 0x0100 = 0x0101, but 0xFFF2 less that is 0xFEF1, not 0xFEFD.
Bytes dexdrive_id() {
    Bytes id(32, 0);
    put16(id, ID_DEVICE, 0x0001);
    id[ID_BANKS] = 0x01;
    put16(id, ID_SUM, 0x0101);
    put16(id, ID_SUM_COMPLEMENT, 0xFEFD);
    return id;
}

Bytes sealed_id(int banks, uint16_t device) {
    Bytes id = documented_id();
    put16(id, ID_DEVICE, device);
    id[ID_BANKS] = static_cast<uint8_t>(banks);
    // Sealing comes last because both the device word and the bank byte are part of the sum.
    seal_id(id);
    return id;
}

// The bank count is unused, as the primary tables start right after the ID page whatever their
// number; it is taken so that calls look like those of backup_at.
size_t index_at(int, int bank) {
    return static_cast<size_t>(1 + bank) * 256;
}

// The backups follow all the primaries: with two banks, bank 1's backup is at (1 + 2 + 1) * 256 =
// 0x400.
size_t backup_at(int banks, int bank) {
    return static_cast<size_t>(1 + banks + bank) * 256;
}

// The note table follows both sets of index pages, so its place moves with the bank count: slot 3
// is at 0x360 with one bank and at 0x560 with two.
size_t note_at(int banks, int slot) {
    return static_cast<size_t>(1 + 2 * banks) * 256 + static_cast<size_t>(slot) * 32;
}

void seal_index(Bytes& pak, size_t table, int first_entry) {
    unsigned sum = 0;
    // Entries before first_entry stay out of the sum, so the caller must pass the value that fits
    // the table's bank. Bank 1 sums 127 entries of 3 to 381 = 0x17D and stores 0x7D.
    for (size_t i = 2 * static_cast<size_t>(first_entry); i < 256; ++i) {
        sum += pak[table + i];
    }
    pak[table + INDEX_SUM] = static_cast<uint8_t>(sum & 0xFF);
}

Bytes formatted_pak(int banks) {
    Bytes pak(static_cast<size_t>(banks) * 32768, 0);
    const Bytes id = sealed_id(banks);
    for (size_t at : MEMPAK_ID_BLOCK_OFFSETS) {
        put_bytes(pak, at, id);
    }
    for (int bank = 0; bank < banks; ++bank) {
        Bytes table(256, 0);
        unsigned sum = 0;
        for (int entry = first_entry_of(banks, bank); entry < 128; ++entry) {
            put16(table, 2 * static_cast<size_t>(entry), 0x0003);
            sum += 3;
        }
        // Entry 0 takes the full 16-bit sum, 0x0171 for one bank. Later edits through seal_index
        // renew just the low byte, so the high byte stays as the format left it.
        put16(table, 0, static_cast<uint16_t>(sum));
        put_bytes(pak, index_at(banks, bank), table);
        put_bytes(pak, backup_at(banks, bank), table);
    }
    return pak;
}

// The bank part of the link is ignored here, since the table already says which bank is meant. The
// page must be below 128 to stay inside the 256-byte table.
void put_link_in(Bytes& pak, size_t table, int first_entry, uint16_t link, uint16_t value) {
    put16(pak, table + 2 * static_cast<size_t>(link & 0xFF), value);
    seal_index(pak, table, first_entry);
}

// With two banks, link 0x0105 is bank 1, page 5: its value goes to 0x20A in the primary and 0x40A
// in the backup, and each table is resealed by itself.
void put_link(Bytes& pak, int banks, uint16_t link, uint16_t value) {
    const int bank = link >> 8;
    put_link_in(pak, index_at(banks, bank), first_entry_of(banks, bank), link, value);
    put_link_in(pak, backup_at(banks, bank), first_entry_of(banks, bank), link, value);
}

void put_entry(Bytes& pak, int banks, int slot, uint32_t game, uint16_t publisher,
               uint16_t first_page, uint8_t status, const Bytes& name) {
    const size_t at = note_at(banks, slot);
    // The entry is built from zeros and replaces all 32 bytes, so nothing of an earlier note in
    // the slot survives. No chain is made or checked: first_page may point anywhere.
    Bytes entry(32, 0);
    put16(entry, NOTE_GAME, static_cast<uint16_t>(game >> 16));
    put16(entry, NOTE_GAME + 2, static_cast<uint16_t>(game & 0xFFFF));
    put16(entry, NOTE_PUBLISHER, publisher);
    put16(entry, NOTE_FIRST_PAGE, first_page);
    entry[NOTE_STATUS] = status;
    for (size_t i = 0; i < name.size() && i < NOTE_NAME_BYTES; ++i) {
        entry[NOTE_NAME + i] = name[i];
    }
    put_bytes(pak, at, entry);
}

void put_chain(Bytes& pak, int banks, const std::vector<uint16_t>& links) {
    for (size_t i = 0; i < links.size(); ++i) {
        put_link(pak, banks, links[i], i + 1 < links.size() ? links[i + 1] : 0x0001);
        // A page's place in the image comes from both halves of the link: 0x0105 is 32768 + 5 *
        // 256 = 0x8500.
        const size_t page =
            static_cast<size_t>(links[i] >> 8) * 32768 + static_cast<size_t>(links[i] & 0xFF) * 256;
        for (size_t b = 0; b < 256; ++b) {
            // Only the page byte enters the pattern, so pages 0x0005 and 0x0105 hold the same
            // bytes, while pages of one bank differ from each other.
            pak[page + b] = static_cast<uint8_t>((links[i] & 0xFF) ^ b);
        }
    }
}

// Sums big-endian words at 0x00 to 0x1B and lets both results wrap to 16 bits. For documented_id
// the sum is 0x6625 and the second value 0xFFF2 - 0x6625 = 0x99CD, which matches its literal
// bytes.
void seal_id(Bytes& block) {
    unsigned sum = 0;
    for (size_t at = 0; at < 0x1C; at += 2) {
        sum += be16_at(block, at);
    }
    put16(block, 0x1C, static_cast<uint16_t>(sum));
    put16(block, 0x1E, static_cast<uint16_t>(0xFFF2 - sum));
}

Bytes factory_id() {
    Bytes block(32, 0);
    put_bytes(block, 0, "\xFF\xFF\xFF\xFF\x05\x1A\x5F\x13"_b);
    block[0x19] = 0x01;  // device id 0x0001
    block[0x1A] = 0x01;  // one bank
    seal_id(block);
    return block;
}

Bytes factory_pak() {
    Bytes pak(PAK, 0);
    for (size_t at : MEMPAK_ID_BLOCK_OFFSETS) {
        put_bytes(pak, at, factory_id());
    }
    Bytes index = "\x01\x71"_b;
    index += Bytes(8, 0);
    // Two checksum bytes, eight zeros and 123 pairs make exactly 256 bytes; the sum 123 * 3 =
    // 0x171 is the 01 71 at the front.
    for (int i = 0; i < 123; ++i) {
        index += "\x00\x03"_b;
    }
    put_bytes(pak, 0x100, index);
    put_bytes(pak, 0x200, index);
    return pak;
}

Bytes formatted_banked_pak(int banks) {
    Bytes pak(PAK * static_cast<size_t>(banks), 0);
    Bytes id = factory_id();
    id[0x1A] = static_cast<uint8_t>(banks);
    // The block came sealed for one bank, so changing the bank byte calls for a new seal before it
    // is copied out.
    seal_id(id);
    for (size_t at : MEMPAK_ID_BLOCK_OFFSETS) {
        put_bytes(pak, at, id);
    }
    for (int bank = 0; bank < banks; ++bank) {
        const int first = bank == 0 ? 3 + 2 * banks : 1;
        Bytes index(256, 0);
        unsigned sum = 0;
        for (int entry = first; entry < 128; ++entry) {
            index[2 * static_cast<size_t>(entry) + 1] = 0x03;
            sum += 3;
        }
        // Stores the low byte alone and leaves byte 0 zero, unlike formatted_pak, which writes the
        // full sum into entry 0.
        index[1] = static_cast<uint8_t>(sum & 0xFF);
        put_bytes(pak, static_cast<size_t>(1 + bank) * 256, index);
        put_bytes(pak, static_cast<size_t>(1 + banks + bank) * 256, index);
    }
    return pak;
}

// Uses the fixed offsets of a one-bank pak and takes the pages as given, without asking whether
// they are free, so overlapping or odd chains can be made on purpose. With no pages the entry's
// first page becomes 1.
void put_note(Bytes& pak, int slot, const Bytes& game, const Bytes& publisher,
              const std::vector<int>& pages, const Bytes& name, uint8_t status) {
    for (size_t i = 0; i < pages.size(); ++i) {
        set_index_entry(pak, pages[i],
                        i + 1 < pages.size() ? static_cast<uint16_t>(pages[i + 1]) : 1);
        for (size_t b = 0; b < 256; ++b) {  // save data
            pak[static_cast<size_t>(pages[i]) * 256 + b] = static_cast<uint8_t>(slot * 31 + i + b);
        }
    }
    reseal_index(pak);
    Bytes entry(32, 0);
    put_bytes(entry, 0, bytes_at(game, 0, 4));
    put_bytes(entry, 4, bytes_at(publisher, 0, 2));
    put16(entry, 6, static_cast<uint16_t>(pages.empty() ? 1 : pages.front()));
    entry[8] = status;
    put_bytes(entry, 0x10, name);
    put_bytes(pak, 0x300 + 32 * static_cast<size_t>(slot), entry);
}

Bytes build_pak(const PakRow& row) {
    // put_note knows only the one-bank offsets; on a larger pak it would write notes into index
    // pages.
    if (row.banks != 1 && !row.notes.empty()) {
        throw std::invalid_argument("build_pak lays out notes on a pak of one bank");
    }
    // A given base wins over the bank count, which then only steers the offsets of chains, links
    // and entries, so it must match the base's real size.
    Bytes pak = row.base         ? row.base()
                : row.banks == 1 ? factory_pak()
                                 : formatted_banked_pak(row.banks);
    for (const NoteRow& note : row.notes) {
        put_note(pak, note.slot, note.game, note.publisher, note.pages, note.name, note.status);
    }
    for (const std::vector<uint16_t>& chain : row.chains) {
        put_chain(pak, row.banks, chain);
    }
    for (const LinkRow& link : row.links) {
        put_link(pak, row.banks, link.link, link.value);
    }
    for (const EntryRow& entry : row.entries) {
        put_entry(pak, row.banks, entry.slot, entry.game, entry.publisher, entry.first_page,
                  entry.status, entry.name);
    }
    // Runs last because put_link recomputes checksums: a checksum broken any earlier could be
    // mended by a following link. Nothing is resealed afterwards.
    if (row.damage) {
        row.damage(pak);
    }
    return pak;
}

Bytes PakRow::operator()() const {
    return build_pak(*this);
}

std::vector<int> page_run(int first, int count) {
    std::vector<int> pages;
    for (int page = first; page < first + count; ++page) {
        pages.push_back(page);
    }
    return pages;
}

PakRow two_note_row() {
    // A L P H A _ R A C E in N64 codes: 'A' is 0x1A, space 0x0F.
    return {{{0, "NALE"_b, "01"_b, {5}, "\x1A\x25\x29\x21\x1A\x0F\x2B\x1A\x1C\x1E"_b},
             {3, "\x3B\xAD\xD1\xE5"_b, "\xFA\xDE"_b, {6, 7}, "\x2C\x26\x2C\x26"_b}}};
}

Bytes two_note_pak() {
    return build_pak(two_note_row());
}

Bytes note_file(const NoteFileRow& row) {
    Bytes header;
    if (row.layout == NoteLayout::V1) {
        // Rounds up to whole 16-byte rows: a comment of 20 bytes takes 2 rows and is padded to 32,
        // and an empty one takes none. The count is stored in one byte, so it holds up to 255
        // rows.
        const size_t rows = (row.comment.size() + 15) / 16;
        header = "\x01MPKNote\0\0\0"_b;
        for (int shift = 24; shift >= 0; shift -= 8) {
            header.push_back(static_cast<uint8_t>(row.time >> shift));
        }
        header.push_back(static_cast<uint8_t>(rows));
        Bytes text = bytes_of(row.comment);
        text.resize(rows * 16, 0);
        header += text;
    } else if (row.layout == NoteLayout::V0) {
        Bytes text = bytes_of(row.comment);
        // Pads a short comment with zeros and cuts a long one, so the header is always 8 + 8 + 256
        // = 272 bytes.
        text.resize(256, 0);
        header = "\x00MPKNote"_b + Bytes(8, 0) + text;
    }
    return header + row.entry + row.pages;
}

Bytes basic_note_named(uint8_t code) {
    // Braces make one byte of value code, while parentheses make a run of zeros: 10 + 6 + 1 + 15 =
    // 32 bytes, with the name starting at 0x10.
    Bytes entry = "NKTE01\xCA\xFE\x02\x00"_b + Bytes(6, 0) + Bytes{code} + Bytes(15, 0);
    return note_file({NoteLayout::BASIC, entry, Bytes(256, code)});
}

void give_dexdrive_id(Bytes& pak) {
    // All four copies are cleared first, then the one at 0x20 is filled in: 0x39 and 0x3A are its
    // bytes 0x19 and 0x1A, and 0x3C holds its checksums.
    for (size_t at : MEMPAK_ID_BLOCK_OFFSETS) {
        put_bytes(pak, at, Bytes(32, 0));
    }
    pak[0x39] = 0x01;
    pak[0x3A] = 0x01;
    put_bytes(pak, 0x3C, "\x01\x01\xFE\xFD"_b);
}

// Needs at least four random bytes. Given 05 1A 5F 13 it yields the same block as factory_id.
Bytes rebuilt_dexdrive_id(const Bytes& random) {
    Bytes block(32, 0);
    put_bytes(block, 0, "\xFF\xFF\xFF\xFF"_b);
    put_bytes(block, 4, bytes_at(random, 0, 4));
    block[0x19] = 0x01;
    block[0x1A] = 0x01;
    seal_id(block);
    return block;
}

Bytes dexdrive(const Bytes& pak, const std::vector<std::string>& comments) {
    Bytes header(DEX_HEADER, 0);
    put_bytes(header, 0, "123-456-STD\0"_b);
    put_bytes(header, 0x10, "\x00\x00\x01\x00"_b);
    for (size_t slot = 0; slot < comments.size(); ++slot) {
        // Each slot's comment field is 256 bytes, so sixteen of them fill 0x40 to 0x103F, the end
        // of the header.
        put_bytes(header, 0x40 + 256 * slot, bytes_of(comments[slot]));
    }
    return header + pak;
}

// One to three bytes left over at the end stay in place: 01 02 03 04 05 becomes 04 03 02 01 05.
// Doing it twice gives the input back.
Bytes reversed_in_fours(Bytes bytes) {
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        std::swap(bytes[at], bytes[at + 3]);
        std::swap(bytes[at + 1], bytes[at + 2]);
    }
    return bytes;
}

std::string hex_of(const Bytes& bytes) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0xF];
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
    // readdir promises no order, so sorting lets tests compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

// --- the judge reading only part of a file ---

namespace {

// Globals, because a signal handler is given no object to work on. They describe one mapping, so
// only one GuardedFile may be alive at a time.
const uint8_t* guarded_start = nullptr;
size_t guarded_length = 0;

void on_unloaded_read(int, siginfo_t* info, void*) {
    const auto* at = static_cast<const uint8_t*>(info->si_addr);
    if (guarded_start != nullptr && at >= guarded_start && at < guarded_start + guarded_length) {
        char text[96];
        const int length =
            std::snprintf(text, sizeof text, "the judge read offset %zu before it asked for it\n",
                          static_cast<size_t>(at - guarded_start));
        if (write(STDERR_FILENO, text, static_cast<size_t>(length)) < 0) {
            _exit(70);
        }
        // Returning would rerun the faulting read forever, and _exit ends the process without
        // running destructors or exit handlers from inside a signal.
        _exit(70);
    }
    signal(SIGSEGV, SIG_DFL);  // not ours: the fault comes again, and ends the run
}

// The file's bytes in pages that are unreadable until loaded.
class GuardedFile final : public ByteLoader {
   public:
    // Reserves the address range with no access and routes faults to on_unloaded_read. The mapping
    // is made first, so a failure there throws with no handler left installed.
    explicit GuardedFile(const Bytes& file) : file_(file) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages, and to one page for an empty file, since mmap refuses a length
        // of zero. With 4096-byte pages, 5000 bytes take 8192.
        length_ = std::max<size_t>(1, (file.size() + page_ - 1) / page_) * page_;
        void* memory = mmap(nullptr, length_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("no memory for the guarded file");
        }
        start_ = static_cast<uint8_t*>(memory);
        loaded_.assign(length_ / page_, false);
        struct sigaction action {};
        action.sa_sigaction = on_unloaded_read;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &before_);
        guarded_start = start_;
        guarded_length = length_;
    }
    GuardedFile(const GuardedFile&) = delete;
    GuardedFile& operator=(const GuardedFile&) = delete;
    ~GuardedFile() {
        guarded_start = nullptr;
        sigaction(SIGSEGV, &before_, nullptr);
        munmap(start_, length_);
    }

    ImageBytes image() { return ImageBytes{start_, file_.size(), this}; }

    // Makes each page touched by the range readable. Protection works by page, so asking for a
    // single byte loads the whole page around it.
    void load(const uint8_t* from, size_t count) override {
        const auto offset = static_cast<size_t>(from - start_);
        if (offset + count > file_.size()) {
            throw std::logic_error("the judge asked for bytes past the file's end");
        }
        for (size_t page = offset / page_; page * page_ < offset + count; ++page) {
            // A loaded page is already read-only, and it needs no second copy.
            if (loaded_[page]) {
                continue;
            }
            uint8_t* at = start_ + page * page_;
            mprotect(at, page_, PROT_READ | PROT_WRITE);
            // The last page may be partly filled: for 5000 bytes and 4096-byte pages it gets 904,
            // and the rest stays zero as mmap left it.
            const size_t end = std::min(file_.size(), (page + 1) * page_);
            std::memcpy(at, file_.data() + page * page_, end - page * page_);
            // Write access lasts just for the copy, so code that writes to the image still faults.
            mprotect(at, page_, PROT_READ);
            loaded_[page] = true;
        }
    }

   private:
    // Held by reference, not copied: the file must outlive this object, as load reads from it on
    // demand.
    const Bytes& file_;
    size_t page_ = 0;
    size_t length_ = 0;
    uint8_t* start_ = nullptr;
    std::vector<bool> loaded_;
    struct sigaction before_ {};  // the handler to give back
};

}  // namespace

ImageReport check_in_part(const Bytes& file, const ContainerHint& hint) {
    // The mapping is gone once this returns, so a report must not keep pointers into it.
    GuardedFile guarded(file);
    return check_image(guarded.image(), hint);
}

// A field added to the report types has to be added here as well, or comparisons will not notice
// it. Enums and flags are printed as numbers, and each note's raw entry as hex beside its decoded
// text.
std::string report_fields(const ImageReport& report) {
    const Container& c = report.container;
    std::string text = "container " + std::string(container_token(c.kind)) + " zeroed " +
                       std::to_string(c.header_zeroed) + " meta " + std::to_string(c.meta_offset) +
                       "+" + std::to_string(c.meta_bytes) + " srm " + std::to_string(c.srm_layout) +
                       " not_image " + c.not_image + "\n";
    for (const PakSlice& slice : c.paks) {
        text += "slice " + std::to_string(slice.offset) + " " + std::to_string(slice.banks) + " " +
                std::to_string(slice.may_be_blank) + "\n";
    }
    text += "verdict " + std::to_string(report.verdict) + " repairable " +
            std::to_string(report.repairable) + "\n";
    for (const PakReport& pak : report.paks) {
        text += "pak verdict " + std::to_string(pak.verdict) + " repairable " +
                std::to_string(pak.repairable) + " failed_read " + std::to_string(pak.failed_read) +
                " blank " + std::to_string(pak.blank) + " banks " + std::to_string(pak.banks) +
                " free " + std::to_string(pak.free_pages) + "/" + std::to_string(pak.data_pages) +
                " free_slots " + std::to_string(pak.free_slots) + "\n";
        for (const Finding& finding : pak.findings) {
            text += "  " + std::string(finding.token()) + " " + std::to_string(finding.level) +
                    " " + finding.text() + "\n";
        }
        for (const NoteInfo& note : pak.notes) {
            text += "  note " + std::to_string(note.slot) + " " +
                    hex_of(Bytes(note.entry, note.entry + sizeof note.entry)) + " " + note.game +
                    " " + note.publisher + " " + note.name + "." + note.extension + " [" +
                    note.comment + "] " + std::to_string(note.first_page) + " " +
                    std::to_string(note.pages) + "\n";
        }
    }
    return text;
}

Bytes noise_bytes(uint64_t seed, size_t size) {
    Bytes bytes(size, 0);
    // Multiplying by an odd constant modulo 2^64 maps different seeds to different starting
    // states. The same seed gives the same bytes on every run, and a shorter request is a prefix
    // of a longer one.
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    for (size_t i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        bytes[i] = static_cast<uint8_t>(state >> 56);
    }
    return bytes;
}
