/*
 * Decides from a file's size and leading bytes which container it is, then inspects the first pak
 * inside it and gathers what it finds in one PakCheck. check_image is the full path:
 * identify_container gives the pak's offset, and check_pak runs the ID block, index table and note
 * passes over the bytes there. The passes share nothing but the pak and the PakCheck they append
 * to, so their order sets the order of the messages. Damage goes into problems, and faults that
 * leave another good copy or harm no note go into warnings. Nothing here changes the image.
 */
#include "mempak/check.h"

#include <cstdio>
#include <cstring>

#include "mempak/mempak.h"

namespace {

// The terminating 0x00 is part of the magic: sizeof gives 12, so both the length test and the
// memcmp in identify_container cover it.
const char DEXDRIVE_MAGIC[12] = {'1', '2', '3', '-', '4', '5', '6', '-', 'S', 'T', 'D', '\0'};

// Problems of one kind beyond this many are counted, not listed.
constexpr int LISTED_PER_KIND = 5;

// The mask keeps the result at two digits, so the text and its 0x00 take 5 of the 8 bytes;
// hex_word needs 7.
std::string hex_byte(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
    return text;
}

std::string hex_word(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value & 0xFFFF);
    return text;
}

std::string slot_text(int slot) {
    return "note slot " + std::to_string(slot) + ": ";
}

// Besides judging entries, this is the bounds check for follow_chain, which uses page numbers as
// subscripts into owner and the index table.
bool is_data_page(unsigned page) {
    return page >= static_cast<unsigned>(MEMPAK_FIRST_DATA_PAGE) &&
           page < static_cast<unsigned>(MEMPAK_PAGES);
}

bool valid_entry(uint16_t entry) {
    return entry == MEMPAK_ENTRY_LAST || entry == MEMPAK_ENTRY_FREE || is_data_page(entry);
}

// Clears `clean` at the first unprintable byte but never sets it, so the caller must start it at
// true. A 0x00 does not end the text: it becomes '?' like other unprintable bytes, and the result
// always has `count` characters.
std::string printable(const uint8_t* bytes, size_t count, bool* clean) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const bool ok = bytes[i] >= 0x20 && bytes[i] < 0x7F;
        *clean = *clean && ok;
        text += ok ? static_cast<char>(bytes[i]) : '?';
    }
    return text;
}

// Decodes an N64-character field up to its first 0x00. Sets `bad_code` to
// the first undefined code found, if any.
std::string n64_text(const uint8_t* bytes, size_t count, int* bad_code) {
    std::string text;
    for (size_t i = 0; i < count && bytes[i] != 0x00; ++i) {
        // The loop has already stopped at 0x00, so this catches 0x01-0x0E. A code found earlier is
        // kept, and since check_notes passes the same variable for the extension and then the
        // name, one in the extension wins.
        if (bytes[i] < 0x0F && *bad_code < 0) {
            *bad_code = bytes[i];
        }
        text += n64_character(bytes[i]);
    }
    return text;
}

void check_id_blocks(const uint8_t* pak, PakCheck& check) {
    int valid_count = 0;
    for (int copy = 0; copy < 4; ++copy) {
        const size_t offset = MEMPAK_ID_BLOCK_OFFSETS[copy];
        const bool valid = id_block_valid(pak + offset);
        check.id_blocks[copy] = {offset, valid};
        if (valid) {
            ++valid_count;
            // The count starts at -1 and a byte read from the pak cannot be negative, so only the
            // first valid copy sets it.
            if (check.id_bank_count < 0) {
                check.id_bank_count = pak[offset + 0x1A];
            }
        }
    }
    // With no valid copy the four separate warnings would add nothing, so this returns early;
    // check_pak still goes on to the index table and the notes.
    if (valid_count == 0) {
        check.problems.push_back("no copy of the ID block has valid checksums");
        check.failed_read = true;
        return;
    }
    for (const IdBlockCheck& block : check.id_blocks) {
        if (!block.valid) {
            check.warnings.push_back(
                std::string(block.offset == MEMPAK_ID_BLOCK_OFFSETS[0] ? "the primary ID block"
                                                                       : "the backup ID block") +
                " at " + hex_byte(static_cast<unsigned>(block.offset)) + " has bad checksums");
        }
    }
}

