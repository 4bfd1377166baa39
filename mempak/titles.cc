#include "mempak/titles.h"

#include <algorithm>
#include <cstring>

namespace {

const GameTitle TITLES[] = {
#include "titles_table.inc"
};

}  // namespace

// The table's IDs ascend (titles.cmake stops the build otherwise): a
// search by halves, where every note of a report looks its title up.
const GameTitle* find_game_title(const uint8_t* game_code) {
    const GameTitle* end = TITLES + sizeof TITLES / sizeof TITLES[0];
    const GameTitle* game =
        std::lower_bound(TITLES, end, game_code, [](const GameTitle& entry, const uint8_t* code) {
            return std::memcmp(entry.id, code, 3) < 0;
        });
    return game != end && std::memcmp(game->id, game_code, 3) == 0 ? game : nullptr;
}
