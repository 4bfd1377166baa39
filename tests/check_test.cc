// The image checker on images built from a sound one by small edits:
// every malformed image gets a clear verdict and the checker never reads
// out of bounds or loops (the sanitizer build runs these too).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "check/report.h"
#include "mempak/check.h"
#include "mempak/mempak.h"
#include "tests/mempak_fixtures.h"

namespace {

// The size goes in exactly as it is, so the empty and one-byte cases hand the checker a buffer
// with almost nothing behind it.
ImageCheck check_bytes(const Bytes& file) {
    return check_image(reinterpret_cast<const uint8_t*>(file.data()), file.size());
}

// Matches part of a line, so a case can leave out the page numbers around it. An empty part would
// match the first line of a non-empty list, which is why the callers skip "".
bool contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Points into the pak's own buffer, so writes through it edit the image. The pointer is good only
// until the string is resized or destroyed.
uint8_t* note_entry(Bytes& pak, int slot) {
    return reinterpret_cast<uint8_t*>(pak.data()) + MEMPAK_NOTE_TABLE_OFFSET +
           slot * MEMPAK_NOTE_BYTES;
}

// The note entry holds its first page as a big-endian 16-bit number at offset 6. The chain's later
// pages come from the index table.
int first_page(Bytes& pak, int slot) {
    return read_be16(note_entry(pak, slot) + 0x06);
}

// Follows the index from the first page to the one whose entry is the end marker. The chain must
// still be whole: on a looped one this would never return, so the edits call it before they change
// a link.
int last_page(const Bytes& pak, int first) {
    int page = first;
    while (index_entry(pak, page) != MEMPAK_ENTRY_LAST) {
        page = index_entry(pak, page);
    }
    return page;
}

// A sound pak with notes, changed by `edit`.
Bytes edited(const std::function<void(Bytes&)>& edit) {
    Bytes pak = pak_with_notes();
    edit(pak);
    return pak;
}

struct Case {
    const char* name;
    Bytes file;
    const char* verdict;  // the start of the verdict
    const char* problem;  // a problem that must be listed, or ""
    const char* warning;  // a warning that must be listed, or ""
};

TEST(CheckImage, EditsOfASoundPakGetTheirVerdicts) {
    // An edit to the index table is followed by reseal_index unless the bad checksum or the
    // differing backup is the point of the case. Edits to note entries need no reseal, because the
    // index checksum does not cover them.
    const Case cases[] = {
        {"blank", blank_pak(), "ok", "", ""},
        {"with notes", pak_with_notes(), "ok", "", ""},
        {"DexDrive", as_dexdrive(pak_with_notes()), "ok", "", ""},
        {"all 0xFF", Bytes(MEMPAK_BYTES, '\xFF'), "damaged: every byte is 0xFF", "", ""},
        {"all 0x00", Bytes(MEMPAK_BYTES, '\0'), "damaged: every byte is 0x00", "", ""},
        {"every ID copy broken", edited([](Bytes& pak) {
             for (size_t offset : MEMPAK_ID_BLOCK_OFFSETS) {
                 // Each copy has to be spoiled: with only the primary broken, as in the next case,
                 // the image is still sound and gets just a warning.
                 pak[offset + 3] ^= 0x40;
             }
         }),
         "damaged: no copy of the ID block has valid checksums", "", ""},
        {"primary ID broken", edited([](Bytes& pak) { pak[0x20 + 0x1C] ^= 1; }), "ok", "",
         "the primary ID block at 0x20 has bad checksums"},
        {"index checksum wrong", edited([](Bytes& pak) { pak[0x101] ^= 0x10; }),
         "damaged: the index table's checksum is", "", ""},
        {"index backup differs", edited([](Bytes& pak) { pak[0x2F0] ^= 0x01; }), "ok", "",
         "the index table's backup differs from the table"},
        {"chain cycles", edited([](Bytes& pak) {
             const int first = first_page(pak, 3);
             // The last page of slot 3's four now points back at the first, so a walk that does
             // not remember visited pages would never end.
             set_index_entry(pak, last_page(pak, first), static_cast<uint16_t>(first));
             // With the checksum made to fit again, the chain is left as the fault for the verdict
             // to name.
             reseal_index(pak);
         }),
         "damaged: note slot 3: its page chain loops back to page", "", ""},
        {"chain runs into a free page", edited([](Bytes& pak) {
             // The notes take only 17 pages and page 100 is not among them, so slot 7's chain
             // leaves its own pages for one marked free.
             set_index_entry(pak, last_page(pak, first_page(pak, 7)), 100);
             reseal_index(pak);
         }),
         "damaged: note slot 7: its page chain reaches page 100, which is marked free", "", ""},
        {"chains cross", edited([](Bytes& pak) {
             // The target is the second page of slot 3's chain, not its first, so a check that
             // only compared the notes' first pages would miss it. The blame falls on slot 7, the
             // later slot.
             set_index_entry(pak, last_page(pak, first_page(pak, 7)),
                             static_cast<uint16_t>(first_page(pak, 3) + 1));
             reseal_index(pak);
         }),
         "damaged: note slot 7: its page chain runs into page", "", ""},
        {"two notes share a first page", edited([](Bytes& pak) {
             // Slot 7 now starts on slot 3's chain, and its own 12 pages stay marked in use with
             // no note leading to them, hence the count in the warning.
             write_be16(note_entry(pak, 7) + 0x06, static_cast<uint16_t>(first_page(pak, 3)));
         }),
         "damaged: note slot 7: its page chain runs into page", "",
         "12 pages are marked in use but belong to no note"},
        {"first page 0", edited([](Bytes& pak) { write_be16(note_entry(pak, 0) + 0x06, 0); }),
         "damaged: note slot 0: the first page is 0, outside 5-127", "", ""},
        {"first page 200", edited([](Bytes& pak) { write_be16(note_entry(pak, 3) + 0x06, 200); }),
         "damaged: note slot 3: the first page is 200, outside 5-127", "", ""},
        {"entry 0x0000", edited([](Bytes& pak) {
             set_index_entry(pak, first_page(pak, 3), 0x0000);
             reseal_index(pak);
         }),
         "damaged: the index entry of page", "its page chain breaks at page", ""},
        {"entry 0xFFFF", edited([](Bytes& pak) {
             set_index_entry(pak, first_page(pak, 7), 0xFFFF);
             reseal_index(pak);
         }),
         "damaged: the index entry of page", "(entry 0xFFFF)", ""},
        {"every entry 0xFFFF", edited([](Bytes& pak) {
             // Pages 5 to 127 make 123 bad entries. The expected line counts 118 more, so five are
             // listed one by one before the rest are summed up.
             for (int page = MEMPAK_FIRST_DATA_PAGE; page < MEMPAK_PAGES; ++page) {
                 set_index_entry(pak, page, 0xFFFF);
             }
             reseal_index(pak);
         }),
         "damaged: the index entry of page 5 is 0xFFFF", "118 more index entries are invalid", ""},
        {"undefined name code", edited([](Bytes& pak) { note_entry(pak, 3)[0x12] = 0x05; }),
         "damaged: note slot 3: the name holds the undefined character 0x05", "", ""},
        {"kana in a name", edited([](Bytes& pak) { note_entry(pak, 3)[0x12] = 0x60; }), "ok", "",
         ""},
        {"not marked in use", edited([](Bytes& pak) { note_entry(pak, 0)[0x08] = 0x00; }),
         "damaged: note slot 0: the entry is not marked in use (status 0x00)", "", ""},
        {"game code not ASCII", edited([](Bytes& pak) { note_entry(pak, 7)[0x01] = 0x81; }),
         "damaged: note slot 7: the game code is not ASCII text", "", ""},
        {"publisher not ASCII", edited([](Bytes& pak) { note_entry(pak, 7)[0x05] = 0x00; }),
         "damaged: note slot 7: the publisher code is not ASCII text", "", ""},
        {"page in use by no note", edited([](Bytes& pak) {
             // An end marker on a free page looks like a one-page chain that no note starts. That
             // wastes a page but harms no note, so the pak stays sound.
             set_index_entry(pak, 120, MEMPAK_ENTRY_LAST);
             reseal_index(pak);
         }),
         "ok", "", "1 page is marked in use but belongs to no note"},
        {"two banks", blank_pak() + blank_pak(), "ok", "",
         "the ID block gives 1 bank, the file holds 2"},
        {"empty", "", "not a MemPak image: the file is empty", "", ""},
        {"one byte", "x", "not a MemPak image: 1 byte; a raw image is 32768 bytes", "", ""},
        {"truncated", pak_with_notes().substr(0, 32767),
         "not a MemPak image: 32767 bytes; a raw image is 32768 bytes", "", ""},
        {"oversized", pak_with_notes() + "x", "not a MemPak image: 32769 bytes", "", ""},
        {"too many banks", Bytes(63 * MEMPAK_BYTES, '\0'), "not a MemPak image: 2064384 bytes", "",
         ""},
        {"DexDrive size, no magic", Bytes(DEXDRIVE_BYTES, '\0'),
         "not a MemPak image: 36928 bytes, the size of a DexDrive image, but without", "", ""},
        {"DexDrive cut short", as_dexdrive(pak_with_notes()).substr(0, 36000),
         "not a MemPak image: a DexDrive header, but 36000 bytes, not 36928", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageCheck check = check_bytes(c.file);
        const std::string said = verdict(check);
        // Only the start is compared, since a verdict may go on with details such as page numbers.
        // The whole text is printed on failure.
        EXPECT_EQ(said.substr(0, std::strlen(c.verdict)), c.verdict) << said;
        EXPECT_EQ(image_is_sound(check), std::string(c.verdict) == "ok");
        if (*c.problem != '\0') {
            EXPECT_TRUE(contains(check.pak.problems, c.problem)) << text_report("f", check);
        }
        if (*c.warning != '\0') {
            EXPECT_TRUE(contains(check.pak.warnings, c.warning)) << text_report("f", check);
        }
        // A sound case that names no warning must have none at all. Damaged cases may carry
        // warnings that the table does not mention.
        if (std::string(c.verdict) == "ok" && *c.warning == '\0') {
            EXPECT_TRUE(check.pak.warnings.empty()) << text_report("f", check);
        }
    }
}

TEST(CheckImage, NotesAndPagesAreCounted) {
    const ImageCheck check = check_bytes(pak_with_notes());
    // Stops the test here on a wrong count, because the loop below indexes three notes.
    ASSERT_EQ(check.pak.notes.size(), 3u);
    struct Want {
        int slot;
        const char* game;
        const char* publisher;
        const char* name;
        const char* extension;
        int pages;
    };
    const Want wants[] = {{0, "NALE", "01", "ALPHA RACE", "", 1},
                          {3, "NBQP", "8P", "BETA QUEST", "A", 4},
                          {7, "NG6J", "01", "GAMMA-64!", "", 12}};
    for (size_t i = 0; i < 3; ++i) {
        const NoteCheck& note = check.pak.notes[i];
        EXPECT_EQ(note.slot, wants[i].slot);
        EXPECT_EQ(note.game, wants[i].game);
        EXPECT_EQ(note.publisher, wants[i].publisher);
        EXPECT_EQ(note.name, wants[i].name);
        EXPECT_EQ(note.extension, wants[i].extension);
        EXPECT_EQ(note.pages, wants[i].pages);
    }
    // The three notes take 1 + 4 + 12 pages.
    EXPECT_EQ(check.pak.used_pages, 17);
    // Pages 5 to 127 can hold notes, 123 in all, which leaves 106 free.
    EXPECT_EQ(check.pak.free_pages, 123 - 17);
}

TEST(CheckImage, FailedReadsAreCalledSo) {
    // Two signs of a failed read: one value at every address, and an ID block with no valid copy.
    // The second image still holds its notes, so the flag cannot rest on blank content alone.
    for (const Bytes& file : {Bytes(MEMPAK_BYTES, '\xFF'), edited([](Bytes& pak) {
                                  for (size_t offset : MEMPAK_ID_BLOCK_OFFSETS) {
                                      pak[offset] ^= 0x01;
                                  }
                              })}) {
        const ImageCheck check = check_bytes(file);
        EXPECT_TRUE(check.pak.failed_read);
        EXPECT_NE(text_report("f", check).find(FAILED_READ_ADVICE), std::string::npos);
    }
    // The flag must stay off for a sound pak, or the advice would be given for good reads too.
    EXPECT_FALSE(check_bytes(pak_with_notes()).pak.failed_read);
}

TEST(CheckImage, N64CharactersDecode) {
    const std::string all = [] {
        std::string text;
        for (int code = 0x0F; code <= 0x42; ++code) {
            text += n64_character(static_cast<uint8_t>(code));
        }
        return text;
    }();
    // Code 0x0F is the space, 0x10 to 0x19 are the digits and 0x1A to 0x33 the letters. The real
    // question mark is 0x40; the last one, from 0x42, stands in for a code with no character of
    // its own here.
    EXPECT_EQ(all, " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!\"#'*+,-./:=?@?");
}

}  // namespace
