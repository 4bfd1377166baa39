#include "mempak/container.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mempak/charset.h"
#include "mempak/index.h"
#include "mempak/mpkmeta.h"
#include "mempak/notes.h"
#include "mempak/reversed_paks.h"

namespace {

// --- what the rows share ---

bool starts_with(const uint8_t* bytes, size_t size, const char* magic) {
    const size_t length = std::strlen(magic) + 1;  // with its 0x00
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

bool all_zero(const uint8_t* bytes, size_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// The first ID copy the console accepts of the pak at `offset`.
int valid_id_at(const ImageBytes& image, size_t offset) {
    return first_valid_id(image.at(offset, MEMPAK_PAGE_BYTES));
}

PakSlice slice_at(size_t offset, int banks, bool may_be_blank = false) {
    PakSlice slice;
    slice.offset = offset;
    slice.banks = banks;
    slice.may_be_blank = may_be_blank;
    return slice;
}

// An MPKMeta block right after the first 32768 bytes.
bool meta_after(const ImageBytes& image) {
    return image.size > MEMPAK_BYTES &&
           starts_with(
               image.at(MEMPAK_BYTES, std::min(image.size - MEMPAK_BYTES, sizeof MPKMETA_MAGIC)),
               image.size - MEMPAK_BYTES, MPKMETA_MAGIC);
}

std::string no_place(const Container& container) {
    return "a " + container_text(container) + " has no place for comments";
}

// Why a file that `what` (a DexDrive image, a pak of 4 banks) should be
// is none: its `size` bytes are fewer or more than the `whole` it holds.
std::string not_whole(const std::string& what, size_t size, size_t whole) {
    if (size < whole) {
        return what + " cut short at " + std::to_string(size) + " of its " + std::to_string(whole) +
               " bytes";
    }
    const size_t more = size - whole;
    return what + " with " + std::to_string(more) + (more == 1 ? " byte" : " bytes") +
           " more than its " + std::to_string(whole);
}

// Whether `size` lies within 2 KiB of the `whole` size of a kind, but is
// not it: a file of that kind cut short or grown, known by its size.
bool near_size(size_t size, size_t whole) {
    constexpr size_t NEAR = 0x800;
    return size != whole && (size > whole ? size - whole : whole - size) < NEAR;
}

// The bank count the ID of a pak at `offset` of the file states, or -1:
// none found, or the file ends before its ID copies.
int banks_at(const ImageBytes& image, size_t offset) {
    return image.size >= offset + MEMPAK_PAGE_BYTES
               ? stated_banks(image.at(offset, MEMPAK_PAGE_BYTES))
               : -1;
}

// Whether a 1-bank pak's ID stands where a four-pak file keeps its paks
// 2 to 4 (a pak never used has none).
bool later_pak(const ImageBytes& image) {
    for (size_t pak = 1; pak < FOUR_PAK_PAKS; ++pak) {
        if (banks_at(image, pak * MEMPAK_BYTES) == 1) {
            return true;
        }
    }
    return false;
}

// --- the raw pak, with an MPKMeta block after it ---

Claim raw_recognise(const ImageBytes& image, const ContainerHint&, Container& out) {
    const size_t size = image.size;
    const bool meta = meta_after(image);
    if (size != MEMPAK_BYTES && !meta) {
        return CLAIM_NOT_MINE;
    }
    out.paks.push_back(slice_at(0, 1));
    if (meta) {
        out.meta_offset = MEMPAK_BYTES;
        out.meta_bytes = size - MEMPAK_BYTES;
    }
    return CLAIM_MINE;
}

// A 1-bank pak's ID at the start, and none where a four-pak file keeps
// its later paks.
std::string raw_meant(const ImageBytes& image) {
    const size_t size = image.size;
    if (banks_at(image, 0) != 1 || later_pak(image) || near_size(size, FOUR_PAK_BYTES)) {
        return "";
    }
    if (size < MEMPAK_BYTES) {
        return not_whole("a raw pak", size, MEMPAK_BYTES);
    }
    const size_t after = size - MEMPAK_BYTES;
    return "a raw pak with " + std::to_string(after) +
           (after == 1 ? " byte after it that is" : " bytes after it that are") +
           " no MPKMeta block";
}

std::string raw_text(const Container& container) {
    return container.meta_bytes > 0 ? "raw pak with MPKMeta comments" : "raw pak";
}

void raw_read_comments(const ImageBytes& image, const Container& container, size_t,
                       SlotComments& comments) {
    if (container.meta_bytes > 0) {
        // The block names its notes by their entries.
        image.at(MEMPAK_NOTE_TABLE_OFFSET, 2 * MEMPAK_PAGE_BYTES);
        mpkmeta_comments(image.bytes, image.at(container.meta_offset, container.meta_bytes),
                         container.meta_bytes, comments.data());
    }
}

bool raw_keeps_comments(const Container&, size_t) {
    return true;
}

bool raw_holds_comments(const Container& container) {
    return container.meta_bytes > 0;
}

bool raw_comment_cut(const std::string& comment) {
    return mpkmeta_kept_bytes(comment) != comment.size();
}

std::string raw_comment_change(const std::string& comment) {
    const size_t kept = mpkmeta_kept_bytes(comment);
    if (kept == comment.size()) {
        return "";
    }
    return "is cut to " + std::to_string(kept) + " of its " + std::to_string(comment.size()) +
           " bytes: an MPKMeta entry keeps at most " + std::to_string(MPKMETA_LONGEST);
}

std::string raw_comment_refused(const std::string& comment) {
    for (size_t at = 0; at < comment.size();) {
        if (next_utf8(comment, at) == MALFORMED) {
            return "an MPKMeta comment is UTF-8, and this one is not";
        }
    }
    if (comment.size() > MPKMETA_LONGEST) {
        return "an MPKMeta comment holds at most " + std::to_string(MPKMETA_LONGEST) +
               " bytes, and this one has " + std::to_string(comment.size());
    }
    return "";
}

// Whether every slot holds the same codes and first page: what MPKMeta
// entries name their notes by.
bool same_notes(const uint8_t* before, const uint8_t* after) {
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const size_t entry =
            MEMPAK_NOTE_TABLE_OFFSET + static_cast<size_t>(slot) * MEMPAK_NOTE_BYTES;
        if (std::memcmp(before + entry, after + entry, NOTE_STATUS) != 0) {
            return false;
        }
    }
    return true;
}

// The block is kept as it was when the notes and their comments are the
// same (as after a rename) and it passes its checks; else written anew.
// Bytes after a sound block's last entry are none of the block's: they
// follow the new block as they followed the old one, and are lost only
// when no note has a comment left, for then there is no block at all
// (a raw pak is 32768 bytes, or a block follows it).
std::string raw_write_comments(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before,
                               const Container& container, size_t, const SlotComments& wanted) {
    std::vector<uint8_t> kept(bytes.begin(), bytes.begin() + MEMPAK_BYTES);
    const uint8_t* block =
        container.meta_bytes > 0 ? before.data() + container.meta_offset : nullptr;
    const size_t sound = block != nullptr ? mpkmeta_sound_bytes(block, container.meta_bytes) : 0;
    if (sound > 0 && same_notes(before.data(), kept.data())) {
        SlotComments again;
        mpkmeta_comments(kept.data(), block, container.meta_bytes, again.data());
        if (again == wanted) {
            kept.insert(kept.end(), block, block + container.meta_bytes);
            bytes = std::move(kept);
            return "";
        }
    }
    bytes = raw_image(bytes.data(), 1, wanted);
    const size_t after = sound > 0 ? container.meta_bytes - sound : 0;
    if (after == 0) {
        return "";
    }
    if (bytes.size() > MEMPAK_BYTES) {
        bytes.insert(bytes.end(), block + sound, block + container.meta_bytes);
        return "";
    }
    return bytes_after_block_text(after) +
           " (no note has a comment left, so no block is written for " +
           (after == 1 ? "it" : "them") + " to follow)";
}

// A block MPKEdit would drop is written again, right.
const char* raw_mend_comments(std::vector<uint8_t>& bytes, const Container& container,
                              const SlotComments& comments) {
    if (container.meta_bytes == 0 ||
        mpkmeta_sound(bytes.data() + container.meta_offset, container.meta_bytes)) {
        return nullptr;
    }
    bytes.resize(container.meta_offset);
    const std::vector<uint8_t> block = mpkmeta_block(bytes.data(), comments.data());
    bytes.insert(bytes.end(), block.begin(), block.end());
    return "the MPKMeta block's check bytes and hash, as MPKEdit checks them";
}

std::vector<uint8_t> raw_build(const uint8_t* pak, int banks, const SlotComments& comments,
                               const std::vector<std::vector<uint8_t>>&, const ContainerHint&) {
    return raw_image(pak, banks, comments);
}

std::string raw_built_text(const ContainerHint&) {
    return "raw pak";
}

// --- the banked pak ---

Claim banked_recognise(const ImageBytes& image, const ContainerHint&, Container& out) {
    const size_t size = image.size;
    if (size == 0 || size % MEMPAK_BYTES != 0) {
        return CLAIM_NOT_MINE;
    }
    const size_t banks = size / MEMPAK_BYTES;
    if (banks > static_cast<size_t>(MEMPAK_MAX_BANKS)) {
        out.not_image =
            std::to_string(static_cast<unsigned>(banks)) + " banks is more than any pak holds";
        return CLAIM_REFUSED;
    }
    out.paks.push_back(slice_at(0, static_cast<int>(banks)));
    return CLAIM_MINE;
}

// An ID at the start that says 2 banks or more: a pak of that many.
std::string banked_meant(const ImageBytes& image) {
    const size_t size = image.size;
    const int banks = banks_at(image, 0);
    if (banks < 2 || banks > MEMPAK_MAX_BANKS) {
        return "";
    }
    return not_whole("a pak of " + std::to_string(banks) + " banks (as its ID says)", size,
                     static_cast<size_t>(banks) * MEMPAK_BYTES);
}

std::string banked_text(const Container& container) {
    return std::to_string(static_cast<unsigned>(container.paks.at(0).banks)) + "-bank pak";
}

// --- the four-pak file ---

// 131072 bytes are four paks when the first ID says 1 bank (or none is
// found), one banked pak when it says more.
Claim four_pak_recognise(const ImageBytes& image, const ContainerHint&, Container& out) {
    if (image.size != FOUR_PAK_BYTES || stated_banks(image.at(0, MEMPAK_PAGE_BYTES)) >= 2) {
        return CLAIM_NOT_MINE;
    }
    // A pak never used may be all zero, but a file that is all zero holds
    // no pak at all.
    const bool some_pak = !image.all_equal(0, image.size, 0);
    for (size_t pak = 0; pak < FOUR_PAK_PAKS; ++pak) {
        out.paks.push_back(slice_at(pak * MEMPAK_BYTES, 1, some_pak));
    }
    return CLAIM_MINE;
}

// A 1-bank pak's ID at the start, and another where a later pak sits or
// a size close to a four-pak file's (its later paks never used).
std::string four_pak_meant(const ImageBytes& image) {
    if (banks_at(image, 0) != 1 || !(later_pak(image) || near_size(image.size, FOUR_PAK_BYTES))) {
        return "";
    }
    return not_whole("a four-pak file", image.size, FOUR_PAK_BYTES);
}

std::string four_pak_text(const Container&) {
    return "four-pak file";
}

std::vector<uint8_t> four_pak_build(const uint8_t* pak, int, const SlotComments&,
                                    const std::vector<std::vector<uint8_t>>& fresh,
                                    const ContainerHint&) {
    return four_pak_image({pak, fresh.at(0).data(), fresh.at(1).data(), fresh.at(2).data()});
}

std::string four_pak_built_text(const ContainerHint&) {
    return "four-pak file, pak 1";
}

// --- the DexDrive image ---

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

Claim dexdrive_recognise(const ImageBytes& image, const ContainerHint&, Container& out) {
    if (image.size != DEXDRIVE_BYTES) {
        // Its magic tells a DexDrive image whatever the size (a raw pak's
        // size too): one cut short or grown, which holds no whole pak.
        if (!starts_with(image.at(0, std::min(image.size, sizeof DEXDRIVE_MAGIC)), image.size,
                         DEXDRIVE_MAGIC)) {
            return CLAIM_NOT_MINE;
        }
        out.not_image = not_whole("a DexDrive image", image.size, DEXDRIVE_BYTES);
        out.meant_as = CONTAINER_DEXDRIVE;
        return CLAIM_REFUSED;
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
    if (starts_with(image.at(0, std::min(size, sizeof DEXDRIVE_MAGIC)), size, DEXDRIVE_MAGIC)) {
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
    return container.header_zeroed ? "the DexDrive header is all zero" : no_place(container);
}

std::vector<uint8_t> dexdrive_build(const uint8_t* pak, int, const SlotComments& comments,
                                    const std::vector<std::vector<uint8_t>>&,
                                    const ContainerHint&) {
    return dexdrive_image(pak, comments);
}

std::string dexdrive_built_text(const ContainerHint&) {
    return "DexDrive image";
}

// --- the RetroArch save ---

constexpr size_t SRM_CURRENT_PAKS = 0x800;

constexpr size_t SRM_PRE_2015_PAKS = 0x200;

// Whether a pak of the layout whose paks start at `base` has an ID copy
// the console accepts.
bool srm_paks_seen(const ImageBytes& image, size_t base) {
    for (size_t pak = 0; pak < FOUR_PAK_PAKS; ++pak) {
        if (valid_id_at(image, base + pak * MEMPAK_BYTES) >= 0) {
            return true;
        }
    }
    return false;
}

const char* srm_layout_name(SrmLayout layout) {
    return layout == SRM_LAYOUT_PRE_2015 ? "pre-2015 layout (paks at 0x200)"
                                         : "current layout (paks at 0x800)";
}

// "0x200-0x81FF": the bytes from `offset`, `count` of them.
std::string srm_range(size_t offset, size_t count) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%zX-0x%zX", offset, offset + count - 1);
    return text;
}

// A cartridge save of a layout: its name and where it lies (the older
// layout keeps the EEPROM's last 0x600 bytes after the FlashRAM).
struct SrmSave {
    const char* name;
    size_t offset[2];
    size_t count[2];
};
const SrmSave SRM_CURRENT_SAVES[] = {
    {"EEPROM", {0x00000, 0}, {0x800, 0}},
    {"SRAM", {0x20800, 0}, {0x8000, 0}},
    {"FlashRAM", {0x28800, 0}, {0x20000, 0}},
};
const SrmSave SRM_PRE_2015_SAVES[] = {
    {"EEPROM", {0x00000, 0x48200}, {0x200, 0x600}},
    {"SRAM", {0x20200, 0}, {0x8000, 0}},
    {"FlashRAM", {0x28200, 0}, {0x20000, 0}},
};

// Whether a cartridge save holds data: its bytes are not all 0xFF (as the
// core formats a part never used) nor all 0x00.
bool srm_save_used(const ImageBytes& image, const SrmSave& save) {
    const uint8_t first = *image.at(save.offset[0], 1);
    if (first != 0x00 && first != 0xFF) {
        return true;
    }
    for (size_t part = 0; part < 2 && save.count[part] > 0; ++part) {
        if (!image.all_equal(save.offset[part], save.count[part], first)) {
            return true;
        }
    }
    return false;
}

std::string srm_save_text(const SrmSave& save) {
    std::string text = std::string(save.name) + " (" + srm_range(save.offset[0], save.count[0]);
    if (save.count[1] > 0) {
        text += ", " + srm_range(save.offset[1], save.count[1]);
    }
    return text + ")";
}

// Whether the bytes agree with `layout`: each of its pak regions holds a
// pak (some structure of one) or is all 0x00 (a pak never used), and at
// most one of its cartridge saves holds data, as a game keeps one kind.
// Says where they disagree when they do.
bool srm_agrees(const ImageBytes& image, SrmLayout layout, std::string& why) {
    const size_t base = srm_paks_offset(layout);
    for (size_t pak = 0; pak < FOUR_PAK_PAKS; ++pak) {
        const size_t offset = base + pak * MEMPAK_BYTES;
        const size_t system =
            static_cast<size_t>(PakLayout().first_data_page()) * MEMPAK_PAGE_BYTES;
        if (!holds_pak_structure(image.at(offset, system), 1) &&
            !image.all_equal(offset, MEMPAK_BYTES, 0)) {
            why = "where it keeps pak " + std::to_string(pak + 1) + " (" +
                  srm_range(offset, MEMPAK_BYTES) +
                  ") there is neither a pak nor the zeros of a pak never used";
            return false;
        }
    }
    const SrmSave* used = nullptr;
    for (const SrmSave& save :
         layout == SRM_LAYOUT_PRE_2015 ? SRM_PRE_2015_SAVES : SRM_CURRENT_SAVES) {
        if (!srm_save_used(image, save)) {
            continue;
        }
        if (used != nullptr) {
            why = "its " + srm_save_text(*used) + " and its " + srm_save_text(save) +
                  " would both hold data, where a game keeps one of them";
            return false;
        }
        used = &save;
    }
    return true;
}

// "the current layout (paks at 0x800, --srm-layout current)"
std::string srm_layout_said(SrmLayout layout) {
    const std::string name = srm_layout_name(layout);
    return "the " + name.substr(0, name.size() - 1) + ", --srm-layout " + srm_layout_token(layout) +
           ")";
}

// The layout is where the paks' IDs are valid. Where the bytes tell one,
// they are the judge: --srm-layout saying the other is refused, for a
// change written where the user thinks the paks are would land over the
// cartridge's saves. Where both layouts or neither show one, a layout is
// taken only where the bytes agree with it (srm_agrees): the one said, the
// one alone they agree with, or, where they agree with both and both
// layouts' paks are all zero (a game that never used a pak), none: the
// four paks are blank whichever it is, and are read so with the layout
// left untold. A layout they disagree with is refused, naming where.
Claim srm_recognise(const ImageBytes& image, const ContainerHint& hint, Container& out) {
    if (image.size != SRM_BYTES && image.size != SRM_WITH_DISK_BYTES) {
        return CLAIM_NOT_MINE;
    }
    out.srm_disk = image.size == SRM_WITH_DISK_BYTES;
    const bool current = srm_paks_seen(image, SRM_CURRENT_PAKS);
    const bool before = srm_paks_seen(image, SRM_PRE_2015_PAKS);
    const SrmLayout told = current == before ? SRM_LAYOUT_UNTOLD
                           : current         ? SRM_LAYOUT_CURRENT
                                             : SRM_LAYOUT_PRE_2015;
    if (told != SRM_LAYOUT_UNTOLD && hint.srm_layout != SRM_LAYOUT_UNTOLD &&
        hint.srm_layout != told) {
        out.not_image = std::string("a RetroArch save whose bytes show the ") +
                        srm_layout_name(told) + ", not the " + srm_layout_name(hint.srm_layout) +
                        " --srm-layout " + srm_layout_token(hint.srm_layout) + " says";
        return CLAIM_MINE;
    }
    SrmLayout layout = told;
    if (layout == SRM_LAYOUT_UNTOLD) {
        std::string why_current;
        std::string why_before;
        const bool agree_current = srm_agrees(image, SRM_LAYOUT_CURRENT, why_current);
        const bool agree_before = srm_agrees(image, SRM_LAYOUT_PRE_2015, why_before);
        const size_t first = SRM_PRE_2015_PAKS;  // both layouts' paks lie in first..last
        const size_t last = SRM_CURRENT_PAKS + FOUR_PAK_PAKS * MEMPAK_BYTES;
        if (hint.srm_layout != SRM_LAYOUT_UNTOLD) {
            const bool agrees =
                hint.srm_layout == SRM_LAYOUT_CURRENT ? agree_current : agree_before;
            if (!agrees) {
                out.not_image = "a RetroArch save whose bytes disagree with " +
                                srm_layout_said(hint.srm_layout) + ": " +
                                (hint.srm_layout == SRM_LAYOUT_CURRENT ? why_current : why_before);
                return CLAIM_MINE;
            }
            layout = hint.srm_layout;
        } else if (agree_current != agree_before) {
            layout = agree_current ? SRM_LAYOUT_CURRENT : SRM_LAYOUT_PRE_2015;
        } else if (!agree_current) {
            out.not_image = "a RetroArch save whose bytes agree with neither layout: in " +
                            srm_layout_said(SRM_LAYOUT_CURRENT) + " " + why_current + "; in " +
                            srm_layout_said(SRM_LAYOUT_PRE_2015) + " " + why_before;
            return CLAIM_MINE;
        } else if (current || !image.all_equal(first, last - first, 0)) {
            out.not_image = std::string(
                                "a RetroArch save whose bytes do not tell where its "
                                "paks sit (") +
                            (current ? "both layouts show" : "neither layout shows") +
                            " a valid pak ID): " + SRM_LAYOUT_ADVICE;
            return CLAIM_MINE;
        }
    }
    out.srm_layout = layout;
    for (size_t pak = 0; pak < FOUR_PAK_PAKS; ++pak) {
        out.paks.push_back(slice_at(srm_paks_offset(layout) + pak * MEMPAK_BYTES, 1, true));
    }
    return CLAIM_MINE;
}

// A valid pak ID where either layout keeps one of its four paks, or a
// size close to a RetroArch save's (its paks never used).
std::string srm_meant(const ImageBytes& image) {
    if (near_size(image.size, SRM_BYTES)) {
        return not_whole("a RetroArch save", image.size, SRM_BYTES);
    }
    for (const size_t base : {SRM_CURRENT_PAKS, SRM_PRE_2015_PAKS}) {
        for (size_t pak = 0; pak < FOUR_PAK_PAKS; ++pak) {
            const size_t offset = base + pak * MEMPAK_BYTES;
            if (image.size >= offset + MEMPAK_PAGE_BYTES && valid_id_at(image, offset) >= 0) {
                return not_whole("a RetroArch save", image.size, SRM_BYTES);
            }
        }
    }
    return "";
}

std::string srm_layout_text(const Container& container) {
    switch (container.srm_layout) {
        case SRM_LAYOUT_CURRENT:
            return "RetroArch save (current layout)";
        case SRM_LAYOUT_PRE_2015:
            return "RetroArch save (pre-2015 layout)";
        case SRM_LAYOUT_UNTOLD:
            break;
    }
    return container.paks.empty() ? "RetroArch save"
                                  : "RetroArch save (layout untold: no pak ever used)";
}

bool srm_paks_untold(const Container& container) {
    return !container.paks.empty() && container.srm_layout == SRM_LAYOUT_UNTOLD;
}

// Of the layout --srm-layout says, else the current one.
SrmLayout srm_written_layout(const ContainerHint& hint) {
    return hint.srm_layout == SRM_LAYOUT_UNTOLD ? SRM_LAYOUT_CURRENT : hint.srm_layout;
}

std::string srm_text(const Container& container) {
    return srm_layout_text(container) + (container.srm_disk ? " with a 64DD disk" : "");
}

std::vector<uint8_t> srm_build(const uint8_t* pak, int, const SlotComments&,
                               const std::vector<std::vector<uint8_t>>& fresh,
                               const ContainerHint& hint) {
    return srm_image({pak, fresh.at(0).data(), fresh.at(1).data(), fresh.at(2).data()},
                     srm_written_layout(hint));
}

std::string srm_built_text(const ContainerHint& hint) {
    Container written;
    written.srm_layout = srm_written_layout(hint);
    return srm_layout_text(written) + ", pak 1";
}

// Where a layout keeps the cartridge's saves: the EEPROM's first 0x200
// bytes at 0, and its last 0x600 at `eeprom_rest`; SRAM, then FlashRAM.
struct SrmPlaces {
    size_t eeprom_rest;
    size_t sram;
    size_t flash;
};

SrmPlaces srm_places(SrmLayout layout) {
    return layout == SRM_LAYOUT_PRE_2015 ? SrmPlaces{0x48200, 0x20200, 0x28200}
                                         : SrmPlaces{0x200, 0x20800, 0x28800};
}

constexpr size_t SRM_EEPROM_FIRST = 0x200;

bool srm_save_parts(const ImageBytes& image, const Container& container, SaveParts& parts,
                    std::string& why) {
    if (container.srm_layout == SRM_LAYOUT_UNTOLD) {
        why = container.paks.empty() ? container.not_image
                                     : std::string(
                                           "a RetroArch save whose paks were never "
                                           "used, so its bytes do not tell where its "
                                           "cartridge's saves sit: ") +
                                           SRM_LAYOUT_ADVICE;
        return false;
    }
    const SrmPlaces places = srm_places(container.srm_layout);
    std::vector<uint8_t> eeprom(image.at(0, SRM_EEPROM_FIRST), image.bytes + SRM_EEPROM_FIRST);
    const uint8_t* rest = image.at(places.eeprom_rest, EEPROM_16K_BYTES - SRM_EEPROM_FIRST);
    eeprom.insert(eeprom.end(), rest, rest + EEPROM_16K_BYTES - SRM_EEPROM_FIRST);
    parts.eeprom = eeprom_of(eeprom.data());
    parts.sram = cart_part_of(image.at(places.sram, SRAM_BYTES), SRAM_BYTES, ORDER_LE32);
    parts.flash = cart_part_of(image.at(places.flash, FLASH_BYTES), FLASH_BYTES, ORDER_LE32);
    for (size_t pak = 0; pak < FOUR_PAK_PAKS; ++pak) {
        const size_t offset = container.paks[pak].offset;
        parts.paks[pak] = pak_part_of(image.at(offset, MEMPAK_BYTES), MEMPAK_BYTES);
    }
    return true;
}

// --- files that keep their paks reversed (mempak/reversed_paks.h) ---

PakSlice reversed_slice(size_t offset, bool may_be_blank) {
    PakSlice slice = slice_at(offset, 1, may_be_blank);
    slice.reversed = true;
    return slice;
}

Claim reversed_pak_recognise(const ImageBytes& image, const ContainerHint&, Container& out) {
    if (image.size != MEMPAK_BYTES || !reversed_pak_at(image, 0)) {
        return CLAIM_NOT_MINE;
    }
    out.paks.push_back(reversed_slice(0, false));
    return CLAIM_MINE;
}

std::string reversed_pak_text(const Container&) {
    return "pak with every 4-byte group reversed";
}

Claim old_mister_recognise(const ImageBytes& image, const ContainerHint&, Container& out) {
    const long cart = old_mister_cart_bytes(image);
    if (cart < 0) {
        return CLAIM_NOT_MINE;
    }
    out.cart_bytes = static_cast<size_t>(cart);
    for (size_t at = out.cart_bytes; at < image.size; at += MEMPAK_BYTES) {
        out.paks.push_back(reversed_slice(at, true));
    }
    return CLAIM_MINE;
}

std::string old_mister_text(const Container& container) {
    const size_t paks = container.paks.size();
    return std::string("MiSTer save of before 2024 (") +
           old_mister_cart_text(container.cart_bytes) + ", " + std::to_string(paks) +
           (paks == 1 ? " pak)" : " paks)");
}

// Of `image` whose paks are in the console's order, as the commands hold it.
bool old_mister_save_parts(const ImageBytes& image, const Container& container, SaveParts& parts,
                           std::string&) {
    old_mister_cart_parts(image.at(0, container.cart_bytes), container.cart_bytes, parts);
    for (size_t pak = 0; pak < container.paks.size() && pak < SAVE_PORTS; ++pak) {
        parts.paks[pak] =
            pak_part_of(image.at(container.paks[pak].offset, MEMPAK_BYTES), MEMPAK_BYTES);
    }
    return true;
}

std::string none_text(const Container&) {
    return "not an image";
}

const ContainerType NONE_ROW = {
    .kind = CONTAINER_NONE,
    .token = "none",
    .name = "not an image",
    .text = none_text,
    .no_place = no_place,
    .written_as = CONTAINER_NONE,
};

}  // namespace

// In the order they are asked: a DexDrive image's size is also that of a
// raw pak with a comment block, and a four-pak file's that of a 4-bank pak.
const ContainerType CONTAINER_TYPES[] = {
    // Before every row whose sizes they share: they claim a file only
    // where its paks read reversed and not as they stand.
    {
        .kind = CONTAINER_REVERSED,
        .token = "reversed-pak",
        .name = "pak with every 4-byte group reversed",
        .recognise = reversed_pak_recognise,
        .text = reversed_pak_text,
        .no_place = no_place,
        .written_as = CONTAINER_REVERSED,  // convert --to raw puts it in order
        .one_bank_paks = true,
        .reach = REACH_PUT_IN_ORDER,
        .upload_name = "pak kept in another byte order",
    },
    {
        .kind = CONTAINER_OLD_MISTER,
        .token = "old-mister",
        .name = "MiSTer save of before 2024",
        .recognise = old_mister_recognise,
        .text = old_mister_text,
        .no_place = no_place,
        .written_as = CONTAINER_OLD_MISTER,
        .one_bank_paks = true,
        .takes_pak_into = true,
        .reach = REACH_TAKEN_OUT,
        .several_paks = true,
        .upload_name = "MiSTer save",
        .paks_sit = "its paks sit after the game's own save, every 4-byte group reversed",
        .save_parts = old_mister_save_parts,
    },
    {
        .kind = CONTAINER_DEXDRIVE,
        .token = "dexdrive",
        .name = "DexDrive image",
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
        .written_as = CONTAINER_DEXDRIVE,
        .one_bank_paks = true,
        .build = dexdrive_build,
        .built_text = dexdrive_built_text,
        .extension = ".n64",
        .reach = REACH_TAKEN_OUT,
        .upload_name = "DexDrive image",
    },
    {
        .kind = CONTAINER_RAW,
        .token = "raw",
        .name = "raw pak",
        .recognise = raw_recognise,
        .meant = raw_meant,
        .text = raw_text,
        .read_comments = raw_read_comments,
        .keeps_comments = raw_keeps_comments,
        .holds_comments = raw_holds_comments,
        .comment_change = raw_comment_change,
        .comment_cut = raw_comment_cut,
        .comment_refused = raw_comment_refused,
        .write_comments = raw_write_comments,
        .no_place = no_place,
        .mend_comments = raw_mend_comments,
        .written_as = CONTAINER_RAW,
        .build = raw_build,
        .built_text = raw_built_text,
    },
    {
        .kind = CONTAINER_FOUR_PAK,
        .token = "four-pak",
        .name = "four-pak file",
        .recognise = four_pak_recognise,
        .meant = four_pak_meant,
        .text = four_pak_text,
        .no_place = no_place,
        .written_as = CONTAINER_FOUR_PAK,
        .one_bank_paks = true,
        .build = four_pak_build,
        .fresh_paks = FOUR_PAK_PAKS - 1,
        .built_text = four_pak_built_text,
        .takes_pak_into = true,
        .reach = REACH_TAKEN_OUT,
        .several_paks = true,
        .upload_name = "four-pak file",
    },
    {
        .kind = CONTAINER_SRM,
        .token = "srm",
        .name = "RetroArch save",
        .recognise = srm_recognise,
        .meant = srm_meant,
        .text = srm_text,
        .paks_untold = srm_paks_untold,
        .no_place = no_place,
        .written_as = CONTAINER_SRM,
        .one_bank_paks = true,
        .build = srm_build,
        .fresh_paks = FOUR_PAK_PAKS - 1,
        .built_text = srm_built_text,
        .extension = ".srm",
        .takes_pak_into = true,
        .reach = REACH_TAKEN_OUT,
        .several_paks = true,
        .upload_name = "RetroArch save",
        .paks_sit = "its four paks sit among the game's own saves",
        .save_parts = srm_save_parts,
    },
    {
        .kind = CONTAINER_BANKED,
        .token = "banked",
        .name = "banked pak",
        .recognise = banked_recognise,
        .meant = banked_meant,
        .text = banked_text,
        .no_place = no_place,
        .written_as = CONTAINER_RAW,  // written as a raw pak of all its banks
        .reach = REACH_NEVER,
        .upload_name = "pak of several banks",
    },
};
const char SRM_LAYOUT_ADVICE[] =
    "give --srm-layout current (paks at 0x800: mupen64plus-next, and parallel-n64 since "
    "February 2015) or --srm-layout pre-2015 (paks at 0x200: both cores before)";

const size_t CONTAINER_TYPE_COUNT = sizeof CONTAINER_TYPES / sizeof CONTAINER_TYPES[0];

const ContainerType& container_type(ContainerKind kind) {
    for (const ContainerType& type : CONTAINER_TYPES) {
        if (type.kind == kind) {
            return type;
        }
    }
    return NONE_ROW;
}

const ContainerType& container_or_meant(const Container& container) {
    return container_type(container.kind != CONTAINER_NONE ? container.kind : container.meant_as);
}

const ContainerType* container_to(const std::string& token) {
    for (const ContainerType& type : CONTAINER_TYPES) {
        if (type.build != nullptr && token == type.token) {
            return &type;
        }
    }
    return nullptr;
}

std::string container_to_words(const char* joint, const char* last_joint) {
    // The kind whose file is the pak as it stands first, then the others
    // in the table's order.
    std::vector<const char*> tokens;
    for (const bool as_it_is : {true, false}) {
        for (const ContainerType& type : CONTAINER_TYPES) {
            if (type.build != nullptr && (type.reach == REACH_AS_IT_IS) == as_it_is) {
                tokens.push_back(type.token);
            }
        }
    }
    std::string words;
    for (size_t i = 0; i < tokens.size(); ++i) {
        words += i == 0 ? "" : i + 1 == tokens.size() ? last_joint : joint;
        words += tokens[i];
    }
    return words;
}

Container identify_container(const ImageBytes& image, const ContainerHint& hint) {
    for (const ContainerType& type : CONTAINER_TYPES) {
        Container container;
        const Claim claim = type.recognise(image, hint, container);
        if (claim == CLAIM_MINE) {
            container.kind = type.kind;
            return container;
        }
        if (claim == CLAIM_REFUSED) {
            container.paks.clear();
            return container;
        }
    }
    Container container;
    for (const ContainerType& type : CONTAINER_TYPES) {
        if (type.meant != nullptr) {
            container.not_image = type.meant(image);
            if (!container.not_image.empty()) {
                container.meant_as = type.kind;
                return container;
            }
        }
    }
    container.not_image = std::to_string(static_cast<unsigned>(image.size)) +
                          " bytes is not the size of any MemPak image";
    return container;
}

const char* container_token(ContainerKind kind) {
    return container_type(kind).token;
}

std::string container_text(const Container& container) {
    return container_type(container.kind).text(container);
}

SlotComments container_comments(const ImageBytes& image, const Container& container, size_t index) {
    SlotComments comments;
    const ContainerType& type = container_type(container.kind);
    if (type.read_comments != nullptr) {
        type.read_comments(image, container, index, comments);
    }
    return comments;
}

std::string bytes_after_block_text(size_t count) {
    return "the " + std::to_string(count) + (count == 1 ? " byte" : " bytes") +
           " after the MPKMeta block";
}

bool has_comments(const SlotComments& comments) {
    for (const std::string& comment : comments) {
        if (!comment.empty()) {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> dexdrive_image(const uint8_t* pak, const SlotComments& comments) {
    std::vector<uint8_t> image(DEXDRIVE_BYTES, 0x00);
    std::memcpy(image.data(), DEXDRIVE_MAGIC, sizeof DEXDRIVE_MAGIC);
    write_be32(image.data() + DEXDRIVE_FIXED_WORD, 0x00000100);
    image[DEXDRIVE_VERSION] = 0x00;
    dexdrive_put_comments(image.data(), SlotComments(), comments);
    std::memcpy(image.data() + DEXDRIVE_HEADER_BYTES, pak, MEMPAK_BYTES);
    return image;
}

std::vector<uint8_t> raw_image(const uint8_t* pak, int banks, const SlotComments& comments) {
    std::vector<uint8_t> image(pak, pak + static_cast<size_t>(banks) * MEMPAK_BYTES);
    if (banks == 1) {
        const std::vector<uint8_t> block = mpkmeta_block(pak, comments.data());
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

std::vector<uint8_t> srm_image(const std::array<const uint8_t*, FOUR_PAK_PAKS>& paks,
                               SrmLayout layout) {
    SaveParts parts;
    for (size_t pak = 0; pak < FOUR_PAK_PAKS; ++pak) {
        parts.paks[pak].assign(paks[pak], paks[pak] + MEMPAK_BYTES);
    }
    return srm_of_parts(parts, layout);
}

bool claimed_beyond_paks(size_t size) {
    return size == SRM_WITH_DISK_BYTES;
}

std::vector<uint8_t> srm_of_parts(const SaveParts& parts, SrmLayout layout) {
    std::vector<uint8_t> image(SRM_BYTES, 0xFF);
    const SrmPlaces places = srm_places(layout);
    const auto put = [&image](size_t offset, const uint8_t* bytes, size_t count) {
        if (count > 0) {  // an empty part has no bytes, not even a pointer
            std::memcpy(image.data() + offset, bytes, count);
        }
    };
    if (!parts.eeprom.empty()) {
        const size_t first = std::min(parts.eeprom.size(), SRM_EEPROM_FIRST);
        put(0, parts.eeprom.data(), first);
        put(places.eeprom_rest, parts.eeprom.data() + first, parts.eeprom.size() - first);
    }
    std::vector<uint8_t> swapped = parts.sram;
    swap_le32(swapped.data(), swapped.size());
    put(places.sram, swapped.data(), std::min(swapped.size(), SRAM_BYTES));
    swapped = parts.flash;
    swap_le32(swapped.data(), swapped.size());
    put(places.flash, swapped.data(), std::min(swapped.size(), FLASH_BYTES));
    for (size_t pak = 0; pak < FOUR_PAK_PAKS; ++pak) {
        const size_t offset = srm_paks_offset(layout) + pak * MEMPAK_BYTES;
        std::memset(image.data() + offset, 0x00, MEMPAK_BYTES);
        put(offset, parts.paks[pak].data(), std::min(parts.paks[pak].size(), MEMPAK_BYTES));
    }
    return image;
}

size_t srm_paks_offset(SrmLayout layout) {
    return layout == SRM_LAYOUT_PRE_2015 ? SRM_PRE_2015_PAKS : SRM_CURRENT_PAKS;
}

const char* srm_layout_token(SrmLayout layout) {
    switch (layout) {
        case SRM_LAYOUT_CURRENT:
            return "current";
        case SRM_LAYOUT_PRE_2015:
            return "pre-2015";
        case SRM_LAYOUT_UNTOLD:
            break;
    }
    return "";
}

SrmLayout srm_layout_of(const std::string& token) {
    if (token == "current" || token == "next") {
        return SRM_LAYOUT_CURRENT;
    }
    return token == "pre-2015" ? SRM_LAYOUT_PRE_2015 : SRM_LAYOUT_UNTOLD;
}

bool paks_reversed(const Container& container) {
    for (const PakSlice& slice : container.paks) {
        if (slice.reversed) {
            return true;
        }
    }
    return false;
}

void put_paks_in_order(uint8_t* bytes, const Container& container) {
    for (const PakSlice& slice : container.paks) {
        if (slice.reversed) {
            swap_le32(bytes + slice.offset, static_cast<size_t>(slice.banks) * MEMPAK_BYTES);
        }
    }
}

ContainerHint hint_of(const Container& container) {
    ContainerHint hint;
    hint.srm_layout = container.srm_layout;
    return hint;
}
