// The commands of ruvo-pak. Each lives in its own file; a new command is
// one row of COMMANDS (table.cc) and its two declarations here.
#pragma once

#include <cstddef>
#include <string>

#include "mempak/container.h"
#include "pak/color.h"
#include "pak/options.h"

struct Command {
    const char* word;                   // what the user types: ruvo-pak WORD ...
    int (*run)(int argc, char** argv);  // argv[0] is the word; returns the exit status
    const char* summary;                // one line for ruvo-pak --help
    const OptionTable* options;         // its options, and its help written around them
};

// ruvo-pak help WORD: usage first, then the options.
std::string command_help(const Command& command);

// `ruvo-pak --list-options WORD` (ruvo-check's under "ruvo-check"): the
// options the command takes, as option_listing writes them, for the
// tests that hold the help and the man page to the tables.
int list_options(const char* word);

// `ruvo-pak --list-words [WORD]`, under either name: what the bash
// completion offers, read from the tables as completion_listing writes
// them; every command's rows in the order of COMMANDS, or those of WORD
// alone ("ruvo-check" for ruvo-check's).
int list_words(const char* word);

extern const Command COMMANDS[];
extern const size_t COMMAND_COUNT;

// The row of `word`, or null.
const Command* find_command(const char* word);

// Prints the command's help to standard output; returns 0.
int show_command_help(const char* word);
// `ruvo-pak help codes`: every finding's code, level and meaning, one a
// line, in the order the console meets them (mempak/findings.h).
int show_finding_codes();

int run_check(int argc, char** argv);
extern const OptionTable CHECK_OPTIONS;

int run_repair(int argc, char** argv);
extern const OptionTable REPAIR_OPTIONS;

int run_extract(int argc, char** argv);
extern const OptionTable EXTRACT_OPTIONS;

int run_ls(int argc, char** argv);
extern const OptionTable LS_OPTIONS;

int run_export(int argc, char** argv);
extern const OptionTable EXPORT_OPTIONS;

int run_import(int argc, char** argv);
extern const OptionTable IMPORT_OPTIONS;

int run_rm(int argc, char** argv);
extern const OptionTable RM_OPTIONS;

int run_rename(int argc, char** argv);
extern const OptionTable RENAME_OPTIONS;

int run_format(int argc, char** argv);
extern const OptionTable FORMAT_OPTIONS;

int run_convert(int argc, char** argv);
extern const OptionTable CONVERT_OPTIONS;

int run_map(int argc, char** argv);
extern const OptionTable MAP_OPTIONS;

int run_cp(int argc, char** argv);
extern const OptionTable CP_OPTIONS;

int run_comment(int argc, char** argv);
extern const OptionTable COMMENT_OPTIONS;

int run_split(int argc, char** argv);
extern const OptionTable SPLIT_OPTIONS;

int run_join(int argc, char** argv);
extern const OptionTable JOIN_OPTIONS;
int run_rescue(int argc, char** argv);
extern const OptionTable RESCUE_OPTIONS;

// The commands' work, shared with ruvo-check. `number` picks a pak
// (1-based), 0 all of them.
#include <string>
#include <vector>
int check_files(const std::vector<std::string>& files, const ContainerHint& hint, bool json,
                int number, bool color = false);
int extract_pak(const std::string& in, const std::string& out, const ContainerHint& hint,
                int number, bool force, bool as_is);

// ruvo-check: `ruvo-pak check` under its old name, --extract included.
int run_check_alias(int argc, char** argv);
extern const OptionTable CHECK_ALIAS_OPTIONS;
