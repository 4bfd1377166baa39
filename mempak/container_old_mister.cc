// The MiSTer save of before 2024: the cartridge's save, then up to four
// paks with every 4-byte group reversed (mempak/reversed_paks.h).
#include "mempak/container_kind.h"

#include "mempak/reversed_paks.h"

namespace {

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

}  // namespace

extern const ContainerType OLD_MISTER_CONTAINER = {
    .token = "old-mister",
    .name = "MiSTer save of before 2024",
    // Before every row whose sizes it shares (a four-pak file's, a banked
    // pak's): it claims a file only where its paks read reversed and not
    // as they stand.
    .rank = 20,
    .recognise = old_mister_recognise,
    .text = old_mister_text,
    .takes_pak_into = true,
    .several_paks = true,
    .upload_name = "MiSTer save",
    .paks_sit = "its paks sit after the game's own save, every 4-byte group reversed",
    .save_parts = old_mister_save_parts,
};
