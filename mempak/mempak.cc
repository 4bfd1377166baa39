#include "mempak/mempak.h"

#include <cstring>

uint16_t read_be16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

void write_be16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value & 0xFF);
}

uint32_t read_be32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(read_be16(bytes)) << 16) | read_be16(bytes + 2);
}

void write_be32(uint8_t* bytes, uint32_t value) {
    write_be16(bytes, static_cast<uint16_t>(value >> 16));
    write_be16(bytes + 2, static_cast<uint16_t>(value & 0xFFFF));
}

uint16_t id_block_sum(const uint8_t* block) {
    uint32_t sum = 0;
    for (size_t word = 0; word < 14; ++word) {
        sum += read_be16(block + 2 * word);
    }
    return static_cast<uint16_t>(sum & 0xFFFF);
}

uint16_t id_block_sum_complement(uint16_t sum) {
    return static_cast<uint16_t>((0xFFF2 - sum) & 0xFFFF);
}

void seal_id_block(uint8_t* block) {
    const uint16_t sum = id_block_sum(block);
    write_be16(block + ID_SUM, sum);
    write_be16(block + ID_SUM_COMPLEMENT, id_block_sum_complement(sum));
}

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

int stated_banks(const uint8_t* pak) {
    int copy = first_valid_id(pak);
    if (copy < 0) {
        copy = first_dexdrive_id(pak);
    }
    return copy < 0 ? -1 : pak[MEMPAK_ID_BLOCK_OFFSETS[copy] + ID_BANKS];
}

uint8_t index_page_sum(const uint8_t* table, int first_entry) {
    unsigned sum = 0;
    for (size_t i = 2 * static_cast<size_t>(first_entry); i < MEMPAK_PAGE_BYTES; ++i) {
        sum += table[i];
    }
    return static_cast<uint8_t>(sum & 0xFF);
}

uint8_t index_table_sum(const uint8_t* table) {
    return index_page_sum(table, MEMPAK_FIRST_DATA_PAGE);
}

void format_blank_pak(uint8_t* image) {
    std::memset(image, 0, MEMPAK_BYTES);

    // A fixed serial, so that every blank pak is the same image.
    uint8_t id_block[MEMPAK_ID_BLOCK_BYTES] = {};
    const char serial[] = "ruvo virtual pak 0001";
    std::memcpy(id_block, serial, sizeof serial - 1);
    write_be16(id_block + ID_DEVICE, 0x0001);
    id_block[ID_BANKS] = 0x01;  // one bank: a standard 32 KiB pak
    seal_id_block(id_block);
    for (size_t offset : MEMPAK_ID_BLOCK_OFFSETS) {
        std::memcpy(image + offset, id_block, sizeof id_block);
    }

    uint8_t* index = image + MEMPAK_INDEX_OFFSET;
    for (int page = MEMPAK_FIRST_DATA_PAGE; page < MEMPAK_PAGES; ++page) {
        write_be16(index + 2 * page, MEMPAK_ENTRY_FREE);
    }
    index[INDEX_SUM] = index_table_sum(index);
    std::memcpy(image + MEMPAK_INDEX_BACKUP_OFFSET, index, MEMPAK_PAGE_BYTES);
}
