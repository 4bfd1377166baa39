// Telling a sound MemPak image from a bad one: which container a file is,
// and what the pak's file system holds and gets wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum ContainerKind { CONTAINER_NONE, CONTAINER_RAW, CONTAINER_BANKS, CONTAINER_DEXDRIVE };

constexpr size_t DEXDRIVE_BYTES = 36928;
constexpr size_t DEXDRIVE_PAK_OFFSET = 0x1040;
constexpr int MAX_BANKS = 62;

struct Container {
    ContainerKind kind = CONTAINER_NONE;
    size_t pak_offset = 0;  // where the (first) pak starts in the file
    int banks = 0;          // 32 KiB banks in the file
    std::string not_image;  // why it is not an image, for CONTAINER_NONE
};

// What a file of `size` bytes starting with `bytes` holds.
Container identify_container(const uint8_t* bytes, size_t size);
// A short name for scripts: raw, raw-banks, dexdrive or none.
const char* container_name(ContainerKind kind);

struct IdBlockCheck {
    size_t offset;
    bool valid;
};

struct NoteCheck {
    int slot;
    std::string game;  // printable; '?' for any byte that is not
    std::string publisher;
    std::string name;  // decoded from the N64 character set
    std::string extension;
    int first_page;
    int pages;  // length of its page chain, as far as it is sound
};

struct PakCheck {
    std::vector<std::string> problems;  // any of these: the image is damaged
    std::vector<std::string> warnings;  // worth knowing, but games cope
    bool failed_read = false;           // the signs of a dump that read nothing
    IdBlockCheck id_blocks[4] = {};
    int id_bank_count = -1;  // from the first valid ID block
    bool index_checksum_ok = false;
    bool index_backup_matches = false;
    std::vector<NoteCheck> notes;
    int used_pages = 0;  // pages in notes' chains
    int free_pages = 0;  // index entries marked free
};

// Checks one 32768-byte pak.
PakCheck check_pak(const uint8_t* pak);

struct ImageCheck {
    Container container;
    PakCheck pak;  // of the first bank; empty when the file is no image
};

// Identifies the file's container, then checks its (first) pak.
ImageCheck check_image(const uint8_t* bytes, size_t size);

// "this usually means...": what a failed read means and what to do.
extern const char* const FAILED_READ_ADVICE;

// The N64 character code as text: '?' for kana and for undefined codes.
char n64_character(uint8_t code);
