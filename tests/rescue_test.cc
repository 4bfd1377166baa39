// The rescue reader on the table of broken files: every note expected
// whole comes out whole with the bytes the independent reader takes from
// the sound pak, every other one partial, and random bytes give none.
#include "mempak/rescue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/rescue_cases.h"

namespace {

using namespace rescue_cases;

// Feeds damaged, doctored and random images to the rescue reader and checks which notes come back
// whole, which partial, and why a partial one stopped. The table test builds each broken file,
// sorts the reported notes by completeness and compares the bytes of the whole ones with those an
// independent reader takes from the sound pak. The later tests patch single fields of a sound
// image, so that one known break explains the result. They find their note by slot through a
// shared lookup in the first pak.
RescueResult rescue(const Bytes& file) {
    return rescue_image(file.data(), file.size());
}

class RescueTable : public testing::TestWithParam<BrokenCase> {};

TEST_P(RescueTable, WholeAndPartialAsExpected) {
    const BrokenCase& row = GetParam();
    const RescueResult result = rescue(row.make());
    std::vector<NoteId> whole;
    std::vector<NoteId> partial;
    for (const RescuedPak& pak : result.paks) {
        for (const RescuedNote& note : pak.notes) {
            // The reader counts paks from 0 and the table from 1, so index 0 becomes pak 1 before
            // any comparison.
            const NoteId id{static_cast<int>(pak.index) + 1, note.slot, note.first_page};
            (note.whole() ? whole : partial).push_back(id);
            // A page is 256 bytes and only complete pages may be kept: two pages read must give
            // exactly 512 bytes, with no padding for the pages that are lost.
            EXPECT_EQ(note.pages.size(), static_cast<size_t>(note.pages_read) * 256);
            EXPECT_LE(note.pages_read, note.chain_pages);
            if (!note.whole()) {
                continue;
            }
            const ExpectedNote expected = read_sound_note(row.sound(id.pak), note.slot);
            EXPECT_EQ(Bytes(note.entry, note.entry + 32), expected.entry)
                << "pak " << id.pak << " slot " << note.slot;
            EXPECT_EQ(note.pages, expected.pages) << "pak " << id.pak << " slot " << note.slot;
            if (id.pak == 1 && note.slot == 0) {
                EXPECT_EQ(note.comment, row.comment0);
            }
        }
    }
    for (const NoteId& id : row.whole) {
        EXPECT_NE(std::find(whole.begin(), whole.end(), id), whole.end())
            << "pak " << id.pak << " slot " << id.slot << " not whole";
    }
    for (const NoteId& id : row.partial) {
        EXPECT_NE(std::find(partial.begin(), partial.end(), id), partial.end())
            << "pak " << id.pak << " slot " << id.slot << " page " << id.first_page
            << " not partial";
    }
    // The searches above only prove that no expected note is missing; equal sizes rule out extra
    // ones. Order does not matter.
    EXPECT_EQ(whole.size(), row.whole.size());
    EXPECT_EQ(partial.size(), row.partial.size());
    EXPECT_EQ(result.whole, static_cast<int>(row.whole.size()));
    EXPECT_TRUE(result.structure());
}

INSTANTIATE_TEST_SUITE_P(Broken, RescueTable, testing::ValuesIn(broken_cases()),
                         [](const testing::TestParamInfo<BrokenCase>& param) {
                             return std::string(param.param.name);
                         });

// The pointer leads into the result passed in, so that result must outlive it; a temporary would
// leave it dangling. An absent slot gives null, and a result without paks makes at(0) throw.
const RescuedNote* note_in(const RescueResult& result, int slot) {
    for (const RescuedNote& note : result.paks.at(0).notes) {
        if (note.slot == slot) {
            return &note;
        }
    }
    return nullptr;
}

// What a partial note read, and why it stopped.
TEST(Rescue, PartialNotesSayWhatWasRead) {
    // The cut falls 100 bytes into page 101, so of the four pages in the chain only page 100, at
    // offset 25600, is complete.
    const RescueResult mid = rescue(bytes_at(pak_a(), 0, 101 * 256 + 100));
    const RescuedNote* cut = note_in(mid, 2);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->why, RESCUE_PAST_END);
    EXPECT_EQ(cut->pages_read, 1);
    EXPECT_EQ(cut->chain_pages, 4);
    EXPECT_EQ(cut->pages, bytes_at(pak_a(), 100 * 256, 256));
    EXPECT_TRUE(mid.cut_short);

