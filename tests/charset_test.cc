// The N64 character set against the table of the format description.
#include "mempak/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string decode(const std::vector<uint8_t>& codes) {
    return n64_decode(codes.data(), codes.size());
}

TEST(Charset, DecodesEachRangeOfTheSet) {
    struct Case {
        std::vector<uint8_t> codes;
        const char* text;
    };
    const Case cases[] = {
        {{0x0F, 0x10, 0x19, 0x1A, 0x33}, " 09AZ"},
        {{0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41},
         "!\"#'*+,-./:=?@"},
        // 0x42 ideographic full stop, 0x50 a, 0x4F n, 0x7C ga, 0x94 po (the last code)
        {{0x42, 0x50, 0x4F, 0x7C, 0x94}, "\u3002\u30A2\u30F3\u30AC\u30DD"},
        {{0x1A, 0x00, 0x1B}, "A"},  // ends at the first 0x00
        {{0x01, 0x0E, 0x95, 0xFF}, "\\x01\\x0E\\x95\\xFF"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.codes), c.text);
    }
}

TEST(Charset, EncodesTextAndNamesTheFirstCharacterWithoutACode) {
    std::vector<uint8_t> codes;
    std::string bad;
    ASSERT_TRUE(n64_encode("Mario Kart 64", codes, bad));
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x26, 0x1A, 0x2B, 0x22, 0x28, 0x0F, 0x24, 0x1A, 0x2B,
                                           0x2D, 0x0F, 0x16, 0x14}));
    ASSERT_TRUE(n64_encode("`\u30DD\u3002", codes, bad));
    EXPECT_EQ(codes, (std::vector<uint8_t>{0x37, 0x94, 0x42}));

    const char* refused[][2] = {
        {"AB_C", "_"},        {"\u00e9t\u00e9", "\u00e9"}, {"A\xff", "\xff"},
        {"\xe3\x82", "\xe3"}, {"\xc0\xaf", "\xc0"},  // an overlong slash
        {"\u3042", "\u3042"},                        // hiragana: the set has katakana only
    };
    for (const auto& pair : refused) {
        EXPECT_FALSE(n64_encode(pair[0], codes, bad)) << pair[0];
        EXPECT_EQ(bad, pair[1]);
    }
}

TEST(Charset, EveryGlyphEncodesBackToItsCode) {
    for (int code = 0; code < 256; ++code) {
        const char32_t glyph = n64_glyph(static_cast<uint8_t>(code));
        if (glyph != 0) {
            EXPECT_EQ(n64_code(glyph), code);
        }
    }
}

// The characters no text from outside may bring to a terminal as they
// are: C0 and C1 controls, DEL, and the bidirectional controls, which
// reorder what is shown around them (a name "a<U+202E>gpj.mpk" would read
// "ampj.gpk"). Their neighbours are characters like any other.
TEST(Charset, ControlCharactersAreTheC0C1AndBidirectionalControls) {
    const struct {
        char32_t character;
        bool control;
    } cases[] = {
        {0x00, true},    {0x1B, true},    {0x1F, true},    {0x20, false},   {0x7E, false},
        {0x7F, true},    {0x80, true},    {0x9F, true},    {0xA0, false},   {0x061B, false},
        {0x061C, true},  {0x061D, false}, {0x200D, false}, {0x200E, true},  {0x200F, true},
        {0x2010, false}, {0x2029, false}, {0x202A, true},  {0x202B, true},  {0x202C, true},
        {0x202D, true},  {0x202E, true},  {0x202F, false}, {0x2065, false}, {0x2066, true},
        {0x2067, true},  {0x2068, true},  {0x2069, true},  {0x206A, false}, {0x30A2, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_control_character(c.character), c.control) << std::hex << c.character;
    }
}

// A file name as the transfer tool shows it: control characters escaped
// as ruvo-pak escapes them, every other byte as typed (a backslash, a
// byte that is no UTF-8 but no C1 control either), cut before an escape
// that does not fit.
TEST(Charset, AFileNameShowsItsControlCharactersEscaped) {
    const struct {
        const char* name;
        const char* typed;
        size_t room;
        const char* shown;
    } cases[] = {
        {"plain", "saves.mpk", 64, "saves.mpk"},
        {"newline", "a\nb", 64, "a\\nb"},
        {"escape", "\x1B[2J.mpk", 64, "\\033[2J.mpk"},
        {"delete", "a\x7F", 64, "a\\177"},
        {"right_to_left_override", "a\xE2\x80\xAEgpj.mpk", 64, "a\\342\\200\\256gpj.mpk"},
        {"isolate", "\xE2\x81\xA6x\xE2\x81\xA9", 64, "\\342\\201\\246x\\342\\201\\251"},
        {"arabic_letter_mark", "\xD8\x9C", 64, "\\330\\234"},
        {"c1_as_utf8", "\xC2\x9B", 64, "\\302\\233"},
        {"c1_byte_alone", "x\x9B", 64, "x\\233"},
        {"other_bytes_as_typed", "caf\xE9 \\ %s", 64, "caf\xE9 \\ %s"},
        {"katakana_kept", "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96", 64,
         "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96"},
        {"cut_before_an_escape", "ab\x1B", 5, "ab"},
        {"cut_to_fit", "abcdef", 4, "abc"},
    };
    for (const auto& c : cases) {
        char out[64];
        shown_file_name(c.typed, out, c.room);
        EXPECT_STREQ(out, c.shown) << c.name;
    }
}

}  // namespace
