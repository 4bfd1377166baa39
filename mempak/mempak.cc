/*
 * Computes and checks the checksums of a pak's ID blocks, reads the bank count they state, writes
 * blank pak images, and turns note codes and numbers into text. An ID is filled in first and
 * sealed last; write_blank_pak then copies it as it stands into the four ID places and builds both
 * index copies of each bank. Nothing is kept between calls. The functions that take an image take
 * no length with it, so the caller must make sure the bytes they touch exist.
 */
#include "mempak/mempak.h"

#include <cstring>

uint16_t id_block_sum(const uint8_t* block) {
    uint32_t sum = 0;
    // Words 0-13 are bytes 0x00-0x1B, so the sum leaves out the two checksum fields and sealing a
    // block twice gives the same result.
    for (size_t word = 0; word < 14; ++word) {
        sum += read_be16(block + 2 * word);
    }
    return static_cast<uint16_t>(sum & 0xFFFF);
}

uint16_t id_block_sum_complement(uint16_t sum) {
    // Wraps modulo 0x10000 when the sum is above 0xFFF2: 0xFFFF gives 0xFFF3.
    return static_cast<uint16_t>((0xFFF2 - sum) & 0xFFFF);
}

void seal_id_block(uint8_t* block) {
    const uint16_t sum = id_block_sum(block);
    write_be16(block + ID_SUM, sum);
    write_be16(block + ID_SUM_COMPLEMENT, id_block_sum_complement(sum));
}

// An all-zero block fails: its sum 0 matches, but the complement would have to be 0xFFF2.
bool id_block_valid(const uint8_t* block) {
    const uint16_t sum = id_block_sum(block);
    return read_be16(block + ID_SUM) == sum &&
           read_be16(block + ID_SUM_COMPLEMENT) == id_block_sum_complement(sum);
}

namespace {

// What a DexDrive writes into its one ID copy: the sum 0x0101 is right,
// its complement 0xFEFD is not (0xFEF1 is).
constexpr uint16_t DEXDRIVE_SUM = 0x0101;
constexpr uint16_t DEXDRIVE_COMPLEMENT = 0xFEFD;

}  // namespace

bool dexdrive_signature(const uint8_t* block) {
    return id_block_sum(block) == DEXDRIVE_SUM && read_be16(block + ID_SUM) == DEXDRIVE_SUM &&
           read_be16(block + ID_SUM_COMPLEMENT) == DEXDRIVE_COMPLEMENT;
}

int first_valid_id(const uint8_t* pak) {
    for (int copy = 0; copy < 4; ++copy) {
        if (id_block_valid(pak + MEMPAK_ID_BLOCK_OFFSETS[copy])) {
            return copy;
        }
    }
    return -1;
}

int first_dexdrive_id(const uint8_t* pak) {
    for (int copy = 0; copy < 4; ++copy) {
        if (dexdrive_signature(pak + MEMPAK_ID_BLOCK_OFFSETS[copy])) {
            return copy;
        }
    }
    return -1;
}

// A valid ID in any copy wins over a DexDrive one, even one in an earlier copy. The byte is
// returned unchecked, 0-255, so callers must test its range before laying out tables by it, as
// read_tables does.
int stated_banks(const uint8_t* pak) {
    int copy = first_valid_id(pak);
    if (copy < 0) {
        copy = first_dexdrive_id(pak);
    }
    return copy < 0 ? -1 : pak[MEMPAK_ID_BLOCK_OFFSETS[copy] + ID_BANKS];
}

uint8_t index_table_sum(const uint8_t* table) {
    return index_page_sum(table, MEMPAK_FIRST_DATA_PAGE);
}

void build_id_block(uint8_t* id, uint32_t random, const uint8_t* serial, uint16_t device, int banks,
                    uint8_t version) {
    std::memset(id, 0, MEMPAK_ID_BLOCK_BYTES);
    write_be32(id + ID_REPAIRED, 0xFFFFFFFF);
    write_be32(id + ID_RANDOM, random);
    std::memcpy(id + ID_SERIAL, serial, ID_SERIAL_BYTES);
    write_be16(id + ID_DEVICE, device);
    id[ID_BANKS] = static_cast<uint8_t>(banks);
    id[ID_VERSION] = version;
    seal_id_block(id);
}

