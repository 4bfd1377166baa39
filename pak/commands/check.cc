// ruvo-pak check: the console's verdict on each image.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pak/color.h"
#include "pak/commands/table.h"
#include "pak/image_file.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"
#include "pak/rescue_advice.h"

namespace {

const Option CHECK_ROWS[] = {
    flag_option<&ReportOptions::json>("json", "one JSON object per file, one a line, for scripts"),
    color_option<&ReportOptions::color>(
        "colour the verdicts: auto (the default: on a terminal, unless\n"
        "NO_COLOR is set), always or never"),
    pak_option<&ReportOptions::number>(
        "judge only pak N of a file that holds several (a four-pak file)"),
    HELP_OPTION,
};

}  // namespace

const OptionTable CHECK_OPTIONS = {
    "check",
    "usage: ruvo-pak check [--json] [--color[=WHEN]] [--pak N] FILE...\n"
    "\n"
    "Says of each FILE first whether the N64 would use it as it is (ok), refuses it\n"
    "until it is repaired, or cannot use it at all (damaged), or whether it is no\n"
    "MemPak image; then lists what the console will tidy by itself (warnings), the\n"
    "notes as the console counts them, and the free pages.\n"
    "\n",
    CHECK_ROWS,
    sizeof CHECK_ROWS / sizeof CHECK_ROWS[0],
    13,
    "\n"
    "Exit status: 0 every file is ok; 1 a file is damaged or no MemPak image;\n"
    "2 a usage error, or a file that cannot be read.\n",
};

namespace {

// For a file that is no image or damaged beyond the console's repair, the
// notes rescue gets out of it whole; 0 otherwise, and for a file that
// cannot be read again whole. Only such a file is read whole: check reads
// as much as the judge needs.
int rescue_count(const ImageFile& image, int number) {
    const Verdict verdict = chosen_verdict(image, number);
    if (verdict == VERDICT_OK || (verdict == VERDICT_DAMAGED && image_repairable(image, number))) {
        return 0;
    }
    ImageFile whole;
    whole.hint = image.hint;
    std::string error;
    const ImageFile* read = &image;
    if (image.bytes.size() != static_cast<size_t>(image.size)) {
        // Read again only a regular file no larger than any image: a stream
        // is not read twice.
        struct stat info {};
        if (image.cut || image.path == "-" || stat(image.path.c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode) ||
            static_cast<size_t>(info.st_size) >
                static_cast<size_t>(MEMPAK_MAX_BANKS) * MEMPAK_BYTES ||
            !read_image_file(image.path, whole, error)) {
            return 0;
        }
        read = &whole;
    }
    return rescue_whole_notes(read->bytes, image.hint);
}

// The line that names rescue and the notes it gets out whole; "" for none.
std::string rescue_line(const ImageFile& image, int whole) {
    const std::string advice = rescue_advice_text(image.path, whole);
    return advice.empty() ? "" : "  " + advice + "\n";
}

}  // namespace

int check_files(const std::vector<std::string>& files, const ContainerHint& hint, bool json,
                int number, bool color) {
    int status = 0;
    ImageFile image;  // one buffer for every stream read, its room kept
    image.hint = hint;
    for (const std::string& file : files) {
        std::string error;
        if (!judge_image_file(file, image, error)) {
            complain_about("read", file, error);
            if (json) {
                out(json_unreadable(file, error));
            }
            status = 2;
            continue;
        }
        if (!image.report.paks.empty() && !pak_exists(image, number)) {
            status = 2;
            continue;
        }
        const int whole = rescue_count(image, number);
        if (json) {
            out(json_report(image, number, whole));
        } else if (color) {
            out(paint_report(text_report(image, number), shown_path(file) + ": ") +
                rescue_line(image, whole));
        } else {
            out(text_report(image, number) + rescue_line(image, whole));
        }
        if (chosen_verdict(image, number) != VERDICT_OK && status == 0) {
            status = 1;
        }
    }
    return status;
}

namespace {

int check_command(const ReportOptions& options, const Operands& operands) {
    if (operands.empty()) {
        return usage_error("check: no file to check");
    }
    return check_files(operands.from(0), options.hint, options.json, options.number,
                       use_color(options.color));
}

}  // namespace

int run_check(int argc, char** argv) {
    return run_command(CHECK_OPTIONS, argc, argv, check_command);
}
