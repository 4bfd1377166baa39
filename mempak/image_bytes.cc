#include "mempak/image_bytes.h"

#include <algorithm>
#include <cstring>

bool ImageBytes::all_equal(size_t offset, size_t count, uint8_t value) const {
    const size_t end = offset + count;
    for (size_t from = offset; from < end;) {
        const size_t length =
            loader != nullptr ? std::min(end - from, IMAGE_LOAD_BLOCK) : end - from;
        const uint8_t* block = at(from, length);
        if (block[0] != value || std::memcmp(block, block + 1, length - 1) != 0) {
            return false;
        }
        from += length;
    }
    return true;
}
