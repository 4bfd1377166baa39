/*
 * Translates between the one-byte N64 character codes and Unicode, with UTF-8 as the text form on
 * the other side. n64_glyph defines the set: n64_code searches it backwards and the decode table
 * is built from it, so a change there reaches both directions. Encoding reads characters with
 * next_utf8 and looks each up with n64_code; decoding copies ready-made bytes from the table,
 * which is made on first use and then only read. The file name code uses next_utf8 as well, to
 * tell which characters must be escaped before they are shown.
 */
#include "mempak/charset.h"

#include <array>
#include <cstring>

namespace {

// Codes 0x34-0x41.
constexpr char PUNCTUATION[] = "!\"#'*+,-./:=?@";

// Codes 0x42-0x94, in order.
constexpr char32_t KANA[] = {
    0x3002, 0x309B, 0x309C, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7,
    0x30F2, 0x30F3, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB,
    0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1,
    0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30AC, 0x30AE,
    0x30B0, 0x30B2, 0x30B4, 0x30B6, 0x30B8, 0x30BA, 0x30BC, 0x30BE, 0x30C0, 0x30C2, 0x30C5, 0x30C7,
    0x30C9, 0x30D0, 0x30D3, 0x30D6, 0x30D9, 0x30DC, 0x30D1, 0x30D4, 0x30D7, 0x30DA, 0x30DD,
};
constexpr uint8_t FIRST_KANA = 0x42;
// 0x95 - 0x42 is 83 entries. n64_glyph indexes KANA by code alone, so a missing entry would shift
// the glyphs after it and let code 0x94 read past the end.
static_assert(sizeof KANA / sizeof KANA[0] == 0x95 - FIRST_KANA, "one per code 0x42-0x94");

}  // namespace

// The ranges join without a gap from 0x0F to 0x94, and each counts from its first code: 0x1C is
// 'A' + 2, so 'C'. No code stands for U+0000, which leaves 0 free to mean no glyph.
char32_t n64_glyph(uint8_t code) {
    if (code == 0x0F) {
        return U' ';
    }
    if (code >= 0x10 && code <= 0x19) {
        return static_cast<char32_t>(U'0' + (code - 0x10));
    }
    if (code >= 0x1A && code <= 0x33) {
        return static_cast<char32_t>(U'A' + (code - 0x1A));
    }
    if (code >= 0x34 && code <= 0x41) {
        return static_cast<char32_t>(PUNCTUATION[code - 0x34]);
    }
    if (code >= FIRST_KANA && code <= 0x94) {
        return KANA[code - FIRST_KANA];
    }
    return 0;
}

// Searches n64_glyph rather than a second table, so the two cannot disagree. The loop covers just
// the codes that have a glyph: character 0 therefore gives -1 instead of matching the 0 of a code
// without one.
int n64_code(char32_t character) {
    if (character >= U'a' && character <= U'z') {
        character = character - U'a' + U'A';
    }
    if (character == U'`') {
        character = U'\'';
    }
    for (int code = 0x0F; code <= 0x94; ++code) {
        if (n64_glyph(static_cast<uint8_t>(code)) == character) {
            return code;
        }
    }
    return -1;
}

// Picks the shortest form by value: U+30A2 becomes E3 82 A2. The value is not checked, so the
// caller must not pass MALFORMED or a surrogate.
std::string utf8_of(char32_t character) {
    std::string out;
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (character >> 18));
        out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
    return out;
}

namespace {

// Each code as n64_decode writes it: its glyph in UTF-8 (one byte, or
// three for a kana or mark), or "\xNN" for a code with no glyph.
struct Decoded {
    // Not NUL-ended: an escape fills all four bytes, and `length` alone says how many count.
    char bytes[4];
    uint8_t length;
};

std::array<Decoded, 256> decoded_codes() {
    static const char HEX[] = "0123456789ABCDEF";
    std::array<Decoded, 256> table{};
    for (size_t code = 0; code < table.size(); ++code) {
        Decoded& out = table[code];
        const char32_t glyph = n64_glyph(static_cast<uint8_t>(code));
        if (glyph == 0) {
            out = Decoded{{'\\', 'x', HEX[code >> 4], HEX[code & 0xF]}, 4};
        } else if (glyph < 0x80) {
            // The bytes not named here are zero, so n64_decode may copy all four whatever the
            // length.
            out = Decoded{{static_cast<char>(glyph)}, 1};
        } else {  // a kana or mark, U+3002-U+30F3: three bytes
            out = Decoded{{static_cast<char>(0xE0 | (glyph >> 12)),
                           static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (glyph & 0x3F))},
                          3};
        }
    }
    return table;
}

}  // namespace

