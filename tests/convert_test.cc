// Containers written against the layouts of the format description: the
// DexDrive header and its comments, the MPKMeta block, the four-pak file.
#include "mempak/container.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "mempak/judge.h"
#include "mempak/mpkmeta.h"
#include "tests/mempak_fixtures.h"
#include "tests/mpkmeta_reader.h"

namespace {

TEST(DexDrive, WritesTheHeaderAndThePak) {
    const Bytes pak = pak_with_notes();
    SlotComments comments;
    comments[3] = "100% file";
    comments[7] = "caf\u00e9\x01";  // no ASCII: each character becomes '?'
    const Bytes image = dexdrive_image(pak.data(), comments);

    Bytes want(0x1040, 0x00);
    const std::string magic = "123-456-STD";
    std::copy(magic.begin(), magic.end(), want.begin());
    want[0x12] = 0x01;  // 00 00 01 00 at 0x10
    const std::string three = "100% file";
    std::copy(three.begin(), three.end(), want.begin() + 0x40 + 3 * 256);
    const std::string seven = "caf??";
    std::copy(seven.begin(), seven.end(), want.begin() + 0x40 + 7 * 256);
    want.insert(want.end(), pak.begin(), pak.end());
    EXPECT_EQ(image, want);
}

TEST(DexDrive, ReadsTheCommentOfEverySlot) {
    Bytes header(0x1040, 0x00);
    const Bytes slot2 = {'h' | 0x80, 'i', 0x00, 'o', 'l', 'd'};  // bit 7 masked
    std::copy(slot2.begin(), slot2.end(), header.begin() + 0x40 + 2 * 256);
    std::fill(header.begin() + 0x40 + 15 * 256, header.end(), 'x');  // no NUL: the whole field
    Container dexdrive;
    dexdrive.kind = container_named("dexdrive");
    const SlotComments comments = container_comments(header.data(), dexdrive, 0);
    EXPECT_EQ(comments[2], "hi");
    EXPECT_EQ(comments[15], std::string(256, 'x'));
    EXPECT_EQ(comments[0], "");
}

TEST(DexDrive, RewritesOnlyTheCommentsThatChange) {
    Bytes header(0x1040, 0x00);
    const Bytes slot2 = {'h', 'i', 0x00, 'o', 'l', 'd'};
    std::copy(slot2.begin(), slot2.end(), header.begin() + 0x40 + 2 * 256);
    const Bytes slot9 = {'g', 'o', 'n', 'e', 0x00, 'x'};
    std::copy(slot9.begin(), slot9.end(), header.begin() + 0x40 + 9 * 256);
    SlotComments old;
    old[2] = "hi";
    old[9] = "gone";
    SlotComments wanted = old;
    wanted[4] = "new";
    wanted[9] = "";
    wanted[15] = std::string(300, 'x');  // cut to 255 and a NUL

    // Slot 2 keeps "old" after its NUL; slots 4, 9 and 15 are written anew.
    Bytes want = header;
    const std::string fresh = "new";
    std::copy(fresh.begin(), fresh.end(), want.begin() + 0x40 + 4 * 256);
    std::fill(want.begin() + 0x40 + 9 * 256, want.begin() + 0x40 + 10 * 256, 0x00);
    std::fill(want.begin() + 0x40 + 15 * 256, want.begin() + 0x40 + 15 * 256 + 255, 'x');
    Container dexdrive;
    dexdrive.kind = container_named("dexdrive");
    const Bytes before = header;  // its comments are `old`
    container_type(container_named("dexdrive")).write_comments(header, before, dexdrive, 0, wanted);
    EXPECT_EQ(header, want);
}

// The worked example of the format document, its bytes copied from there.
const Bytes WORKED_EXAMPLE = {0x4D, 0x50, 0x4B, 0x4D, 0x65, 0x74, 0x61, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFA, 0x05, 0x4B, 0x54,
                              0x45, 0x00, 0x05, 0x48, 0x65, 0x6C, 0x6C, 0x6F};

TEST(MpkMeta, TheWorkedExampleOfTheFormat) {
    // The test's own reader first: it is the oracle of the other cases.
    const Bytes example = WORKED_EXAMPLE;
    EXPECT_EQ(test_mpkmeta::hash(example), 0xF6BC3D79u);
    EXPECT_EQ(mpkmeta_hash(WORKED_EXAMPLE.data(), WORKED_EXAMPLE.size()), 0xF6BC3D79u);
    EXPECT_EQ(mpkmeta_check_byte(WORKED_EXAMPLE.data() + 16), 0xFA);

    // A note whose entry has byte 7 = 0x05 and game code "NKTE".
    Bytes pak = formatted_pak();
    put_entry(pak, 1, 0, 0x4E4B5445, 0x3031, 0x0005, 0x02);
    SlotComments comments;
    comments[0] = "Hello";
    Bytes want = WORKED_EXAMPLE;
    const Bytes hash = {0xF6, 0xBC, 0x3D, 0x79};
    std::copy(hash.begin(), hash.end(), want.begin() + 8);
    EXPECT_EQ(mpkmeta_block(pak.data(), comments.data()), want);
    EXPECT_TRUE(mpkmeta_sound(want.data(), want.size()));
}

TEST(MpkMeta, WritesOneEntryPerNoteWithAComment) {
    // pak_with_notes: slot 3 NBQP, first page 6; slot 7 NG6J, first page 10.
    const Bytes pak = pak_with_notes();
    SlotComments comments;
    comments[3] = "ghost";
    comments[7] = "\u30a2";
    comments[5] = "an empty slot's comment is dropped";
    const Bytes block = mpkmeta_block(pak.data(), comments.data());
    // Check bytes by hand: 06^'B'^'Q'^'P'^A5 = E0, 0A^'G'^'6'^'J'^A5 = 94.
    Bytes want = {'M',  'P',  'K',  'M',  'e',  't',  'a',  0x00, 0x00, 0x00, 0x00,
                  0x00, 0x00, 0x00, 0x00, 0x02,  // hash (below), three zeros, two entries
                  0xE0, 0x06, 'B',  'Q',  'P',  0x00, 0x05, 'g',  'h',  'o',  's',
                  't',  0x94, 0x0A, 'G',  '6',  'J',  0x00, 0x03, 0xE3, 0x82, 0xA2};
    const Bytes hashed = test_mpkmeta::with_hash(want);
    want = hashed;
    EXPECT_EQ(block, want);
    EXPECT_TRUE(test_mpkmeta::read(hashed).sound);
    EXPECT_TRUE(mpkmeta_block(pak.data(), SlotComments().data()).empty());

    Bytes image = raw_image(pak.data(), 1, comments);
    Bytes pak_and_block = pak;
    pak_and_block.insert(pak_and_block.end(), want.begin(), want.end());
    EXPECT_EQ(image, pak_and_block);
}

TEST(MpkMeta, ALongCommentIsCutAtACharacterAndTheBlockStaysSound) {
    const Bytes pak = pak_with_notes();
    SlotComments comments;
    // 4079 bytes, then a 3-byte character that would end past 4080.
    comments[3] = std::string(4079, 'a') + "\u30a2" + "tail";
    const Bytes block = mpkmeta_block(pak.data(), comments.data());
    const test_mpkmeta::Read read = test_mpkmeta::read(block);
    EXPECT_TRUE(read.sound);
    ASSERT_EQ(read.comments.size(), 1u);
    EXPECT_EQ(read.comments.begin()->second, std::string(4079, 'a'));
    EXPECT_TRUE(container_type(container_named("raw")).comment_cut(comments[3]));
    EXPECT_FALSE(container_type(container_named("raw")).comment_cut(std::string(4080, 'a')));
}

TEST(MpkMeta, EachCheckIsHeldOnRead) {
    const Bytes example = WORKED_EXAMPLE;
    const Bytes good = test_mpkmeta::with_hash(example);
    struct Case {
        const char* name;
        size_t at;  // the byte changed, or past the end for none
        uint8_t value;
        bool sound;
    };
    const Case cases[] = {
        {"as_written", 1000, 0, true},   {"hash", 8, 0x00, false},
        {"check_byte", 16, 0xFB, false}, {"count_past_entries", 15, 0x02, false},
        {"no_entries", 15, 0x00, false}, {"length_zero", 22, 0x00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = good;
        if (c.at < block.size()) {
            block[c.at] = c.value;
        }
        if (c.at == 16) {
            block = test_mpkmeta::with_hash(block);  // only the check byte is wrong
        }
        EXPECT_EQ(mpkmeta_sound(block.data(), block.size()), c.sound);
        EXPECT_EQ(test_mpkmeta::read(block).sound, c.sound);
    }
}

// The block is its header and its entries, as far as its hash covers:
// the worked example is 28 bytes, whatever follows it in the file.
TEST(MpkMeta, TheBlockEndsWithItsLastEntry) {
    const Bytes good = test_mpkmeta::with_hash(WORKED_EXAMPLE);
    struct Case {
        const char* name;
        Bytes block;
        size_t bytes;  // of the sound block, 0 for none
    };
    Bytes bad_hash = good;
    bad_hash[8] = 0x01;
    const Case cases[] = {
        {"alone", good, 28},
        {"bytes_after_it", good + "\0\xFFmore"_b, 28},
        {"a_second_block_after_it", good + good, 28},
        {"bytes_after_a_bad_hash", bad_hash + "more"_b, 0},
        {"cut_in_its_entry", bytes_at(good, 0, 27), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mpkmeta_sound_bytes(c.block.data(), c.block.size()), c.bytes);
    }
}

TEST(Comments, ReadBackByTheJudgeFromEachContainer) {
    const Bytes pak = pak_with_notes();
    SlotComments comments;
    comments[0] = "first";
    comments[7] = "seventh";
    const Bytes raw = raw_image(pak.data(), 1, comments);
    const Bytes dexdrive = dexdrive_image(pak.data(), comments);
    for (const Bytes* image : {&raw, &dexdrive}) {
        const ImageReport report = check_image(image->data(), image->size());
        ASSERT_EQ(report.paks.size(), 1u);
        EXPECT_EQ(comments_of(report.paks[0]), comments);
    }
}

// A file of four paks: what it writes around them, in controller order.
using FourPaksIn = std::array<const uint8_t*, FOUR_PAK_PAKS>;
struct FourPakCase {
    const char* name;
    Bytes (*write)(const FourPaksIn& paks);
    size_t before;  // 0xFF bytes before the first pak
    size_t after;   // and after the last
};

const FourPakCase FOUR_PAK_CASES[] = {
    {"four_pak", [](const FourPaksIn& paks) { return four_pak_image(paks); }, 0, 0},
    // mempak-format.md's current layout: EEPROM 0x800 bytes, the four paks
    // from 0x800, then SRAM and FlashRAM; all that is not a pak 0xFF, as the
    // core formats a part never used.
    {"srm_with_the_cartridge_saves_unused", [](const FourPaksIn& paks) { return srm_image(paks); },
     0x800, 296960 - 0x800 - 4 * 32768},
};

void PrintTo(const FourPakCase& c, std::ostream* out) {
    *out << c.name;
}

class FourPaks : public testing::TestWithParam<FourPakCase> {};

TEST_P(FourPaks, StandInControllerOrder) {
    const FourPakCase& c = GetParam();
    const Bytes one = pak_with_notes();
    const Bytes two = blank_pak();
    const Bytes three(32768, 0);
    Bytes four = blank_pak();
    four[0] = 0x42;
    const Bytes image = c.write({one.data(), two.data(), three.data(), four.data()});
    EXPECT_EQ(image, Bytes(c.before, 0xFF) + one + two + three + four + Bytes(c.after, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(Files, FourPaks, testing::ValuesIn(FOUR_PAK_CASES),
                         case_name<FourPakCase>);

}  // namespace