void check_index_table(const uint8_t* pak, PakCheck& check) {
    const uint8_t* index = pak + MEMPAK_INDEX_OFFSET;
    const uint8_t sum = index_table_sum(index);
    check.index_checksum_ok = index[1] == sum;
    if (!check.index_checksum_ok) {
        check.problems.push_back("the index table's checksum is " + hex_byte(index[1]) +
                                 ", its entries add up to " + hex_byte(sum));
    }
    // The whole page is compared, checksum byte included, so a backup differing only there is
    // reported too.
    check.index_backup_matches =
        std::memcmp(index, pak + MEMPAK_INDEX_BACKUP_OFFSET, MEMPAK_PAGE_BYTES) == 0;
    if (!check.index_backup_matches) {
        check.warnings.push_back("the index table's backup differs from the table");
    }
    // Counts every invalid entry, listed or not, because the increment comes before the limit
    // test. With 8 bad entries, 5 are listed and the closing line reports 3 more.
    int bad_entries = 0;
    for (int page = MEMPAK_FIRST_DATA_PAGE; page < MEMPAK_PAGES; ++page) {
        const uint16_t entry = read_be16(index + 2 * page);
        if (entry == MEMPAK_ENTRY_FREE) {
            ++check.free_pages;
        } else if (!valid_entry(entry) && ++bad_entries <= LISTED_PER_KIND) {
            check.problems.push_back("the index entry of page " + std::to_string(page) + " is " +
                                     hex_word(entry) + ", which is no page, end or free mark");
        }
    }
    if (bad_entries > LISTED_PER_KIND) {
        check.problems.push_back(std::to_string(bad_entries - LISTED_PER_KIND) +
                                 " more index entries are invalid");
    }
}

// Follows a note's page chain, marking each page with the slot that owns
// it. Returns the chain's length, as far as it is sound.
int follow_chain(const uint8_t* pak, int slot, int first_page, int owner[], PakCheck& check) {
    // The first page must already be a data page, as check_notes ensures, because it is used as a
    // subscript before any test here.
    const uint8_t* index = pak + MEMPAK_INDEX_OFFSET;
    int pages = 0;
    unsigned page = static_cast<unsigned>(first_page);
    // Each step claims a page no chain had, so a sound chain ends within
    // the data pages; the bound only guards against a fault in that logic.
    for (int step = 0; step < MEMPAK_DATA_PAGES; ++step) {
        // A chain 5, 6, 5 claims pages 5 and 6, finds page 5 already its own and returns 2.
        // Without this test the next one would report the note as running into itself.
        if (owner[page] == slot) {
            check.problems.push_back(slot_text(slot) + "its page chain loops back to page " +
                                     std::to_string(page));
            return pages;
        }
        // Slots are walked in ascending order, so a shared page stays with the lower slot and is
        // counted once in used_pages.
        if (owner[page] >= 0) {
            check.problems.push_back(slot_text(slot) + "its page chain runs into page " +
                                     std::to_string(page) + " of note slot " +
                                     std::to_string(owner[page]));
            return pages;
        }
        const uint16_t entry = read_be16(index + 2 * page);
        // Tested before the page is claimed, so a free page is neither owned nor counted.
        if (entry == MEMPAK_ENTRY_FREE) {
            check.problems.push_back(slot_text(slot) + "its page chain reaches page " +
                                     std::to_string(page) + ", which is marked free");
            return pages;
        }
        // Claimed before the entry is judged, so the last page, or the page whose entry breaks the
        // chain, counts towards the length.
        owner[page] = slot;
        ++pages;
        if (entry == MEMPAK_ENTRY_LAST) {
            return pages;
        }
        // Keeps the next round's subscripts within the tables, as the entry may be any 16-bit
        // value.
        if (!is_data_page(entry)) {
            check.problems.push_back(slot_text(slot) + "its page chain breaks at page " +
                                     std::to_string(page) + " (entry " + hex_word(entry) + ")");
            return pages;
        }
        page = entry;
    }
    return pages;
}

