// The MemPak image format: what a pak of one or more 32 KiB banks holds,
// where each field sits, and how a freshly formatted one looks. Every
// multi-byte field is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t MEMPAK_BYTES = 32768;  // one bank
constexpr size_t MEMPAK_PAGE_BYTES = 256;
constexpr int MEMPAK_PAGES = 128;          // pages of one bank
constexpr int MEMPAK_FIRST_DATA_PAGE = 5;  // of a 1-bank pak: pages 0-4 hold the file system
constexpr int MEMPAK_DATA_PAGES = MEMPAK_PAGES - MEMPAK_FIRST_DATA_PAGE;
constexpr int MEMPAK_NOTE_SLOTS = 16;
constexpr size_t MEMPAK_NOTE_BYTES = 32;
constexpr int MEMPAK_MAX_BANKS = 62;  // the most the console's bank probe counts

// Page 0 of bank 0: a scratch block, four copies of the ID, the label.
constexpr size_t MEMPAK_BLOCK_BYTES = 32;
constexpr size_t MEMPAK_ID_BLOCK_BYTES = 32;
constexpr size_t MEMPAK_ID_BLOCK_OFFSETS[4] = {0x20, 0x60, 0x80, 0xC0};  // primary first
constexpr size_t MEMPAK_LABEL_OFFSET = 0xE0;

// Fields of an ID block.
constexpr size_t ID_REPAIRED = 0x00;  // u32: 0xFFFFFFFF once the console rebuilt the ID
constexpr size_t ID_RANDOM = 0x04;    // u32
constexpr size_t ID_SERIAL = 0x08;    // 16 bytes
constexpr size_t ID_SERIAL_BYTES = 16;
constexpr size_t ID_DEVICE = 0x18;  // u16; bit 0 (the low bit of byte 0x19) must be 1
constexpr size_t ID_BANKS = 0x1A;   // u8: 32 KiB banks
constexpr size_t ID_VERSION = 0x1B;
constexpr size_t ID_SUM = 0x1C;             // u16: the sum of the 14 words before it
constexpr size_t ID_SUM_COMPLEMENT = 0x1E;  // u16: 0xFFF2 - ID_SUM

// Fields of a note entry.
constexpr size_t NOTE_GAME = 0x00;  // u32 game code
constexpr size_t NOTE_GAME_BYTES = 4;
constexpr size_t NOTE_PUBLISHER = 0x04;  // u16 publisher code
constexpr size_t NOTE_PUBLISHER_BYTES = 2;
constexpr size_t NOTE_FIRST_PAGE = 0x06;  // u16 index link: (bank << 8) | page
constexpr size_t NOTE_STATUS = 0x08;
constexpr size_t NOTE_RESERVED = 0x09;
constexpr size_t NOTE_DATA_SUM = 0x0A;  // u16, never checked
constexpr size_t NOTE_EXTENSION = 0x0C;
constexpr size_t NOTE_EXTENSION_BYTES = 4;
constexpr size_t NOTE_NAME = 0x10;
constexpr size_t NOTE_NAME_BYTES = 16;
constexpr uint8_t NOTE_STATUS_WRITTEN = 0x02;  // the only status bit with a meaning

// Index entries. Any other value is a link: (bank << 8) | page.
constexpr uint16_t MEMPAK_ENTRY_SYSTEM = 0x0000;  // what a format writes for system pages
constexpr uint16_t MEMPAK_ENTRY_LAST = 0x0001;    // last page of a note
constexpr uint16_t MEMPAK_ENTRY_NEVER = 0x0002;   // defined, never written
constexpr uint16_t MEMPAK_ENTRY_FREE = 0x0003;
constexpr size_t INDEX_SUM = 0x01;  // byte 1 of an index page: its checksum

// Where the tables of a pak of `banks` banks are, as the console lays them
// out from the ID's bank count.
struct PakLayout {
    int banks = 1;

    int first_data_page() const { return 3 + 2 * banks; }  // in bank 0
    size_t index_offset(int bank) const {
        return static_cast<size_t>(1 + bank) * MEMPAK_PAGE_BYTES;
    }
    size_t backup_offset(int bank) const {
        return static_cast<size_t>(1 + banks + bank) * MEMPAK_PAGE_BYTES;
    }
    size_t note_table_offset() const {
        return static_cast<size_t>(1 + 2 * banks) * MEMPAK_PAGE_BYTES;
    }
    size_t note_offset(int slot) const {
        return note_table_offset() + static_cast<size_t>(slot) * MEMPAK_NOTE_BYTES;
    }
    // The first index entry of `bank` that describes a data page.
    int first_entry(int bank) const { return bank == 0 ? first_data_page() : 1; }
    // Whether `link` names a data page of this pak.
    bool is_data_link(uint16_t link) const {
        const int bank = link >> 8;
        const int page = link & 0xFF;
        return link >= first_data_page() && bank < banks && page >= 1 && page < MEMPAK_PAGES;
    }
    // The bytes of the page `link` names.
    size_t page_offset(uint16_t link) const {
        return static_cast<size_t>(link >> 8) * MEMPAK_BYTES +
               static_cast<size_t>(link & 0xFF) * MEMPAK_PAGE_BYTES;
    }
    size_t bytes() const { return static_cast<size_t>(banks) * MEMPAK_BYTES; }
};

