// How ruvo-pak words the layout of a RetroArch save: the format's facts
// (mempak/container.h) with --srm-layout, the option that tells it.
#pragma once

#include <string>

#include "mempak/container.h"

// What to say to a user whose RetroArch save's layout must be given.
extern const char SRM_LAYOUT_ADVICE[];

// A layout as ruvo-pak names it: "current layout (paks at 0x800,
// --srm-layout current)".
extern const LayoutWords PAK_LAYOUT_WORDS;

// Why the file of `container` is no image, as ruvo-pak says it: its
// `not_image`, or of a RetroArch save whose layout is in doubt, the doubt
// with the option that settles it.
std::string not_image_text(const Container& container);
