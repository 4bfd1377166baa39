// The bytes of a file, a pak or a part of one, as the format code hands
// them around: owned, contiguous, 0x00 a byte like any other.
#pragma once

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;
