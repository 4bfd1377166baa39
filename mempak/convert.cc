/*
 * Builds raw, DexDrive and four-pak images in memory from pak bytes, and moves note comments in
 * and out of the forms those images keep. Comments travel as one string per slot: they come from a
 * pak report or a DexDrive header, and go either into fixed-size header fields or into an MPKMeta
 * block of variable-length entries appended to the pak. The same two helpers that shorten a
 * comment for writing also decide whether it would be cut, so the answer matches what is written.
 */
#include "mempak/convert.h"

#include <cstring>

#include "mempak/charset.h"
#include "mempak/mpkmeta.h"
#include "mempak/notes.h"

namespace {

constexpr char DEXDRIVE_MAGIC[] = "123-456-STD";  // and its NUL, at 0x00
constexpr size_t DEXDRIVE_FIXED_WORD = 0x10;      // 00 00 01 00
constexpr size_t DEXDRIVE_VERSION = 0x14;

constexpr char MPKMETA_MAGIC[] = "MPKMeta";  // and its NUL, at 0x00
constexpr size_t MPKMETA_HASH = 0x08;
constexpr size_t MPKMETA_COUNT = 0x0F;
constexpr size_t MPKMETA_HEADER_BYTES = 0x10;
// An entry: check byte, first-page byte, game-code bytes 1-3, u16 length.
constexpr size_t MPKMETA_ENTRY_BYTES = 7;

const uint8_t* entry_of(const uint8_t* pak, int slot) {
    return pak + MEMPAK_NOTE_TABLE_OFFSET + static_cast<size_t>(slot) * MEMPAK_NOTE_BYTES;
}

// The comment as DexDrive ASCII: printable characters kept, others '?'.
std::string dexdrive_text(const std::string& comment) {
    std::string out;
    // One byte is written per decoded character, so an accented letter becomes a single '?'.
    // Stopping one short of the field size leaves room for the closing NUL.
    for (size_t at = 0; at < comment.size() && out.size() < DEXDRIVE_COMMENT_BYTES - 1;) {
        const char32_t character = next_utf8(comment, at);
        out += character >= 0x20 && character < 0x7F ? static_cast<char>(character) : '?';
    }
    return out;
}

}  // namespace

size_t mpkmeta_kept_bytes(const std::string& comment) {
    if (comment.size() <= MPKMETA_LONGEST) {
        return comment.size();
    }
    size_t length = MPKMETA_LONGEST;
    // The byte tested is the first one dropped. If a 3-byte character starts one byte before the
    // limit, that byte is a continuation, so the length steps back once and the whole character
    // goes.
    while (length > 0 && (static_cast<uint8_t>(comment[length]) & 0xC0) == 0x80) {
        --length;  // not inside a character
    }
    return length;
}

bool comment_cut(ContainerKind kind, const std::string& comment) {
    if (kind == CONTAINER_DEXDRIVE) {
        // True for a replaced character too, even when the length is unchanged.
        return dexdrive_text(comment) != comment;
    }
    return mpkmeta_kept_bytes(comment) != comment.size();
}

bool has_comments(const SlotComments& comments) {
    for (const std::string& comment : comments) {
        if (!comment.empty()) {
            return true;
        }
    }
    return false;
}

SlotComments comments_of(const PakReport& report) {
    SlotComments comments;
    for (const NoteInfo& note : report.notes) {
        comments[note.slot] = note.comment;
    }
    return comments;
}

SlotComments dexdrive_comments(const uint8_t* header) {
    SlotComments comments;
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* field =
            header + DEXDRIVE_COMMENT + static_cast<size_t>(slot) * DEXDRIVE_COMMENT_BYTES;
        // A comment that fills its field has no NUL, so the field size ends the loop as well.
        for (size_t i = 0; i < DEXDRIVE_COMMENT_BYTES && field[i] != 0x00; ++i) {
            comments[slot] += static_cast<char>(field[i] & 0x7F);
        }
    }
    return comments;
}

