#include "mempak/index.h"

#include <cstring>

bool index_copy_valid(const uint8_t* page, int first_entry) {
    return page[INDEX_SUM] == index_page_sum(page, first_entry);
}

void read_bank_index(const uint8_t* pak, const PakLayout& layout, int bank, BankIndex& index) {
    const uint8_t* primary = pak + layout.index_offset(bank);
    const uint8_t* backup = pak + layout.backup_offset(bank);
    const int first = layout.first_entry(bank);
    if (index_copy_valid(primary, first)) {
        index.read_from = primary;
        index.read = std::memcmp(primary, backup, MEMPAK_PAGE_BYTES) == 0 ? INDEX_READ_PRIMARY
                                                                          : INDEX_READ_BACKUP_STALE;
    } else {
        // The backup is used even when its own checksum fails; only `read` tells the caller so.
        // read_from points into `pak` and is good only as long as those bytes are.
        index.read_from = backup;
        index.read = index_copy_valid(backup, first) ? INDEX_READ_BACKUP : INDEX_READ_BACKUP_FAILED;
    }
    // Big-endian, as read_be16 reads them, but in line: read_be16 is a call
    // (in mempak.cc), 128 of them a bank.
    const uint8_t* from = index.read_from;
    for (size_t entry = 0; entry < MEMPAK_PAGES; ++entry) {
        // Bytes 01 05 become 0x0105, page 5 of bank 1.
        index.table[entry] = static_cast<uint16_t>(from[2 * entry] << 8 | from[2 * entry + 1]);
    }
}

std::vector<BankIndex> read_index(const uint8_t* pak, const PakLayout& layout) {
    std::vector<BankIndex> banks(static_cast<size_t>(layout.banks));
    for (int bank = 0; bank < layout.banks; ++bank) {
        read_bank_index(pak, layout, bank, banks[static_cast<size_t>(bank)]);
    }
    return banks;
}

namespace {

// How many of bank `bank`'s entries in `page` could be a table's.
int plausible_entries(const uint8_t* page, const PakLayout& layout, int bank) {
    int plausible = 0;
    for (int entry = layout.first_entry(bank); entry < MEMPAK_PAGES; ++entry) {
        const uint16_t value = static_cast<uint16_t>(page[2 * entry] << 8 | page[2 * entry + 1]);
        plausible +=
            value == MEMPAK_ENTRY_FREE || value == MEMPAK_ENTRY_LAST || layout.is_data_link(value);
    }
    return plausible;
}

// One copy of every bank's index (the primaries or the backups), by bank
// and entry as walk_chain reads tables, read from the pak's bytes where
// they are.
struct IndexCopies {
    const uint8_t* pak;
    const PakLayout& layout;
    bool backup;

    struct Page {
        const uint8_t* bytes;
        uint16_t operator[](size_t entry) const {
            return static_cast<uint16_t>(bytes[2 * entry] << 8 | bytes[2 * entry + 1]);
        }
    };
    Page operator[](size_t bank) const {
        const int at = static_cast<int>(bank);
        return Page{pak + (backup ? layout.backup_offset(at) : layout.index_offset(at))};
    }
};

}  // namespace

bool plausible_table(const uint8_t* page, const PakLayout& layout, int bank) {
    return 2 * plausible_entries(page, layout, bank) > MEMPAK_PAGES - layout.first_entry(bank);
}

bool holds_pak_structure(const uint8_t* pak, int banks) {
    if (first_valid_id(pak) >= 0 || first_dexdrive_id(pak) >= 0) {
        return true;
    }
    PakLayout layout;
    layout.banks = banks;
    const int entries = MEMPAK_PAGES - layout.first_entry(0);
    for (const size_t copy : {layout.index_offset(0), layout.backup_offset(0)}) {
        const int plausible = plausible_entries(pak + copy, layout, 0);
        if (2 * plausible > entries ||
            (index_copy_valid(pak + copy, layout.first_entry(0)) && 4 * plausible >= entries)) {
            return true;
        }
    }
    // A note whose chain runs whole, through the primary's entries or the
    // backup's, as they stand: read where they are, as walk_chain meets them.
    for (const bool backup : {false, true}) {
        const IndexCopies tables{pak, layout, backup};
        for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
            const uint8_t* entry = pak + layout.note_offset(slot);
            const uint16_t start = read_be16(entry + NOTE_FIRST_PAGE);
            if (entry_holds_note(entry) && layout.is_data_link(start) &&
                walk_chain(layout, tables, start, [](uint16_t) {}) == MEMPAK_ENTRY_LAST) {
                return true;
            }
        }
    }
    return false;
}
