#include "mempak/titles.h"

#include <cstring>

namespace {

const GameTitle TITLES[] = {
#include "titles_table.inc"
};

}  // namespace

const GameTitle* find_game_title(const uint8_t* game_code) {
    for (const GameTitle& game : TITLES) {
        if (std::memcmp(game.id, game_code, 3) == 0) {
            return &game;
        }
    }
    return nullptr;
}