std::string n64_decode(const uint8_t* codes, size_t count) {
    // Made from a table of every code's bytes in a buffer on the stack,
    // and appended to the text at once: every note of a report is decoded
    // (a note's name takes at most 64 bytes of it).
    static const std::array<Decoded, 256> DECODED = decoded_codes();
    std::string text;
    char room[64];
    size_t used = 0;
    for (size_t i = 0; i < count && codes[i] != 0x00; ++i) {
        // Each copy below writes four bytes even for a one-byte glyph, so four must be free.
        // Sixteen escapes fill the 64 bytes exactly (60 + 4) without an early flush.
        if (used + 4 > sizeof room) {
            text.append(room, used);
            used = 0;
        }
        const Decoded& decoded = DECODED[codes[i]];
        // A fixed size keeps the copy simple; `used` moves by the real length only, and the next
        // copy overwrites the surplus.
        std::memcpy(room + used, decoded.bytes, sizeof decoded.bytes);
        used += decoded.length;
    }
    text.append(room, used);
    return text;
}

char32_t next_utf8(const std::string& text, size_t& at) {
    return next_utf8(text.data(), text.size(), at);
}

// `at` must be below `size`, as the lead byte is read unchecked. Every failure moves `at` by one
// byte, so a caller's loop makes progress and picks up again at the very next byte, which may
// start a sound character.
char32_t next_utf8(const char* text, size_t size, size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        // What is left is a continuation byte without a lead (0x80-0xBF), 0xC0 or 0xC1, which
        // could only start overlong ASCII, or 0xF5 and up, which would pass U+10FFFF.
        ++at;
        return MALFORMED;
    }
    if (at + length > size) {
        ++at;
        return MALFORMED;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return MALFORMED;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // The lead byte does not rule out everything: E0 80 AF gives 0x2F, below the least 0x800 of
    // three bytes, and F4 90 80 80 gives 0x110000. Surrogates are no characters either.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return MALFORMED;
    }
    at += length;
    return value;
}

// Stops at the first failure, with `codes` holding what was encoded before it. On success `bad` is
// left as it was.
bool n64_encode(const std::string& utf8, std::vector<uint8_t>& codes, std::string& bad) {
    codes.clear();
    for (size_t at = 0; at < utf8.size();) {
        const size_t start = at;
        const char32_t character = next_utf8(utf8, at);
        const int code = character == MALFORMED ? -1 : n64_code(character);
        if (code < 0) {
            // Cut from the input and not rebuilt from `character`, so malformed bytes are given
            // back too, one byte at a time.
            bad = utf8.substr(start, at - start);
            return false;
        }
        codes.push_back(static_cast<uint8_t>(code));
    }
    return true;
}

// MALFORMED is in none of these ranges and gives false, so a caller must deal with malformed bytes
// itself.
bool is_control_character(char32_t character) {
    return character < 0x20 || (character >= 0x7F && character < 0xA0) || character == 0x061C ||
           character == 0x200E || character == 0x200F ||
           (character >= 0x202A && character <= 0x202E) ||
           (character >= 0x2066 && character <= 0x2069);
}

char control_letter(char32_t character) {
    static const char LETTERS[] = "abtnvfr";  // 0x07-0x0D
    return character >= 0x07 && character <= 0x0D ? LETTERS[character - 0x07] : '\0';
}

// Builds the name from whole pieces, a character as it is or its complete escape, so a cut does
// not split one. `room` must be at least 1 for the closing NUL.
void shown_file_name(const char* name, char* out, size_t room) {
    const size_t size = std::strlen(name);
    size_t used = 0;
    for (size_t at = 0; at < size;) {
        const size_t start = at;
        const char32_t character = next_utf8(name, size, at);
        const auto lead = static_cast<unsigned char>(name[start]);
        // A malformed sequence advances one byte, so `lead` is then the whole piece. From 0xA0 up
        // such a byte is copied as it is.
        const bool escape =
            character == MALFORMED ? lead >= 0x80 && lead < 0xA0 : is_control_character(character);
        // A character has at most four bytes and an octal escape takes four places for each, so 16
        // hold the longest piece.
        char piece[16];
        size_t length = 0;
        if (!escape) {
            length = at - start;
            std::memcpy(piece, name + start, length);
        } else if (const char letter = control_letter(character)) {
            piece[length++] = '\\';
            piece[length++] = letter;
        } else {
            // Goes by the bytes of the name, not the character's number: a lone 0x9B gives the
            // digits 2, 3, 3, so \233.
            for (size_t i = start; i < at; ++i) {
                const auto byte = static_cast<unsigned char>(name[i]);
                piece[length++] = '\\';
                piece[length++] = static_cast<char>('0' + (byte >> 6));
                piece[length++] = static_cast<char>('0' + ((byte >> 3) & 7));
                piece[length++] = static_cast<char>('0' + (byte & 7));
            }
        }
        // With >= one place stays free for the NUL: at `room` 8, a second four-place escape does
        // not fit. It ends the name there, since going on to a shorter piece would leave a hole in
        // it.
        if (used + length >= room) {
            break;
        }
        std::memcpy(out + used, piece, length);
        used += length;
    }
    out[used] = '\0';
}
