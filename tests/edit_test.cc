// Changes to a pak against the bytes the console's allocate, delete and
// reformat write, worked out by hand from the rules.
#include "mempak/edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mempak/judge.h"
#include "tests/mempak_fixtures.h"

namespace {

// PakBytes takes the vector's data pointer, so an edit through it writes into `pak` itself. The
// vector must outlive the view and must not be resized meanwhile, and `banks` has to fit the size
// of the image.
PakBytes on(Bytes& pak, int banks = 1) {
    return PakBytes{pak.data(), PakLayout{banks}};
}

// Builds runs of equal index entries: repeat({0x00, 0x03}, 123) is 246 bytes, 123 entries marked
// free. A count of zero gives no bytes.
Bytes repeat(const Bytes& part, int times) {
    Bytes out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Joins parts of differing lengths without padding or checking the total, so an index page put
// together here has to add up to 256 bytes by its parts: 2 + 8 + 246 for one bank.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Fixed in place of real randomness, so that a formatted pak can be compared byte for byte.
// id_block() spells out the same values and its callers pass checksums summed over them: a change
// here has to be made there too.
IdRandom sample_random() {
    IdRandom random;
    const uint8_t field[4] = {0x01, 0x02, 0x03, 0x04};
    std::memcpy(random.random, field, 4);
    for (int i = 0; i < 16; ++i) {
        random.serial[i] = static_cast<uint8_t>(0x10 + i);
    }
    return random;
}

// repaired FFFFFFFF, random 01020304, serial 10..1F, device 0001, the
// banks, version 00, and the checksums summed by hand.
Bytes id_block(uint8_t banks, uint16_t sum, uint16_t complement) {
    // The sum adds the fourteen big-endian 16-bit words before it, modulo 0x10000. For one bank
    // the words up to the serial's end give 0xBCC4, the device 0x0001 and the banks word 0x0100
    // bring it to 0xBDC5. The complement is 0xFFF2 less the sum: 0xFFF2 - 0xBDC5 = 0x422D. Four
    // banks add 0x0300, hence 0xC0C5 and 0x3F2D.
    return concat(
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04},
         {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
          0x1F},
         {0x00, 0x01, banks, 0x00, static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum),
          static_cast<uint8_t>(complement >> 8), static_cast<uint8_t>(complement)}});
}

// The same 32-byte block stands four times in page 0. The image must already have its full size,
// as the block is laid over bytes that exist.
void put_ids(Bytes& image, const Bytes& id) {
    for (size_t offset : {0x20, 0x60, 0x80, 0xC0}) {
        put_bytes(image, offset, id);
    }
}

// The bank probe's trace, by hand: bank 0's block 0 is 0x80|N and its own
// (zero) bytes, bank b's is 0x80|b and its zero bytes inverted.
TEST(Format, WritesWhatTheReformatWritesOnOneBank) {
    Bytes want(32768, 0x00);
    want[0] = 0x81;
    put_ids(want, id_block(1, 0xBDC5, 0x422D));
    // Entry 0 holds the checksum, the eight zero bytes are the entries of pages 1 to 4, and 123
    // free entries follow for pages 5 to 127. The entry bytes add up to 123 x 3 = 369 = 0x0171,
    // whose low byte is the checksum 0x71.
    const Bytes index = concat({{0x01, 0x71}, Bytes(8, 0x00), repeat({0x00, 0x03}, 123)});
    put_bytes(want, 0x100, index);
    put_bytes(want, 0x200, index);
    EXPECT_EQ(format_pak(1, sample_random()), want);
}

