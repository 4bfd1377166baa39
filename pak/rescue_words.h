// The words of the rescue reader's findings, for rescue's lines and for
// repair's salvage of a note it reads only in part.
#pragma once

#include <cstdint>
#include <string>

#include "mempak/rescue.h"

// A page as people count it: "12", or "2.12" in a later bank.
std::string page_text(uint16_t link);
// "0x0003".
std::string hex4(uint16_t value);
// Why the pages after those read were not read, for people ("" when whole).
std::string why_text(const RescuedNote& note);
// "1 of 4 pages".
std::string pages_text(const RescuedNote& note);
// How much of a note that is not whole was read, and why not the rest:
// "1 of 4 pages (pages 2-4 could not be read: its chain runs past the end of
// the file)".
std::string rescue_partial_text(const RescuedNote& note);
