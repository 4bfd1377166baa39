// ruvo-pak extract: one pak of any container as the raw 32768 bytes that
// ruvo up writes.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/image_file.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"
#include "pak/rescue_advice.h"
#include "pak/write_image.h"

namespace {

// Cuts one pak out of a container, checks the cut bytes as an image of their own, and writes them
// only if both the pak in its file and the cut are sound, unless --as-is is given. extract_command
// picks the form: IN and OUT go through extract_pak with no batch, and --dir goes through
// extract_many, which shares one batch among the inputs. Both end in extract_one, so the checks
// are the same for either form.
struct ExtractOptions {
    int number = 0;  // --pak N, 0 when not given
    bool force = false;
    bool as_is = false;
    std::string dir;
    ContainerHint hint;
};

const Option EXTRACT_ROWS[] = {
    pak_option<&ExtractOptions::number>("which pak of a file that holds several"),
    flag_option<&ExtractOptions::force>("force", FORCE_OUT_HELP),
    flag_option<&ExtractOptions::as_is>("as-is", "write the pak even when it is damaged"),
    value_option<&ExtractOptions::dir>(
        "dir", "DIR",
        "write each IN into DIR as STEM.mpk (STEM: its file name without\n"
        "extension), all synced before any takes its name"),
    HELP_OPTION,
};

// The usage, with every kind of file a pak is taken out of, from the rows.
std::string extract_usage() {
    // Built from CONTAINER_TYPES, so a container added there shows up in the help by itself.
    std::vector<std::string> kinds;
    for (const ContainerType& kind : CONTAINER_TYPES) {
        kinds.push_back(std::string("a ") + kind.name);
    }
    return "usage: ruvo-pak extract [--pak N] [--force] [--as-is] IN OUT\n"
           "       ruvo-pak extract [--pak N] [--force] [--as-is] --dir DIR IN...\n"
           "\n" +
           help_paragraph("Writes pak N (default 1) of IN (" + joined_words(kinds, ", ", " or ") +
                              ") to OUT as the raw 32768 bytes that 'ruvo up' writes to a "
                              "MemPak. A damaged pak is refused, and nothing written: mend it "
                              "with 'ruvo-pak repair' first.",
                          0, 0) +
           "\n";
}

}  // namespace

// extract_usage is handed over uncalled, so the text is put together only when it is asked for.
const OptionTable EXTRACT_OPTIONS = {
    "extract",
    extract_usage,
    EXTRACT_ROWS,
    sizeof EXTRACT_ROWS / sizeof EXTRACT_ROWS[0],
    13,
    "\n"
    "OUT is written through a temporary file and a rename, so it is never left half\n"
    "written; it is never replaced without --force, and never when it is anything\n"
    "but a regular file (a symbolic link, a directory, a device). IN '-' is\n"
    "standard input, OUT '-' standard output.\n"
    "\n"
    "Exit status: 0 OUT written; 1 IN is damaged or no MemPak image, and nothing was\n"
    "written; 2 a usage, read or write error.\n",
};