TEST(Format, WritesEveryBankOfABankedPak) {
    // Four banks: the index at pages 1-4, the backup at 5-8, the notes at
    // 9-10; bank 0's data start at page 11: 117 free entries, 351 = 0x015F.
    Bytes want(4 * 32768, 0x00);
    // 0x84 is 0x80 | 4: bank 0 is marked with the number of banks, while the banks after it carry
    // their own number.
    want[0] = 0x84;
    put_bytes(want, 1 * 32768, concat({{0x81}, Bytes(31, 0xFF)}));
    put_bytes(want, 2 * 32768, concat({{0x82}, Bytes(31, 0xFF)}));
    put_bytes(want, 3 * 32768, concat({{0x83}, Bytes(31, 0xFF)}));
    put_ids(want, id_block(4, 0xC0C5, 0x3F2D));
    // The 20 zero bytes are the entries of pages 1 to 10, two bytes each, which hold the index,
    // its backup and the note table.
    const Bytes bank0 = concat({{0x01, 0x5F}, Bytes(20, 0x00), repeat({0x00, 0x03}, 117)});
    // Past bank 0 only entry 0 is taken, by the checksum, which leaves 127 free pages in each
    // bank: 127 x 3 = 381 = 0x017D.
    const Bytes other = concat({{0x01, 0x7D}, repeat({0x00, 0x03}, 127)});
    put_bytes(want, 0x100, bank0);
    put_bytes(want, 0x500, bank0);
    // The primary pages of all the banks stand together, and the backups after them: bank 1 has
    // 0x200 and 0x600, bank 3 has 0x400 and 0x800. Bank 0's pair was written above because its
    // free run is shorter.
    for (size_t bank = 1; bank < 4; ++bank) {
        put_bytes(want, 0x100 + bank * 0x100, other);
        put_bytes(want, 0x500 + bank * 0x100, other);
    }
    EXPECT_EQ(format_pak(4, sample_random()), want);
}

// The bytes climb by 3 from the seed and wrap at 256: seed 0x26 gives 26 29 2C and so on.
// make_note() seeds with the first byte of the name, so notes whose names begin differently carry
// different data.
Bytes page_fill(uint8_t seed, int count) {
    Bytes out;
    for (int i = 0; i < count * 256; ++i) {
        out.push_back(static_cast<uint8_t>(seed + i * 3));
    }
    return out;
}

// A note with residue in status and reserved, as games leave them.
NoteData make_note(const Bytes& codes, const Bytes& name, const Bytes& extension, int pages) {
    NoteData note;
    // The three copies into the entry check no length. The codes must be six bytes, four of game
    // code and two of publisher; the extension has room for 4 and the name for 16.
    std::copy(codes.begin(), codes.end(), note.entry);
    // 0xCAFE is no page of a pak used here. An import has to put the allocated page in its place;
    // if it kept the bytes of the note, the comparison with entry_with_first_page() would fail.
    note.entry[NOTE_FIRST_PAGE] = 0xCA;
    note.entry[NOTE_FIRST_PAGE + 1] = 0xFE;
    note.entry[NOTE_STATUS] = 0x82;
    note.entry[NOTE_RESERVED] = 0x5A;
    note.entry[NOTE_DATA_SUM] = 0x12;
    std::copy(extension.begin(), extension.end(), note.entry + NOTE_EXTENSION);
    std::copy(name.begin(), name.end(), note.entry + NOTE_NAME);
    note.pages = page_fill(static_cast<uint8_t>(name.empty() ? 0 : name[0]), pages);
    return note;
}

// "NKTE" "01", name "MK".
NoteData kart_note(int pages) {
    // The codes are plain ASCII, but the name uses the N64 character codes, where A is 0x1A: M is
    // 0x1A + 12 = 0x26 and K is 0x1A + 10 = 0x24.
    return make_note({'N', 'K', 'T', 'E', '0', '1'}, {0x26, 0x24}, {}, pages);
}

// The entry an import is expected to store: the note's own 32 bytes, residue included, with just
// bytes 6 and 7 replaced by the first page, high byte first. Page 0x000B becomes 00 0B.
Bytes entry_with_first_page(const NoteData& note, uint16_t first) {
    Bytes entry(note.entry, note.entry + 32);
    entry[6] = static_cast<uint8_t>(first >> 8);
    entry[7] = static_cast<uint8_t>(first);
    return entry;
}

