// The four-pak file: four 1-bank paks, 131072 bytes, controller 1 first.
#include "mempak/container_kind.h"

namespace {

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

std::vector<uint8_t> four_pak_build(const uint8_t* pak, int, const SlotComments&,
                                    const std::vector<std::vector<uint8_t>>& fresh,
                                    const ContainerHint&) {
    return four_pak_image({pak, fresh.at(0).data(), fresh.at(1).data(), fresh.at(2).data()});
}

}  // namespace

extern const ContainerType FOUR_PAK_CONTAINER = {
    .token = "four-pak",
    .name = "four-pak file",
    // Before the banked pak: its size is that of a 4-bank pak. After the
    // MiSTer save, which has its size too when it holds four paks alone.
    .rank = 50,
    .recognise = four_pak_recognise,
    .meant = four_pak_meant,
    .build = four_pak_build,
    .fresh_paks = FOUR_PAK_PAKS - 1,
    .about = "an emulator's four-controller file",
    // (convert's help has long broken its line before "three")
    .holds = "the pak as pak 1, and\nthree freshly formatted paks",
    .takes_pak_into = true,
    .several_paks = true,
};

std::vector<uint8_t> four_pak_image(const std::array<const uint8_t*, FOUR_PAK_PAKS>& paks) {
    std::vector<uint8_t> image;
    image.reserve(FOUR_PAK_BYTES);
    for (const uint8_t* pak : paks) {
        image.insert(image.end(), pak, pak + MEMPAK_BYTES);
    }
    return image;
}
