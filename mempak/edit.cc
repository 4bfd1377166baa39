/*
 * Looks up, reads, imports, deletes and renames the notes of one pak held in memory, and builds a
 * blank pak. IndexTables holds a decoded copy of every bank's index table; changes are made in
 * that copy and reach the pak's bytes only through write(), while note entries are changed in the
 * bytes directly. Page chains are followed through the decoded copy, so they see changes not yet
 * written. import_notes works on a staged copy of the pak and copies it back at the end;
 * delete_note and rename_note do their checks first and then change the pak in place.
 */
#include "mempak/edit.h"

#include <cstring>

#include "mempak/charset.h"
#include "mempak/index.h"

namespace {

// Codes, extension and name: what the console compares to tell notes apart.
bool same_note_identity(const uint8_t* a, const uint8_t* b) {
    // Each memcmp spans two fields, so the codes must lie side by side in the entry, and so must
    // the extension and the name. The first page is not compared: the same note stored on other
    // pages still counts as the same.
    return std::memcmp(a + NOTE_GAME, b + NOTE_GAME, NOTE_GAME_BYTES + NOTE_PUBLISHER_BYTES) == 0 &&
           std::memcmp(a + NOTE_EXTENSION, b + NOTE_EXTENSION,
                       NOTE_EXTENSION_BYTES + NOTE_NAME_BYTES) == 0;
}

// The result points into the pak's own bytes, so a write through it changes the pak at once. The
// slot must already be in range.
uint8_t* note_entry(const PakBytes& pak, int slot) {
    return pak.bytes + pak.layout.note_offset(slot);
}

// Every bank's index table as the console reads it (read_index), changed
// in memory and written back, with its checksum, to both copies of each
// bank that changed; the bytes of the entries that name no data page stay
// as the copy read holds them.
class IndexTables {
   public:
    // The tables are decoded once, here. Index bytes changed later by other means are not seen by
    // this object.
    explicit IndexTables(const PakBytes& pak)
        : pak_(pak), banks_(read_index(pak.bytes, pak.layout)), dirty_(banks_.size()) {}

    // The high byte of a link is the bank and the low byte the page: 0x0105 is entry 5 of bank 1.
    // The bank must exist, as nothing here checks it.
    uint16_t get(uint16_t link) const { return banks_[link >> 8].table[link & 0xFF]; }
    void set(uint16_t link, uint16_t value) {
        // Marks the bank for write(), even when the value is the one already there.
        banks_[link >> 8].table[link & 0xFF] = value;
        dirty_[link >> 8] = true;
    }
    // The entries of each bank, for walk_chain.
    const IndexTable& operator[](size_t bank) const { return banks_[bank].table; }

    // The free data pages, bank by bank, lowest first.
    std::vector<uint16_t> free_pages() const {
        std::vector<uint16_t> pages;
        for (int bank = 0; bank < pak_.layout.banks; ++bank) {
            // Starts at the bank's first data entry, so the entries before it are never offered as
            // free pages.
            for (int page = pak_.layout.first_entry(bank); page < MEMPAK_PAGES; ++page) {
                const auto link = static_cast<uint16_t>((bank << 8) | page);
                if (get(link) == MEMPAK_ENTRY_FREE) {
                    pages.push_back(link);
                }
            }
        }
        return pages;
    }

