// Notes into a pak, and when they do not fit: which notes of the pak, if
// removed, would make room for them.
#pragma once

#include <string>
#include <vector>

#include "mempak/judge.h"
#include "mempak/notes.h"
#include "pak/change.h"

// "; removing slot 3 (SMSM, 2 pages) would make room" for `notes` going
// into the pak of `report`: the notes whose removal frees the fewest pages
// that suffice, and slots enough (ties: fewer notes, then lower slots).
// With `replace`, the notes that would be replaced are counted as gone.
// "" when the notes fit as things stand; when no removal would do, says
// so.
std::string room_advice(const PakReport& report, const std::vector<NoteData>& notes, bool replace);

// Puts `notes` into the changed pak as the console allocates them (import
// and cp), with their comments, and adds a line to `done` for each:
// "SOURCE into slot N: NOTE, P pages", `sources[i]` saying where note i
// came from. Returns GO_ON, else 1 once the refusal is said, with the
// notes to remove that would make room.
int put_notes(ImageChange& change, const char* command, const std::vector<NoteData>& notes,
              bool replace, const std::vector<std::string>& sources,
              std::vector<std::string>& done);

// The change import and cp make: IMAGE opened for the change `options`
// say (open_image_for_change), started up as the console starts it, the
// notes put in (put_notes), and the result written (write_change).
// Returns the exit status.
int put_notes_and_write(const char* command, const std::string& path, const ChangeOptions& options,
                        const std::vector<NoteData>& notes, bool replace,
                        const std::vector<std::string>& sources);
