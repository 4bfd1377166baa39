// The MPKMeta block's own checks: each entry's check byte and the hash of
// the whole block, as MPKEdit writes them and checks them before it takes
// any comment of the block.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MPKMETA_HASH_OFFSET = 0x08;
constexpr size_t MPKMETA_BLOCK_HEADER = 0x10;
constexpr size_t MPKMETA_ITEM_HEADER = 7;  // check byte, page byte, 3 code bytes, u16 length
constexpr size_t MPKMETA_LONGEST = 4080;   // bytes of one comment's text

// The check byte of an entry: its bytes +1 to +4 XOR'ed, and 0xA5.
uint8_t mpkmeta_check_byte(const uint8_t* entry);

// The hash of a block of `size` bytes (up to the end of its last entry),
// its own hash field taken as zero: the first word of MurmurHash3 x86_128
// with the state words started at seed XOR each multiplier, seed 0.
uint32_t mpkmeta_hash(const uint8_t* block, size_t size);

// Whether the block of `size` bytes after a pak is one MPKEdit keeps: its
// entries whole, each check byte right, and the hash right.
bool mpkmeta_sound(const uint8_t* block, size_t size);
