/*
 * Turns a word typed by the user into note slots of a pak, trying it both as a note's name and as
 * a slot. The name lookup on the whole word comes first, so that a clash between the two readings
 * is noticed before either is taken. A well-formed word that finds nothing is not refused: the
 * result is then true with an empty list.
 */
#include "pak/note_words.h"

#include "pak/names.h"

namespace {

// Arrays, not pointers: sizeof less one for the terminating null gives the prefix length, 5 here.
const char SLOT_PREFIX[] = "slot:";
const char NAME_PREFIX[] = "name:";

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// A slot number as a user writes it: one or two digits, 0 to 15.
bool slot_number(const std::string& text, int& slot) {
    // The limit of two digits keeps stoi from overflowing; "07" reads as 7, "007" is rejected, and
    // "16" returns false with slot already set to 16.
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != text.npos) {
        return false;
    }
    slot = std::stoi(text);
    return slot < MEMPAK_NOTE_SLOTS;
}

std::string slots_text(const std::vector<int>& slots) {
    std::string text;
    for (int slot : slots) {
        text += (text.empty() ? "" : ", ") + std::to_string(slot);
    }
    return text;
}

// The note that `word` names read as a slot ("slot:N", a plain number),
// with the slot in `slot`; none when it is no slot or the slot is empty.
std::vector<int> reading_as_slot(const PakBytes& pak, const std::string& word, int& slot) {
    const bool prefixed = starts_with(word, SLOT_PREFIX);
    if (slot_number(prefixed ? word.substr(sizeof SLOT_PREFIX - 1) : word, slot) &&
        slot_holds_note(pak, slot)) {
        return {slot};
    }
    return {};
}

}  // namespace

bool note_word_slots(const PakBytes& pak, const std::string& word, std::vector<int>& found,
                     std::string& refusal) {
    found.clear();
    const std::string shown = shown_text(word);
    const std::vector<int> named = find_notes_by_name(pak, word);
    const bool prefixed = starts_with(word, SLOT_PREFIX) || starts_with(word, NAME_PREFIX);
    // Both readings of the word name the same note: nothing to tell apart.
    int slot = 0;
    // Two notes named "3" in slots 3 and 5 give {3, 5} against {3}, so that word goes on to be
    // refused.
    if (!named.empty() && named == reading_as_slot(pak, word, slot)) {
        found = named;
        return true;
    }
    // Reached, say, when slot 5 holds a note whose full name is "slot:3": the advice is then
    // "name:slot:3".
    if (prefixed && !named.empty()) {
        refusal = "'" + shown + "' is also the name of the note in slot " + slots_text(named) +
                  ": give 'name:" + shown + "' for that note";
        return false;
    }
    if (starts_with(word, NAME_PREFIX)) {
        found = find_notes_by_name(pak, word.substr(sizeof NAME_PREFIX - 1));
        return true;
    }
    if (starts_with(word, SLOT_PREFIX)) {
        if (!slot_number(word.substr(sizeof SLOT_PREFIX - 1), slot)) {
            refusal = "'" + shown + "' names no slot: slots are 0 to 15";
            return false;
        }
        if (slot_holds_note(pak, slot)) {
            found.push_back(slot);
        }
        return true;
    }
    if (!slot_number(word, slot)) {
        found = named;
        return true;
    }
    if (!named.empty()) {
        refusal = "'" + shown + "' is both slot " + std::to_string(slot) +
                  (slot_holds_note(pak, slot) ? "" : " (which holds no note)") +
                  " and the name of the note in slot " + slots_text(named) +
                  ": give 'slot:" + std::to_string(slot) + "' for the slot or 'name:" + shown +
                  "' for the name";
        return false;
    }
    if (slot_holds_note(pak, slot)) {
        found.push_back(slot);
    }
    return true;
}

bool note_word_names_slot(const std::string& word) {
    int slot = 0;
    // "slot:99" counts too: the number after the prefix is not checked here.
    return starts_with(word, SLOT_PREFIX) || slot_number(word, slot);
}
