/*
 * Holds the list of ruvo-pak's commands and answers the questions that are read from it. A command
 * word is looked up in the list, and its row leads to the function that runs it and to the option
 * table from which its help, option listing and completion words are made. ruvo-check has an
 * option table but no row, so the listings go through a lookup that knows it as well. The
 * functions that print return an exit status: 0, or 2 when a listing is asked for an unknown word.
 */
#include "pak/commands/table.h"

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

// The order of the rows is the order in which list_words prints them. The extern declaration in
// table.h is what lets other files link to this array, since a const at namespace scope is
// otherwise private to its file.
const Command COMMANDS[] = {
    {"check", run_check, "judge images as the console does: ok, damaged, or no image",
     &CHECK_OPTIONS},
    {"repair", run_repair, "write a copy mended as the console mends a pak", &REPAIR_OPTIONS},
    {"extract", run_extract, "write one pak of a file as a raw 32768-byte pak", &EXTRACT_OPTIONS},
    {"ls", run_ls, "list the notes of an image", &LS_OPTIONS},
    {"export", run_export, "write notes to note files", &EXPORT_OPTIONS},
    {"import", run_import, "put note files into an image as the console does", &IMPORT_OPTIONS},
    {"rm", run_rm, "delete notes as the console does", &RM_OPTIONS},
    {"rename", run_rename, "give a note a new name or extension", &RENAME_OPTIONS},
    {"format", run_format, "write a blank pak as the console's reformat does", &FORMAT_OPTIONS},
    {"convert", run_convert, "move a pak to another kind of file, bytes kept", &CONVERT_OPTIONS},
    {"map", run_map, "show which note owns each page of a pak", &MAP_OPTIONS},
    {"cp", run_cp, "copy notes from one image into another", &CP_OPTIONS},
    {"comment", run_comment, "show, set or clear a note's comment", &COMMENT_OPTIONS},
    {"split", run_split, "write a game's saves as another emulator's or device's files",
     &SPLIT_OPTIONS},
    {"join", run_join, "put such files together as one RetroArch save", &JOIN_OPTIONS},
    {"rescue", run_rescue, "get every note that can still be read out of any file",
     &RESCUE_OPTIONS},
};
const size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

// The match is exact and case-sensitive, and word must not be null. The pointer returned is into
// COMMANDS, so it stays valid for the whole run and is not to be freed.
const Command* find_command(const char* word) {
    for (const Command& command : COMMANDS) {
        if (std::strcmp(command.word, word) == 0) {
            return &command;
        }
    }
    return nullptr;
}

int show_command_help(const char* word) {
    const Command* command = find_command(word);
    if (command != nullptr) {
        out(command_help(*command));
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
        // resize pads with spaces to make columns but also cuts what is longer, so a code needs to
        // stay under 24 characters and a level under 12. "repairable", with 10, gets two spaces
        // after it.
        code.resize(24, ' ');
        level.resize(12, ' ');
        text += code + level + row.meaning + "\n";
    }
    out(text);
    return 0;
}

std::string command_help(const Command& command) {
    return command_help(*command.options);
}

namespace {

// The table of `word`, ruvo-check's under "ruvo-check", or null once the
// usage error is said.
const OptionTable* table_of(const char* word) {
    // Asked first because COMMANDS has no row of this name and find_command would not find it.
    if (std::strcmp(word, "ruvo-check") == 0) {
        return &CHECK_ALIAS_OPTIONS;
    }
    if (const Command* command = find_command(word)) {
        return command->options;
    }
    // Only the message is wanted here; the callers turn the null into status 2 themselves.
    usage_error(std::string("no command '") + shown_path(word) + "'");
    return nullptr;
}

}  // namespace

int list_options(const char* word) {
    const OptionTable* table = table_of(word);
    if (table == nullptr) {
        return 2;
    }
    out(option_listing(*table));
    return 0;
}

// A null word asks for every command in COMMANDS, which leaves ruvo-check out; its words are
// listed only when it is named.
int list_words(const char* word) {
    if (word != nullptr) {
        const OptionTable* table = table_of(word);
        if (table == nullptr) {
            return 2;
        }
        out(completion_listing(*table, word));
        return 0;
    }
    std::string text;
    for (const Command& command : COMMANDS) {
        text += completion_listing(*command.options, command.word);
    }
    out(text);
    return 0;
}
