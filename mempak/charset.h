// The N64 character set of note names and extensions, to and from UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The text of an N64-character field up to its first 0x00, in UTF-8.
// Katakana and their marks decode to their Unicode characters; a code with
// no glyph (0x01-0x0E, 0x95-0xFF) shows as the escape "\xNN" (uppercase hex),
// which no glyph of the set can be mistaken for.
std::string n64_decode(const uint8_t* codes, size_t count);

// The Unicode character of one code, or 0 when the code has none.
char32_t n64_glyph(uint8_t code);

// The code of one Unicode character, or -1 when the set has none. Lowercase
// ASCII letters give their capitals, and a backtick gives the apostrophe, as
// the console shows them.
int n64_code(char32_t character);

// Encodes UTF-8 text. On failure returns false and sets `bad` to the first
// character that has no code (as it was written), or to the malformed bytes.
bool n64_encode(const std::string& utf8, std::vector<uint8_t>& codes, std::string& bad);

// One Unicode character as UTF-8.
std::string utf8_of(char32_t character);

// What next_utf8 returns for bytes that are no character.
constexpr char32_t MALFORMED = 0xFFFFFFFF;

// Decodes one UTF-8 character at `text[at]`, advancing `at`. Returns
// MALFORMED for a malformed or overlong sequence (then `at` moves past one
// byte).
char32_t next_utf8(const std::string& text, size_t& at);
// The same of the `size` bytes at `text`.
char32_t next_utf8(const char* text, size_t size, size_t& at);

// Whether a character must never reach a terminal as it is, text from
// outside (a file name, a note's name, a comment, a code) shown escaped:
// a C0 or C1 control, DEL, or a bidirectional control (U+061C, U+200E,
// U+200F, U+202A-U+202E, U+2066-U+2069), which would reorder the text
// shown around it. The one rule of every front end.
bool is_control_character(char32_t character);

// Of a control character (is_control_character) below 0x80: its C escape
// letter for 0x07-0x0D ("abtnvfr"), or 0 for octal.
char control_letter(char32_t character);

// A file name as the transfer tool shows it, from the NUL-ended `name`:
// each control character escaped, 0x07-0x0D as \a \b \t \n \v \f \r and
// every other byte of one in octal (\033, U+202E as \342\200\256), and
// so each byte 0x80-0x9F that is no character (a C1 control to an 8-bit
// terminal); every other byte as it is. Into `out` of `room` bytes (one
// at least), NUL-ended, cut before an escape that does not fit. No
// allocation.
void shown_file_name(const char* name, char* out, size_t room);