    void write() {
        for (int bank = 0; bank < pak_.layout.banks; ++bank) {
            if (!dirty_[static_cast<size_t>(bank)]) {
                continue;
            }
            const BankIndex& index = banks_[static_cast<size_t>(bank)];
            const int first = pak_.layout.first_entry(bank);
            uint8_t page[MEMPAK_PAGE_BYTES];
            // Starts from the index copy that was read, so the bytes before the first data entry
            // carry over. The page is finished in a local buffer and then goes out the same to
            // both copies.
            std::memcpy(page, index.read_from, sizeof page);
            for (int entry = first; entry < MEMPAK_PAGES; ++entry) {
                // An entry takes two bytes, high byte first: entry 5 fills bytes 10 and 11.
                write_be16(page + 2 * entry, index.table[static_cast<size_t>(entry)]);
            }
            // The sum is taken over the entries just stored, so it must come after the loop and
            // before the two copies.
            page[INDEX_SUM] = index_page_sum(page, first);
            std::memcpy(pak_.bytes + pak_.layout.index_offset(bank), page, sizeof page);
            std::memcpy(pak_.bytes + pak_.layout.backup_offset(bank), page, sizeof page);
        }
    }

   private:
    PakBytes pak_;
    std::vector<BankIndex> banks_;
    // Sized from banks_ in the constructor, so it must stay declared after it: members are
    // initialised in the order of their declaration.
    std::vector<bool> dirty_;
};

// The pages of the note's chain from `first` (chain_pages: as far as it
// holds data pages, none twice).
std::vector<uint16_t> chain_of(const PakBytes& pak, const IndexTables& tables, uint16_t first) {
    return chain_pages(pak.layout, tables, first);
}

// What the console does at every start-up, before a game can allocate:
// each data entry that no note's chain reaches is set free. Returns how
// many entries it freed.
int free_unowned_entries(const PakBytes& pak, IndexTables& tables) {
    // One flag for each entry of all banks, laid end to end: link 0x0105 has its flag at
    // MEMPAK_PAGES + 5.
    std::vector<bool> owned(static_cast<size_t>(pak.layout.banks) * MEMPAK_PAGES);
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        if (slot_holds_note(pak, slot)) {
            const uint8_t* entry = note_entry(pak, slot);
            // A chain that breaks off still claims the pages it reached before the break, so those
            // stay allocated.
            for (uint16_t link : chain_of(pak, tables, read_be16(entry + NOTE_FIRST_PAGE))) {
                owned[static_cast<size_t>(link >> 8) * MEMPAK_PAGES + (link & 0xFF)] = true;
            }
        }
    }
    // Freeing waits until all slots have marked their pages, since a page not claimed by one note
    // may belong to a note in a later slot.
    int freed = 0;
    for (int bank = 0; bank < pak.layout.banks; ++bank) {
        for (int page = pak.layout.first_entry(bank); page < MEMPAK_PAGES; ++page) {
            const auto link = static_cast<uint16_t>((bank << 8) | page);
            // Entries already free are passed over, so they are not counted and do not mark their
            // bank as changed.
            if (!owned[static_cast<size_t>(bank) * MEMPAK_PAGES + static_cast<size_t>(page)] &&
                tables.get(link) != MEMPAK_ENTRY_FREE) {
                tables.set(link, MEMPAK_ENTRY_FREE);
                ++freed;
            }
        }
    }
    return freed;
}

void free_note(const PakBytes& pak, IndexTables& tables, int slot) {
    uint8_t* entry = note_entry(pak, slot);
    // chain_of returns the whole list before the first entry is freed, so freeing does not cut the
    // walk short. The index change stays in `tables` until the caller runs write(), but the entry
    // below is zeroed in the bytes at once.
    for (uint16_t link : chain_of(pak, tables, read_be16(entry + NOTE_FIRST_PAGE))) {
        tables.set(link, MEMPAK_ENTRY_FREE);
    }
    std::memset(entry, 0, MEMPAK_NOTE_BYTES);
}

int first_empty_slot(const PakBytes& pak) {
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* entry = note_entry(pak, slot);
        if (entry_is_free(entry)) {
            return slot;
        }
    }
    return -1;
}

// The slot holding a note with the identity of `entry`, or -1.
int slot_like(const PakBytes& pak, const uint8_t* entry) {
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        // Slots without a note are skipped, so bytes left in them cannot count as a match. The
        // lowest matching slot is returned.
        if (slot_holds_note(pak, slot) && same_note_identity(note_entry(pak, slot), entry)) {
            return slot;
        }
    }
    return -1;
}

