// The RetroArch save: the cartridge's EEPROM, SRAM and FlashRAM saves and
// four 1-bank paks, in one of two layouts, and a 64DD disk after them
// where one was loaded.
#include "mempak/container_kind.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mempak/index.h"

namespace {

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

// The layout is where the paks' IDs are valid. Where the bytes tell one,
// they are the judge: a hint saying the other is refused, for a change
// written where the user thinks the paks are would land over the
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
    SrmDoubt& doubt = out.srm_doubt;
    doubt.said = hint.srm_layout;
    // A doubt leaves the file claimed, with no paks, and says why.
    const auto in_doubt = [&out](LayoutDoubt what) {
        out.srm_doubt.doubt = what;
        out.not_image = layout_doubt_text(out.srm_doubt, FORMAT_LAYOUT_WORDS);
        return CLAIM_MINE;
    };
    if (told != SRM_LAYOUT_UNTOLD && hint.srm_layout != SRM_LAYOUT_UNTOLD &&
        hint.srm_layout != told) {
        doubt.shown = told;
        return in_doubt(LAYOUT_SHOWN_OTHER);
    }
    SrmLayout layout = told;
    if (layout == SRM_LAYOUT_UNTOLD) {
        const bool agree_current = srm_agrees(image, SRM_LAYOUT_CURRENT, doubt.why_current);
        const bool agree_before = srm_agrees(image, SRM_LAYOUT_PRE_2015, doubt.why_pre_2015);
        const size_t first = SRM_PRE_2015_PAKS;  // both layouts' paks lie in first..last
        const size_t last = SRM_CURRENT_PAKS + FOUR_PAK_PAKS * MEMPAK_BYTES;
        if (hint.srm_layout != SRM_LAYOUT_UNTOLD) {
            const bool agrees =
                hint.srm_layout == SRM_LAYOUT_CURRENT ? agree_current : agree_before;
            if (!agrees) {
                return in_doubt(LAYOUT_DISAGREES);
            }
            layout = hint.srm_layout;
        } else if (agree_current != agree_before) {
            layout = agree_current ? SRM_LAYOUT_CURRENT : SRM_LAYOUT_PRE_2015;
        } else if (!agree_current) {
            return in_doubt(LAYOUT_NEITHER);
        } else if (current || !image.all_equal(first, last - first, 0)) {
            doubt.both_show = current;
            return in_doubt(LAYOUT_UNTOLD);
        }
    }
    out.srm_layout = layout;
    out.srm_doubt = SrmDoubt();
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

// Of the layout the hint says, else the current one.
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
    return srm_layout_text(written);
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
                                     : "a RetroArch save whose paks were never used, so its "
                                       "bytes do not tell where its cartridge's saves sit";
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

std::string format_said(SrmLayout) {
    return " the hint says";
}

std::string format_advice() {
    return "";
}

}  // namespace

extern const ContainerType SRM_CONTAINER = {
    .token = "srm",
    .name = "RetroArch save",
    // Its sizes are its own (a 296960-byte file, or one with a 64DD disk):
    // no other row claims them, so it may stand anywhere before the last.
    .rank = 60,
    .recognise = srm_recognise,
    .meant = srm_meant,
    .text = srm_text,
    .paks_untold = srm_paks_untold,
    .build = srm_build,
    .fresh_paks = FOUR_PAK_PAKS - 1,
    .laid_out_by_hint = true,
    .built_text = srm_built_text,
    .about = "a RetroArch save (.srm) of the current layout",
    .holds =
        "the pak as pak 1, three freshly formatted paks, and the cartridge's EEPROM, SRAM "
        "and FlashRAM saves 0xFF, unused, as the core formats them",
    .extension = ".srm",
    .takes_pak_into = true,
    .several_paks = true,
    .paks_sit = "its four paks sit among the game's own saves",
    .save_parts = srm_save_parts,
};

const LayoutWords FORMAT_LAYOUT_WORDS = {srm_layout_name, format_said, format_advice};

std::string srm_layout_name(SrmLayout layout) {
    char at[16];
    std::snprintf(at, sizeof at, "0x%zX", srm_paks_offset(layout));
    return std::string(srm_layout_token(layout)) + " layout (paks at " + at + ")";
}

std::string layout_doubt_text(const SrmDoubt& doubt, const LayoutWords& words) {
    const std::string save = "a RetroArch save whose bytes ";
    switch (doubt.doubt) {
        case LAYOUT_SHOWN_OTHER:
            return save + "show the " + srm_layout_name(doubt.shown) + ", not the " +
                   srm_layout_name(doubt.said) + words.said(doubt.said);
        case LAYOUT_DISAGREES:
            return save + "disagree with the " + words.layout(doubt.said) + ": " +
                   (doubt.said == SRM_LAYOUT_CURRENT ? doubt.why_current : doubt.why_pre_2015);
        case LAYOUT_NEITHER:
            return save + "agree with neither layout: in the " + words.layout(SRM_LAYOUT_CURRENT) +
                   " " + doubt.why_current + "; in the " + words.layout(SRM_LAYOUT_PRE_2015) + " " +
                   doubt.why_pre_2015;
        case LAYOUT_UNTOLD:
            return save + "do not tell where its paks sit (" +
                   (doubt.both_show ? "both layouts show" : "neither layout shows") +
                   " a valid pak ID)" + words.advice();
        case LAYOUT_SETTLED:
            break;
    }
    return "";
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
