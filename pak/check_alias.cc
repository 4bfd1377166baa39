// ruvo-check: the name under which ruvo-pak is `ruvo-pak check`, with the
// options it always had: --json, --extract [--force] IN OUT, --help.
#include <getopt.h>

#include <string>
#include <vector>

#include "pak/commands.h"
#include "pak/image_file.h"
#include "pak/output.h"
#include "version.h"

namespace {

const char ALIAS_HELP[] =
    "usage: ruvo-check [--json] [--pak N] FILE...\n"
    "       ruvo-check --extract [--pak N] [--force] [--as-is] IN OUT\n"
    "       ruvo-check --help | --version\n"
    "\n"
    "ruvo-check is 'ruvo-pak check'; with --extract it is 'ruvo-pak extract'.\n"
    "\n"
    "Says of each FILE first whether the N64 would use it as it is (ok), refuses it\n"
    "until it is repaired, or cannot use it at all (damaged), or whether it is no\n"
    "MemPak image; then the warnings, the notes and the free pages.\n"
    "\n"
    "  --json     one JSON object per file, one a line, for scripts\n"
    "  --pak N    only pak N of a file that holds several\n"
    "  --extract  write the raw 32768-byte pak of IN to OUT; a damaged pak is\n"
    "             refused (mend it with 'ruvo-pak repair') unless --as-is\n"
    "  --force    with --extract: replace OUT if it is a regular file\n"
    "  --as-is    with --extract: write the pak even when it is damaged\n"
    "\n"
    "Exit status: 0 every file is ok (--extract: OUT written); 1 a file is damaged\n"
    "or no MemPak image (--extract: nothing written); 2 a usage, read or write\n"
    "error. See ruvo-pak(1).\n";

// With a null flag, getopt_long returns the letter in the last column. The letters j, x, f and a
// serve only the switch below: the short option string lists just h, V and p, so -j is an error.
// The row of zeros ends the table.
const option ALIAS_OPTIONS[] = {
    {"json", no_argument, nullptr, 'j'},    {"pak", required_argument, nullptr, 'p'},
    {"extract", no_argument, nullptr, 'x'}, {"force", no_argument, nullptr, 'f'},
    {"as-is", no_argument, nullptr, 'a'},   {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0},
};

}  // namespace

int run_check_alias(int argc, char** argv) {
    bool json = false;
    bool extract = false;
    bool force = false;
    bool as_is = false;
    int number = 0;
    for (;;) {
        // The leading colon keeps getopt_long from printing messages of its own and has it return
        // ':' for a missing argument and '?' for an unknown option; both reach the default case.
        const int c = getopt_long(argc, argv, ":hVp:", ALIAS_OPTIONS, nullptr);
        if (c == -1) {
            break;
        }
        switch (c) {
            case 'j':
                json = true;
                break;
            case 'p':
                // `number` stays 0 without --pak, which stands for no pak chosen. Given twice, the
                // last one counts.
                if (!parse_pak_number(optarg, number)) {
                    return usage_error("--pak takes a pak number from 1");
                }
                break;
            case 'x':
                extract = true;
                break;
            case 'f':
                force = true;
                break;
            case 'a':
                as_is = true;
                break;
            case 'h':
                // Acts as soon as it is met: options after it are not looked at, but an error
                // before it has already ended the run.
                out(ALIAS_HELP);
                return 0;
            case 'V':
                out(std::string("ruvo-check ") + RUVO_VERSION + "\n");
                return 0;
            default:
                return option_error("", c, optopt, argv[optind - 1]);
        }
    }
    // Taken after the loop, when optind points at the first word that is no option.
    const std::vector<std::string> operands(argv + optind, argv + argc);
    if (extract) {
        if (json) {
            return usage_error("--json does not go with --extract");
        }
        // Checked here so that extract_pak can be handed operands 0 and 1 without a further test.
        if (operands.size() != 2) {
            return usage_error("--extract takes IN and OUT");
        }
        return extract_pak(operands[0], operands[1], number, force, as_is);
    }
    // Reached only without --extract, which returned above. With both options given, the message
    // names --force.
    if (force || as_is) {
        return usage_error(std::string(force ? "--force" : "--as-is") + " goes with --extract");
    }
    if (operands.empty()) {
        return usage_error("no file to check");
    }
    // A number of 0 is passed on as it is when --pak was not given.
    return check_files(operands, json, number);
}
