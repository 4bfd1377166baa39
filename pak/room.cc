/*
 * Puts notes into a pak image and, when they do not fit, tries every choice of the pak's notes to
 * find the cheapest removal that would make room. put_notes_and_write runs the change in a fixed
 * order: open, start up, put the notes in, write. It returns at the first status other than GO_ON,
 * so write_change is reached only when the steps before it passed. They share one ImageChange, and
 * the list done gathers the lines that write_change is given.
 */
#include "pak/room.h"

#include <cstring>

#include "pak/change.h"
#include "pak/names.h"
#include "pak/output.h"

namespace {

// The same note as the console's games find it: codes, name and extension.
bool same_identity(const uint8_t* a, const uint8_t* b) {
    // The first page is left out because it tells where a note lies in its pak, not which note it
    // is. One memcmp covers extension and name, which lie side by side in the entry.
    return std::memcmp(a, b, NOTE_FIRST_PAGE) == 0 &&
           std::memcmp(a + NOTE_EXTENSION, b + NOTE_EXTENSION,
                       NOTE_EXTENSION_BYTES + NOTE_NAME_BYTES) == 0;
}

std::string pages_text(int pages) {
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

}  // namespace

std::string room_advice(const PakReport& report, const std::vector<NoteData>& notes, bool replace) {
    int free_pages = report.free_pages;
    int free_slots = report.free_slots;
    std::vector<const NoteInfo*> candidates;
    for (const NoteInfo& note : report.notes) {
        bool replaced = false;
        for (const NoteData& data : notes) {
            // Without replace this stays false, so every note of the pak remains a candidate for
            // removal.
            replaced = replaced || (replace && same_identity(note.entry, data.entry));
        }
        if (replaced) {
            // A replaced note gives back its pages and slot before the new one takes them: with 3
            // pages free, replacing a note of 5 leaves 8 for the newcomer. It is no candidate, or
            // its pages would count twice.
            free_pages += note.pages;
            free_slots += 1;
        } else {
            candidates.push_back(&note);
        }
    }
    int pages_needed = 0;
    for (const NoteData& data : notes) {
        pages_needed += static_cast<int>(data.pages.size() / MEMPAK_PAGE_BYTES);
    }
    // Zero or less means enough: 10 pages needed with 7 free is 3 short, while 2 notes with 3 free
    // slots is -1.
    const int pages_short = pages_needed - free_pages;
    const int slots_short = static_cast<int>(notes.size()) - free_slots;
    if (pages_short <= 0 && slots_short <= 0) {
        return "";
    }
    // At most 16 notes: every choice of them can be weighed.
    const size_t count = candidates.size();
    bool found = false;
    std::vector<size_t> best;  // indexes into candidates, ascending
    int best_pages = 0;
    // Bit i of mask stands for candidate i, so 16 candidates make 65535 choices. Mask 0, removing
    // nothing, is left out since something is known to be short. The shift needs count to be below
    // the width of unsigned long.
    for (unsigned long mask = 1; mask < (1UL << count); ++mask) {
        std::vector<size_t> chosen;
        int pages = 0;
        for (size_t i = 0; i < count; ++i) {
            if ((mask >> i) & 1UL) {
                chosen.push_back(i);
                pages += candidates[i]->pages;
            }
        }
        // A choice must cover both shortages; one that is zero or negative is met by any choice.
        // When 3 pages are short and the candidates have 2, 2 and 5, the two small notes win with
        // 4 pages.
        if (pages < pages_short || static_cast<int>(chosen.size()) < slots_short) {
            continue;
        }
        // The fewest pages, then the fewest notes, then the lowest slots.
        if (!found || pages < best_pages ||
            (pages == best_pages &&
             (chosen.size() < best.size() || (chosen.size() == best.size() && chosen < best)))) {
            // On a full tie the index lists are compared from their first element, so {0, 3} beats
            // {1, 2}. The order of the masks would not give this: {1, 2} is mask 6 and comes
            // before {0, 3}, mask 9.
            found = true;
            best = chosen;
            best_pages = pages;
        }
    }
    // Not even all the candidates together free enough.
    if (!found) {
        return "; removing notes would not make room: the pak has " +
               pages_text(report.data_pages) + " for notes";
    }
    std::string slots;
    std::string names;
    for (size_t k = 0; k < best.size(); ++k) {
        const NoteInfo& note = *candidates[best[k]];
        // Three slots read "1, 4 and 7"; the names below are parted by commas alone.
        slots += (k == 0 ? "" : k + 1 == best.size() ? " and " : ", ") + std::to_string(note.slot);
        names += (k == 0 ? "" : ", ") + shown_note(note.entry);
    }
    return std::string("; removing ") + (best.size() == 1 ? "slot " : "slots ") + slots + " (" +
           names + ": " + pages_text(best_pages) + ") would make room";
}

int put_notes(ImageChange& change, const char* command, const std::vector<NoteData>& notes,
              bool replace, const std::vector<std::string>& sources,
              std::vector<std::string>& done) {
    const ImportResult result = import_notes(change.pak(), notes, replace);
    if (!result.ok) {
        // A note held already is replaced only when asked; room is not its trouble.
        const std::string advice = result.held >= 0 ? ": give --replace to replace it"
                                                    : room_advice(change.report(), notes, replace);
        say(change.image.path, std::string("cannot ") + command + ": " + shown_text(result.error) +
                                   advice + "; nothing changed");
        return 1;
    }
    // The old comments are cleared before the new ones are set, because a new note may land in a
    // slot just freed; the other way round its comment would be wiped.
    for (int slot : result.replaced) {
        change.comments[slot].clear();
        done.push_back("replaced the note in slot " + std::to_string(slot));
    }
    for (size_t i = 0; i < notes.size(); ++i) {
        // slots, sources and notes run in parallel: index i means the same note in each.
        const int slot = result.slots[i];
        change.comments[slot] = notes[i].comment;
        const size_t pages = notes[i].pages.size() / MEMPAK_PAGE_BYTES;
        done.push_back(sources[i] + " into slot " + std::to_string(slot) + ": " +
                       shown_note(notes[i].entry) + ", " + std::to_string(pages) +
                       (pages == 1 ? " page" : " pages"));
    }
    return GO_ON;
}

int put_notes_and_write(const char* command, const std::string& path, const ChangeOptions& options,
                        const std::vector<NoteData>& notes, bool replace,
                        const std::vector<std::string>& sources) {
    ImageChange change;
    change.image.hint = options.hint;
    if (const int status = open_image_for_change(command, path, options.number, options.out,
                                                 options.force, change);
        status != GO_ON) {
        return status;
    }
    // Shared by the steps below, so whatever start_up adds stands ahead of the lines for the
    // notes.
    std::vector<std::string> done;
    if (const int status = start_up(change, command, done); status != GO_ON) {
        return status;
    }
    if (const int status = put_notes(change, command, notes, replace, sources, done);
        status != GO_ON) {
        return status;
    }
    return write_change(change, options.out, options.force, done);
}
