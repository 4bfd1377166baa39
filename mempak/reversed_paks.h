// Files that keep their paks with every 4-byte group reversed (LE32)
// against the console's order: a single pak so kept, as old MiSTer tools
// left them, and the MiSTer save of before 2024 (the cartridge's save,
// then the controller paks). The rows of CONTAINER_TYPES for them ask
// these functions.
//
// Nothing here does I/O: these are functions of the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mempak/image_bytes.h"
#include "mempak/targets.h"

// Whether the 32768 bytes at `offset` are a pak reversed: as they stand no
// ID copy holds, reversed one does. Bytes neither reading makes a pak are
// none.
bool reversed_pak_at(const ImageBytes& image, size_t offset);

// The bytes of the cartridge's save before the paks of the MiSTer save of
// before 2024 that `image` is (0 for none), judged by the bytes in every
// size class it may be; -1 when it is none, or when two classes fit, for
// then its parts would be a guess.
long old_mister_cart_bytes(const ImageBytes& image);
// "a 4 Kbit EEPROM", "SRAM", "no cartridge save".
const char* old_mister_cart_text(size_t cart);
// The cartridge's save of `size` bytes at `cart`, as such a file keeps it.
void old_mister_cart_parts(const uint8_t* cart, size_t size, SaveParts& parts);
