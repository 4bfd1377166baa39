// The MPKMeta block of note comments after a raw pak: its own checks
// (each entry's check byte and the hash of the whole block, as the editor
// that writes such blocks writes them and checks them before it takes any
// comment of the block),
// and the block read and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mempak/bytes.h"

constexpr char MPKMETA_MAGIC[] = "MPKMeta";  // and its NUL, at 0x00
constexpr size_t MPKMETA_HASH_OFFSET = 0x08;
constexpr size_t MPKMETA_COUNT_OFFSET = 0x0F;
constexpr size_t MPKMETA_BLOCK_HEADER = 0x10;
constexpr size_t MPKMETA_ITEM_HEADER = 7;  // check byte, page byte, 3 code bytes, u16 length
constexpr size_t MPKMETA_LONGEST = 4080;   // bytes of one comment's text

// The check byte of an entry: its bytes +1 to +4 XOR'ed, and 0xA5.
uint8_t mpkmeta_check_byte(const uint8_t* entry);

// The hash of a block of `size` bytes (up to the end of its last entry),
// its own hash field taken as zero: the first word of MurmurHash3 x86_128
// with the state words started at seed XOR each multiplier, seed 0.
uint32_t mpkmeta_hash(const uint8_t* block, size_t size);

// Whether the block of `size` bytes after a pak is one its editor keeps: its
// entries whole, each check byte right, and the hash right.
bool mpkmeta_sound(const uint8_t* block, size_t size);
// The bytes of such a block, from its first to the end of its last entry
// (what its hash covers; any bytes after them are not the block's), or 0
// when it is not sound.
size_t mpkmeta_sound_bytes(const uint8_t* block, size_t size);

// How many bytes of `comment` an MPKMeta entry keeps: all, or as many
// whole UTF-8 characters as fit in 4080 bytes.
size_t mpkmeta_kept_bytes(const std::string& comment);

// The block for the notes of the 1-bank `pak` that have a comment (one
// per slot in `comments`), each entry naming its note by the first page's
// low byte and game-code bytes 1-3, with its check byte, and the block's
// hash; empty when no note has a comment. A comment longer than an entry
// takes is cut (mpkmeta_kept_bytes).
Bytes mpkmeta_block(const uint8_t* pak, const std::string* comments);

// The comments of the block of `size` bytes at `block`, each given to the
// note of the 1-bank `pak` its entry names (`comments`, one per slot).
void mpkmeta_comments(const uint8_t* pak, const uint8_t* block, size_t size, std::string* comments);
