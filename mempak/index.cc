/*
 * Chooses which of a bank's two index copies to use and decodes its entries. The primary is taken
 * if its checksum holds, otherwise the backup, and read_index does this for each bank in turn.
 */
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