void leave_probe_trace(uint8_t* block, int bank, int banks) {
    // With two banks, bank 0 gets 0x82 and bank 1 gets 0x81.
    block[0] = static_cast<uint8_t>(0x80 | (bank == 0 ? banks : bank));
    for (size_t i = 1; bank > 0 && i < MEMPAK_BLOCK_BYTES; ++i) {
        block[i] = static_cast<uint8_t>(~block[i]);
    }
}

void write_blank_pak(uint8_t* image, const BlankPak& blank) {
    const PakLayout layout{blank.banks};
    std::memset(image, 0, layout.bytes());
    for (size_t offset : MEMPAK_ID_BLOCK_OFFSETS) {
        std::memcpy(image + offset, blank.id, MEMPAK_ID_BLOCK_BYTES);
    }
    for (int bank = 0; bank < blank.banks && blank.as_the_console_reformats; ++bank) {
        // The trace covers bytes 0x00-0x1F only, so in bank 0 it ends just before the first ID
        // copy.
        leave_probe_trace(image + static_cast<size_t>(bank) * MEMPAK_BYTES, bank, blank.banks);
    }
    for (int bank = 0; bank < blank.banks; ++bank) {
        uint8_t table[MEMPAK_PAGE_BYTES] = {};
        unsigned sum = 0;
        for (int page = layout.first_entry(bank); page < MEMPAK_PAGES; ++page) {
            write_be16(table + 2 * page, MEMPAK_ENTRY_FREE);
            sum += MEMPAK_ENTRY_FREE;
        }
        if (blank.as_the_console_reformats) {
            // For one bank, entries 5-127 are 123 times 3 = 369, or 0x0171.
            write_be16(table, static_cast<uint16_t>(sum & 0xFFFF));
        }
        // Entry 0 lies outside the summed range, so filling it above does not change this byte.
        // After a reformat it rewrites the same low byte, 0x71 for one bank.
        table[INDEX_SUM] = index_page_sum(table, layout.first_entry(bank));
        std::memcpy(image + layout.index_offset(bank), table, sizeof table);
        std::memcpy(image + layout.backup_offset(bank), table, sizeof table);
    }
}

void format_blank_pak(uint8_t* image) {
    // A fixed serial, so that every blank pak is the same image: its text
    // starts at the ID's first byte, over the repaired and random fields.
    uint8_t id[MEMPAK_ID_BLOCK_BYTES] = {};
    const char serial[] = "ruvo virtual pak 0001";
    // The text without its NUL takes 21 bytes, 0x00-0x14, and so stays clear of the device id at
    // 0x18.
    std::memcpy(id, serial, sizeof serial - 1);
    write_be16(id + ID_DEVICE, 0x0001);
    id[ID_BANKS] = 0x01;  // one bank: a standard 32 KiB pak
    seal_id_block(id);
    // Keeps the default of one bank, which must agree with ID_BANKS above, since readers place the
    // tables by the ID's count.
    BlankPak blank;
    blank.id = id;
    write_blank_pak(image, blank);
}

// Looks at the codes alone: an entry can hold a note although its page chain is broken.
bool entry_holds_note(const uint8_t* entry) {
    return read_be32(entry + NOTE_GAME) != 0 && read_be16(entry + NOTE_PUBLISHER) != 0;
}

bool entry_is_free(const uint8_t* entry) {
    return read_be32(entry + NOTE_GAME) == 0 && read_be16(entry + NOTE_PUBLISHER) == 0;
}

char* decimal_digits(uint32_t number, char* end) {
    // The body runs once even for 0, which gives "0". Digits come out last first (407 writes 7, 0,
    // 4), and no NUL is added.
    do {
        *--end = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return end;
}

std::string joined_words(const std::vector<std::string>& words, const char* joint,
                         const char* last_joint) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        // The first word is tested first, so a single word gets no joint; two words get only the
        // last joint.
        text += i == 0 ? "" : i + 1 == words.size() ? last_joint : joint;
        text += words[i];
    }
    return text;
}

std::string hex_text(const uint8_t* bytes, size_t count) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0xF];
    }
    return text;
}

std::string note_code_text(const uint8_t* code, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (code[i] < 0x20 || code[i] > 0x7E) {
            // One unprintable byte turns the whole code to hex: 4E 4B 00 45 gives "4E4B0045".
            return hex_text(code, size);
        }
    }
    return std::string(reinterpret_cast<const char*>(code), size);
}
