// When notes do not fit: which notes of the pak, if removed, would make
// room for them.
#pragma once

#include <string>
#include <vector>

#include "mempak/judge.h"
#include "mempak/notes.h"

// "; removing slot 3 (SMSM, 2 pages) would make room" for `notes` going
// into the pak of `report`: the notes whose removal frees the fewest pages
// that suffice, and slots enough (ties: fewer notes, then lower slots).
// With `replace`, the notes that would be replaced are counted as gone.
// "" when the notes fit as things stand; when no removal would do, says
// so.
std::string room_advice(const PakReport& report, const std::vector<NoteData>& notes, bool replace);