void check_notes(const uint8_t* pak, PakCheck& check) {
    // One table for all slots, since crossed chains show only if the pages claimed by earlier
    // notes are remembered; -1 means no owner.
    int owner[MEMPAK_PAGES];
    for (int& slot : owner) {
        slot = -1;
    }
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* entry = pak + MEMPAK_NOTE_TABLE_OFFSET + slot * MEMPAK_NOTE_BYTES;
        // Only an entry of all zero bytes counts as an empty slot. A single non-zero byte gets it
        // checked and listed as a note.
        bool empty = true;
        for (size_t i = 0; i < MEMPAK_NOTE_BYTES; ++i) {
            empty = empty && entry[i] == 0;
        }
        if (empty) {
            continue;
        }
        NoteCheck note;
        note.slot = slot;
        bool game_clean = true;
        bool publisher_clean = true;
        note.game = printable(entry, 4, &game_clean);
        note.publisher = printable(entry + 0x04, 2, &publisher_clean);
        note.first_page = read_be16(entry + 0x06);
        int bad_code = -1;
        note.extension = n64_text(entry + 0x0C, 4, &bad_code);
        note.name = n64_text(entry + 0x10, 16, &bad_code);
        note.pages = 0;

        if ((entry[0x08] & 0x02) == 0) {
            check.problems.push_back(slot_text(slot) + "the entry is not marked in use (status " +
                                     hex_byte(entry[0x08]) + ")");
        }
        if (!game_clean) {
            check.problems.push_back(slot_text(slot) + "the game code is not ASCII text");
        }
        if (!publisher_clean) {
            check.problems.push_back(slot_text(slot) + "the publisher code is not ASCII text");
        }
        if (bad_code >= 0) {
            check.problems.push_back(slot_text(slot) + "the name holds the undefined character " +
                                     hex_byte(static_cast<unsigned>(bad_code)));
        }
        // An out-of-range first page leaves the note at 0 pages, and it is still added to the
        // notes.
        if (!is_data_page(static_cast<unsigned>(note.first_page))) {
            check.problems.push_back(slot_text(slot) + "the first page is " +
                                     std::to_string(note.first_page) + ", outside 5-127");
        } else {
            note.pages = follow_chain(pak, slot, note.first_page, owner, check);
        }
        check.used_pages += note.pages;
        check.notes.push_back(note);
    }

    // Must come after all chains are walked, or pages of later notes would count as stray. Invalid
    // entries are left out because check_index_table has reported them. Pages beyond a chain's
    // break count here unless another note claims them.
    int stray = 0;
    const uint8_t* index = pak + MEMPAK_INDEX_OFFSET;
    for (int page = MEMPAK_FIRST_DATA_PAGE; page < MEMPAK_PAGES; ++page) {
        const uint16_t entry = read_be16(index + 2 * page);
        stray += owner[page] < 0 && entry != MEMPAK_ENTRY_FREE && valid_entry(entry) ? 1 : 0;
    }
    if (stray > 0) {
        check.warnings.push_back(std::to_string(stray) +
                                 (stray == 1 ? " page is marked in use but belongs to no note"
                                             : " pages are marked in use but belong to no note"));
    }
}

}  // namespace

const char* const FAILED_READ_ADVICE =
    "this usually means the pak was absent, loose, or not handed to the PC: reseat the pak "
    "and run the dump again";

char n64_character(uint8_t code) {
    // Its 14 characters match the 14 codes one to one: 0x3C gives index 8, the '.'.
    static const char PUNCTUATION[] = "!\"#'*+,-./:=?@";  // codes 0x34-0x41
    if (code == 0x0F) {
        return ' ';
    }
    if (code >= 0x10 && code <= 0x19) {
        return static_cast<char>('0' + (code - 0x10));
    }
    if (code >= 0x1A && code <= 0x33) {
        return static_cast<char>('A' + (code - 0x1A));
    }
    if (code >= 0x34 && code <= 0x41) {
        return PUNCTUATION[code - 0x34];
    }
    return '?';
}

