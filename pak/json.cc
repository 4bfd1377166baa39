/*
 * Builds JSON text in one pass, with no tree behind it. Keys, values and opening brackets all go
 * through next_item, which decides on the comma from a stack with one flag per open array or
 * object. The caller keeps the structure right: a key before each value in an object, and one
 * close for each open.
 */
#include "pak/json.h"

#include "mempak/charset.h"

namespace {

void unicode_escape(std::string& out, char32_t character) {
    static const char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX[(character >> shift) & 0xF];
    }
}

}  // namespace

std::string json_quote(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t character = next_utf8(text, at);
        switch (character) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case MALFORMED:
                out += "\\ufffd";
                break;
            default:
                // U+2028 and U+2029 are legal in JSON strings, but older JavaScript takes them for
                // line ends.
                if (is_control_character(character) || character == 0x2028 || character == 0x2029) {
                    unicode_escape(out, character);
                } else {
                    // next_utf8 has moved `at` past the character, so this copies its original
                    // UTF-8 bytes unchanged.
                    out.append(text, start, at - start);
                }
        }
    }
    return out + "\"";
}

void JsonWriter::next_item() {
    // The value after a key takes no comma; the key already placed it.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) {
            text_ += ',';
        }
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::open(char bracket) {
    next_item();
    text_ += bracket;
    first_.push_back(true);
    return *this;
}

// Needs a matching open, as pop_back on an empty stack is undefined. The outer level's flag was
// cleared by that open, so the next item there gets its comma.
JsonWriter& JsonWriter::close(char bracket) {
    text_ += bracket;
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(const char* name) {
    next_item();
    text_ += json_quote(name);
    text_ += ':';
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(const std::string& text) {
    next_item();
    text_ += json_quote(text);
    return *this;
}

// Without this overload a string literal would convert to bool and come out as true.
JsonWriter& JsonWriter::value(const char* text) {
    return value(std::string(text));
}

JsonWriter& JsonWriter::value(long long number) {
    next_item();
    text_ += std::to_string(number);
    return *this;
}

JsonWriter& JsonWriter::value(bool truth) {
    next_item();
    text_ += truth ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    next_item();
    text_ += "null";
    return *this;
}