namespace {

// Returns 0 once the pak is written or in the batch, 1 when it is refused, or the status of the
// load or the write. batch is null when OUT is written on its own.
int extract_one(const std::string& in, const std::string& out_path, const ContainerHint& hint,
                int number, bool force, bool as_is, SaidBatch* batch) {
    // Must come before the indexing below: 0 - 1 cast to size_t would be a huge index.
    if (number == 0) {
        number = 1;
    }
    ImageFile image;
    image.hint = hint;
    // The lookups below do not check their range, so they rely on GO_ON meaning that pak number
    // exists in the file.
    if (const int status = load_for_writing(in, out_path, number, image); status != GO_ON) {
        return status;
    }
    // The slice says where the pak lies and the report how it was judged; both lists run in the
    // same order, pak N at index N - 1.
    const PakSlice& slice = image.report.container.paks[static_cast<size_t>(number - 1)];
    const PakReport& pak = image.report.paks[static_cast<size_t>(number - 1)];
    const auto start = image.bytes.begin() + static_cast<std::ptrdiff_t>(slice.offset);
    // Copies one bank's worth whatever the size of the pak: with an offset of 65536, bytes 65536
    // to 98303.
    const std::vector<uint8_t> raw(start, start + static_cast<std::ptrdiff_t>(MEMPAK_BYTES));
    // A second judgement, of the cut bytes alone; it can differ from the one made inside the
    // container, which is why both are tested below.
    const ImageReport judged = check_image(raw.data(), raw.size());
    // Stands for the file to be written. Its report covers a single pak, so it is asked about
    // index 0 below, whatever number was chosen.
    ImageFile alone;
    alone.path = out_path;
    alone.report = judged;
    const std::string label =
        image.report.paks.size() > 1 ? "pak " + std::to_string(number) + ": " : "";
    if (!as_is && pak.verdict != VERDICT_OK) {
        say(in, label + "damaged: " + first_problem(pak) + "; nothing written: " +
                    (pak.repairable ? "mend it with 'ruvo-pak repair' first, or give --as-is"
                                    : "ruvo-pak repair cannot mend it; give --as-is to take it "
                                      "as it stands"));
        // The advice gets the bytes of the whole file, not just the cut pak.
        if (!pak.repairable) {
            advise_rescue(in, image.bytes, image.hint);
        }
        return 1;
    }
    // A sound pak can still be too big: one of 2 banks would lose its second half in the cut.
    if (!as_is && pak.banks > 1) {
        say(in, label + "a " + std::to_string(pak.banks) +
                    "-bank pak does not fit in 32768 bytes; nothing written: give --as-is to "
                    "take its first bank anyway");
        return 1;
    }
    // Catches a pak that passed inside its container but does not stand alone.
    if (!as_is && chosen_verdict(alone, 0) != VERDICT_OK) {
        // The order matters: a cut not recognised as an image has no paks, so that case has to be
        // settled before paks[0] is read.
        const std::string why = pak.blank                   ? "it is blank, never used"
                                : alone.report.paks.empty() ? alone.report.container.not_image
                                                            : first_problem(alone.report.paks[0]);
        say(in, label + "no sound pak on its own: " + shown_text(why) +
                    "; nothing written: give --as-is to extract it anyway");
        return 1;
    }
    // The temporary file must hold the pak, and (unless --as-is) a sound one.
    ImageWrite how;
    how.path = out_path;
    how.force = force;
    how.must_be_ok = !as_is;
    // Only a pointer is passed, so judged has to live until check_and_write returns.
    how.judged = &judged;
    how.batch = batch != nullptr ? &batch->files : nullptr;
    if (const int status = check_and_write(raw, how, alone); status != GO_ON) {
        return status;
    }
    // The verdict is that of the cut, so with --as-is the line tells what state the written pak is
    // in.
    const std::string what = "32768 bytes from " + pak_source(image, number) + " " +
                             shown_path(in) + ": " + verdict_text(alone, 0);
    say_after(batch, out_path, what);
    return 0;
}

}  // namespace

int extract_pak(const std::string& in, const std::string& out_path, const ContainerHint& hint,
                int number, bool force, bool as_is) {
    return extract_one(in, out_path, hint, number, force, as_is, nullptr);
}

namespace {

// extract --dir DIR IN...: each IN to DIR/STEM.mpk in one batch, named
// together once every one is on the disk. An IN refused or unreadable is
// said and left out; a write error names none.
int extract_many(const std::vector<std::string>& ins, const std::string& dir,
                 const ContainerHint& hint, int number, bool force, bool as_is) {
    // The same pak number is taken from every IN. With DIR out, saves/mario.n64 goes to
    // out/mario.mpk.
    return write_each_into(dir, ins, [&](const std::string& in, SaidBatch& batch) {
        return extract_one(in, path_in(dir, file_stem(in) + ".mpk"), hint, number, force, as_is,
                           &batch);
    });
}

// IN OUT, or --dir DIR IN...
int extract_command(const ExtractOptions& options, const Operands& operands) {
    if (!options.dir.empty()) {
        const std::vector<std::string> ins = operands.from(0);
        if (ins.empty()) {
            return usage_error("extract: give IN... with --dir DIR");
        }
        // Done before anything is written, since a/mario.n64 and b/mario.n64 would both become
        // mario.mpk. The suffix has to match the one extract_many adds.
        if (const int status = outputs_apart("extract", ins, options.dir, ".mpk");
            status != GO_ON) {
            return status;
        }
        return extract_many(ins, options.dir, options.hint, options.number, options.force,
                            options.as_is);
    }
    if (operands.size() != 2) {
        return usage_error("extract: give IN and OUT, or --dir DIR and IN...");
    }
    return extract_pak(operands[0], operands[1], options.hint, options.number, options.force,
                       options.as_is);
}

}  // namespace

int run_extract(int argc, char** argv) {
    return run_command(EXTRACT_OPTIONS, argc, argv, extract_command);
}