const char* container_name(ContainerKind kind) {
    switch (kind) {
        case CONTAINER_RAW:
            return "raw";
        case CONTAINER_BANKS:
            return "raw-banks";
        case CONTAINER_DEXDRIVE:
            return "dexdrive";
        case CONTAINER_NONE:
            break;
    }
    return "none";
}

Container identify_container(const uint8_t* bytes, size_t size) {
    Container container;
    // The size is tested first so that memcmp does not read past the end of a short file.
    const bool dexdrive_magic = size >= sizeof DEXDRIVE_MAGIC &&
                                std::memcmp(bytes, DEXDRIVE_MAGIC, sizeof DEXDRIVE_MAGIC) == 0;
    const std::string size_text = std::to_string(size) + (size == 1 ? " byte" : " bytes");
    if (size == DEXDRIVE_BYTES && dexdrive_magic) {
        container.kind = CONTAINER_DEXDRIVE;
        container.pak_offset = DEXDRIVE_PAK_OFFSET;
        container.banks = 1;
    } else if (dexdrive_magic) {
        container.not_image = "a DexDrive header, but " + size_text + ", not " +
                              std::to_string(DEXDRIVE_BYTES) + ": the file is cut or padded";
    } else if (size == DEXDRIVE_BYTES) {
        container.not_image =
            size_text + ", the size of a DexDrive image, but without its \"123-456-STD\" header";
    } else if (size == 0) {
        // Must precede the multiple-of-a-bank test: 0 leaves no remainder, so an empty file would
        // otherwise pass as an image of 0 banks.
        container.not_image = "the file is empty";
    } else if (size % MEMPAK_BYTES != 0 || size / MEMPAK_BYTES > MAX_BANKS) {
        container.not_image = size_text + "; a raw image is 32768 bytes or a multiple of it, a " +
                              "DexDrive image 36928 bytes";
    } else {
        // A file of 98304 bytes gives 3 banks and so CONTAINER_BANKS.
        container.banks = static_cast<int>(size / MEMPAK_BYTES);
        container.kind = container.banks == 1 ? CONTAINER_RAW : CONTAINER_BANKS;
    }
    return container;
}

PakCheck check_pak(const uint8_t* pak) {
    PakCheck check;
    // Stops at the first byte that differs from byte 0, so only a uniform image is read to its
    // end.
    bool uniform = true;
    for (size_t i = 1; i < MEMPAK_BYTES && uniform; ++i) {
        uniform = pak[i] == pak[0];
    }
    if (uniform) {
        // Nothing else is worth saying about such an image.
        check.problems.push_back("every byte is " + hex_byte(pak[0]));
        check.failed_read = true;
        // The ID pass is skipped here, so the offsets are filled in by hand for callers that list
        // the four copies.
        for (int copy = 0; copy < 4; ++copy) {
            check.id_blocks[copy] = {MEMPAK_ID_BLOCK_OFFSETS[copy], false};
        }
        return check;
    }
    check_id_blocks(pak, check);
    check_index_table(pak, check);
    check_notes(pak, check);
    return check;
}

ImageCheck check_image(const uint8_t* bytes, size_t size) {
    ImageCheck check;
    check.container = identify_container(bytes, size);
    // The pak part stays at its defaults, with an empty problem list, so callers must look at the
    // container's kind before taking that as a good result.
    if (check.container.kind == CONTAINER_NONE) {
        return check;
    }
    // For a DexDrive image this skips 0x1040 (4160) bytes, leaving exactly 32768 of its 36928. Of
    // a banked file only the first bank is checked.
    check.pak = check_pak(bytes + check.container.pak_offset);
    const int banks = check.pak.id_bank_count;
    // A count of -1 means no ID block was valid, so there is nothing to compare with the file's
    // size.
    if (banks >= 0 && banks != check.container.banks) {
        check.pak.warnings.push_back("the ID block gives " + std::to_string(banks) +
                                     (banks == 1 ? " bank" : " banks") + ", the file holds " +
                                     std::to_string(check.container.banks));
    }
    return check;
}
