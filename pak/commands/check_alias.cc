// ruvo-check: the name under which ruvo-pak is `ruvo-pak check`, with the
// options it always had: --json, --extract [--force] IN OUT, --help.
#include <unistd.h>

#include <string>
#include <vector>

#include "pak/commands/table.h"
#include "pak/image_file.h"
#include "pak/output.h"

namespace {

// The rows below name these fields by member pointer, so a field renamed or given another type
// changes its row too. The defaults are what check_alias sees for options not given.
struct AliasOptions {
    bool json = false;
    int number = 0;  // --pak N, 0 for every pak
    bool extract = false;
    bool force = false;
    bool as_is = false;
    ContainerHint hint;
};

// There is no colour row, so ruvo-check's verdicts stay plain: check_alias leaves the colour
// argument of check_files at its default.
const Option ALIAS_ROWS[] = {
    flag_option<&AliasOptions::json>("json", "one JSON object per file, one a line, for scripts"),
    pak_option<&AliasOptions::number>(PAK_ONLY_HELP),
    flag_option<&AliasOptions::extract>(
        "extract",
        "write the raw 32768-byte pak of IN to OUT; a damaged pak is\n"
        "refused (mend it with 'ruvo-pak repair') unless --as-is"),
    flag_option<&AliasOptions::force>("force",
                                      "with --extract: replace OUT if it is a regular file"),
    flag_option<&AliasOptions::as_is>("as-is",
                                      "with --extract: write the pak even when it is damaged"),
    // Shown in the usage alone.
    {"help", 'h', true, OPTION_NO_VALUE, nullptr, nullptr, nullptr, {}},
    {"version", 'V', true, OPTION_NO_VALUE, nullptr, nullptr, nullptr, {}},
};

}  // namespace

// The word is empty because the user types none after ruvo-check; the errors below likewise carry
// no "check: " in front.
const OptionTable CHECK_ALIAS_OPTIONS = {
    "",
    "usage: ruvo-check [--json] [--pak N] FILE...\n"
    "       ruvo-check --extract [--pak N] [--force] [--as-is] IN OUT\n"
    "       ruvo-check -h, --help | -V, --version\n"
    "\n"
    "ruvo-check is 'ruvo-pak check'; with --extract it is 'ruvo-pak extract'.\n"
    "\n"
    "Says of each FILE first whether the N64 would use it as it is (ok), refuses it\n"
    "until it is repaired, or cannot use it at all (damaged), or whether it is no\n"
    "MemPak image; then the warnings, the notes and the free pages.\n"
    "\n",
    ALIAS_ROWS,
    sizeof ALIAS_ROWS / sizeof ALIAS_ROWS[0],
    13,
    "\n"
    "Exit status: 0 every file is ok (--extract: OUT written); 1 a file is damaged\n"
    "or no MemPak image (--extract: nothing written); 2 a usage, read or write\n"
    "error. See ruvo-pak(1).\n",
};

namespace {

// Picks between two jobs by --extract alone, and passes on the exit status of the one it ran.
// Combinations that make no sense are refused before any file is opened.
int check_alias(const AliasOptions& options, const Operands& operands) {
    if (options.extract) {
        if (options.json) {
            return usage_error("--json does not go with --extract");
        }
        // Exactly two operands: a third is an error here, whereas without --extract each operand
        // is one more file to check.
        if (operands.size() != 2) {
            return usage_error("--extract takes IN and OUT");
        }
        return extract_pak(operands[0], operands[1], options.hint, options.number, options.force,
                           options.as_is);
    }
    // These two change only what --extract writes, so they are refused without it rather than
    // ignored. When both are given, the message names --force.
    if (options.force || options.as_is) {
        return usage_error(std::string(options.force ? "--force" : "--as-is") +
                           " goes with --extract");
    }
    if (operands.empty()) {
        return usage_error("no file to check");
    }
    // operands.from(0) hands over the whole operand list, and number 0 judges every pak of each
    // file.
    return check_files(operands.from(0), options.hint, options.json, options.number);
}

}  // namespace

// run_command parses argv by the table into an AliasOptions, then calls check_alias with it and
// the operands.
int run_check_alias(int argc, char** argv) {
    return run_command(CHECK_ALIAS_OPTIONS, argc, argv, check_alias);
}
