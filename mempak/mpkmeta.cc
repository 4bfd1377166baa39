/*
 * Packs note comments into a block that follows a raw pak, tests such a block, and hands its
 * comments back to the notes. mpkmeta_block goes through the 16 slots, adds one entry for each
 * note with a comment, then fills in the count and last the hash. mpkmeta_sound_bytes walks the
 * same layout the other way, testing check bytes and lengths before it compares the hash.
 * mpkmeta_comments tests only bounds, so a caller that wants check bytes and hash verified calls
 * mpkmeta_sound first. Everything works on caller-owned bytes and keeps no state between calls.
 */
#include "mempak/mpkmeta.h"

#include <cstring>

#include "mempak/mempak.h"
#include "mempak/notes.h"

namespace {

const uint8_t* note_entry(const uint8_t* pak, int slot) {
    return pak + MEMPAK_NOTE_TABLE_OFFSET + static_cast<size_t>(slot) * MEMPAK_NOTE_BYTES;
}

// Each constant serves twice: as a starting state word and as a multiplier of the block words.
constexpr uint32_t C1 = 0x239B961B;
constexpr uint32_t C2 = 0xAB0E9789;
constexpr uint32_t C3 = 0x38B34AE5;
constexpr uint32_t C4 = 0xA1E38B93;

// `r` must be 1 to 31, since a shift by 32 is undefined; the calls here use 13 to 19.
uint32_t rotl(uint32_t x, int r) {
    return (x << r) | (x >> (32 - r));
}

// Spreads each input bit over the word. Every step can be undone, so two different inputs never
// give the same result.
uint32_t fmix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6B;
    h ^= h >> 13;
    h *= 0xC2B2AE35;
    h ^= h >> 16;
    return h;
}

// The byte at `at` of the block, its hash field read as zero.
uint32_t byte_at(const uint8_t* block, size_t at) {
    // This lets mpkmeta_hash give one value before and after the hash is stored, so writer and
    // checker share it.
    return at >= MPKMETA_HASH_OFFSET && at < MPKMETA_HASH_OFFSET + 4 ? 0u : block[at];
}

// Little-endian, unlike the block's own fields: 4D 50 4B 4D gives 0x4D4B504D.
uint32_t word_at(const uint8_t* block, size_t at) {
    return byte_at(block, at) | byte_at(block, at + 1) << 8 | byte_at(block, at + 2) << 16 |
           byte_at(block, at + 3) << 24;
}

}  // namespace

// Bytes 05 4B 54 45 XOR to 5F, and with A5 to FA. The length bytes are not covered; only the block
// hash guards them.
uint8_t mpkmeta_check_byte(const uint8_t* entry) {
    return static_cast<uint8_t>(entry[1] ^ entry[2] ^ entry[3] ^ entry[4] ^ 0xA5);
}