// `want` begins as a copy of the pak, so the comparison at the end also catches a write to any
// byte the import has no business with, such as the ID blocks or an unused page.
TEST(Import, AllocatesAsTheConsoleDoesOnABlankPak) {
    Bytes pak = blank_pak();
    Bytes want = pak;
    const NoteData note = kart_note(3);
    const ImportResult result = import_notes(on(pak), {note}, false);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.slots, std::vector<int>{0});

    // Slot 0 gets the entry with first page 5; pages 5 -> 6 -> 7 -> end;
    // checksum (120 x 3 + 6 + 7 + 1) & 0xFF = 0x76, in both copies.
    put_bytes(want, 0x300, entry_with_first_page(note, 0x0005));
    for (size_t copy : {0x100, 0x200}) {
        want[copy + 1] = 0x76;
        // The entry of page p stands at 2 x p in its index page, so the entry of page 5 begins at
        // offset 10 and the three values belong to pages 5, 6 and 7. 0x0001 ends a chain.
        put_bytes(want, copy + 10, {0x00, 0x06, 0x00, 0x07, 0x00, 0x01});
    }
    put_bytes(want, 0x500, note.pages);
    EXPECT_TRUE(pak == want);
}

TEST(Import, TakesTheFirstEmptySlotAndTheLowestFreePages) {
    // Notes on pages 5, 6-7 and 8; the one on 6-7 deleted by hand leaves
    // slot 1 empty (its name kept as residue) and a hole.
    Bytes pak = blank_pak();
    add_note(pak, 0, "NAAE", "01", "A", "", 1);
    add_note(pak, 1, "NBBE", "01", "B", "", 2);
    add_note(pak, 2, "NCCE", "01", "C", "", 1);
    set_index_entry(pak, 6, 0x0003);
    set_index_entry(pak, 7, 0x0003);
    // Zeroing the six bytes of game code and publisher is what makes the slot count as empty; the
    // old first page, name and extension stay behind. The import must overwrite them, as `want`
    // gets a whole new entry at 0x320.
    std::fill(pak.begin() + 0x320, pak.begin() + 0x326, '\0');
    // The entries were changed by hand, so the checksum has to be made to fit them again before
    // the import reads the index.
    reseal_index(pak);

    Bytes want = pak;
    const NoteData note = kart_note(4);
    const ImportResult result = import_notes(on(pak), {note}, false);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.slots, std::vector<int>{1});
    put_bytes(want, 0x320, entry_with_first_page(note, 0x0006));
    // Page 8 still belongs to the note in slot 2, so the chain steps over it: 6 -> 7 -> 9 -> 10 ->
    // end.
    set_index_entries(want, {{6, 0x0007}, {7, 0x0009}, {9, 0x000A}, {10, 0x0001}});
    for (int k = 0; k < 4; ++k) {
        // Gives 6, 7, 9 and 10 for k = 0 to 3, the pages of the chain in the order of the note's
        // data.
        const int page = k < 2 ? 6 + k : 7 + k;
        put_bytes(want, page * 256u,
                  Bytes(note.pages.begin() + k * 256, note.pages.begin() + (k + 1) * 256));
    }
    EXPECT_TRUE(pak == want);
}

TEST(Import, FreesWhatTheStartUpFreesBeforeAllocating) {
    // Entries of no note: page 20 points to the free page 6, page 30 is a
    // stray end. The console frees both at start-up, so a new note of two
    // pages takes 6 and 7 as on any pak with only page 5 used.
    Bytes pak = blank_pak();
    add_note(pak, 0, "NAAE", "01", "A", "", 1);
    set_index_entries(pak, {{20, 0x0006}, {30, 0x0001}});

    // Built from a fresh pak that never had the stray entries. Equality therefore shows that pages
    // 20 and 30 read 0x0003 again and that the checksum counts them as free.
    Bytes want = blank_pak();
    add_note(want, 0, "NAAE", "01", "A", "", 1);
    const NoteData note = kart_note(2);
    put_bytes(want, 0x320, entry_with_first_page(note, 0x0006));
    set_index_entries(want, {{6, 0x0007}, {7, 0x0001}});
    put_bytes(want, 6 * 256, note.pages);

    const ImportResult result = import_notes(on(pak), {note}, false);
    ASSERT_TRUE(result.ok) << result.error;
    // Counts the two stray entries at pages 20 and 30. Page 6 was pointed to but was itself free,
    // so it is not among them.
    EXPECT_EQ(result.freed, 2);
    EXPECT_EQ(result.slots, std::vector<int>{1});
    EXPECT_TRUE(pak == want);
}

