// The MemPak image format: what a 32768-byte pak holds, how a freshly
// formatted one looks, and how to tell a sound image from a bad one.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MEMPAK_BYTES = 32768;
constexpr size_t MEMPAK_PAGE_BYTES = 256;
constexpr int MEMPAK_PAGES = 128;
constexpr int MEMPAK_FIRST_DATA_PAGE = 5;  // pages 0-4 hold the file system
constexpr int MEMPAK_DATA_PAGES = MEMPAK_PAGES - MEMPAK_FIRST_DATA_PAGE;
constexpr int MEMPAK_NOTE_SLOTS = 16;
constexpr size_t MEMPAK_NOTE_BYTES = 32;

constexpr size_t MEMPAK_ID_BLOCK_BYTES = 32;
constexpr size_t MEMPAK_ID_BLOCK_OFFSETS[4] = {0x20, 0x60, 0x80, 0xC0};  // primary first
constexpr size_t MEMPAK_INDEX_OFFSET = 0x100;
constexpr size_t MEMPAK_INDEX_BACKUP_OFFSET = 0x200;
constexpr size_t MEMPAK_NOTE_TABLE_OFFSET = 0x300;

constexpr uint16_t MEMPAK_ENTRY_LAST = 0x0001;  // last page of a note
constexpr uint16_t MEMPAK_ENTRY_FREE = 0x0003;

uint16_t read_be16(const uint8_t* bytes);
void write_be16(uint8_t* bytes, uint16_t value);

// Checksum A of an ID block: the 16-bit sum of its first 14 words.
uint16_t id_block_sum(const uint8_t* block);
// Checksum B, derived from A.
uint16_t id_block_sum_complement(uint16_t sum);
// Writes both checksums into the block's last four bytes.
void seal_id_block(uint8_t* block);
bool id_block_valid(const uint8_t* block);

// The index table's checksum byte: the sum of its bytes 0x0A-0xFF.
uint8_t index_table_sum(const uint8_t* table);

// A freshly formatted, empty pak: four valid ID blocks, index table and
// backup with every data page free, an empty note table, zeroed data.
void format_blank_pak(uint8_t* image);
