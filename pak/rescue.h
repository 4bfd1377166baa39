// What rescue offers the other commands: the advice that ends their
// refusal of a file beyond the console's repair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mempak/rescue.h"

// "'ruvo-pak rescue FILE' gets out the N notes that can still be read", for
// the file `path` whose bytes are `bytes`; "" when rescue would get none
// whole.
std::string rescue_advice(const std::string& path, const std::vector<uint8_t>& bytes);

// How much of a note that is not whole was read, and why not the rest:
// "1 of 4 pages (pages 2-4 could not be read: its chain runs past the end of
// the file)".
std::string rescue_partial_text(const RescuedNote& note);
