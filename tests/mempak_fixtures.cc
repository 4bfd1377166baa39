#include "tests/mempak_fixtures.h"

#include <stdexcept>

#include "mempak/mempak.h"

namespace {

uint8_t* raw(Bytes& pak) {
    return reinterpret_cast<uint8_t*>(pak.data());
}

// ASCII to the N64 character set (letters, digits, space, punctuation).
uint8_t to_n64(char letter) {
    static const std::string PUNCTUATION = "!\"#'*+,-./:=?@";
    if (letter == ' ') {
        return 0x0F;
    }
    if (letter >= '0' && letter <= '9') {
        return static_cast<uint8_t>(0x10 + (letter - '0'));
    }
    if (letter >= 'A' && letter <= 'Z') {
        return static_cast<uint8_t>(0x1A + (letter - 'A'));
    }
    const size_t at = PUNCTUATION.find(letter);
    if (at == std::string::npos) {
        throw std::invalid_argument("no N64 character for this letter");
    }
    return static_cast<uint8_t>(0x34 + at);
}

}  // namespace

Bytes blank_pak() {
    Bytes pak(MEMPAK_BYTES, '\0');
    format_blank_pak(raw(pak));
    return pak;
}

uint16_t index_entry(const Bytes& pak, int page) {
    return read_be16(reinterpret_cast<const uint8_t*>(pak.data()) + MEMPAK_INDEX_OFFSET + 2 * page);
}

void set_index_entry(Bytes& pak, int page, uint16_t value) {
    write_be16(raw(pak) + MEMPAK_INDEX_OFFSET + 2 * page, value);
}

void reseal_index(Bytes& pak) {
    uint8_t* index = raw(pak) + MEMPAK_INDEX_OFFSET;
    index[1] = index_table_sum(index);
    pak.replace(MEMPAK_INDEX_BACKUP_OFFSET, MEMPAK_PAGE_BYTES, pak, MEMPAK_INDEX_OFFSET,
                MEMPAK_PAGE_BYTES);
}

int add_note(Bytes& pak, int slot, const std::string& game, const std::string& publisher,
             const std::string& name, const std::string& extension, int pages) {
    std::vector<int> chain;
    for (int page = MEMPAK_FIRST_DATA_PAGE; page < MEMPAK_PAGES && (int)chain.size() < pages;
         ++page) {
        if (index_entry(pak, page) == MEMPAK_ENTRY_FREE) {
            chain.push_back(page);
        }
    }
    if (static_cast<int>(chain.size()) < pages) {
        throw std::runtime_error("the pak is full");
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        set_index_entry(
            pak, chain[i],
            i + 1 < chain.size() ? static_cast<uint16_t>(chain[i + 1]) : MEMPAK_ENTRY_LAST);
        for (size_t b = 0; b < MEMPAK_PAGE_BYTES; ++b) {  // some save data
            pak[chain[i] * MEMPAK_PAGE_BYTES + b] = static_cast<char>(slot * 31 + i * 7 + b);
        }
    }
    reseal_index(pak);

    uint8_t* entry = raw(pak) + MEMPAK_NOTE_TABLE_OFFSET + slot * MEMPAK_NOTE_BYTES;
    std::fill(entry, entry + MEMPAK_NOTE_BYTES, 0);
    game.copy(reinterpret_cast<char*>(entry), 4);
    publisher.copy(reinterpret_cast<char*>(entry + 0x04), 2);
    write_be16(entry + 0x06, static_cast<uint16_t>(chain.front()));
    entry[0x08] = 0x02;
    for (size_t i = 0; i < extension.size() && i < 4; ++i) {
        entry[0x0C + i] = to_n64(extension[i]);
    }
    for (size_t i = 0; i < name.size() && i < 16; ++i) {
        entry[0x10 + i] = to_n64(name[i]);
    }
    return chain.front();
}

Bytes pak_with_notes() {
    Bytes pak = blank_pak();
    add_note(pak, 0, "NALE", "01", "ALPHA RACE", "", 1);
    add_note(pak, 3, "NBQP", "8P", "BETA QUEST", "A", 4);
    add_note(pak, 7, "NG6J", "01", "GAMMA-64!", "", 12);
    return pak;
}

Bytes as_dexdrive(const Bytes& pak) {
    Bytes image(0x1040, '\0');
    const std::string magic("123-456-STD\0", 12);
    image.replace(0, magic.size(), magic);
    const std::string comment = "saved with ruvo";
    image.replace(0x40, comment.size(), comment);
    return image + pak;
}
