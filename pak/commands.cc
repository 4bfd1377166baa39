/*
 * Ties each command word to its function and help text, and turns an argv into an Options value.
 * COMMANDS is the one table that lookup and command help share, through find_command.
 * parse_options builds a getopt_long table from the option rows its word accepts, then either
 * fills the caller's Options and returns GO_ON with optind at the first operand, or has already
 * printed help, the version or an error and returns the exit status. The one option kept outside
 * Options is --srm-layout, which goes to set_container_hint and so outlasts the call.
 */
#include "pak/commands.h"

#include <cstring>
#include <string>

#include <getopt.h>

#include <vector>

#include "mempak/findings.h"
#include "pak/image_file.h"
#include "pak/names.h"
#include "pak/options.h"
#include "pak/output.h"
#include "version.h"

// The row of convert calls convert_help(), so the array may be filled only at start-up, before
// main: another file's static initialiser must not read it.
const Command COMMANDS[] = {
    {"check", run_check, "judge images as the console does: ok, damaged, or no image", CHECK_HELP},
    {"repair", run_repair, "write a copy mended as the console mends a pak", REPAIR_HELP},
    {"extract", run_extract, "write one pak of a file as a raw 32768-byte pak", EXTRACT_HELP},
    {"ls", run_ls, "list the notes of an image", LS_HELP},
    {"export", run_export, "write notes to note files", EXPORT_HELP},
    {"import", run_import, "put note files into an image as the console does", IMPORT_HELP},
    {"rm", run_rm, "delete notes as the console does", RM_HELP},
    {"rename", run_rename, "give a note a new name or extension", RENAME_HELP},
    {"format", run_format, "write a blank pak as the console's reformat does", FORMAT_HELP},
    {"convert", run_convert, "move a pak to another kind of file, bytes kept", convert_help()},
    {"map", run_map, "show which note owns each page of a pak", MAP_HELP},
    {"cp", run_cp, "copy notes from one image into another", CP_HELP},
    {"comment", run_comment, "show, set or clear a note's comment", COMMENT_HELP},
    {"split", run_split, "write a game's saves as another emulator's or device's files",
     SPLIT_HELP},
    {"join", run_join, "put such files together as one RetroArch save", JOIN_HELP},
    {"rescue", run_rescue, "get every note that can still be read out of any file", RESCUE_HELP},
};
// The header declares COMMANDS without a bound, so sizeof works only here and other files need
// this count to loop over the rows.
const size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

// The match is exact, case included, and no abbreviation is taken: "ch" does not find check. The
// pointer returned goes into the static table, so it stays valid and is not freed. `word` must not
// be null.
const Command* find_command(const char* word) {
    for (const Command& command : COMMANDS) {
        if (std::strcmp(command.word, word) == 0) {
            return &command;
        }
    }
    return nullptr;
}

// An unknown word prints nothing and still returns 0, so a caller that wants to report one has to
// ask find_command itself.
int show_command_help(const char* word) {
    const Command* command = find_command(word);
    if (command != nullptr) {
        out(command->help);
    }
    return 0;
}

int show_finding_codes() {
    std::string text =
        "The findings of check, repair and ls, in the order the console meets them:\n"
        "code, level (warn: sound; repairable, fatal: damaged), meaning.\n"
        "\n";
    for (const FindingRow& row : FINDINGS) {
        std::string code = row.code;
        std::string level = level_token(row.level);
        // resize pads with spaces but also cuts: a code of 30 characters would lose its last 6.
        // With columns of 24 and 12, each meaning starts after 36 characters.
        code.resize(24, ' ');
        level.resize(12, ' ');
        text += code + level + row.meaning + "\n";
    }
    out(text);
    return 0;
}

namespace {

constexpr char SRM_PARALLEL_REFUSED[] =
    "--srm-layout parallel is no more: it meant the pre-2015 layout (paks at 0x200), and "
    "parallel-n64 has written the current layout (paks at 0x800) since February 2015: give "
    "--srm-layout current for a save of today's parallel-n64, pre-2015 for one of before";

// Under ruvo-check the word is "", and the message then stands without a "word: " in front.
std::string prefixed(const char* word, const std::string& text) {
    return word[0] != '\0' ? std::string(word) + ": " + text : text;
}

}  // namespace

// Sorts getopt's result into three messages. ':' means a missing argument; a letter in optopt with
// a single-dash word means an unknown short option; the rest is reported as the whole word the
// user typed.
int option_error(const char* word, int result, int optopt_seen, const char* bad) {
    std::string what;
    if (result == ':') {
        // With glibc, optopt is 0 for an unknown long option but holds the option's letter when a
        // long flag is given a value it does not take. --json=1 thus arrives with 'j' set, and the
        // test for a second dash keeps it from being shown as a short option.
        what = "option '" + shown_path(bad) + "' needs an argument";
    } else if (optopt_seen != 0 && bad != nullptr && bad[0] == '-' && bad[1] != '-') {
        what = "invalid option -- '" + shown_path(std::string(1, static_cast<char>(optopt_seen))) +
               "'";
    } else {
        what = "unrecognized option '" + shown_path(bad != nullptr ? bad : "") + "'";
    }
    return usage_error(prefixed(word, what));
}

