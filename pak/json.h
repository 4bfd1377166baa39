// A small JSON writer for the reports scripts read. Its text is always
// valid UTF-8 whatever the bytes it is given: a byte that is not part of
// a well-formed UTF-8 character becomes U+FFFD, and every control
// character (U+0000-U+001F, U+007F-U+009F) and the line separators
// U+2028 and U+2029 are written as \u escapes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `text` as a JSON string, quotes included.
std::string json_quote(const std::string& text);

// Builds one value; keys and commas are placed as values are added.
class JsonWriter {
   public:
    JsonWriter& begin_object() { return open('{'); }
    JsonWriter& end_object() { return close('}'); }
    JsonWriter& begin_array() { return open('['); }
    JsonWriter& end_array() { return close(']'); }
    JsonWriter& key(const char* name);  // a key of the object being written
    JsonWriter& value(const std::string& text);
    JsonWriter& value(const char* text);
    JsonWriter& value(long long number);
    JsonWriter& value(int number) { return value(static_cast<long long>(number)); }
    JsonWriter& value(bool truth);
    JsonWriter& null();
    // A key and its value at once.
    template <typename T>
    JsonWriter& field(const char* name, const T& item) {
        return key(name).value(item);
    }
    // A key and its text, or null where there is none.
    JsonWriter& field_or_null(const char* name, const char* text) {
        return text != nullptr ? field(name, text) : key(name).null();
    }
    const std::string& text() const { return text_; }

   private:
    void next_item();
    JsonWriter& open(char bracket);   // an object or array begins
    JsonWriter& close(char bracket);  // and ends
    std::string text_;
    std::vector<bool> first_;  // per open object or array: nothing in it yet
    bool after_key_ = false;
};
