// The DexDrive image: a 0x1040-byte header with a comment for every note
// slot, then one 1-bank pak.
#include "mempak/container_kind.h"

#include <algorithm>
#include <cstring>

#include "mempak/charset.h"

namespace {

constexpr char DEXDRIVE_MAGIC[] = "123-456-STD";  // and its NUL, at 0x00
constexpr size_t DEXDRIVE_FIXED_WORD = 0x10;      // 00 00 01 00
constexpr size_t DEXDRIVE_VERSION = 0x14;
constexpr size_t DEXDRIVE_COMMENTS = 0x40;  // slot s at 0x40 + 256 s
constexpr size_t DEXDRIVE_COMMENT_BYTES = 256;

size_t dexdrive_field(int slot) {
    return DEXDRIVE_COMMENTS + static_cast<size_t>(slot) * DEXDRIVE_COMMENT_BYTES;
}

bool dexdrive_printable(char32_t character) {
    return character >= 0x20 && character < 0x7F;
}

// The comment as DexDrive ASCII: printable characters kept, others '?'.
std::string dexdrive_text(const std::string& comment) {
    std::string out;
    for (size_t at = 0; at < comment.size() && out.size() < DEXDRIVE_COMMENT_BYTES - 1;) {
        const char32_t character = next_utf8(comment, at);
        out += dexdrive_printable(character) ? static_cast<char>(character) : '?';
    }
    return out;
}

// Whether the file starts with the DexDrive magic and is no pak that
// starts there. The magic stands in block 0, which is a pak's scratch
// area: the console never looks at it, so a pak whose ID copy is valid
// is a pak whatever block 0 holds. A DexDrive header holds no valid ID
// where a pak keeps its copies.
bool dexdrive_magic_of_no_pak(const ImageBytes& image) {
    return starts_with(image.at(0, std::min(image.size, sizeof DEXDRIVE_MAGIC)), image.size,
                       DEXDRIVE_MAGIC) &&
           (image.size < MEMPAK_PAGE_BYTES || valid_id_at(image, 0) < 0);
}

Claim dexdrive_recognise(const ImageBytes& image, const ContainerHint&, Container& out) {
    if (image.size != DEXDRIVE_BYTES) {
        // Its magic tells a DexDrive image whatever the size (a raw pak's
        // size too): one cut short or grown, which holds no whole pak.
        if (!dexdrive_magic_of_no_pak(image)) {
            return CLAIM_NOT_MINE;
        }
        out.not_image = not_whole("a DexDrive image", image.size, DEXDRIVE_BYTES);
        return CLAIM_MEANT;
    }
    const uint8_t* header = image.at(0, DEXDRIVE_HEADER_BYTES);
    const bool zeroed = all_zero(header, DEXDRIVE_HEADER_BYTES);
    if (zeroed || starts_with(header, DEXDRIVE_HEADER_BYTES, DEXDRIVE_MAGIC)) {
        out.header_zeroed = zeroed;
        out.paks.push_back(slice_at(DEXDRIVE_HEADER_BYTES, 1));
        return CLAIM_MINE;
    }
    if (meta_after(image)) {
        return CLAIM_NOT_MINE;  // a raw pak with a comment block of this size
    }
    out.not_image = "the size of a DexDrive image, but no DexDrive header";
    return CLAIM_REFUSED;
}

// The magic, or a zeroed header with a pak's ID after it.
std::string dexdrive_meant(const ImageBytes& image) {
    const size_t size = image.size;
    if (dexdrive_magic_of_no_pak(image)) {
        return not_whole("a DexDrive image", size, DEXDRIVE_BYTES);
    }
    if (size > DEXDRIVE_HEADER_BYTES && image.all_equal(0, DEXDRIVE_HEADER_BYTES, 0) &&
        banks_at(image, DEXDRIVE_HEADER_BYTES) == 1) {
        return not_whole("a DexDrive image (zeroed header)", size, DEXDRIVE_BYTES);
    }
    return "";
}

std::string dexdrive_text_of(const Container& container) {
    return container.header_zeroed ? "DexDrive image (zeroed header)" : "DexDrive image";
}

// Every slot's comment, a note's or not: NUL-ended, bit 7 masked.
void dexdrive_read_comments(const ImageBytes& image, const Container&, size_t,
                            SlotComments& comments) {
    const uint8_t* bytes = image.at(0, DEXDRIVE_HEADER_BYTES);
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* field = bytes + dexdrive_field(slot);
        for (size_t i = 0; i < DEXDRIVE_COMMENT_BYTES && field[i] != 0x00; ++i) {
            comments[slot] += static_cast<char>(field[i] & 0x7F);
        }
    }
}

// A header that is all zero has no place for comments.
bool dexdrive_keeps_comments(const Container& container, size_t) {
    return !container.header_zeroed;
}

bool dexdrive_holds_comments(const Container& container) {
    return !container.header_zeroed;
}

