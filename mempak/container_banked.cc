// The banked pak: one pak of N banks, N x 32768 bytes.
#include "mempak/container_kind.h"

namespace {

// A RetroArch save cut by its last 2048 bytes is 9 banks long. Where no ID
// copy at its start is valid, and a pak's is where either of the save's
// layouts keeps one (a pak of 9 banks keeps index pages at 0x200 and
// 0x800, and data in its later banks), the file is that save cut short,
// as the save's row says of it, and no pak.
bool cut_srm(const ImageBytes& image) {
    if (image.size != SRM_BYTES / MEMPAK_BYTES * MEMPAK_BYTES || valid_id_at(image, 0) >= 0) {
        return false;
    }
    for (const SrmLayout layout : {SRM_LAYOUT_CURRENT, SRM_LAYOUT_PRE_2015}) {
        for (size_t pak = 0; pak < FOUR_PAK_PAKS; ++pak) {
            if (valid_id_at(image, srm_paks_offset(layout) + pak * MEMPAK_BYTES) >= 0) {
                return true;
            }
        }
    }
    return false;
}

Claim banked_recognise(const ImageBytes& image, const ContainerHint&, Container& out) {
    const size_t size = image.size;
    if (size == 0 || size % MEMPAK_BYTES != 0 || cut_srm(image)) {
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

}  // namespace

extern const ContainerType BANKED_CONTAINER = {
    .token = "banked",
    .name = "banked pak",
    // Last: any multiple of 32768 bytes is one, so every kind whose sizes
    // it shares (a four-pak file, a MiSTer save) is asked first.
    .rank = 90,
    .recognise = banked_recognise,
    .meant = banked_meant,
    .text = banked_text,
    .written_as = "raw",  // a raw pak of all its banks
    .one_bank_paks = false,
    .reach = REACH_NEVER,
    .upload_name = "pak of several banks",
};
