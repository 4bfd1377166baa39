#include "pak/commands.h"

#include <cstring>
#include <string>

#include "pak/names.h"
#include "pak/output.h"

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
    {"convert", run_convert, "move a pak to another kind of file, bytes kept", CONVERT_HELP},
};
const size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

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
        out(command->help);
    }
    return 0;
}

int option_error(const char* word, int result, int optopt_seen, const char* bad) {
    std::string what;
    if (result == ':') {
        what = "option '" + shown_path(bad) + "' needs an argument";
    } else if (optopt_seen != 0 && bad != nullptr && bad[0] == '-' && bad[1] != '-') {
        what = "invalid option -- '" + shown_path(std::string(1, static_cast<char>(optopt_seen))) +
               "'";
    } else {
        what = "unrecognized option '" + shown_path(bad != nullptr ? bad : "") + "'";
    }
    return usage_error(word[0] != '\0' ? std::string(word) + ": " + what : what);
}
