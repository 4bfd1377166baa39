// The tool's whole job: one pass from the command line to the exit status.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t PAK_SIZE = 32768;
constexpr uint16_t PROGRESS_LIMIT = 1024;

enum TransferMode { MODE_NONE = 0, MODE_DUMP = 1, MODE_UPLOAD = 2 };

// argv[1] is the mode word, argv[2] the image file. Returns the exit status.
int run(int argc, char** argv);

// Exposed for the tests: the mode a word selects.
TransferMode choose_mode(const char* word);
