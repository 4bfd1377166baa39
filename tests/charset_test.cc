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

}  // namespace
