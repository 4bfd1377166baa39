// What the files of the container kinds share. Each kind is one file,
// mempak/container_KIND.cc, with its functions and its row, defined as
// `extern const ContainerType KIND_CONTAINER = {...}` (KIND its file's
// name in capitals): the build gathers every such file's row into
// CONTAINER_TYPES, which asks them in the order of their `rank`.
//
// Nothing here does I/O: these are functions of the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mempak/container.h"
#include "mempak/image_bytes.h"
#include "mempak/mempak.h"

// --- what the rows share ---

// Whether `bytes` (`size` of them) start with `magic` and its 0x00.
bool starts_with(const uint8_t* bytes, size_t size, const char* magic);

// Whether the `count` bytes are all 0x00.
bool all_zero(const uint8_t* bytes, size_t count);

// The first ID copy the console accepts of the pak at `offset`.
int valid_id_at(const ImageBytes& image, size_t offset);

// The pak of `banks` banks at `offset`.
PakSlice slice_at(size_t offset, int banks, bool may_be_blank = false);

// An MPKMeta block right after the first 32768 bytes.
bool meta_after(const ImageBytes& image);

// Why a file that `what` (a DexDrive image, a pak of 4 banks) should be
// is none: its `size` bytes are fewer or more than the `whole` it holds.
std::string not_whole(const std::string& what, size_t size, size_t whole);

// Whether `size` lies within 2 KiB of the `whole` size of a kind, but is
// not it: a file of that kind cut short or grown, known by its size.
bool near_size(size_t size, size_t whole);

// The bank count the ID of a pak at `offset` of the file states, or -1:
// none found, or the file ends before its ID copies.
int banks_at(const ImageBytes& image, size_t offset);

// Whether a 1-bank pak's ID stands where a four-pak file keeps its paks
// 2 to 4 (a pak never used has none).
bool later_pak(const ImageBytes& image);

// A pak of a file that keeps it with every 4-byte group reversed.
PakSlice reversed_slice(size_t offset, bool may_be_blank);