std::string plural(size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Encodes `text` into `field` of `size` codes, or says why it cannot.
bool encode_field(const std::string& text, const char* what, size_t size,
                  std::vector<uint8_t>& field, std::string& error) {
    std::vector<uint8_t> codes;
    std::string bad;
    // Encodes into a local vector, so `field` keeps its content when the text is refused.
    if (!n64_encode(text, codes, bad)) {
        error = std::string("the ") + what + " holds a character with no N64 code: " + bad;
        return false;
    }
    // The length is counted in N64 codes, not in the bytes of `text`.
    if (codes.size() > size) {
        error = std::string("the ") + what + " is " + plural(codes.size(), "character") +
                " long; a note " + what + " holds at most " + std::to_string(size);
        return false;
    }
    // Fills the whole field with zeros first, which pads a short text and drops what an earlier
    // call left: "ABC" in a name of 16 gives three codes and 13 zeros.
    field.assign(size, 0x00);
    std::copy(codes.begin(), codes.end(), field.begin());
    return true;
}

}  // namespace

bool slot_holds_note(const PakBytes& pak, int slot) {
    return entry_holds_note(note_entry(pak, slot));
}

int count_free_pages(const PakBytes& pak) {
    // Only reads: write() is not called, so the pak's bytes stay as they are.
    return static_cast<int>(IndexTables(pak).free_pages().size());
}

int count_free_slots(const PakBytes& pak) {
    // An entry with just one code set is neither free nor a note, so free slots and notes need not
    // add up to MEMPAK_NOTE_SLOTS.
    int free = 0;
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* entry = note_entry(pak, slot);
        free += entry_is_free(entry);
    }
    return free;
}

std::vector<int> find_notes(const PakBytes& pak, const std::string& word) {
    std::vector<int> slots;
    // At most two digits count as a slot number, which also keeps std::stoi in range. "7" and "07"
    // both mean slot 7, "99" is a number that finds nothing, and "100" is looked up as a name.
    const bool number = !word.empty() && word.size() <= 2 &&
                        word.find_first_not_of("0123456789") == std::string::npos;
    if (number) {
        const int slot = std::stoi(word);
        if (slot < MEMPAK_NOTE_SLOTS && slot_holds_note(pak, slot)) {
            slots.push_back(slot);
        }
        return slots;
    }
    return find_notes_by_name(pak, word);
}

std::vector<int> find_notes_by_name(const PakBytes& pak, const std::string& word) {
    std::vector<int> slots;
    // Compare as the console shows names: "mariokart64" is MARIOKART64.
    std::vector<uint8_t> codes;
    std::string bad;
    // Encoding and decoding the word puts it in the same form as the names read from the pak. A
    // word that cannot be encoded is compared as typed.
    const std::string wanted =
        n64_encode(word, codes, bad) ? n64_decode(codes.data(), codes.size()) : word;
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* entry = note_entry(pak, slot);
        if (slot_holds_note(pak, slot) &&
            (n64_decode(entry + NOTE_NAME, NOTE_NAME_BYTES) == wanted ||
             note_full_name(entry) == wanted)) {
            slots.push_back(slot);
        }
    }
    return slots;
}