uint32_t mpkmeta_hash(const uint8_t* block, size_t size) {
    uint32_t h1 = C1;  // seed 0, XOR each multiplier
    uint32_t h2 = C2;
    uint32_t h3 = C3;
    uint32_t h4 = C4;
    // For 40 bytes this is 32: two full rounds, and a tail of 8.
    const size_t whole = size / 16 * 16;
    for (size_t at = 0; at < whole; at += 16) {
        uint32_t k1 = word_at(block, at);
        uint32_t k2 = word_at(block, at + 4);
        uint32_t k3 = word_at(block, at + 8);
        uint32_t k4 = word_at(block, at + 12);
        k1 *= C1, k1 = rotl(k1, 15), k1 *= C2, h1 ^= k1;
        // Order matters: h1 takes in h2 as the last round left it, while h4 below takes in the h1
        // already changed in this round.
        h1 = rotl(h1, 19), h1 += h2, h1 = h1 * 5 + 0x561CCD1B;
        k2 *= C2, k2 = rotl(k2, 16), k2 *= C3, h2 ^= k2;
        h2 = rotl(h2, 17), h2 += h3, h2 = h2 * 5 + 0x0BCAA747;
        k3 *= C3, k3 = rotl(k3, 17), k3 *= C4, h3 ^= k3;
        h3 = rotl(h3, 15), h3 += h4, h3 = h3 * 5 + 0x96CD1C35;
        k4 *= C4, k4 = rotl(k4, 18), k4 *= C1, h4 ^= k4;
        h4 = rotl(h4, 13), h4 += h1, h4 = h4 * 5 + 0x32AC3B17;
    }
    // The last 1-15 bytes, little-endian into four words.
    uint32_t k[4] = {0, 0, 0, 0};
    for (size_t at = whole; at < size; ++at) {
        k[(at - whole) / 4] |= byte_at(block, at) << (8 * ((at - whole) % 4));
    }
    // Each `if` folds in a word the tail reaches: a tail of 8 uses k[1] and k[0] only.
    const size_t tail = size - whole;
    if (tail > 12) {
        k[3] *= C4, k[3] = rotl(k[3], 18), k[3] *= C1, h4 ^= k[3];
    }
    if (tail > 8) {
        k[2] *= C3, k[2] = rotl(k[2], 17), k[2] *= C4, h3 ^= k[2];
    }
    if (tail > 4) {
        k[1] *= C2, k[1] = rotl(k[1], 16), k[1] *= C3, h2 ^= k[1];
    }
    if (tail > 0) {
        k[0] *= C1, k[0] = rotl(k[0], 15), k[0] *= C2, h1 ^= k[0];
    }
    // Without the length, zero bytes added to a tail would not change the hash.
    const auto length = static_cast<uint32_t>(size);
    h1 ^= length, h2 ^= length, h3 ^= length, h4 ^= length;
    // h1 must hold the full sum before the others add it.
    h1 += h2 + h3 + h4;
    h2 += h1, h3 += h1, h4 += h1;
    h1 = fmix(h1), h2 = fmix(h2), h3 = fmix(h3), h4 = fmix(h4);
    h1 += h2 + h3 + h4;
    return h1;
}

bool mpkmeta_sound(const uint8_t* block, size_t size) {
    // A sound block has at least 16 + 7 + 1 bytes, so 0 is free to mean "not sound".
    return mpkmeta_sound_bytes(block, size) > 0;
}

size_t mpkmeta_sound_bytes(const uint8_t* block, size_t size) {
    if (size < MPKMETA_BLOCK_HEADER) {
        return 0;
    }
    const int count = block[MPKMETA_BLOCK_HEADER - 1];
    // At most one entry for each of the 16 note slots.
    if (count < 1 || count > 16) {
        return 0;
    }
    size_t at = MPKMETA_BLOCK_HEADER;
    for (int i = 0; i < count; ++i) {
        // `at` never passes `size`, as each entry was found to fit before the step over it, so the
        // subtraction cannot wrap.
        if (size - at < MPKMETA_ITEM_HEADER) {
            return 0;
        }
        const uint8_t* entry = block + at;
        const size_t length = static_cast<size_t>(entry[5] << 8 | entry[6]);
        // The item header is known to fit by now, so the last subtraction cannot wrap either.
        if (entry[0] != mpkmeta_check_byte(entry) || length < 1 || length > MPKMETA_LONGEST ||
            size - at - MPKMETA_ITEM_HEADER < length) {
            return 0;
        }
        at += MPKMETA_ITEM_HEADER + length;
    }
    const uint32_t stored = static_cast<uint32_t>(block[MPKMETA_HASH_OFFSET]) << 24 |
                            static_cast<uint32_t>(block[MPKMETA_HASH_OFFSET + 1]) << 16 |
                            static_cast<uint32_t>(block[MPKMETA_HASH_OFFSET + 2]) << 8 |
                            block[MPKMETA_HASH_OFFSET + 3];
    // The hash runs to the end of the last entry, not to `size`, so bytes that follow the block do
    // not spoil it.
    return stored == mpkmeta_hash(block, at) ? at : 0;
}