// A 1-bank pak's tables, for the code that knows of no other.
constexpr size_t MEMPAK_INDEX_OFFSET = 0x100;
constexpr size_t MEMPAK_INDEX_BACKUP_OFFSET = 0x200;
constexpr size_t MEMPAK_NOTE_TABLE_OFFSET = 0x300;

// In line: the judge reads every index entry and note field through them,
// and a call for each costs more than the read.
inline uint16_t read_be16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}
inline void write_be16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value & 0xFF);
}
inline uint32_t read_be32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(read_be16(bytes)) << 16) | read_be16(bytes + 2);
}
inline void write_be32(uint8_t* bytes, uint32_t value) {
    write_be16(bytes, static_cast<uint16_t>(value >> 16));
    write_be16(bytes + 2, static_cast<uint16_t>(value & 0xFFFF));
}

// Checksum A of an ID block: the 16-bit sum of its first 14 words.
uint16_t id_block_sum(const uint8_t* block);
// Checksum B, derived from A.
uint16_t id_block_sum_complement(uint16_t sum);
// Writes both checksums into the block's last four bytes.
void seal_id_block(uint8_t* block);
bool id_block_valid(const uint8_t* block);
// Whether the block carries what a DexDrive writes into its one ID copy.
bool dexdrive_signature(const uint8_t* block);
// The first ID copy the console accepts, or -1.
int first_valid_id(const uint8_t* pak);
// The first ID copy with the DexDrive signature, or -1.
int first_dexdrive_id(const uint8_t* pak);
// The bank count the first ID the console would use states, or -1.
int stated_banks(const uint8_t* pak);

// The checksum byte of the index page of `bank` at `table`: the sum of the
// bytes of its entries first_entry(bank)..127. In line, as the judge sums
// every bank's two index pages.
inline uint8_t index_page_sum(const uint8_t* table, int first_entry) {
    unsigned sum = 0;
    for (size_t i = 2 * static_cast<size_t>(first_entry); i < MEMPAK_PAGE_BYTES; ++i) {
        sum += table[i];
    }
    return static_cast<uint8_t>(sum & 0xFF);
}
// The same for the one bank of a 1-bank pak (bytes 0x0A-0xFF).
uint8_t index_table_sum(const uint8_t* table);

// Whether a note entry holds a note as the console counts it: both codes
// non-zero.
bool entry_holds_note(const uint8_t* entry);
// Whether a slot is free for a new note: both codes zero. (A slot with one
// code zero is neither a note nor free.)
bool entry_is_free(const uint8_t* entry);

// The decimal digits of `number` written in place, the last just before
// `end` (at most 10, so a buffer of 10 before `end` holds them all);
// returns where the first is. For text built without a string of its own.
char* decimal_digits(uint32_t number, char* end);

// `words` joined for a sentence: `joint` between them, `last_joint`
// before the last ("raw, dexdrive or srm").
std::string joined_words(const std::vector<std::string>& words, const char* joint,
                         const char* last_joint);

// Bytes in uppercase hex: "3BADD1E5".
std::string hex_text(const uint8_t* bytes, size_t count);
// A game or publisher code as every command shows it: as text when every
// byte is printable ASCII (0x20-0x7E), otherwise in hex ("NK-E",
// "3BADD1E5", "FADE").
std::string note_code_text(const uint8_t* code, size_t size);

// An ID as the console builds one: repaired 0xFFFFFFFF, `random`, the
// serial, the device id, the bank count and the version, then both
// checksums; the rest zero.
void build_id_block(uint8_t* id, uint32_t random, const uint8_t* serial, uint16_t device, int banks,
                    uint8_t version);

// What the console's bank probe leaves in block 0 of `bank` of a pak of
// `banks` banks when it builds an ID: it selects bank b, sets byte 0 to
// 0x80|b and inverts bytes 1-31, and stops once selecting bank N reaches
// bank 0 again. So bank 0 ends with 0x80|N and its bytes 1-31 as they
// were; bank b (1 <= b < N) with 0x80|b and its bytes 1-31 inverted.
void leave_probe_trace(uint8_t* block, int bank, int banks);

// A blank pak, as each maker of one lays it out: `id` in the four ID
// copies, an empty note table, every data page free in both index copies
// of every bank with the checksum; the rest zero. What differs between
// makers is a parameter.
struct BlankPak {
    int banks = 1;
    const uint8_t* id = nullptr;  // MEMPAK_ID_BLOCK_BYTES, sealed
    // The console's reformat: block 0 of every bank holds its bank probe's
    // trace, and index entry 0 the 16-bit sum of the data entries (so its
    // high byte is set too: 01 71 for one bank). Otherwise both stay zero
    // but for the checksum byte.
    bool as_the_console_reformats = false;
};
void write_blank_pak(uint8_t* image, const BlankPak& blank);

// A freshly formatted, empty 1-bank pak with a fixed ID (the virtual
// device's pak when none is given): four valid ID blocks, index table and
// backup with every data page free, an empty note table, zeroed data.
void format_blank_pak(uint8_t* image);
