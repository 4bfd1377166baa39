// MemPak images built from code: a blank pak, one with notes of several
// lengths, and the same wrapped as a DexDrive image.
#pragma once

#include <string>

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

// Recomputes the index table's checksum and copies it to the backup, so
// that an edit of an entry stays consistent everywhere else.
void reseal_index(Bytes& pak);

uint16_t index_entry(const Bytes& pak, int page);
void set_index_entry(Bytes& pak, int page, uint16_t value);
