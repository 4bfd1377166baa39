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
    game.copy(reinterpret_cast<char*>(entry + NOTE_GAME), NOTE_GAME_BYTES);
    publisher.copy(reinterpret_cast<char*>(entry + NOTE_PUBLISHER), NOTE_PUBLISHER_BYTES);
    write_be16(entry + NOTE_FIRST_PAGE, static_cast<uint16_t>(chain.front()));
    entry[NOTE_STATUS] = NOTE_STATUS_WRITTEN;
    for (size_t i = 0; i < extension.size() && i < NOTE_EXTENSION_BYTES; ++i) {
        entry[NOTE_EXTENSION + i] = to_n64(extension[i]);
    }
    for (size_t i = 0; i < name.size() && i < NOTE_NAME_BYTES; ++i) {
        entry[NOTE_NAME + i] = to_n64(name[i]);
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

namespace {

void put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value >> 8);
    bytes[at + 1] = static_cast<char>(value & 0xFF);
}

void seal_id(Bytes& id) {
    unsigned sum = 0;
    unsigned inverse = 0;
    for (size_t word = 0; word < 14; ++word) {
        const unsigned value = be16_at(id, 2 * word);
        sum += value;
        inverse += 0xFFFF - value;
    }
    put16(id, ID_SUM, static_cast<uint16_t>(sum));
    put16(id, ID_SUM_COMPLEMENT, static_cast<uint16_t>(inverse));
}

int first_entry_of(int banks, int bank) {
    return bank == 0 ? 3 + 2 * banks : 1;
}

}  // namespace

uint16_t be16_at(const Bytes& bytes, size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(bytes[at]) << 8) |
                                 static_cast<uint8_t>(bytes[at + 1]));
}

Bytes documented_id() {
    Bytes id;
    id += std::string("\xFF\xFF\xFF\xFF\x05\x1A\x5F\x13", 8);
    id += std::string(8, '\0');
    id += std::string(8, '\xFF');
    id += std::string("\xFF\xFF\x01\xFF\x66\x25\x99\xCD", 8);
    return id;
}

Bytes dexdrive_id() {
    Bytes id(32, '\0');
    put16(id, ID_DEVICE, 0x0001);
    id[ID_BANKS] = 0x01;
    put16(id, ID_SUM, 0x0101);
    put16(id, ID_SUM_COMPLEMENT, 0xFEFD);
    return id;
}

Bytes sealed_id(int banks, uint16_t device) {
    Bytes id = documented_id();
    put16(id, ID_DEVICE, device);
    id[ID_BANKS] = static_cast<char>(banks);
    seal_id(id);
    return id;
}

size_t index_at(int, int bank) {
    return static_cast<size_t>(1 + bank) * 256;
}

size_t backup_at(int banks, int bank) {
    return static_cast<size_t>(1 + banks + bank) * 256;
}

size_t note_at(int banks, int slot) {
    return static_cast<size_t>(1 + 2 * banks) * 256 + static_cast<size_t>(slot) * 32;
}

void seal_index(Bytes& pak, size_t table, int first_entry) {
    unsigned sum = 0;
    for (size_t i = 2 * static_cast<size_t>(first_entry); i < 256; ++i) {
        sum += static_cast<uint8_t>(pak[table + i]);
    }
    pak[table + INDEX_SUM] = static_cast<char>(sum & 0xFF);
}

Bytes formatted_pak(int banks) {
    Bytes pak(static_cast<size_t>(banks) * 32768, '\0');
    const Bytes id = sealed_id(banks);
    for (size_t at : MEMPAK_ID_BLOCK_OFFSETS) {
        pak.replace(at, 32, id);
    }
    for (int bank = 0; bank < banks; ++bank) {
        Bytes table(256, '\0');
        unsigned sum = 0;
        for (int entry = first_entry_of(banks, bank); entry < 128; ++entry) {
            put16(table, 2 * static_cast<size_t>(entry), 0x0003);
            sum += 3;
        }
        put16(table, 0, static_cast<uint16_t>(sum));
        pak.replace(index_at(banks, bank), 256, table);
        pak.replace(backup_at(banks, bank), 256, table);
    }
    return pak;
}

void put_link_in(Bytes& pak, size_t table, int first_entry, uint16_t link, uint16_t value) {
    put16(pak, table + 2 * static_cast<size_t>(link & 0xFF), value);
    seal_index(pak, table, first_entry);
}

void put_link(Bytes& pak, int banks, uint16_t link, uint16_t value) {
    const int bank = link >> 8;
    put_link_in(pak, index_at(banks, bank), first_entry_of(banks, bank), link, value);
    put_link_in(pak, backup_at(banks, bank), first_entry_of(banks, bank), link, value);
}

void put_note(Bytes& pak, int banks, int slot, uint32_t game, uint16_t publisher,
              uint16_t first_page, uint8_t status, const std::vector<uint8_t>& name) {
    const size_t at = note_at(banks, slot);
    Bytes entry(32, '\0');
    put16(entry, NOTE_GAME, static_cast<uint16_t>(game >> 16));
    put16(entry, NOTE_GAME + 2, static_cast<uint16_t>(game & 0xFFFF));
    put16(entry, NOTE_PUBLISHER, publisher);
    put16(entry, NOTE_FIRST_PAGE, first_page);
    entry[NOTE_STATUS] = static_cast<char>(status);
    for (size_t i = 0; i < name.size() && i < NOTE_NAME_BYTES; ++i) {
        entry[NOTE_NAME + i] = static_cast<char>(name[i]);
    }
    pak.replace(at, 32, entry);
}

void put_chain(Bytes& pak, int banks, const std::vector<uint16_t>& links) {
    for (size_t i = 0; i < links.size(); ++i) {
        put_link(pak, banks, links[i], i + 1 < links.size() ? links[i + 1] : 0x0001);
        const size_t page =
            static_cast<size_t>(links[i] >> 8) * 32768 + static_cast<size_t>(links[i] & 0xFF) * 256;
        for (size_t b = 0; b < 256; ++b) {
            pak[page + b] = static_cast<char>((links[i] & 0xFF) ^ b);
        }
    }
}