    // Only the first 32768 bytes are kept, yet the pak must still count two banks and the chains
    // keep their full length.
    const RescueResult banks = rescue(bytes_at(sound_pak(2, notes_two_banks(), 5), 0, 32768));
    EXPECT_EQ(banks.paks.at(0).banks, 2);
    ASSERT_NE(note_in(banks, 1), nullptr);
    EXPECT_EQ(note_in(banks, 1)->pages_read, 0);
    EXPECT_EQ(note_in(banks, 1)->chain_pages, 2);
    ASSERT_NE(note_in(banks, 2), nullptr);
    EXPECT_EQ(note_in(banks, 2)->pages_read, 1);

    Bytes shared = pak_a();
    put16(shared, note_at(1, 1) + 6, 5);
    const RescueResult same = rescue(shared);
    EXPECT_EQ(note_in(same, 0)->why, RESCUE_SAME_FIRST_PAGE);
    EXPECT_EQ(note_in(same, 0)->other, 1);
    EXPECT_EQ(note_in(same, 1)->other, 0);

    // A chain cut in the only copy whose checksum holds, and no other: the
    // pages before the cut, never the pages that follow it in page order.
    Bytes broken = pak_a();
    // Links are two bytes each from 0x100, so page 101's is at 0x1CA. Pages 100 and 101 are read
    // before the value 3 stops the chain.
    put16(broken, 0x100 + 2 * 101, 0x0003);
    seal_index(broken, 1, 0, false);
    // Copying after the seal gives the second index the same cut and the same sealed bytes, so it
    // cannot supply the lost link.
    put_bytes(broken, 0x200, bytes_at(broken, 0x100, 256));
    const RescueResult cut_in_both = rescue(broken);
    const RescuedNote* two = note_in(cut_in_both, 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->why, RESCUE_BROKEN);
    EXPECT_EQ(two->stop, 0x0003);
    EXPECT_EQ(two->pages_read, 2);
}

// A note whose chain crosses another's is partial, both of them.
TEST(Rescue, SharedPageMakesBothPartial) {
    Bytes pak = pak_a();
    put16(pak, 0x100 + 2 * 6, 9);  // 5 -> 9 -> 1: slot 0 runs into slot 1's last page
    seal_index(pak, 1, 0, false);
    put_bytes(pak, 0x200, bytes_at(pak, 0x100, 256));
    const RescueResult result = rescue(pak);
    EXPECT_EQ(note_in(result, 0)->why, RESCUE_SHARED);
    EXPECT_EQ(note_in(result, 1)->why, RESCUE_SHARED);
    EXPECT_TRUE(note_in(result, 2)->whole());
}

TEST(Rescue, RandomBytesHoldNoNoteAndNoStructure) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const RescueResult result = rescue(noise(32768, seed));
        EXPECT_FALSE(result.structure()) << seed;
        EXPECT_EQ(result.whole + result.partial, 0) << seed;
    }
    const RescueResult zero = rescue(Bytes(32768, 0));
    EXPECT_FALSE(zero.structure());
    // 1000 bytes are three pages of 256 and 232 bytes over, so this input is not a whole number of
    // pages.
    const RescueResult odd = rescue(noise(1000, 9));
    EXPECT_TRUE(odd.read_as_raw);
    EXPECT_EQ(odd.whole + odd.partial, 0);
}

}  // namespace
