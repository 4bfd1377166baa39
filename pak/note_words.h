// The NOTE words of the note commands: a slot or a name, never by
// accident. "slot:N" is slot N, "name:TEXT" the note named TEXT (a number
// included); a plain word is a slot number 0-15 or a name, and a number
// that is also a note's name is refused as ambiguous, unless both readings
// are the one note (the note named "3" in slot 3).
#pragma once

#include <string>
#include <vector>

#include "mempak/edit.h"

// The slots `word` names on `pak` (empty when none, several when notes
// share a name). False, with the refusal in `refusal` (safe for the
// terminal), for an ambiguous word or a "slot:" that names no slot.
bool note_word_slots(const PakBytes& pak, const std::string& word, std::vector<int>& found,
                     std::string& refusal);

// Whether `word` names a slot ("slot:N", or a plain number 0-15) rather
// than only a name: a slot of one pak says nothing of another's.
bool note_word_names_slot(const std::string& word);