int parse_options(const char* word, int argc, char** argv, const char* help, Options& options) {
    // Null when the word has no letters of its own; only the rows marked for every command are
    // then taken.
    const char* accepted = command_option_letters(word);
    std::vector<option> table;
    // The leading colon makes getopt_long return ':' for a missing argument instead of '?', and
    // keeps it from printing messages of its own; option_error depends on both.
    std::string letters = ":";
    for (size_t i = 0; i < OPTION_ROW_COUNT; ++i) {
        const OptionRow& row = OPTION_ROWS[i];
        // --srm-layout is every command's: it says where the paks of a
        // RetroArch save sit, in every image the command reads.
        const bool taken = row.letter == OPTION_EVERY_COMMAND ||
                           (accepted != nullptr && std::strchr(accepted, row.letter) != nullptr);
        if (!taken) {
            continue;
        }
        const int value = row.value == OPTION_VALUE            ? required_argument
                          : row.value == OPTION_OPTIONAL_VALUE ? optional_argument
                                                               : no_argument;
        // With a null flag pointer getopt_long returns the row's letter, so the long and the short
        // form of an option reach the same case below.
        table.push_back({row.name, value, nullptr, row.letter});
        if (row.short_form) {
            letters += row.letter;
            // A required value adds "o:" for a letter o, a plain flag just "j". An optional value
            // adds no colon, so it can be given only with the long form.
            letters += row.value == OPTION_VALUE ? ":" : "";
        }
    }
    // getopt_long stops at an all-zero entry, so this one must come last.
    table.push_back({nullptr, 0, nullptr, 0});
    for (;;) {
        const int c = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr);
        switch (c) {
            case -1:
                // Called only once all options are read, when a repeated --out has settled on its
                // last value; help, version and errors return without it.
                claim_stdout_for(options.out);
                return GO_ON;
            case 'j':
                options.json = true;
                break;
            case 'p':
                if (!parse_pak_number(optarg, options.number)) {
                    return usage_error(prefixed(word, "--pak takes a pak number from 1"));
                }
                break;
            case 'f':
                options.force = true;
                break;
            case 'a':
                options.as_is = true;
                break;
            case 'x':
                options.extract = true;
                break;
            case 'o':
                options.out = optarg;
                break;
            case 'd':
                options.dir = optarg;
                break;
            case 'F':
                options.format = optarg;
                break;
            case 'A':
                options.all = true;
                break;
            case 'r':
                options.replace = true;
                break;
            case 'e':
                options.has_extension = true;
                options.extension = optarg;
                break;
            case 't':
                options.tsv = true;
                break;
            case 'b':
                options.banks = optarg;
                break;
            case 'T':
                options.to = optarg;
                break;
            case 'I':
                options.into = optarg;
                break;
            case 'S':
                options.salvage = optarg;
                break;
            case 'D':
                options.discard = true;
                break;
            case 'P':
                if (!parse_pak_number(optarg, options.from_number)) {
                    return usage_error(prefixed(word, "--from-pak takes a pak number from 1"));
                }
                break;
            case 'W':
                options.target = optarg;
                break;
            case 'C':
                // A bare --color leaves optarg null, which parse_color_mode accepts as always.
                if (!parse_color_mode(optarg, options.color)) {
                    return usage_error(prefixed(word, "--color is auto, always or never"));
                }
                break;
            case 'L': {
                ContainerHint hint;
                hint.srm_layout = srm_layout_of(optarg);
                if (std::strcmp(optarg, "parallel") == 0) {
                    // The word named the 0x200 layout after a core that has
                    // not written it since 2015: taken, it would send a user
                    // of today's parallel-n64 to the wrong bytes.
                    return usage_error(prefixed(word, SRM_PARALLEL_REFUSED));
                }
                if (hint.srm_layout == SRM_LAYOUT_UNTOLD) {
                    return usage_error(prefixed(word, "--srm-layout is current or pre-2015"));
                }
                // Reached only with a layout that was recognised, and before the command reads its
                // operands. A later --srm-layout replaces an earlier one.
                set_container_hint(hint);
                break;
            }
            case 'V':
                out(std::string(program_name) + " " + RUVO_VERSION + "\n" RUVO_LICENSE_LINE "\n");
                return 0;
            case 'h':
                // Returns at once: what follows --help is not looked at, while a bad option before
                // it has already ended the parse with an error.
                out(help);
                return 0;
            default:
                return option_error(word, c, optopt, argv[optind - 1]);
        }
    }
}
