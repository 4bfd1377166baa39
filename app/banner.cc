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

// What a code page 437 console shows for each byte, as Unicode: the
// glyphs of the control codes too, since the console draws every byte.
// clang-format off
constexpr char16_t CP437_GLYPHS[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

// The screen as UTF-8 text for a terminal that shows that: at most three
// bytes a glyph, and a line break after each row. Built in place, once.
char utf8_screen[SCREEN_BYTES * 3 + SCREEN_ROWS];

size_t put_utf8(char* out, char16_t glyph) {
    if (glyph < 0x80) {
        out[0] = static_cast<char>(glyph);
        return 1;
    }
    if (glyph < 0x800) {
        out[0] = static_cast<char>(0xC0 | (glyph >> 6));
        out[1] = static_cast<char>(0x80 | (glyph & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (glyph >> 12));
    out[1] = static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (glyph & 0x3F));
    return 3;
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
    if (!console_shows_utf8()) {
        console_write(banner_screen.data(), static_cast<size_t>(rows) * SCREEN_COLS);
        return;
    }
    // A terminal of today: the glyphs the console would show, as its
    // characters. Every row ends with a line break, whatever the width:
    // on an 80-column terminal the break after a full row only ends the
    // line the row filled (terminals hold the cursor at the last column),
    // a narrower one starts each row on a line of its own, and no width
    // has to be asked for, which a resized window would make wrong anyway.
    size_t length = 0;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const uint8_t byte = banner_screen[static_cast<size_t>(row * SCREEN_COLS + col)];
            length += put_utf8(utf8_screen + length, CP437_GLYPHS[byte]);
        }
        utf8_screen[length++] = '\n';
    }
    console_write(utf8_screen, length);
}
