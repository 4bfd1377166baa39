// What rescue's command offers repair's salvage: the words of a note it
// reads only in part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mempak/rescue.h"

// How much of a note that is not whole was read, and why not the rest:
// "1 of 4 pages (pages 2-4 could not be read: its chain runs past the end of
// the file)".
std::string rescue_partial_text(const RescuedNote& note);
