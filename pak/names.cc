#include "pak/names.h"

#include <algorithm>

#include "mempak/charset.h"

namespace {

void octal(std::string& shown, unsigned char byte) {
    shown += '\\';
    // Three digits come out even for small values, so a digit that follows in the text cannot be
    // read into the escape: 0x1B gives \033, 0xFF gives \377.
    shown += static_cast<char>('0' + (byte >> 6));
    shown += static_cast<char>('0' + ((byte >> 3) & 7));
    shown += static_cast<char>('0' + (byte & 7));
}

void escape_control(std::string& shown, unsigned char byte) {
    if (const char letter = control_letter(byte)) {
        shown += '\\';
        shown += letter;
    } else {
        octal(shown, byte);
    }
}

// Appends `text` escaped to `shown`.
bool printable(const std::string& text, bool double_backslash) {
    for (const char c : text) {
        // 0x20-0x7E in one comparison.
        if (static_cast<unsigned char>(c - 0x20) >= 0x5F || (c == '\\' && double_backslash)) {
            return false;
        }
    }
    return true;
}

void escape_into(std::string& shown, const std::string& text, bool double_backslash) {
    // Most text is printable ASCII and shown as it is, without the walk
    // a character at a time.
    if (printable(text, double_backslash)) {
        shown += text;
        return;
    }
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t character = next_utf8(text, at);
        if (character == MALFORMED || (character >= 0x80 && is_control_character(character))) {
            // Bytes that are no character, the C1 controls some terminals
            // obey, and the bidirectional controls that would reorder what
            // is shown around them: each byte in octal.
            for (size_t i = start; i < at; ++i) {
                octal(shown, static_cast<unsigned char>(text[i]));
            }
        } else if (is_control_character(character)) {
            escape_control(shown, static_cast<unsigned char>(character));
        } else if (character == '\\' && double_backslash) {
            shown += "\\\\";
        } else {
            shown.append(text, start, at - start);
        }
    }
}

std::string escaped(const std::string& text, bool double_backslash) {
    std::string shown;
    escape_into(shown, text, double_backslash);
    return shown;
}

}  // namespace

std::string shown_path(const std::string& path) {
    return escaped(path, true);
}

std::string shown_text(const std::string& text) {
    return escaped(text, false);
}

void append_shown_text(std::string& out, const std::string& text) {
    escape_into(out, text, false);
}

bool shown_as_it_is(const std::string& text) {
    return printable(text, false);
}

std::string shown_free_text(const std::string& text) {
    return escaped(text, true);
}

std::string quoted_free_text(const std::string& text) {
    std::string quoted = "\"";
    // Quotes are escaped after the backslashes are doubled, so a text ending in a backslash cannot
    // swallow the closing quote.
    for (char c : escaped(text, true)) {
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    return quoted + "\"";
}
