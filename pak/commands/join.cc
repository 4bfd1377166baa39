// ruvo-pak join: the files another emulator or device keeps a game's
// saves in, put together as one RetroArch save.
#include <string>
#include <vector>

#include "mempak/container.h"
#include "mempak/targets.h"
#include "pak/change.h"
#include "pak/commands/table.h"
#include "pak/image_file.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/write_image.h"

namespace {

// Gathers the parts of a game's save from several files into one SaveParts and writes them as a
// single save file. join_command settles the target and the layout, then join_files matches each
// name to an entry of the target, refuses a second file for the same place, and lets take_part add
// the bytes. OUT is tested and written only after every FILE has been taken, so a refusal on the
// way leaves it alone.
struct JoinOptions {
    std::string target;  // --for TARGET, a word of TARGETS
    bool force = false;
    ContainerHint hint;
};

const Option JOIN_ROWS[] = {
    value_option<&JoinOptions::target>("for", "TARGET",
                                       "mupen64plus (the default), project64, ares, mister or\n"
                                       "flashcart",
                                       TARGET_WORDS),
    value_option<&JoinOptions::hint>("srm-layout", "L",
                                     "the layout of OUT: current (the default) or pre-2015",
                                     SRM_LAYOUT_WORDS),
    flag_option<&JoinOptions::force>("force", FORCE_OUT_HELP),
    HELP_OPTION,
};

}  // namespace

const OptionTable JOIN_OPTIONS = {
    "join",
    "usage: ruvo-pak join [--for TARGET] [--srm-layout L] [--force] OUT FILE...\n"
    "\n"
    "Writes OUT, a RetroArch save (.srm), holding the saves of the FILEs: the\n"
    "files TARGET keeps (see 'ruvo-pak help split'), each told by the end of its\n"
    "name and checked by its size. What no FILE gives is left as a game that\n"
    "never used it leaves it: the EEPROM, SRAM and FlashRAM 0xFF, a pak 0x00.\n"
    "A cartridge file of project64 shorter than its chip is read as the chip,\n"
    "the bytes it lacks 0xFF. A file of the wrong size, or two of one part,\n"
    "is refused, and nothing is written.\n"
    "\n",
    JOIN_ROWS,
    sizeof JOIN_ROWS / sizeof JOIN_ROWS[0],
    17,
    "\n"
    "Exit status: 0 OUT written; 1 a FILE refused, and nothing written; 2 a usage,\n"
    "read or write error.\n",
};

namespace {

// Whether `a` and `b` would fill the same place of the save.
bool same_place(const TargetFile& a, const TargetFile& b) {
    // A file of four paks answers for every port, a single pak only for its own. So four paks
    // against a pak of port 3 clash when the loop reaches 3, while paks of ports 1 and 2 never
    // meet. A pak against a part that is no pak gives false on each port.
    const auto paks = [](const TargetFile& file, int port) {
        return file.part == PART_FOUR_PAKS || (file.part == PART_PAK && file.port == port);
    };
    if (a.part == PART_PAK || a.part == PART_FOUR_PAKS) {
        for (int port = 1; port <= SAVE_PORTS; ++port) {
            if (paks(a, port) && paks(b, port)) {
                return true;
            }
        }
        return false;
    }
    return a.part == b.part;
}

std::string suffixes(const Target& target) {
    std::string text;
    for (const TargetFile& file : target.files) {
        // Entries with PART_NONE name no part of the save, so their suffixes are left out of the
        // list the refusal shows.
        if (file.part != PART_NONE) {
            text += (text.empty() ? "" : ", ") + std::string(file.suffix);
        }
    }
    return text;
}

// A FILE already accepted, kept to find clashes and to word the final message. `file` is borrowed
// from the lookup in the target, not owned, so the target must outlive the list.
struct Taken {
    std::string path;
    const TargetFile* file;
};

int join_files(const std::string& out_path, const std::vector<std::string>& paths,
               const Target& target, const ContainerHint& hint, SrmLayout layout, bool force) {
    SaveParts parts;
    std::vector<Taken> taken;
    for (const std::string& path : paths) {
        // Only the last component of the path is matched, and the order matters: name and clash
        // are both settled before the file is opened, so a file that could not be used anyway is
        // never read.
        const TargetFile* file = target_file_of(target, file_name(path));
        if (file == nullptr) {
            say(path, std::string("cannot join: not a file ") + target.word +
                          " keeps: its name ends in none of " + suffixes(target) +
                          "; nothing written");
            return 1;
        }
        for (const Taken& before : taken) {
            if (same_place(*before.file, *file)) {
                say(path, "cannot join: " + shown_path(before.path) + " gives " +
                              part_text(*before.file) + " already; nothing written");
                return 1;
            }
        }
        ImageFile image;
        if (!load_image_or_say(path, hint, image)) {
            return 2;
        }
        // An empty string means the bytes were accepted into parts, otherwise it holds the reason.
        // Parts taken from earlier files are then simply dropped with the local variable.
        const std::string refused = take_part(target, *file, image.bytes, parts);
        if (!refused.empty()) {
            say(path, "cannot join: " + refused + "; nothing written");
            return 1;
        }
        taken.push_back(Taken{path, file});
    }
    for (const std::string& path : paths) {
        // This test does not look at force, so --force cannot make OUT replace one of its own
        // sources.
        if (same_file(out_path, path)) {
            complain_about("write", out_path, "it is a FILE, which is never changed");
            return 2;
        }
    }
    if (!may_write(out_path, force)) {
        return 2;
    }
    const std::vector<uint8_t> bytes = srm_of_parts(parts, layout);
    if (!write_all({OutFile{out_path, bytes, force}})) {
        return 2;
    }
    std::string what;
    for (const Taken& part : taken) {
        // Parts are named in the order the FILEs were given, not in the order they lie in the
        // save.
        what += (what.empty() ? "" : ", ") + part_text(*part.file);
    }
    say(out_path, std::string("RetroArch save (") + srm_layout_token(layout) +
                      " layout) from the files of " + target.name + ": " + what);
    return 0;
}

// OUT FILE...
int join_command(const JoinOptions& options, const Operands& operands) {
    const Target* target = target_of(options.target.empty() ? "mupen64plus" : options.target);
    if (target == nullptr) {
        return usage_error("join: --for is " + target_words(" or "));
    }
    if (operands.size() < 2) {
        return usage_error("join: give OUT and FILE...");
    }
    SrmLayout layout = options.hint.srm_layout;
    // Only this local copy gets the default. The hint passed on for reading the FILEs stays untold
    // when --srm-layout was not given, while a layout that was given serves both the reading and
    // OUT.
    if (layout == SRM_LAYOUT_UNTOLD) {
        layout = SRM_LAYOUT_CURRENT;
    }
    return join_files(operands[0], operands.from(1), *target, options.hint, layout, options.force);
}

}  // namespace

int run_join(int argc, char** argv) {
    return run_command(JOIN_OPTIONS, argc, argv, join_command);
}
