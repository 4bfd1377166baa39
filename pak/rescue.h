// What rescue offers the other commands: the advice that ends their
// refusal of a file beyond the console's repair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "'ruvo-pak rescue FILE' gets out the N notes that can still be read", for
// the file `path` whose bytes are `bytes`; "" when rescue would get none
// whole.
std::string rescue_advice(const std::string& path, const std::vector<uint8_t>& bytes);
