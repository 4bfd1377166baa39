// Colour on a terminal, switched as GNU tools and git switch it:
// --color=auto (the default) colours only when standard output is a
// terminal, NO_COLOR is unset or empty and TERM is not "dumb";
// --color=always and --color=never decide alone.
#pragma once

#include <string>

enum ColorMode { COLOR_AUTO, COLOR_ALWAYS, COLOR_NEVER };

// "auto", "always" or "never"; an absent WHEN (a bare --color) is always.
bool parse_color_mode(const char* when, ColorMode& mode);

// Whether to colour standard output.
bool use_color(ColorMode mode);

// The SGR sequences used.
extern const char* const GREEN;
extern const char* const YELLOW;
extern const char* const RED;
extern const char* const BLUE;
extern const char* const DIM;

// `text` in the colour `sgr`, or as it is when `on` is false.
std::string painted(const std::string& text, const char* sgr, bool on);

// A verdict text ("ok", "damaged: ...", "not a MemPak image: ...") with
// its first word painted when `on`: green ok (yellow with `warned`), red
// damaged or no image.
std::string painted_verdict(const std::string& verdict, bool warned, bool on);

// A check report's verdicts painted: the first line's verdict after
// `prefix` (green ok, yellow ok with warnings, red damaged or no image),
// each "pak N:" verdict, and each "warning:" in yellow.
std::string paint_report(const std::string& text, const std::string& prefix);
