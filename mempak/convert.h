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

#include "mempak/judge.h"
#include "mempak/mempak.h"

// One comment per note slot, UTF-8; empty when the slot has none.
using SlotComments = std::array<std::string, MEMPAK_NOTE_SLOTS>;

constexpr size_t DEXDRIVE_HEADER_BYTES = 0x1040;
constexpr size_t DEXDRIVE_COMMENT = 0x40;  // slot s at 0x40 + 256 s
constexpr size_t DEXDRIVE_COMMENT_BYTES = 256;
constexpr size_t DEXDRIVE_BYTES = DEXDRIVE_HEADER_BYTES + MEMPAK_BYTES;
constexpr int FOUR_PAK_PAKS = 4;
constexpr size_t FOUR_PAK_BYTES = FOUR_PAK_PAKS * MEMPAK_BYTES;

// A DexDrive image of the 1-bank `pak`: the magic "123-456-STD", the
// fixed word 00 00 01 00 at 0x10, version 0, zero per-slot bytes and
// random field, and each comment as ASCII (other characters become '?',
// at most 255 bytes).
std::vector<uint8_t> dexdrive_image(const uint8_t* pak, const SlotComments& comments);

// The comment text of every slot of a DexDrive header, whether or not the
// slot holds a note: NUL-ended, bit 7 masked.
SlotComments dexdrive_comments(const uint8_t* header);

// Puts `wanted` into the header in place. A slot whose comment stays as
// it was (`old`, as the header reads) keeps its bytes, residue after the
// NUL included.
void set_dexdrive_comments(uint8_t* header, const SlotComments& old, const SlotComments& wanted);

// The MPKMeta block for the notes of the 1-bank `pak` that have a
// comment, each entry naming its note by the first page's low byte and
// game-code bytes 1-3, with its check byte, and the block's hash; empty
// when no note has a comment. A comment longer than an entry takes is
// cut (mpkmeta_kept_bytes).
std::vector<uint8_t> mpkmeta_block(const uint8_t* pak, const SlotComments& comments);

// A raw image of the pak of `banks` banks, with an MPKMeta block after a
// 1-bank pak when a note has a comment.
std::vector<uint8_t> raw_image(const uint8_t* pak, int banks, const SlotComments& comments);

// A four-pak file of four 1-bank paks, controller 1 first.
std::vector<uint8_t> four_pak_image(const std::array<const uint8_t*, FOUR_PAK_PAKS>& paks);

// How many bytes of `comment` an MPKMeta entry keeps: all, or as many
// whole UTF-8 characters as fit in 4080 bytes.
size_t mpkmeta_kept_bytes(const std::string& comment);

// Whether a container of `kind` (DexDrive, or else an MPKMeta block)
// keeps less of `comment` than all of it.
bool comment_cut(ContainerKind kind, const std::string& comment);

// Whether any slot has a comment.
bool has_comments(const SlotComments& comments);

// The comments the container gave the notes of a judged pak.
SlotComments comments_of(const PakReport& report);