bool dexdrive_comment_cut(const std::string& comment) {
    return dexdrive_text(comment) != comment;
}

// What dexdrive_text does to `comment`, counted as it does it.
std::string dexdrive_comment_change(const std::string& comment) {
    size_t replaced = 0;
    size_t kept = 0;
    size_t at = 0;
    for (; at < comment.size() && kept < DEXDRIVE_COMMENT_BYTES - 1; ++kept) {
        replaced += dexdrive_printable(next_utf8(comment, at)) ? 0 : 1;
    }
    size_t total = kept;
    for (size_t rest = at; rest < comment.size(); ++total) {
        next_utf8(comment, rest);
    }
    std::string change;
    if (replaced > 0) {
        change = "has " + std::to_string(replaced) +
                 (replaced == 1 ? " character" : " characters") + " replaced by '?'";
    }
    if (total > kept) {
        change += std::string(change.empty() ? "is" : " and is") + " cut to " +
                  std::to_string(kept) + " of its " + std::to_string(total) + " characters";
    }
    if (change.empty()) {
        return "";
    }
    return change + ": a DexDrive comment is printable ASCII, at most " +
           std::to_string(DEXDRIVE_COMMENT_BYTES - 1) + " characters";
}

std::string dexdrive_comment_refused(const std::string& comment) {
    size_t others = 0;
    for (size_t at = 0; at < comment.size();) {
        others += dexdrive_printable(next_utf8(comment, at)) ? 0 : 1;
    }
    if (others > 0) {
        return "a DexDrive comment is printable ASCII, and this one has " + std::to_string(others) +
               (others == 1 ? " other character" : " other characters");
    }
    if (comment.size() > DEXDRIVE_COMMENT_BYTES - 1) {
        return "a DexDrive comment holds at most " + std::to_string(DEXDRIVE_COMMENT_BYTES - 1) +
               " bytes, and this one has " + std::to_string(comment.size());
    }
    return "";
}

// A slot whose comment stays as it was keeps its bytes, residue after the
// NUL included.
void dexdrive_put_comments(uint8_t* header, const SlotComments& old, const SlotComments& wanted) {
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        if (old[slot] == wanted[slot]) {
            continue;
        }
        const std::string text = dexdrive_text(wanted[slot]);
        uint8_t* field = header + dexdrive_field(slot);
        std::memset(field, 0, DEXDRIVE_COMMENT_BYTES);
        std::memcpy(field, text.data(), text.size());
    }
}

std::string dexdrive_write_comments(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before,
                                    const Container& container, size_t index,
                                    const SlotComments& wanted) {
    SlotComments old;
    dexdrive_read_comments(ImageBytes{before.data(), before.size()}, container, index, old);
    dexdrive_put_comments(bytes.data(), old, wanted);
    return "";
}

std::string dexdrive_no_place(const Container& container) {
    return container.header_zeroed ? "the DexDrive header is all zero"
                                   : no_comment_place(container);
}

std::vector<uint8_t> dexdrive_build(const uint8_t* pak, int, const SlotComments& comments,
                                    const std::vector<std::vector<uint8_t>>&,
                                    const ContainerHint&) {
    return dexdrive_image(pak, comments);
}

}  // namespace

extern const ContainerType DEXDRIVE_CONTAINER = {
    .token = "dexdrive",
    .name = "DexDrive image",
    // Before the raw pak: its size is also that of a raw pak with a
    // comment block, and its magic tells one cut short of a raw pak's size.
    .rank = 30,
    .recognise = dexdrive_recognise,
    .meant = dexdrive_meant,
    .text = dexdrive_text_of,
    .read_comments = dexdrive_read_comments,
    .slot_comments = true,
    .keeps_comments = dexdrive_keeps_comments,
    .holds_comments = dexdrive_holds_comments,
    .comment_change = dexdrive_comment_change,
    .comment_cut = dexdrive_comment_cut,
    .comment_refused = dexdrive_comment_refused,
    .write_comments = dexdrive_write_comments,
    .no_place = dexdrive_no_place,
    .build = dexdrive_build,
    .about = "a DexDrive image",
    .holds =
        "its header \"123-456-STD\" with each note's comment (printable ASCII, others "
        "'?', at most 255 characters: what changed is said), then the pak",
    .extension = ".n64",
};

std::vector<uint8_t> dexdrive_image(const uint8_t* pak, const SlotComments& comments) {
    std::vector<uint8_t> image(DEXDRIVE_BYTES, 0x00);
    std::memcpy(image.data(), DEXDRIVE_MAGIC, sizeof DEXDRIVE_MAGIC);
    write_be32(image.data() + DEXDRIVE_FIXED_WORD, 0x00000100);
    image[DEXDRIVE_VERSION] = 0x00;
    dexdrive_put_comments(image.data(), SlotComments(), comments);
    std::memcpy(image.data() + DEXDRIVE_HEADER_BYTES, pak, MEMPAK_BYTES);
    return image;
}
