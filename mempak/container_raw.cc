// The raw pak: the 32768 bytes of a 1-bank pak, with an MPKMeta block of
// the notes' comments after it where a note has one.
#include "mempak/container_kind.h"

#include <cstring>

#include "mempak/charset.h"
#include "mempak/mpkmeta.h"
#include "mempak/notes.h"

namespace {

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

// A block an editor that checks it would drop is written again, right.
const char* raw_mend_comments(std::vector<uint8_t>& bytes, const Container& container,
                              const SlotComments& comments) {
    if (container.meta_bytes == 0 ||
        mpkmeta_sound(bytes.data() + container.meta_offset, container.meta_bytes)) {
        return nullptr;
    }
    bytes.resize(container.meta_offset);
    const std::vector<uint8_t> block = mpkmeta_block(bytes.data(), comments.data());
    bytes.insert(bytes.end(), block.begin(), block.end());
    return "the MPKMeta block's check bytes and hash, as the block's format defines them";
}

std::vector<uint8_t> raw_build(const uint8_t* pak, int banks, const SlotComments& comments,
                               const std::vector<std::vector<uint8_t>>&, const ContainerHint&) {
    return raw_image(pak, banks, comments);
}

}  // namespace

extern const ContainerType RAW_CONTAINER = {
    .token = "raw",
    .name = "raw pak",
    // After the DexDrive image, whose size is that of a raw pak with a
    // comment block, and the reversed pak, which has a raw pak's size.
    .rank = 40,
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
    .mend_comments = raw_mend_comments,
    .one_bank_paks = false,
    .build = raw_build,
    .holds =
        "the 32768 bytes of the pak (or all banks of a banked pak), with the notes' "
        "comments in an MPKMeta block after it",
    .reach = REACH_AS_IT_IS,
};

std::vector<uint8_t> raw_image(const uint8_t* pak, int banks, const SlotComments& comments) {
    std::vector<uint8_t> image(pak, pak + static_cast<size_t>(banks) * MEMPAK_BYTES);
    if (banks == 1) {
        const std::vector<uint8_t> block = mpkmeta_block(pak, comments.data());
        image.insert(image.end(), block.begin(), block.end());
    }
    return image;
}
