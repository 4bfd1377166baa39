// Text from outside (file names, names and comments read from an image)
// made safe for a terminal: a name can neither forge a line nor send the
// terminal a command.
#pragma once

#include <string>

// A file name as `ls -b` shows it: control characters as C escapes (\n,
// \t, \033), bytes that are not UTF-8, C1 controls and the bidirectional
// controls (is_control_character in mempak/charset.h) as octal escapes
// (\377, \342\200\256), and the backslash doubled, so that the shown
// text names one file only.
std::string shown_path(const std::string& path);

// Text read from an image: control characters and bytes that are not
// UTF-8 escaped as in shown_path. Backslashes stay as they are: the
// decoded names use "\xNN" for codes with no glyph.
std::string shown_text(const std::string& text);
// Appends shown_text(text) to `out`, without a string of its own.
void append_shown_text(std::string& out, const std::string& text);
// Whether shown_text(text) is `text` itself: printable ASCII, as most is.
bool shown_as_it_is(const std::string& text);

// Free text read from an image (a comment) escaped as shown_path, its
// backslashes doubled too, so that an escape and the same characters
// typed read apart: a tab shows as \t, a backslash and a t as \\t.
std::string shown_free_text(const std::string& text);

// shown_free_text in double quotes, a quote in it as \".
std::string quoted_free_text(const std::string& text);