TEST(Import, RunsIntoTheNextBankWhenBankZeroIsFull) {
    // Bank 0 of a 4-bank pak has 117 data pages (11-127); a note of 120
    // takes them all, then pages 1-3 of bank 1.
    Bytes pak = format_pak(4, sample_random());
    const NoteData note = kart_note(120);
    const ImportResult result = import_notes(on(pak, 4), {note}, false);
    ASSERT_TRUE(result.ok) << result.error;

    // The entries of pages 1 to 10 are zero, and those of pages 11 to 126 each link to the next
    // page. The low checksum byte is filled in once the whole page is known.
    Bytes bank0 = concat({{0x01, 0x00}, Bytes(20, 0x00)});
    for (int page = 11; page < 127; ++page) {
        bank0.push_back(0x00);
        bank0.push_back(static_cast<uint8_t>(page + 1));
    }
    // A link holds the bank in its high byte and the page in its low byte, so 01 01 leads into
    // bank 1. Page 0 there is no data page, since its entry is the checksum.
    bank0.push_back(0x01);  // page 127 -> bank 1 page 1
    bank0.push_back(0x01);
    // 8064 is 0x1F80, yet byte 0 stays 0x01 as the format wrote it: only the low byte of the sum
    // is stored.
    bank0[1] = 0x80;  // (12 + ... + 127) + 1 + 1 = 8064, & 0xFF
    // Pages 1 and 2 link on within bank 1 as 0x0102 and 0x0103, and page 3 ends the chain. Pages 4
    // to 127 stay free, which makes 124 entries.
    const Bytes bank1 = concat({{0x01, 0x7C, 0x01, 0x02, 0x01, 0x03, 0x00, 0x01},
                                repeat({0x00, 0x03}, 124)});  // 1+2+1+3+1+372 = 380
    EXPECT_EQ(Bytes(pak.begin() + 0x100, pak.begin() + 0x200), bank0);
    EXPECT_EQ(Bytes(pak.begin() + 0x500, pak.begin() + 0x600), bank0);
    EXPECT_EQ(Bytes(pak.begin() + 0x200, pak.begin() + 0x300), bank1);
    EXPECT_EQ(Bytes(pak.begin() + 0x600, pak.begin() + 0x700), bank1);
    // With four banks the note table begins at page 9, after one ID page and twice four index
    // pages, so slot 0 is at 0x900 and not at 0x300.
    EXPECT_EQ(Bytes(pak.begin() + 0x900, pak.begin() + 0x920), entry_with_first_page(note, 0x000B));
    EXPECT_EQ(Bytes(pak.begin() + 11 * 256, pak.begin() + 128 * 256),
              Bytes(note.pages.begin(), note.pages.begin() + 117 * 256));
    // The second bank begins at byte 32768 and its page 0 is skipped. The last three of the 120
    // pages follow from there, after the 117 that filled bank 0.
    EXPECT_EQ(Bytes(pak.begin() + 32768 + 256, pak.begin() + 32768 + 4 * 256),
              Bytes(note.pages.begin() + 117 * 256, note.pages.end()));
}

// One page per note uses 16 of the 123 data pages, so 107 stay free and a refusal can only come
// from the full note table. The names run from A to P, which keeps the notes distinct although
// their codes are equal.
Bytes pak_with_sixteen_notes() {
    Bytes pak = blank_pak();
    for (int slot = 0; slot < 16; ++slot) {
        add_note(pak, slot, "NZZE", "01", std::string(1, static_cast<char>('A' + slot)), "", 1);
    }
    return pak;
}