size_t mpkmeta_kept_bytes(const std::string& comment) {
    if (comment.size() <= MPKMETA_LONGEST) {
        return comment.size();
    }
    size_t length = MPKMETA_LONGEST;
    // comment[length] is the first byte dropped. If it continues a character, that character is
    // split, and the cut moves back to its lead byte: a three-byte character at 4078 leaves 4078
    // bytes.
    while (length > 0 && (static_cast<uint8_t>(comment[length]) & 0xC0) == 0x80) {
        --length;  // not inside a character
    }
    return length;
}

std::vector<uint8_t> mpkmeta_block(const uint8_t* pak, const std::string* comments) {
    std::vector<uint8_t> block(MPKMETA_BLOCK_HEADER, 0x00);
    // The size counts the NUL, so this fills bytes 0-7, right up to the hash field.
    std::memcpy(block.data(), MPKMETA_MAGIC, sizeof MPKMETA_MAGIC);
    int count = 0;
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* note = note_entry(pak, slot);
        if (!entry_holds_note(note) || comments[slot].empty()) {
            continue;
        }
        const std::string& text = comments[slot];
        const size_t length = mpkmeta_kept_bytes(text);
        uint8_t entry[MPKMETA_ITEM_HEADER] = {};
        entry[1] = note[NOTE_FIRST_PAGE + 1];
        // The first letter of the game code is left out: NKTE is stored as KTE.
        std::memcpy(entry + 2, note + NOTE_GAME + 1, 3);
        // Must follow the writes to bytes 1-4, which it covers.
        entry[0] = mpkmeta_check_byte(entry);
        write_be16(entry + 5, static_cast<uint16_t>(length));
        block.insert(block.end(), entry, entry + sizeof entry);
        block.insert(block.end(), text.begin(), text.begin() + static_cast<long>(length));
        ++count;
    }
    if (count == 0) {
        return {};
    }
    block[MPKMETA_COUNT_OFFSET] = static_cast<uint8_t>(count);
    // Comes last, as the hash covers the count and every entry.
    write_be32(block.data() + MPKMETA_HASH_OFFSET, mpkmeta_hash(block.data(), block.size()));
    return block;
}

// An entry names its note by the low byte of the first page and three
// bytes of the game code.
void mpkmeta_comments(const uint8_t* pak, const uint8_t* block, size_t size,
                      std::string* comments) {
    if (size < MPKMETA_BLOCK_HEADER) {
        return;
    }
    const int count = block[MPKMETA_COUNT_OFFSET];
    size_t at = MPKMETA_BLOCK_HEADER;
    for (int i = 0; i < count && i < MEMPAK_NOTE_SLOTS; ++i) {
        if (size - at < MPKMETA_ITEM_HEADER) {
            // Comments given out before a cut entry stay in place.
            return;
        }
        const uint8_t* item = block + at;
        const size_t length = read_be16(item + 5);
        if (size - at - MPKMETA_ITEM_HEADER < length) {
            return;
        }
        const std::string text(reinterpret_cast<const char*>(item + MPKMETA_ITEM_HEADER), length);
        at += MPKMETA_ITEM_HEADER + length;
        int match = -1;
        int candidates = 0;
        for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
            const uint8_t* entry = note_entry(pak, slot);
            if (!entry_holds_note(entry) || entry[NOTE_FIRST_PAGE + 1] != item[1]) {
                continue;
            }
            ++candidates;
            // The three bytes may be code bytes 1-3, as mpkmeta_block writes them, or bytes 0-2.
            // Either match settles the slot at once.
            if (std::memcmp(entry + 1, item + 2, 3) == 0 || std::memcmp(entry, item + 2, 3) == 0) {
                match = slot;
                break;
            }
            // With no code match, the page byte alone decides, but only if a single note has it; a
            // second candidate sets this back to -1.
            match = candidates == 1 ? slot : -1;
        }
        // The first text for a note wins, and one the caller already put there is kept.
        if (match >= 0 && comments[match].empty()) {
            comments[match] = text;
        }
    }
}
