// A reader of the MPKMeta block written here from the format document
// alone, as another program would read it: the tests hold what ruvo-pak
// writes and reads against it, never against the tool's own code.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tests/bytes.h"

namespace test_mpkmeta {

inline uint32_t rotate(uint32_t value, unsigned by) {
    return value << by | value >> (32u - by);
}

inline uint32_t finish(uint32_t h) {
    h = (h ^ (h >> 16)) * 0x85EBCA6Bu;
    h = (h ^ (h >> 13)) * 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// The document's hash of `block` (its bytes 8-11 read as zero): the first
// word of MurmurHash3 x86_128, the four state words started at seed XOR
// c1..c4, seed 0, the input read as little-endian words.
inline uint32_t hash(Bytes block) {
    for (size_t i = 8; i < 12 && i < block.size(); ++i) {
        block[i] = 0;
    }
    const uint32_t c[4] = {0x239B961Bu, 0xAB0E9789u, 0x38B34AE5u, 0xA1E38B93u};
    const unsigned key_turn[4] = {15, 16, 17, 18};
    const unsigned state_turn[4] = {19, 17, 15, 13};
    const uint32_t add[4] = {0x561CCD1Bu, 0x0BCAA747u, 0x96CD1C35u, 0x32AC3B17u};
    uint32_t h[4] = {c[0], c[1], c[2], c[3]};
    const size_t length = block.size();
    // Padded with zeros to whole 16-byte rounds; the last, partial round
    // takes only the words it reaches, and no state step.
    const Bytes padded = block + Bytes((16 - length % 16) % 16, 0);
    for (size_t round = 0; round < padded.size(); round += 16) {
        const bool partial = round + 16 > length;
        for (size_t lane = 0; lane < 4; ++lane) {
            const size_t at = round + 4 * lane;
            uint32_t k = 0;
            for (size_t b = 0; b < 4; ++b) {
                k |= static_cast<uint32_t>(padded[at + b]) << (8 * b);
            }
            if (partial && at >= length) {
                continue;
            }
            k = rotate(k * c[lane], key_turn[lane]) * c[(lane + 1) % 4];
            h[lane] ^= k;
            if (!partial) {
                h[lane] = rotate(h[lane], state_turn[lane]) + h[(lane + 1) % 4];
                h[lane] = h[lane] * 5 + add[lane];
            }
        }
    }
    for (uint32_t& word : h) {
        word ^= static_cast<uint32_t>(length);
    }
    h[0] += h[1] + h[2] + h[3];
    h[1] += h[0], h[2] += h[0], h[3] += h[0];
    for (uint32_t& word : h) {
        word = finish(word);
    }
    return h[0] + h[1] + h[2] + h[3];
}

// What a reader takes from a block: per entry (keyed by its page byte and
// three code bytes) the text, and whether the block passes its checks.
struct Read {
    bool sound = false;
    std::map<std::string, std::string> comments;  // key: 4 bytes, +1 to +4 of the entry
};

inline Read read(const Bytes& block) {
    Read result;
    auto byte = [&](size_t at) { return block[at]; };
    if (block.size() < 16 || bytes_at(block, 0, 8) != "MPKMeta\0"_b) {
        return result;
    }
    const size_t count = byte(15);
    size_t at = 16;
    bool checks = count >= 1 && count <= 16;
    for (size_t i = 0; i < count && checks; ++i) {
        if (at + 7 > block.size()) {
            return result;
        }
        const size_t length = static_cast<size_t>(byte(at + 5)) << 8 | byte(at + 6);
        if (at + 7 + length > block.size()) {
            return result;
        }
        const uint8_t check = byte(at + 1) ^ byte(at + 2) ^ byte(at + 3) ^ byte(at + 4) ^ 0xA5;
        checks = checks && check == byte(at) && length >= 1 && length <= 4080;
        result.comments[text_of(bytes_at(block, at + 1, 4))] =
            text_of(bytes_at(block, at + 7, length));
        at += 7 + length;
    }
    const uint32_t stored =
        static_cast<uint32_t>(byte(8)) << 24 | byte(9) << 16 | byte(10) << 8 | byte(11);
    result.sound = checks && stored == hash(bytes_at(block, 0, at));
    return result;
}

// The four hash bytes, big-endian, for a block laid out by hand.
inline Bytes with_hash(Bytes block) {
    const uint32_t value = hash(block);
    for (int i = 0; i < 4; ++i) {
        block[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    return block;
}

}  // namespace test_mpkmeta