TEST(Import, RefusesWithTheNumbersAndChangesNothing) {
    // pak_with_notes: slots 0, 3, 7 take 1 + 4 + 12 pages; 106 pages and
    // 13 slots are free. Its slot 3 is "BETA QUEST" "A" of NBQP 8P.
    const NoteData beta =
        make_note({'N', 'B', 'Q', 'P', '8', 'P'},
                  {0x1B, 0x1E, 0x2D, 0x1A, 0x0F, 0x2A, 0x2E, 0x1E, 0x2C, 0x2D}, {0x1A}, 2);
    struct Case {
        const char* what;
        Bytes pak;
        std::vector<NoteData> notes;
        const char* error;
    };
    // The limits are met closely: 107 pages against 106 free. In the third case the first note
    // alone would fit with its 100 pages, yet the two are counted together and neither is written.
    // The last case gives the same note with 1 and with 2 pages, so a note is told by its codes,
    // name and extension, not by its data.
    const Case cases[] = {
        {"too many pages",
         pak_with_notes(),
         {kart_note(107)},
         "MK needs 107 pages and 1 slot; the pak has 106 free pages and 13 free slots"},
        {"no free slot",
         pak_with_sixteen_notes(),
         {kart_note(1)},
         "MK needs 1 page and 1 slot; the pak has 107 free pages and 0 free slots"},
        {"all or nothing",
         pak_with_notes(),
         {kart_note(100), make_note({'N', 'Q', 'Q', 'E', '0', '1'}, {0x2A}, {}, 10)},
         "2 notes need 110 pages and 2 slots; the pak has 106 free pages and 13 free slots"},
        {"the same note on the pak",
         pak_with_notes(),
         {kart_note(1), beta},
         "BETA QUEST.A: the pak already holds this note in slot 3 (same codes, name and "
         "extension)"},
        {"the same note twice",
         pak_with_notes(),
         {kart_note(1), kart_note(2)},
         "MK: the same note is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The import works on a copy, which leaves `c.pak` as the reference for the check that a
        // refusal wrote nothing.
        Bytes pak = c.pak;
        const ImportResult result = import_notes(on(pak), c.notes, false);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(pak == c.pak);
    }
}

TEST(Import, ReplacesTheNoteOfTheSameNameWhenAsked) {
    Bytes pak = pak_with_notes();
    const NoteData beta =
        make_note({'N', 'B', 'Q', 'P', '8', 'P'},
                  {0x1B, 0x1E, 0x2D, 0x1A, 0x0F, 0x2A, 0x2E, 0x1E, 0x2C, 0x2D}, {0x1A}, 2);
    Bytes want = pak;
    const ImportResult result = import_notes(on(pak), {beta}, true);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.replaced, std::vector<int>{3});
    // Deleted first, so slot 1 is the first empty one; pages 6-9 came
    // free and the new note takes 6 and 7.
    EXPECT_EQ(result.slots, std::vector<int>{1});
    std::fill(want.begin() + 0x360, want.begin() + 0x380, '\0');
    put_bytes(want, 0x320, entry_with_first_page(beta, 0x0006));
    // The old note had the chain 6 to 9. The new one ends at page 7, so 8 and 9 must read free and
    // not stay behind as a chain without a note. Their data bytes are left alone, which is why
    // `want` changes none of them.
    set_index_entries(want, {{6, 0x0007}, {7, 0x0001}, {8, 0x0003}, {9, 0x0003}});
    put_bytes(want, 6 * 256, beta.pages);
    EXPECT_TRUE(pak == want);
}