bool read_note(const PakBytes& pak, int slot, NoteData& note, std::string& error) {
    const uint8_t* entry = note_entry(pak, slot);
    if (!entry_holds_note(entry)) {
        error = "slot " + std::to_string(slot) + " holds no note";
        return false;
    }
    const IndexTables tables(pak);
    const std::vector<uint16_t> chain = chain_of(pak, tables, read_be16(entry + NOTE_FIRST_PAGE));
    // The walk stops at the first entry that leads to no new data page, so what that entry holds
    // tells whether the chain ended properly. A chain that loops back ends on a page link and is
    // refused. With an empty chain the first-page value itself is tested, so a note that holds
    // MEMPAK_ENTRY_LAST there reads as a note with no pages.
    const uint16_t end =
        chain.empty() ? read_be16(entry + NOTE_FIRST_PAGE) : tables.get(chain.back());
    if (end != MEMPAK_ENTRY_LAST) {
        error = "the page chain of slot " + std::to_string(slot) + " is broken";
        return false;
    }
    // `note` is filled only after the checks, so a refused read leaves it unchanged.
    std::memcpy(note.entry, entry, MEMPAK_NOTE_BYTES);
    note.pages.clear();
    for (uint16_t link : chain) {
        const uint8_t* page = pak.bytes + pak.layout.page_offset(link);
        note.pages.insert(note.pages.end(), page, page + MEMPAK_PAGE_BYTES);
    }
    return true;
}

ImportResult import_notes(PakBytes pak, const std::vector<NoteData>& notes, bool replace) {
    ImportResult result;
    std::vector<uint8_t> staged(pak.bytes, pak.bytes + pak.layout.bytes());
    const PakBytes work{staged.data(), pak.layout};
    // Built on the staged copy, so write() below changes `staged` and any early return leaves the
    // caller's pak alone.
    IndexTables tables(work);
    result.freed = free_unowned_entries(work, tables);

    // Each note's twin: refused, or with `replace` deleted first.
    size_t pages_needed = 0;
    for (size_t i = 0; i < notes.size(); ++i) {
        const NoteData& note = notes[i];
        const std::string name = note_full_name(note.entry);
        // At least one page is required because the allocation below takes the note's first page
        // from the free list without a further check.
        if (note.pages.empty() || note.pages.size() % MEMPAK_PAGE_BYTES != 0) {
            result.error = name + ": a note needs whole pages, and at least one";
            return result;
        }
        // Notes of this list are not in `work` yet, so slot_like cannot find a double among them;
        // each is compared with those before it.
        for (size_t k = 0; k < i; ++k) {
            if (same_note_identity(notes[k].entry, note.entry)) {
                result.error = name + ": the same note is given twice";
                return result;
            }
        }
        const int twin = slot_like(work, note.entry);
        if (twin >= 0) {
            if (!replace) {
                result.error = name + ": the pak already holds this note in slot " +
                               std::to_string(twin) + " (same codes, name and extension)";
                result.held = twin;
                return result;
            }
            // The twin is freed in the staged copy at once, so its pages and its slot count as
            // free in the totals below.
            free_note(work, tables, twin);
            result.replaced.push_back(twin);
        }
        pages_needed += note.pages.size() / MEMPAK_PAGE_BYTES;
    }

    const std::vector<uint16_t> free = tables.free_pages();
    const auto free_slots = static_cast<size_t>(count_free_slots(work));
    // Both totals are checked before anything is placed, so the loop below cannot run out of pages
    // or slots.
    if (pages_needed > free.size() || notes.size() > free_slots) {
        const std::string who = notes.size() == 1 ? note_full_name(notes[0].entry) + " needs "
                                                  : plural(notes.size(), "note") + " need ";
        result.error = who + plural(pages_needed, "page") + " and " + plural(notes.size(), "slot") +
                       "; the pak has " + plural(free.size(), "free page") + " and " +
                       plural(free_slots, "free slot");
        result.replaced.clear();
        return result;
    }

    size_t next_free = 0;
    for (const NoteData& note : notes) {
        // A slot counts as taken only once its entry is stored, so the search runs again for each
        // note, after the one before it is in place.
        const int slot = first_empty_slot(work);
        const size_t count = note.pages.size() / MEMPAK_PAGE_BYTES;
        for (size_t k = 0; k < count; ++k) {
            const uint16_t link = free[next_free + k];
            // Each page's entry names the next page taken, and the last one gets the end mark.
            // With 0x0005, 0x0009 and 0x000A free, a note of two pages sets entry 5 to 0x0009 and
            // entry 9 to MEMPAK_ENTRY_LAST; the next note starts at 0x000A.
            tables.set(link, k + 1 < count ? free[next_free + k + 1] : MEMPAK_ENTRY_LAST);
            std::memcpy(staged.data() + pak.layout.page_offset(link),
                        note.pages.data() + k * MEMPAK_PAGE_BYTES, MEMPAK_PAGE_BYTES);
        }
        uint8_t* entry = note_entry(work, slot);
        std::memcpy(entry, note.entry, MEMPAK_NOTE_BYTES);
        // The copied entry still names the first page it had where it came from, so this must
        // follow the memcpy.
        write_be16(entry + NOTE_FIRST_PAGE, free[next_free]);
        next_free += count;
        result.slots.push_back(slot);
    }
    // The index must reach the staged bytes before they are copied back, or the new entries would
    // point at pages still marked free.
    tables.write();
    std::memcpy(pak.bytes, staged.data(), staged.size());
    result.ok = true;
    return result;
}

