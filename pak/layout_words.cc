/*
 * Supplies the wording, as three small functions behind one table, that turns a layout or an
 * unsettled container into a message naming --srm-layout.
 */
#include "pak/layout_words.h"

namespace {

std::string pak_layout(SrmLayout layout) {
    const std::string name = srm_layout_name(layout);
    // The last character, the name's closing bracket, comes off so the option can go inside:
    // "(paks at 0x800)" becomes "(paks at 0x800, --srm-layout current)".
    return name.substr(0, name.size() - 1) + ", --srm-layout " + srm_layout_token(layout) + ")";
}

std::string pak_said(SrmLayout layout) {
    return std::string(" --srm-layout ") + srm_layout_token(layout) + " says";
}

std::string pak_advice() {
    return std::string(": ") + SRM_LAYOUT_ADVICE;
}

}  // namespace

const char SRM_LAYOUT_ADVICE[] =
    "give --srm-layout current (paks at 0x800: mupen64plus-next, and parallel-n64 since "
    "February 2015) or --srm-layout pre-2015 (paks at 0x200: both cores before)";

const LayoutWords PAK_LAYOUT_WORDS = {pak_layout, pak_said, pak_advice};

std::string not_image_text(const Container& container) {
    return container.srm_doubt.doubt != LAYOUT_SETTLED
               ? layout_doubt_text(container.srm_doubt, PAK_LAYOUT_WORDS)
               : container.not_image;
}
