#include "mempak/titles.h"

#include <algorithm>

namespace {

const GameTitle TITLES[] = {
#include "titles_table.inc"
};

// The first three bytes of a code as one number, in the order memcmp
// gives them.
uint32_t id_key(const uint8_t* id) {
    return static_cast<uint32_t>(id[0]) << 16 | static_cast<uint32_t>(id[1]) << 8 | id[2];
}

uint32_t id_key(const char* id) {
    return id_key(reinterpret_cast<const uint8_t*>(id));
}

}  // namespace

// The table's IDs ascend (titles.cmake stops the build otherwise): a
// search by halves, where every note of a report looks its title up.
const GameTitle* find_game_title(const uint8_t* game_code) {
    const GameTitle* end = TITLES + sizeof TITLES / sizeof TITLES[0];
    const uint32_t key = id_key(game_code);
    const GameTitle* game = std::lower_bound(
        TITLES, end, key,
        [](const GameTitle& entry, uint32_t code) { return id_key(entry.id) < code; });
    return game != end && id_key(game->id) == key ? game : nullptr;
}
