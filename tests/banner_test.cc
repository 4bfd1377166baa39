// The banner screen's layout, cell by cell.
#include <gtest/gtest.h>

#include <string>

#include "app/banner.h"

namespace {

// The cells sit in one run with no separators, so a row starts at index * SCREEN_COLS. The length
// is passed explicitly, so a 0x00 cell would not cut the string short. The index is not checked:
// it must be below SCREEN_ROWS.
std::string row(int index) {
    return std::string(reinterpret_cast<const char*>(banner_screen.data()) + index * SCREEN_COLS,
                       SCREEN_COLS);
}

bool is_logo_cell(char cell) {
    // A plain char may be signed, and then 0xDB would compare as -37 and match nothing.
    const auto byte = static_cast<unsigned char>(cell);
    return byte == ' ' || byte == 0xDB || byte == 0xDC || byte == 0xDF;
}

// First and last column that is not a space, or -1 for a blank row.
std::pair<int, int> extent(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {-1, -1};
    }
    // The blank row has returned by now, so this search must find a column.
    return {static_cast<int>(first), static_cast<int>(text.find_last_not_of(' '))};
}

TEST(Banner, HoldsNoLineBreaks) {
    for (uint8_t byte : banner_screen) {
        EXPECT_NE(byte, 0x0A);
        EXPECT_NE(byte, 0x0D);
        EXPECT_NE(byte, 0x00);
    }
}

TEST(Banner, LogoIsDrawnInBlocksWithinItsExtents) {
    // The three runs fill the row: 35 + 4 + 41 = 80 cells.
    EXPECT_EQ(row(0), std::string(35, ' ') + std::string(4, '\xDC') + std::string(41, ' '));
    // The two bounds start out of range on opposite sides, so the first row sets both.
    int leftmost = SCREEN_COLS;
    int rightmost = -1;
    for (int index = 1; index <= 9; ++index) {
        SCOPED_TRACE(index);
        const std::string text = row(index);
        for (char cell : text) {
            EXPECT_TRUE(is_logo_cell(cell));
        }
        const auto span = extent(text);
        // An assertion, because a -1 from a blank row would become the leftmost column.
        ASSERT_NE(span.first, -1) << "a logo row is blank";
        leftmost = std::min(leftmost, span.first);
        rightmost = std::max(rightmost, span.second);
    }
    // These are the extremes over all nine rows together; a single row may be narrower.
    EXPECT_EQ(leftmost, 10);
    EXPECT_EQ(rightmost, 64);
}

TEST(Banner, TextRowsSitWhereTheyBelong) {
    const std::string title = ".:*:. N64 MemPak <-> PC .:*:.";
    const std::string row10 = row(10);
    // The title is 29 characters from column 10, so it ends before 39; then 17 spaces reach 56,
    // seven 0xDF cells reach 63, and 17 spaces reach 80.
    EXPECT_EQ(row10.substr(0, 10), std::string(10, ' '));
    EXPECT_EQ(row10.substr(10, title.size()), title);
    EXPECT_EQ(row10.substr(39, 17), std::string(17, ' '));
    EXPECT_EQ(row10.substr(56, 7), std::string(7, '\xDF'));
    EXPECT_EQ(row10.substr(63), std::string(17, ' '));

    const std::string credit = row(12);
    EXPECT_EQ(extent(credit), std::make_pair(22, 49));
    EXPECT_NE(credit.find("ruvo authors"), std::string::npos);

    const std::string note = "Note:   This program requires a Quorvelix.";
    EXPECT_EQ(row(14).substr(0, note.size()), note);
    EXPECT_EQ(extent(row(14)).second, 70);
    EXPECT_EQ(extent(row(15)), std::make_pair(8, 71));
    EXPECT_NE(row(15).find(".example"), std::string::npos) << "not a reserved example domain";

    // The literal is split because a hex escape takes every hex digit after it: the d of "dp"
    // would be read as part of \xDD.
    const std::string usage = std::string("Syntax: ruvo [up\xDD") + "dp] <output file>";
    EXPECT_EQ(row(17), usage + std::string(SCREEN_COLS - usage.size(), ' '));
    EXPECT_EQ(static_cast<uint8_t>(row(17)[16]), 0xDD);

    for (int blank : {11, 13, 16, 18, 19, 20, 21, 22, 23, 24}) {
        EXPECT_EQ(row(blank), std::string(SCREEN_COLS, ' ')) << "row " << blank;
    }
    for (int index = 10; index < SCREEN_ROWS; ++index) {
        for (char cell : row(index)) {
            const auto byte = static_cast<unsigned char>(cell);
            const bool text = byte >= 0x20 && byte < 0x7F;
            EXPECT_TRUE(text || byte == 0xDF || byte == 0xDD) << "row " << index;
        }
    }
}

}  // namespace
