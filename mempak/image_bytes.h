// The bytes of an image as the judge reads them: all at hand, or brought
// in as it reaches them.
//
// A sound pak is judged from its first pages (the ID, the index and the
// note table) and a file's header or comment block: a caller that holds
// only part of a file gives a loader, and the judge asks for each range
// before it reads it, so that nothing else of the file need be read.
// Nothing here does I/O: the loader is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

// Brings bytes of the image into the memory the judge reads.
class ByteLoader {
   public:
    // Makes the `count` bytes at `from` (within the image's memory) hold
    // the image's bytes. A loader that cannot (the file changed) still
    // leaves bytes there, and its caller does not take the judgement.
    virtual void load(const uint8_t* from, size_t count) = 0;

   protected:
    ~ByteLoader() = default;
};

// `size` bytes at `bytes`; with no loader, every one of them at hand.
struct ImageBytes {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    ByteLoader* loader = nullptr;

    // The `count` bytes at `offset`, brought in first: within the image.
    const uint8_t* at(size_t offset, size_t count) const {
        if (loader != nullptr && count > 0) {
            loader->load(bytes + offset, count);
        }
        return bytes + offset;
    }

    // The `count` bytes at `offset` as an image of their own (a pak of a
    // container), through the same loader.
    ImageBytes part(size_t offset, size_t count) const {
        return ImageBytes{bytes + offset, count, loader};
    }

    // Whether the `count` bytes at `offset` all equal `value`, brought in
    // a block at a time: a scan that stops at the first other byte reads
    // no further.
    bool all_equal(size_t offset, size_t count, uint8_t value) const;
};

// The blocks a loader brings in at a time, from the image's start.
constexpr size_t IMAGE_LOAD_BLOCK = 4096;
