#include "pak/options.h"

#include <cstring>

const OptionRow OPTION_ROWS[] = {
    {'j', "json", OPTION_NO_VALUE, false, false},
    // -p N has been taken since the first check; no text shows it.
    {'p', "pak", OPTION_VALUE, true, false},
    {'f', "force", OPTION_NO_VALUE, false, false},
    {'a', "as-is", OPTION_NO_VALUE, false, false},
    {'x', "extract", OPTION_NO_VALUE, false, false},
    {'V', "version", OPTION_NO_VALUE, true, true},
    {'h', "help", OPTION_NO_VALUE, true, true},
    {'o', "output", OPTION_VALUE, true, true},
    {'d', "dir", OPTION_VALUE, false, false},
    {'F', "format", OPTION_VALUE, false, false},
    {'A', "all", OPTION_NO_VALUE, false, false},
    {'r', "replace", OPTION_NO_VALUE, false, false},
    {'e', "ext", OPTION_VALUE, false, false},
    {'t', "tsv", OPTION_NO_VALUE, false, false},
    {'b', "banks", OPTION_VALUE, false, false},
    {'T', "to", OPTION_VALUE, false, false},
    {'I', "into", OPTION_VALUE, false, false},
    {'S', "salvage", OPTION_VALUE, false, false},
    {'D', "discard", OPTION_NO_VALUE, false, false},
    {'C', "color", OPTION_OPTIONAL_VALUE, false, false},
    {'P', "from-pak", OPTION_VALUE, false, false},
    {'W', "for", OPTION_VALUE, false, false},
    // Taken by every command (OPTION_EVERY_COMMAND), shown in the main help.
    {'L', "srm-layout", OPTION_VALUE, false, false},
};
const size_t OPTION_ROW_COUNT = sizeof OPTION_ROWS / sizeof OPTION_ROWS[0];

const CommandOptions COMMAND_OPTIONS[] = {
    {"check", "jCph"},     {"repair", "fpSDh"},   {"extract", "pfadh"}, {"ls", "jtCph"},
    {"export", "FodAfph"}, {"import", "rofph"},   {"rm", "ofph"},       {"rename", "eofph"},
    {"format", "bfh"},     {"convert", "TIdpfh"}, {"map", "jCph"},      {"cp", "rPpofh"},
    {"comment", "ofph"},   {"split", "Wdfh"},     {"join", "WLfh"},     {"rescue", "dfjh"},
    {"", "jpxfahV"},
};
const size_t COMMAND_OPTIONS_COUNT = sizeof COMMAND_OPTIONS / sizeof COMMAND_OPTIONS[0];

const OptionRow* find_option(char letter) {
    for (const OptionRow& row : OPTION_ROWS) {
        if (row.letter == letter) {
            return &row;
        }
    }
    return nullptr;
}

const char* command_option_letters(const char* word) {
    for (const CommandOptions& row : COMMAND_OPTIONS) {
        if (std::strcmp(row.word, word) == 0) {
            return row.letters;
        }
    }
    return nullptr;
}