TEST(Delete, FreesTheChainInBothCopiesAndZeroesTheEntry) {
    Bytes pak = pak_with_notes();
    Bytes want = pak;
    std::string error;
    ASSERT_TRUE(delete_note(on(pak), 3, error)) << error;
    // Slot 3 owns the four pages 6 to 9. Deleting frees them in the index only: `want` keeps their
    // contents.
    for (int page = 6; page <= 9; ++page) {
        set_index_entry(want, page, 0x0003);
    }
    reseal_index(want);
    std::fill(want.begin() + 0x360, want.begin() + 0x380, '\0');
    EXPECT_TRUE(pak == want);

    // The same slot again, now empty: the refusal has to name the slot and leave the bytes as they
    // are.
    const Bytes before = pak;
    EXPECT_FALSE(delete_note(on(pak), 3, error));
    EXPECT_EQ(error, "slot 3 holds no note");
    EXPECT_TRUE(pak == before);
}

TEST(Delete, UsesTheBackupIndexWhenThePrimaryIsBad) {
    // The console reads the backup when the primary's checksum fails, and
    // writes both copies.
    Bytes pak = pak_with_notes();
    Bytes want = pak;
    // This is the low byte of page 6's link, changed without its checksum. `want` was copied
    // before the damage, so the delete must also bring the good link back into the primary,
    // although page 6 belongs to slot 3 and not to the deleted note.
    pak[0x100 + 2 * 6 + 1] = 0x55;  // breaks the primary only
    std::string error;
    ASSERT_TRUE(delete_note(on(pak), 0, error)) << error;
    set_index_entries(want, {{5, 0x0003}});
    std::fill(want.begin() + 0x300, want.begin() + 0x320, '\0');
    EXPECT_TRUE(pak == want);
}

TEST(Export, ReadsTheEntryAndThePagesInChainOrder) {
    // A chain that runs backwards: 9 -> 5 -> 7.
    Bytes pak = blank_pak();
    add_note(pak, 2, "NKTE", "01", "MK", "", 3);
    // add_note() laid the three pages out as 5, 6 and 7. The links are rewired so that page order
    // and chain order differ, page 6 is given back, and byte 7 of the entry makes page 9 the
    // first.
    set_index_entry(pak, 5, 0x0007);
    set_index_entry(pak, 6, 0x0003);
    set_index_entry(pak, 7, 0x0001);
    set_index_entry(pak, 9, 0x0005);
    pak[0x340 + 7] = 0x09;
    reseal_index(pak);
    NoteData note;
    std::string error;
    ASSERT_TRUE(read_note(on(pak), 2, note, error)) << error;
    EXPECT_EQ(Bytes(note.entry, note.entry + 32), bytes_at(pak, 0x340, 32));
    EXPECT_EQ(
        Bytes(note.pages.begin(), note.pages.end()),
        bytes_at(pak, 9 * 256, 256) + bytes_at(pak, 5 * 256, 256) + bytes_at(pak, 7 * 256, 256));

    // Page 5 now reads free while page 9 still links to it, so the chain runs into a free page
    // before its end. Reading must fail here and not return the one page it reached.
    set_index_entries(pak, {{5, 0x0003}});
    EXPECT_FALSE(read_note(on(pak), 2, note, error));
    EXPECT_EQ(error, "the page chain of slot 2 is broken");
    EXPECT_FALSE(read_note(on(pak), 3, note, error));
    EXPECT_EQ(error, "slot 3 holds no note");
}

TEST(Export, RoundTripsThroughANoteFileIntoABlankPak) {
    Bytes source = pak_with_notes();
    NoteData first;
    std::string error;
    ASSERT_TRUE(read_note(on(source), 7, first, error)) << error;
    // The pak's entry has no place for a comment; it travels in the note file. That is why it is
    // set by hand here and copied over to `second` below before the file is built again.
    first.comment = "from the test";
    const Bytes file = build_note_file(first, 1000);

    const ParsedNoteFile parsed = parse_note_file(file.data(), file.size());
    ASSERT_EQ(parsed.error, NOTE_FILE_OK) << parsed.reason;
    Bytes blank = format_pak(1, sample_random());
    ASSERT_TRUE(import_notes(on(blank), {parsed.note}, false).ok);
    NoteData second;
    ASSERT_TRUE(read_note(on(blank), 0, second, error)) << error;
    second.comment = parsed.note.comment;
    Bytes again = build_note_file(second, 2000);

    // All the same but the time stamp; the entry but its first page.
    ASSERT_EQ(again.size(), file.size());
    // The two files were built with the times 1000 and 2000, which stand in the four bytes 0x0B to
    // 0x0E. With those levelled the rest must agree. The note began at page 10 on the source and
    // begins at page 5 on the blank pak, so the files can be equal only if that number does not
    // reach them.
    for (size_t i = 0x0B; i < 0x0F; ++i) {
        again[i] = file[i];
    }
    EXPECT_EQ(again, file);
    EXPECT_EQ(Bytes(second.entry + 8, second.entry + 32), Bytes(first.entry + 8, first.entry + 32));
    EXPECT_EQ(Bytes(second.entry, second.entry + 6), Bytes(first.entry, first.entry + 6));
    EXPECT_EQ(second.pages, first.pages);
}

