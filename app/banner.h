// The fixed text screen every run starts with, stored as an 80-column
// console shows it: code page 437 bytes, no line breaks.
#pragma once

#include <array>
#include <cstdint>

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLS = 80;
constexpr int SCREEN_BYTES = SCREEN_ROWS * SCREEN_COLS;
constexpr int BANNER_ROWS = 14;  // logo, title and credit: every run
constexpr int USAGE_ROWS = 18;   // adds the device note and the usage line

extern const std::array<uint8_t, SCREEN_BYTES> banner_screen;

// Writes the first rows * 80 bytes of the screen, unchanged and with no
// byte added; the console's wrap at column 80 breaks the lines. On a
// terminal whose locale is UTF-8 (console_shows_utf8) the rows are
// written instead as the glyphs' UTF-8 characters, each row ending in a
// line break.
void show_banner(int rows);