bool delete_note(PakBytes pak, int slot, std::string& error) {
    // The range is tested first, because slot_holds_note uses the slot to find an address.
    if (slot < 0 || slot >= MEMPAK_NOTE_SLOTS || !slot_holds_note(pak, slot)) {
        error = "slot " + std::to_string(slot) + " holds no note";
        return false;
    }
    IndexTables tables(pak);
    free_note(pak, tables, slot);
    // Until this runs the entry is gone but its pages are still marked as used in the pak's bytes.
    tables.write();
    return true;
}

bool rename_note(PakBytes pak, int slot, const std::string& name, const std::string* extension,
                 std::string& error) {
    if (slot < 0 || slot >= MEMPAK_NOTE_SLOTS || !slot_holds_note(pak, slot)) {
        error = "slot " + std::to_string(slot) + " holds no note";
        return false;
    }
    if (name.empty()) {
        error = "a note name needs at least one character";
        return false;
    }
    // The new entry is built aside, so a refused extension or a twin found later leaves the old
    // name whole.
    uint8_t renamed[MEMPAK_NOTE_BYTES];
    std::memcpy(renamed, note_entry(pak, slot), MEMPAK_NOTE_BYTES);
    std::vector<uint8_t> field;
    if (!encode_field(name, "name", NOTE_NAME_BYTES, field, error)) {
        return false;
    }
    std::copy(field.begin(), field.end(), renamed + NOTE_NAME);
    if (extension != nullptr) {
        if (!encode_field(*extension, "extension", NOTE_EXTENSION_BYTES, field, error)) {
            return false;
        }
        std::copy(field.begin(), field.end(), renamed + NOTE_EXTENSION);
    }
    const int twin = slot_like(pak, renamed);
    // The search can find the note itself, for example when it is given the name it already has;
    // that is no clash.
    if (twin >= 0 && twin != slot) {
        error = "slot " + std::to_string(twin) + " already holds a note of that name";
        return false;
    }
    // Just the entry changes: the chain does not depend on the name, so the index is left alone.
    std::memcpy(note_entry(pak, slot), renamed, MEMPAK_NOTE_BYTES);
    return true;
}

std::vector<uint8_t> format_pak(int banks, const IdRandom& random) {
    const PakLayout layout{banks};
    std::vector<uint8_t> pak(layout.bytes());
    // A new pak has no valid ID: the console builds one, and its bank probe
    // leaves its trace in block 0 of every bank.
    uint8_t id[MEMPAK_ID_BLOCK_BYTES];
    build_id_block(id, read_be32(random.random), random.serial, 0x0001, banks, 0x00);
    BlankPak blank;
    blank.banks = banks;
    // `blank` only points at the local ID block, so the pak must be written before this function
    // returns.
    blank.id = id;
    blank.as_the_console_reformats = true;
    write_blank_pak(pak.data(), blank);
    return pak;
}