void set_dexdrive_comments(uint8_t* header, const SlotComments& old, const SlotComments& wanted) {
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        // Reading masks the top bit, so a stored 0xC1 reads as 'A'; skipping an unchanged slot
        // keeps such bytes as they were.
        if (old[slot] == wanted[slot]) {
            continue;
        }
        const std::string text = dexdrive_text(wanted[slot]);
        uint8_t* field =
            header + DEXDRIVE_COMMENT + static_cast<size_t>(slot) * DEXDRIVE_COMMENT_BYTES;
        // Clears the tail of a longer old comment and supplies the NUL after the new one.
        std::memset(field, 0, DEXDRIVE_COMMENT_BYTES);
        std::memcpy(field, text.data(), text.size());
    }
}

std::vector<uint8_t> dexdrive_image(const uint8_t* pak, const SlotComments& comments) {
    std::vector<uint8_t> image(DEXDRIVE_BYTES, 0x00);
    std::memcpy(image.data(), DEXDRIVE_MAGIC, sizeof DEXDRIVE_MAGIC);
    write_be32(image.data() + DEXDRIVE_FIXED_WORD, 0x00000100);
    image[DEXDRIVE_VERSION] = 0x00;
    set_dexdrive_comments(image.data(), SlotComments(), comments);
    std::memcpy(image.data() + DEXDRIVE_HEADER_BYTES, pak, MEMPAK_BYTES);
    return image;
}

std::vector<uint8_t> mpkmeta_block(const uint8_t* pak, const SlotComments& comments) {
    std::vector<uint8_t> block(MPKMETA_HEADER_BYTES, 0x00);
    std::memcpy(block.data(), MPKMETA_MAGIC, sizeof MPKMETA_MAGIC);
    write_be32(block.data() + MPKMETA_HASH, 0);
    int count = 0;
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* note = entry_of(pak, slot);
        // Entries carry no slot number, only the note's first page and game code, so a comment on
        // a slot without a note has nothing to refer to.
        if (!entry_holds_note(note) || comments[slot].empty()) {
            continue;
        }
        const std::string& text = comments[slot];
        const size_t length = mpkmeta_kept_bytes(text);
        uint8_t entry[MPKMETA_ENTRY_BYTES] = {};
        entry[1] = note[NOTE_FIRST_PAGE + 1];
        std::memcpy(entry + 2, note + NOTE_GAME + 1, 3);
        entry[0] = mpkmeta_check_byte(entry);
        // The length counts bytes, not characters: "Hi" stores 00 02 and makes a 9-byte entry, so
        // a block with only that comment is 25 bytes.
        write_be16(entry + 5, static_cast<uint16_t>(length));
        block.insert(block.end(), entry, entry + sizeof entry);
        block.insert(block.end(), text.begin(), text.begin() + static_cast<long>(length));
        ++count;
    }
    // With no entries there is no block at all, not even a header, and a raw image stays a bare
    // pak.
    if (count == 0) {
        return {};
    }
    block[MPKMETA_COUNT] = static_cast<uint8_t>(count);
    // The hash comes last because it covers the count and the entries; its own field is still zero
    // while it is computed.
    write_be32(block.data() + MPKMETA_HASH, mpkmeta_hash(block.data(), block.size()));
    return block;
}

std::vector<uint8_t> raw_image(const uint8_t* pak, int banks, const SlotComments& comments) {
    std::vector<uint8_t> image(pak, pak + static_cast<size_t>(banks) * MEMPAK_BYTES);
    // A pak of several banks gets no block, so its comments are not written.
    if (banks == 1) {
        const std::vector<uint8_t> block = mpkmeta_block(pak, comments);
        image.insert(image.end(), block.begin(), block.end());
    }
    return image;
}

std::vector<uint8_t> four_pak_image(const std::array<const uint8_t*, FOUR_PAK_PAKS>& paks) {
    std::vector<uint8_t> image;
    image.reserve(FOUR_PAK_BYTES);
    for (const uint8_t* pak : paks) {
        image.insert(image.end(), pak, pak + MEMPAK_BYTES);
    }
    return image;
}
