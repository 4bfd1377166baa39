#include "mempak/image_bytes.h"

#include <algorithm>
#include <cstring>

bool ImageBytes::all_equal(size_t offset, size_t count, uint8_t value) const {
    // With a loader, a short first step and then a block a step: the scan
    // of a pak stops within its first bytes unless it is all one value,
    // and asks for nothing beyond them (a pak at 0x1040 of a DexDrive
    // image would have its first step reach into the file's third block).
    constexpr size_t FIRST_STEP = 256;
    const size_t end = offset + count;
    for (size_t from = offset; from < end;) {
        const size_t step = from == offset ? FIRST_STEP : IMAGE_LOAD_BLOCK;
        const size_t length = loader != nullptr ? std::min(end - from, step) : end - from;
        const uint8_t* block = at(from, length);
        if (block[0] != value || std::memcmp(block, block + 1, length - 1) != 0) {
            return false;
        }
        from += length;
    }
    return true;
}
