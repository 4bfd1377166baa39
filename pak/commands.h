// The commands of ruvo-pak. Each lives in its own file; a new command is
// one row of COMMANDS (commands.cc) and its two declarations here.
#pragma once

#include <cstddef>
#include <string>

#include "pak/color.h"

struct Command {
    const char* word;                   // what the user types: ruvo-pak WORD ...
    int (*run)(int argc, char** argv);  // argv[0] is the word; returns the exit status
    const char* summary;                // one line for ruvo-pak --help
    const char* help;                   // ruvo-pak help WORD: usage first, then the options
};

extern const Command COMMANDS[];
extern const size_t COMMAND_COUNT;

// The row of `word`, or null.
const Command* find_command(const char* word);

// Prints the command's help to standard output; returns 0.
int show_command_help(const char* word);
// `ruvo-pak help codes`: every finding's code, level and meaning, one a
// line, in the order the console meets them (mempak/findings.h).
int show_finding_codes();

// A getopt_long error in a command (`word`, or "" for none): the option
// shown safely, then the hint; returns 2. `result`, `optopt_seen` and
// `bad` (argv[optind - 1]) are what getopt left.
int option_error(const char* word, int result, int optopt_seen, const char* bad);

// The options a command takes, as the table of pak/options.h gives them
// for its word, and --srm-layout next|parallel, which every command takes:
// it says where the paks of a RetroArch save sit for every image the
// command reads (set_container_hint); --help shows `help`. The command
// checks the words it takes.
struct Options {
    bool json = false;
    bool force = false;
    bool as_is = false;
    bool extract = false;
    int number = 0;  // --pak N, 0 when not given
    std::string out;
    std::string dir;
    std::string format;
    bool all = false;
    bool replace = false;
    bool has_extension = false;  // --ext given, even as ''
    std::string extension;
    bool tsv = false;
    std::string banks;
    std::string to;
    std::string into;
    std::string salvage;
    bool discard = false;
    ColorMode color = COLOR_AUTO;
    int from_number = 0;  // --from-pak N, 0 when not given
    std::string target;   // --for TARGET, a word of TARGETS
};
// Parses the options of `word` ("" under ruvo-check) from argv. Returns GO_ON
// to go on with the operands from optind; otherwise the exit status (help
// or version shown, or a usage error said).
int parse_options(const char* word, int argc, char** argv, const char* help, Options& options);

int run_check(int argc, char** argv);
extern const char CHECK_HELP[];

int run_repair(int argc, char** argv);
extern const char REPAIR_HELP[];

int run_extract(int argc, char** argv);
extern const char EXTRACT_HELP[];

int run_ls(int argc, char** argv);
extern const char LS_HELP[];

int run_export(int argc, char** argv);
extern const char EXPORT_HELP[];

int run_import(int argc, char** argv);
extern const char IMPORT_HELP[];

int run_rm(int argc, char** argv);
extern const char RM_HELP[];

int run_rename(int argc, char** argv);
extern const char RENAME_HELP[];

int run_format(int argc, char** argv);
extern const char FORMAT_HELP[];

int run_convert(int argc, char** argv);
// Its help, the kinds --to writes named from the container table.
const char* convert_help();

int run_map(int argc, char** argv);
extern const char MAP_HELP[];

int run_cp(int argc, char** argv);
extern const char CP_HELP[];

int run_comment(int argc, char** argv);
extern const char COMMENT_HELP[];

int run_split(int argc, char** argv);
extern const char SPLIT_HELP[];

int run_join(int argc, char** argv);
extern const char JOIN_HELP[];
int run_rescue(int argc, char** argv);
extern const char RESCUE_HELP[];

// The commands' work, shared with ruvo-check. `number` picks a pak
// (1-based), 0 all of them.
#include <string>
#include <vector>
int check_files(const std::vector<std::string>& files, bool json, int number, bool color = false);
int extract_pak(const std::string& in, const std::string& out, int number, bool force, bool as_is);

// ruvo-check: `ruvo-pak check` under its old name, --extract included.
int run_check_alias(int argc, char** argv);
