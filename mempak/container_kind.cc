#include "mempak/container_kind.h"

#include <cstring>

#include "mempak/index.h"
#include "mempak/mpkmeta.h"

bool starts_with(const uint8_t* bytes, size_t size, const char* magic) {
    const size_t length = std::strlen(magic) + 1;  // with its 0x00
    return size >= length && std::memcmp(bytes, magic, length) == 0;
}

bool all_zero(const uint8_t* bytes, size_t count) {
    return count == 0 || (bytes[0] == 0 && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// The first ID copy the console accepts of the pak at `offset`.
int valid_id_at(const ImageBytes& image, size_t offset) {
    return first_valid_id(image.at(offset, MEMPAK_PAGE_BYTES));
}

PakSlice slice_at(size_t offset, int banks, bool may_be_blank) {
    PakSlice slice;
    slice.offset = offset;
    slice.banks = banks;
    slice.may_be_blank = may_be_blank;
    return slice;
}

// An MPKMeta block right after the first 32768 bytes.
bool meta_after(const ImageBytes& image) {
    return image.size > MEMPAK_BYTES &&
           starts_with(
               image.at(MEMPAK_BYTES, std::min(image.size - MEMPAK_BYTES, sizeof MPKMETA_MAGIC)),
               image.size - MEMPAK_BYTES, MPKMETA_MAGIC);
}

// Why a file that `what` (a DexDrive image, a pak of 4 banks) should be
// is none: its `size` bytes are fewer or more than the `whole` it holds.
std::string not_whole(const std::string& what, size_t size, size_t whole) {
    if (size < whole) {
        return what + " cut short at " + std::to_string(size) + " of its " + std::to_string(whole) +
               " bytes";
    }
    const size_t more = size - whole;
    return what + " with " + std::to_string(more) + (more == 1 ? " byte" : " bytes") +
           " more than its " + std::to_string(whole);
}

// Whether `size` lies within 2 KiB of the `whole` size of a kind, but is
// not it: a file of that kind cut short or grown, known by its size.
bool near_size(size_t size, size_t whole) {
    constexpr size_t NEAR = 0x800;
    return size != whole && (size > whole ? size - whole : whole - size) < NEAR;
}

// The bank count the ID of a pak at `offset` of the file states, or -1:
// none found, or the file ends before its ID copies.
int banks_at(const ImageBytes& image, size_t offset) {
    return image.size >= offset + MEMPAK_PAGE_BYTES
               ? stated_banks(image.at(offset, MEMPAK_PAGE_BYTES))
               : -1;
}

// Whether a 1-bank pak's ID stands where a four-pak file keeps its paks
// 2 to 4 (a pak never used has none).
bool later_pak(const ImageBytes& image) {
    for (size_t pak = 1; pak < FOUR_PAK_PAKS; ++pak) {
        if (banks_at(image, pak * MEMPAK_BYTES) == 1) {
            return true;
        }
    }
    return false;
}

PakSlice reversed_slice(size_t offset, bool may_be_blank) {
    PakSlice slice = slice_at(offset, 1, may_be_blank);
    slice.reversed = true;
    return slice;
}
