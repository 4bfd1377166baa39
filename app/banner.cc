#include "app/banner.h"

#include <cstddef>

#include "app/console.h"

namespace {

// The logo, as it shows on the console:
//
//                                    ▄▄▄▄
//           ██████████▄   ███      ███  ███       ███    ▄██████▄
//           ███     ▀███  ███      ███  ███       ███  ▄███▀▀▀▀███▄
//           ███     ▄███  ███      ███  ███▄     ▄███  ███      ███
//           ██████████▀   ███      ███   ███▄   ▄███   ███      ███
//           ███  ▀███▄    ███      ███    ███▄ ▄███    ███      ███
//           ███    ▀███▄  ███      ███     ███▄███     ███      ███
//           ███      ███  ███      ███      █████      ███      ███
//           ███      ███  ▀███▄▄▄▄███▀       ███       ▀███▄▄▄▄███▀
//           ███      ███    ▀██████▀          █          ▀██████▀
//           .:*:. N64 MemPak <-> PC .:*:.                 ▀▀▀▀▀▀▀
//
// \xDB is the full block, \xDC the lower half block, \xDF the upper half
// block and \335 (0xDD, row 17; octal, so that the "dp" after it stays
// text) the left half bar that separates the two modes.
// One string per screen row, kept as the row shows.
// clang-format off
constexpr char SCREEN_TEXT[SCREEN_ROWS][SCREEN_COLS + 1] = {
    "                                   \xDC\xDC\xDC\xDC                                         ",  // 0
    "          \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDC   \xDB\xDB\xDB      \xDB\xDB\xDB  \xDB\xDB\xDB       \xDB\xDB\xDB    \xDC\xDB\xDB\xDB\xDB\xDB\xDB\xDC                 ",  // 1
    "          \xDB\xDB\xDB     \xDF\xDB\xDB\xDB  \xDB\xDB\xDB      \xDB\xDB\xDB  \xDB\xDB\xDB       \xDB\xDB\xDB  \xDC\xDB\xDB\xDB\xDF\xDF\xDF\xDF\xDB\xDB\xDB\xDC               ",  // 2
    "          \xDB\xDB\xDB     \xDC\xDB\xDB\xDB  \xDB\xDB\xDB      \xDB\xDB\xDB  \xDB\xDB\xDB\xDC     \xDC\xDB\xDB\xDB  \xDB\xDB\xDB      \xDB\xDB\xDB               ",  // 3
    "          \xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDF   \xDB\xDB\xDB      \xDB\xDB\xDB   \xDB\xDB\xDB\xDC   \xDC\xDB\xDB\xDB   \xDB\xDB\xDB      \xDB\xDB\xDB               ",  // 4
    "          \xDB\xDB\xDB  \xDF\xDB\xDB\xDB\xDC    \xDB\xDB\xDB      \xDB\xDB\xDB    \xDB\xDB\xDB\xDC \xDC\xDB\xDB\xDB    \xDB\xDB\xDB      \xDB\xDB\xDB               ",  // 5
    "          \xDB\xDB\xDB    \xDF\xDB\xDB\xDB\xDC  \xDB\xDB\xDB      \xDB\xDB\xDB     \xDB\xDB\xDB\xDC\xDB\xDB\xDB     \xDB\xDB\xDB      \xDB\xDB\xDB               ",  // 6
    "          \xDB\xDB\xDB      \xDB\xDB\xDB  \xDB\xDB\xDB      \xDB\xDB\xDB      \xDB\xDB\xDB\xDB\xDB      \xDB\xDB\xDB      \xDB\xDB\xDB               ",  // 7
    "          \xDB\xDB\xDB      \xDB\xDB\xDB  \xDF\xDB\xDB\xDB\xDC\xDC\xDC\xDC\xDB\xDB\xDB\xDF       \xDB\xDB\xDB       \xDF\xDB\xDB\xDB\xDC\xDC\xDC\xDC\xDB\xDB\xDB\xDF               ",  // 8
    "          \xDB\xDB\xDB      \xDB\xDB\xDB    \xDF\xDB\xDB\xDB\xDB\xDB\xDB\xDF          \xDB          \xDF\xDB\xDB\xDB\xDB\xDB\xDB\xDF                 ",  // 9
    "          .:*:. N64 MemPak <-> PC .:*:.                 \xDF\xDF\xDF\xDF\xDF\xDF\xDF                 ",  // 10
    "                                                                                ",  // 11
    "                      Written by the ruvo authors.                              ",  // 12
    "                                                                                ",  // 13
    "Note:   This program requires a Quorvelix. For details on the Quorvelix         ",  // 14
    "        and where to get one, see the maker's page at quorvelix.example.        ",  // 15
    "                                                                                ",  // 16
    "Syntax: ruvo [up\335dp] <output file>                                              ",  // 17
    "                                                                                ",  // 18
    "                                                                                ",  // 19
    "                                                                                ",  // 20
    "                                                                                ",  // 21
    "                                                                                ",  // 22
    "                                                                                ",  // 23
    "                                                                                ",  // 24
};
// clang-format on

constexpr bool rows_are_full_width() {
    for (const auto& row : SCREEN_TEXT) {
        for (int col = 0; col < SCREEN_COLS; ++col) {
            if (row[col] == '\0') {
                return false;
            }
        }
    }
    return true;
}
static_assert(rows_are_full_width(), "every screen row holds exactly 80 bytes");

constexpr std::array<uint8_t, SCREEN_BYTES> flatten_screen() {
    std::array<uint8_t, SCREEN_BYTES> screen{};
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        for (int col = 0; col < SCREEN_COLS; ++col) {
            screen[static_cast<size_t>(row * SCREEN_COLS + col)] =
                static_cast<uint8_t>(SCREEN_TEXT[row][col]);
        }
    }
    return screen;
}

}  // namespace

const std::array<uint8_t, SCREEN_BYTES> banner_screen = flatten_screen();

void show_banner(int rows) {
    if (rows <= 0) {
        return;
    }
    if (rows > SCREEN_ROWS) {
        rows = SCREEN_ROWS;
    }
    console_write(banner_screen.data(), static_cast<size_t>(rows) * SCREEN_COLS);
}
