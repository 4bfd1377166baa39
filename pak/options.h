// The options of ruvo-pak's commands, in one table: every option once
// (its letter, its long name, whether it takes a value, its short form),
// and the letters of the options each command takes. parse_options
// builds getopt_long's tables from it, and pak_options_test holds each
// command's help, the completion script and the man page to it. A new
// option is a row of OPTION_ROWS and a letter in its commands' rows.
#pragma once

#include <cstddef>

enum OptionValue {
    OPTION_NO_VALUE,
    OPTION_VALUE,           // --NAME VALUE or --NAME=VALUE
    OPTION_OPTIONAL_VALUE,  // --NAME or --NAME=VALUE
};

struct OptionRow {
    char letter;        // the option's key in the commands' letters, and getopt's value
    const char* name;   // the long form: --NAME
    OptionValue value;  // what follows it
    bool short_form;    // -LETTER is taken too
    bool short_shown;   // and the help, the completion and the man page show it
};

// The option every command takes, whatever its letters: --srm-layout.
constexpr char OPTION_EVERY_COMMAND = 'L';

extern const OptionRow OPTION_ROWS[];
extern const size_t OPTION_ROW_COUNT;

// The row of `letter`, or null.
const OptionRow* find_option(char letter);

struct CommandOptions {
    const char* word;     // the command; "" for ruvo-check
    const char* letters;  // the options it takes, --help (h) always among them
};

extern const CommandOptions COMMAND_OPTIONS[];
extern const size_t COMMAND_OPTIONS_COUNT;

// The letters of the options `word` takes ("" for ruvo-check), or null
// for no such command.
const char* command_option_letters(const char* word);
