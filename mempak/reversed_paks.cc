#include "mempak/reversed_paks.h"

#include <cstring>
#include <vector>

#include "mempak/mempak.h"

namespace {

// Whether the pak at `offset` has an ID copy the console accepts when its
// first page is read with every 4-byte group reversed (`reversed`), or as
// it stands.
bool id_in(const ImageBytes& image, size_t offset, bool reversed) {
    if (image.size < offset + MEMPAK_PAGE_BYTES) {
        return false;
    }
    uint8_t page[MEMPAK_PAGE_BYTES];
    std::memcpy(page, image.at(offset, MEMPAK_PAGE_BYTES), MEMPAK_PAGE_BYTES);
    if (reversed) {
        swap_le32(page, sizeof page);
    }
    return first_valid_id(page) >= 0;
}

// The cartridge's saves a MiSTer save of before 2024 starts with, by
// their size, and what each is for people.
struct CartSave {
    size_t bytes;
    const char* text;
};
constexpr CartSave CART_SAVES[] = {
    {0, "no cartridge save"},
    {EEPROM_4K_BYTES, "a 4 Kbit EEPROM"},
    {EEPROM_16K_BYTES, "a 16 Kbit EEPROM"},
    {SRAM_BYTES, "SRAM"},
    {FLASH_BYTES, "FlashRAM"},
};

// Whether the file is a cartridge save of `cart` bytes then `paks` paks
// kept reversed: each pak reversed has a valid ID or is all zero (never
// used), one at least has one, none has a valid ID as it stands, and a
// cartridge part of whole pak sizes holds no pak reversed and is not all
// zero (else it would be paks itself).
bool old_mister_fits(const ImageBytes& image, size_t cart, size_t paks) {
    bool some = false;
    for (size_t pak = 0; pak < paks; ++pak) {
        const size_t offset = cart + pak * MEMPAK_BYTES;
        if (id_in(image, offset, false)) {
            return false;
        }
        const bool valid = id_in(image, offset, true);
        if (!valid && !image.all_equal(offset, MEMPAK_BYTES, 0)) {
            return false;
        }
        some = some || valid;
    }
    for (size_t at = 0; cart >= MEMPAK_BYTES && at < cart; at += MEMPAK_BYTES) {
        if (id_in(image, at, true) || id_in(image, at, false)) {
            return false;
        }
    }
    return some && !(cart >= MEMPAK_BYTES && image.all_equal(0, cart, 0));
}

}  // namespace

bool reversed_pak_at(const ImageBytes& image, size_t offset) {
    return image.size >= offset + MEMPAK_BYTES && !id_in(image, offset, false) &&
           id_in(image, offset, true);
}

long old_mister_cart_bytes(const ImageBytes& image) {
    int fits = 0;
    long cart = -1;
    for (const CartSave& save : CART_SAVES) {
        const size_t size = save.bytes;
        if (image.size <= size || (image.size - size) % MEMPAK_BYTES != 0) {
            continue;
        }
        const size_t paks = (image.size - size) / MEMPAK_BYTES;
        if (paks < 1 || paks > SAVE_PORTS || (size == 0 && paks == 1)) {
            continue;  // one pak alone is a pak reversed
        }
        if (old_mister_fits(image, size, paks)) {
            ++fits;
            cart = static_cast<long>(size);
        }
    }
    return fits == 1 ? cart : -1;
}

const char* old_mister_cart_text(size_t cart) {
    for (const CartSave& save : CART_SAVES) {
        if (save.bytes == cart) {
            return save.text;
        }
    }
    return CART_SAVES[0].text;
}

void old_mister_cart_parts(const uint8_t* cart, size_t size, SaveParts& parts) {
    if (size == EEPROM_4K_BYTES || size == EEPROM_16K_BYTES) {
        std::vector<uint8_t> region(cart, cart + size);
        region.resize(EEPROM_16K_BYTES, 0xFF);
        parts.eeprom = eeprom_of(region.data());
    } else if (size == SRAM_BYTES) {
        parts.sram = cart_part_of(cart, size, ORDER_LE32);
    } else if (size == FLASH_BYTES) {
        parts.flash = cart_part_of(cart, size, ORDER_LE32);
    }
}
