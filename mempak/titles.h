// The titles of the games that notes belong to, by the first three
// characters of a note's game code (the fourth names the region). The
// list is data/n64-titles.tsv, built into the program.
//
// Nothing here does I/O.
#pragma once

#include <cstdint>

struct GameTitle {
    char id[4];         // three characters and a NUL
    bool uses_pak;      // the game is known to use the Controller Pak
    const char* title;  // several titles are separated by " / ", as the list has them
};

// The list's entry for a note's 4-byte game code, or null when its first
// three bytes are no ID in the list.
const GameTitle* find_game_title(const uint8_t* game_code);
