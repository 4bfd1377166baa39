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
