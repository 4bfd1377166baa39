// ruvo-pak format: a new, blank pak as the console's reformat writes it.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mempak/edit.h"
#include "mempak/notes.h"
#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/image_file.h"
#include "pak/output.h"
#include "pak/report.h"
#include "pak/write_image.h"

namespace {

// Turns the --banks text and OUT into a blank pak built whole in memory, then handed over in one
// call to be checked and written. run_format gives the option table and format_command to
// run_command, and format_command works from the filled options and the operands. It settles the
// bank count, OUT and the random ID in that order before format_pak runs, so a failure in one of
// them ends the command with no pak built.
struct FormatOptions {
    std::string banks;
    bool force = false;
    ContainerHint hint;
};

const Option FORMAT_ROWS[] = {
    value_option<&FormatOptions::banks>(
        "banks", "N", "a pak of N banks of 32 KiB, 1 to 62 (default 1: a standard pak)",
        "1 4 16 62"),
    flag_option<&FormatOptions::force>("force", FORCE_OUT_HELP),
    HELP_OPTION,
};

}  // namespace

const OptionTable FORMAT_OPTIONS = {
    "format",
    "usage: ruvo-pak format [--banks N] [--force] OUT\n"
    "\n"
    "Writes to OUT a blank pak as the N64's reformat leaves one: an empty note\n"
    "table, every data page free in both copies of the index, and in all four ID\n"
    "copies a new ID built as the console builds one (its random field and serial\n"
    "from the system's random source, so that no two formatted paks share a\n"
    "serial). Block 0 of each bank holds the trace the console's bank probe leaves\n"
    "as it builds the ID. The rest is zero.\n"
    "\n",
    FORMAT_ROWS,
    sizeof FORMAT_ROWS / sizeof FORMAT_ROWS[0],
    13,
    "\n"
    "OUT is written through a temporary file and a rename, and only once it checks\n"
    "ok.\n"
    "\n"
    "Exit status: 0 written; 2 a usage or write error.\n",
};

namespace {

// OUT.
int format_command(const FormatOptions& options, const Operands& operands) {
    int banks = 1;
    if (!options.banks.empty()) {
        const char* text = options.banks.c_str();
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        // strtol skips leading spaces and accepts a sign, so the first character must be 1 to 9: "
        // 4", "+4" and "04" are refused like "0". *end refuses "4x", where strtol stops at the x.
        // A number too big for long comes back as LONG_MAX and fails the upper bound, so the cast
        // below loses nothing.
        if (text[0] < '1' || text[0] > '9' || *end != '\0' || value > MEMPAK_MAX_BANKS) {
            return usage_error("format: --banks takes a number from 1 to 62");
        }
        banks = static_cast<int>(value);
    }
    const bool force = options.force;
    if (operands.size() != 1) {
        return usage_error("format: give OUT");
    }
    const std::string out_path = operands[0];
    claim_stdout_for(out_path);  // "-": the pak on standard output, every message on stderr
    IdRandom random;
    if (!random_id(random)) {
        return 2;
    }
    std::vector<uint8_t> pak = format_pak(banks, random);
    ImageWrite how;
    how.path = out_path;
    how.force = force;
    how.number = 1;
    how.refused_by = out_path;
    how.refusal = "the new pak would be ";
    how.nothing = "; nothing written";
    ImageFile written;
    // Any status but GO_ON is already the exit status, so the line that reports the new pak is
    // reached only after GO_ON.
    if (const int status = check_and_write(pak, how, written); status != GO_ON) {
        return status;
    }
    const PakLayout layout{banks};
    // The first bank loses the pages before the first data page, and each further bank loses one
    // page. With 128 pages a bank and the first data page at 5, one bank gives 128 - 5 + 0 = 123.
    const int pages = MEMPAK_PAGES - layout.first_data_page() + (banks - 1) * (MEMPAK_PAGES - 1);
    say(out_path, "blank pak of " + std::to_string(banks) + (banks == 1 ? " bank" : " banks") +
                      ", " + std::to_string(pages) + " free pages, serial " +
                      hex_text(random.serial, sizeof random.serial));
    return 0;
}

}  // namespace

int run_format(int argc, char** argv) {
    return run_command(FORMAT_OPTIONS, argc, argv, format_command);
}