TEST(Rename, MapsUtf8ToN64CharactersOrSaysWhyNot) {
    // A null extension keeps the one the note has, while a pointer to an empty string clears it.
    // The cases store pointers to these strings, so the strings must outlive the table.
    const std::string ext_b = "b";
    const std::string ext_long = "ABCDE";
    const std::string ext_none;
    struct Case {
        const char* what;
        std::string name;
        const std::string* extension;
        Bytes want_name;  // empty when refused
        Bytes want_extension;
        const char* error;
    };
    // Lengths are counted in N64 characters, not in UTF-8 bytes: the three katakana take nine
    // bytes but give three codes. Lowercase letters map to the codes of their capitals.
    const Case cases[] = {
        {"letters, a space, lowercase",
         "Mario kart",
         nullptr,
         {0x26, 0x1A, 0x2B, 0x22, 0x28, 0x0F, 0x24, 0x1A, 0x2B, 0x2D},
         {0x1A},
         ""},
        {"katakana and punctuation",
         "\u30de\u30ea\u30aa!",
         &ext_b,
         {0x6E, 0x77, 0x54, 0x34},
         {0x1B},
         ""},
        {"sixteen characters",
         "ABCDEFGHIJKLMNOP",
         &ext_none,
         {0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
          0x29},
         {},
         ""},
        {"a character with no code",
         "Caf\u00e9",
         nullptr,
         {},
         {},
         "the name holds a character with no N64 code: \u00e9"},
        {"seventeen characters",
         "ABCDEFGHIJKLMNOPQ",
         nullptr,
         {},
         {},
         "the name is 17 characters long; a note name holds at most 16"},
        {"a long extension",
         "OK",
         &ext_long,
         {},
         {},
         "the extension is 5 characters long; a note extension holds at most 4"},
        {"an empty name", "", nullptr, {}, {}, "a note name needs at least one character"},
        {"the name of a note with the same codes",
         "other",
         nullptr,
         {},
         {},
         "slot 9 already holds a note of that name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes pak = pak_with_notes();  // slot 3 is BETA QUEST.A of NBQP 8P
        // Slot 9 gets the codes and the extension of slot 3. Renaming slot 3 to "other" with its
        // extension kept would make the two identical, as lowercase maps to capitals, so that case
        // must be refused.
        add_note(pak, 9, "NBQP", "8P", "OTHER", "A", 1);
        const Bytes before = pak;
        std::string error;
        const bool ok = rename_note(on(pak), 3, c.name, c.extension, error);
        EXPECT_EQ(error, c.error);
        // An empty expected name marks a refusal, and the pak must then be unchanged, even where
        // the name was good and only the extension was too long.
        if (c.want_name.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(pak == before);
            continue;
        }
        ASSERT_TRUE(ok);
        Bytes name = c.want_name;
        // Padding to the full 16 and 4 bytes demands that a shorter name clears the rest of the
        // old one: after four characters nothing of "BETA QUEST" may remain.
        name.resize(16, 0x00);
        Bytes extension = c.want_extension;
        extension.resize(4, 0x00);
        Bytes want = before;
        put_bytes(want, 0x360 + 0x10, name);
        put_bytes(want, 0x360 + 0x0C, extension);
        EXPECT_TRUE(pak == want);
    }
}

TEST(FindNotes, TakesASlotNumberOrAName) {
    Bytes pak = pak_with_notes();
    // A second ALPHA RACE beside the one in slot 0, so that a name without an extension finds both
    // and one with ".B" finds slot 9 alone.
    add_note(pak, 9, "NXXE", "01", "ALPHA RACE", "B", 1);
    struct Case {
        const char* word;
        std::vector<int> slots;
    };
    // A number picks a slot only if that slot exists and holds a note; a leading zero does no
    // harm. Names match without regard to case, and several matches come in slot order.
    const Case cases[] = {
        {"3", {3}},
        {"07", {7}},
        {"1", {}},  // slot 1 is empty
        {"16", {}},
        {"BETA QUEST", {3}},
        {"beta quest.a", {3}},
        {"BETA QUEST.B", {}},
        {"ALPHA RACE", {0, 9}},
        {"ALPHA RACE.B", {9}},
        {"GAMMA", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(find_notes(on(pak), c.word), c.slots);
    }
}

TEST(Counts, CountFreePagesAndSlotsOverEveryBank) {
    Bytes pak = pak_with_notes();
    // The notes take 1 + 4 + 12 = 17 of the 123 data pages, which leaves 106, and three of the
    // sixteen slots.
    EXPECT_EQ(count_free_pages(on(pak)), 106);
    EXPECT_EQ(count_free_slots(on(pak)), 13);
    Bytes banked = format_pak(4, sample_random());
    EXPECT_EQ(count_free_pages(on(banked, 4)), 117 + 3 * 127);
}

}  // namespace

namespace {

// What the console sees after each edit: a pak it uses as it stands,
// with nothing to tidy, holding the notes the edit left.
TEST(Judged, EditsLeaveAPakTheConsoleChangesNothingIn) {
    // `slots` and `free_pages` are what the judge should count by itself from the edited bytes.
    // They are worked out from the edits: deleting the four-page note raises 106 to 110, and a
    // rename leaves 106 as it was.
    struct Case {
        const char* what;
        int banks;
        Bytes pak;
        std::vector<int> slots;
        int free_pages;
    };
    std::vector<Case> cases;
    std::string error;

    Bytes blank = format_pak(1, sample_random());
    cases.push_back({"a new pak", 1, blank, {}, 123});

    Bytes one = blank;
    EXPECT_TRUE(import_notes(on(one), {kart_note(5)}, false).ok);
    cases.push_back({"an import", 1, one, {0}, 118});

    Bytes banked = format_pak(4, sample_random());
    EXPECT_TRUE(import_notes(on(banked, 4), {kart_note(120)}, false).ok);
    cases.push_back({"an import over two banks", 4, banked, {0}, 117 + 3 * 127 - 120});

    Bytes removed = pak_with_notes();
    EXPECT_TRUE(delete_note(on(removed), 3, error));
    cases.push_back({"rm", 1, Bytes(removed.begin(), removed.end()), {0, 7}, 110});

    Bytes renamed = pak_with_notes();
    EXPECT_TRUE(rename_note(on(renamed), 7, "\u30de\u30ea\u30aa", nullptr, error));
    cases.push_back({"rename", 1, Bytes(renamed.begin(), renamed.end()), {0, 3, 7}, 106});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PakSlice slice;
        slice.banks = c.banks;
        const PakReport report = check_pak(c.pak.data(), slice, nullptr);
        EXPECT_EQ(pak_verdict(report), VERDICT_OK);
        // Each finding fails the case whatever its level, and its token and text are printed to
        // show what the edit left behind.
        for (const Finding& finding : report.findings) {
            ADD_FAILURE() << finding.token() << ": " << finding.text();
        }
        std::vector<int> slots;
        for (const NoteInfo& note : report.notes) {
            slots.push_back(note.slot);
        }
        EXPECT_EQ(slots, c.slots);
        EXPECT_EQ(report.free_pages, c.free_pages);
    }
}

}  // namespace
