// The tests' ways with bytes: the code's own `Bytes` (mempak/bytes.h),
// written as literals, joined, cut and overwritten as a test lays out an
// image. Text (what a program prints, a name, a line) stays a std::string.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "mempak/bytes.h"

// A literal's bytes, 0x00 included: "\x01\x71"_b, "123-456-STD\0"_b.
inline Bytes operator""_b(const char* text, size_t size) {
    return Bytes(text, text + size);
}

// The bytes of a text, and a text of bytes (a note's name, a file that
// holds words).
inline Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
inline std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Bytes joined, as an image is laid out part after part.
inline Bytes& operator+=(Bytes& bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}
inline Bytes operator+(Bytes bytes, const Bytes& more) {
    bytes += more;
    return bytes;
}

// `count` bytes from `at` (to the end when fewer are left).
inline Bytes bytes_at(const Bytes& bytes, size_t at, size_t count = SIZE_MAX) {
    if (at > bytes.size()) {
        throw std::out_of_range("bytes_at: past the end");
    }
    const size_t end = count < bytes.size() - at ? at + count : bytes.size();
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// Writes `part` over the bytes from `at`; the image keeps its size.
inline void put_bytes(Bytes& bytes, size_t at, const Bytes& part) {
    if (at > bytes.size() || part.size() > bytes.size() - at) {
        throw std::out_of_range("put_bytes: past the end");
    }
    std::copy(part.begin(), part.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Where `part` first stands in `bytes` from `from`, or std::string::npos.
inline size_t find_bytes(const Bytes& bytes, const Bytes& part, size_t from = 0) {
    if (from > bytes.size()) {
        return std::string::npos;
    }
    const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(),
                                part.begin(), part.end());
    return at == bytes.end() && !part.empty() ? std::string::npos
                                              : static_cast<size_t>(at - bytes.begin());
}
