// The files a pak is kept in, written: a raw pak (with the MPKMeta block
// of note comments after it), a DexDrive image (its header with a comment
// per slot), a four-pak file of four 1-bank paks; and the comments each
// keeps for its notes.
//
// Nothing here does I/O: these are functions of the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mempak/mempak.h"

// One comment per note slot, UTF-8; empty when the slot has none.
using SlotComments = std::array<std::string, MEMPAK_NOTE_SLOTS>;

constexpr size_t DEXDRIVE_HEADER_BYTES = 0x1040;
constexpr size_t DEXDRIVE_COMMENT = 0x40;  // slot s at 0x40 + 256 s
constexpr size_t DEXDRIVE_COMMENT_BYTES = 256;
constexpr size_t DEXDRIVE_BYTES = DEXDRIVE_HEADER_BYTES + MEMPAK_BYTES;
constexpr int FOUR_PAK_PAKS = 4;
constexpr size_t FOUR_PAK_BYTES = FOUR_PAK_PAKS * MEMPAK_BYTES;

// The comments of a DexDrive header: NUL-ended ASCII, bit 7 masked.
SlotComments dexdrive_comments(const uint8_t* header);

// A DexDrive image of the 1-bank `pak`: the magic "123-456-STD", the
// fixed word 00 00 01 00 at 0x10, version 0, zero per-slot bytes and
// random field, and each comment as ASCII (other characters become '?',
// at most 255 bytes).
std::vector<uint8_t> dexdrive_image(const uint8_t* pak, const SlotComments& comments);

// Puts `comments` into the header in place. A slot whose comment reads
// the same already keeps its bytes as they are, residue after the NUL
// included.
void set_dexdrive_comments(uint8_t* header, const SlotComments& comments);

// The comments of an MPKMeta block, matched to the notes of the 1-bank
// `pak` by each entry's first-page byte and game-code bytes 1-3.
SlotComments mpkmeta_comments(const uint8_t* block, size_t size, const uint8_t* pak);

// The MPKMeta block for the notes of `pak` that have a comment; empty
// when none has. Its hash and each entry's check byte are written as 0:
// this tool neither relies on them nor knows how other tools fill them.
std::vector<uint8_t> mpkmeta_block(const uint8_t* pak, const SlotComments& comments);

// A raw image of the pak of `banks` banks, with an MPKMeta block after a
// 1-bank pak when a note has a comment.
std::vector<uint8_t> raw_image(const uint8_t* pak, int banks, const SlotComments& comments);

// A four-pak file of four 1-bank paks, controller 1 first.
std::vector<uint8_t> four_pak_image(const std::array<const uint8_t*, FOUR_PAK_PAKS>& paks);

// Whether any slot has a comment.
bool has_comments(const SlotComments& comments);
