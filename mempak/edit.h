// Changes to one pak, made as the console's own file calls make them:
// allocate (the first empty slot, the lowest free pages of each bank),
// delete (the chain freed in both index copies, the entry zeroed), rename,
// and the reformat of a new pak. Each function either makes its whole
// change or leaves the bytes as they were.
//
// The console makes each change on the pak as its start-up leaves it (the
// ID restored or rebuilt, both index copies of every bank rewritten,
// entries of no note freed): for its bytes, give these functions the pak
// as `repair_pak` (mempak/judge.h) leaves a pak whose verdict is ok, as
// the command line does.
//
// Nothing here does I/O: these are functions of the pak's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mempak/bytes.h"
#include "mempak/mempak.h"
#include "mempak/notes.h"

// The bytes of one pak of `layout.banks` banks.
struct PakBytes {
    uint8_t* bytes;
    PakLayout layout;
};

// Whether the slot holds a note as the console counts it: both codes non-zero.
bool slot_holds_note(const PakBytes& pak, int slot);

// Free index entries over every bank, and slots with both codes zero.
int count_free_pages(const PakBytes& pak);
int count_free_slots(const PakBytes& pak);

// The slots a user's NOTE word names: a slot number 0-15, or a name with
// or without its extension ("MARIOKART64", "BK6.SRAM"), matched as the
// console shows names (lowercase letters taken as capitals). Empty when
// nothing matches; several when several notes share the name.
std::vector<int> find_notes(const PakBytes& pak, const std::string& word);
// The same for a name alone, even one that is a number.
std::vector<int> find_notes_by_name(const PakBytes& pak, const std::string& word);

// The note in `slot`: its entry and its pages in chain order.
bool read_note(const PakBytes& pak, int slot, NoteData& note, std::string& error);

struct ImportResult {
    bool ok = false;
    std::string error;          // why nothing was imported
    std::vector<int> slots;     // the slot each note went into, in order
    std::vector<int> replaced;  // slots freed by --replace, in order
    int freed = 0;              // index entries of no note, freed first
    int held = -1;              // refused for a note the pak holds already: its slot
};

// Allocates every note in order, as the console does: first the tidy of
// its start-up (every index entry that no note's chain reaches freed),
// then the first slot with both codes zero, pages taken lowest first in
// each bank, the chain
// and the checksum written to both index copies. The entry is copied byte
// for byte except its first page. A note with the same codes, name and
// extension as one on the pak is refused, or with `replace` deleted first.
// All or nothing: on any refusal the pak is left as it was.
ImportResult import_notes(PakBytes pak, const std::vector<NoteData>& notes, bool replace);

// The console's delete: the chain freed to 0x0003 in both index copies,
// then all 32 bytes of the entry zeroed.
bool delete_note(PakBytes pak, int slot, std::string& error);

// A new name (and extension, when `extension` is not null), UTF-8 mapped
// to N64 characters. Refused when a character has no code, a name is
// longer than 16 (an extension 4), or another note would share codes,
// name and extension.
bool rename_note(PakBytes pak, int slot, const std::string& name, const std::string* extension,
                 std::string& error);

// Random bytes for a new ID: the random field, then the serial.
struct IdRandom {
    uint8_t random[4];
    uint8_t serial[ID_SERIAL_BYTES];
};

// A blank pak of `banks` banks as the console's reformat leaves a new pak:
// every ID copy built as the console builds a new ID (repaired
// 0xFFFFFFFF, device id 0x0001, the bank count, version 0), with the
// trace of its bank probe in block 0 of every bank (bank 0: 0x80|N, then
// zero; bank b: 0x80|b, then 0xFF), an empty note table, every data page
// free in both index copies. The rest is zero.
Bytes format_pak(int banks, const IdRandom& random);
