#include "pak/change.h"

#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "mempak/notes.h"
#include "pak/commands.h"
#include "pak/names.h"
#include "pak/note_words.h"
#include "pak/output.h"
#include "pak/report.h"

namespace {

// A DexDrive header keeps a comment for every slot, a note's or not.
bool keeps_slot_comments(const Container& container) {
    return container.kind == CONTAINER_DEXDRIVE && !container.header_zeroed;
}

// Whether every slot holds the same codes and first page: what MPKMeta
// entries name their notes by.
bool same_notes(const uint8_t* before, const uint8_t* after) {
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const size_t entry =
            MEMPAK_NOTE_TABLE_OFFSET + static_cast<size_t>(slot) * MEMPAK_NOTE_BYTES;
        if (std::memcmp(before + entry, after + entry, NOTE_STATUS) != 0) {
            return false;
        }
    }
    return true;
}

// The comments into the container: a DexDrive header's slots, or the
// MPKMeta block after a raw pak (kept as it was when the notes and their
// comments are the same, as after a rename).
void store_comments(ImageChange& change) {
    const SlotComments old = comments_of(change.report());
    const Container& container = change.image.report.container;
    if (keeps_slot_comments(container)) {
        set_dexdrive_comments(change.bytes.data(), dexdrive_comments(change.image.bytes.data()),
                              change.comments);
        return;
    }
    if (container.kind == CONTAINER_RAW && change.report().banks == 1) {
        std::vector<uint8_t> kept(change.bytes.begin(), change.bytes.begin() + MEMPAK_BYTES);
        if (container.meta_bytes > 0 && same_notes(change.image.bytes.data(), kept.data())) {
            const auto block =
                change.image.bytes.begin() + static_cast<long>(container.meta_offset);
            kept.insert(kept.end(), block, block + static_cast<long>(container.meta_bytes));
            const ImageReport again = check_image(kept.data(), kept.size());
            if (again.paks.size() == 1 && comments_of(again.paks[0]) == change.comments) {
                change.bytes = kept;
                return;
            }
        }
        change.bytes = raw_image(change.bytes.data(), 1, change.comments);
        return;
    }
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        if (!change.comments[slot].empty() && change.comments[slot] != old[slot]) {
            change.notices.push_back(
                "the comment of slot " + std::to_string(slot) + " is not kept: " +
                (container.header_zeroed
                     ? std::string("the DexDrive header is all zero")
                     : "a " + container_text(container) + " has no place for comments"));
        }
    }
}

}  // namespace

int open_image(const char* command, const std::string& path, int number, ImageChange& change) {
    std::string error;
    if (!load_image(path, change.image, error)) {
        complain_about("read", path, error);
        return 2;
    }
    if (change.image.report.container.kind == CONTAINER_NONE) {
        say(path, verdict_text(change.image, 0));
        return 1;
    }
    if (!pak_exists(change.image, number)) {
        return 2;
    }
    change.index = number > 0 ? static_cast<size_t>(number - 1) : 0;
    const PakReport& pak = change.report();
    const std::string label =
        change.image.report.paks.size() > 1 ? "pak " + std::to_string(change.index + 1) + ": " : "";
    // A formatted pak that holds no note yet is a pak like any other; one
    // that was never used holds no file system to change.
    if (pak.blank && pak.banks == 0) {
        say(path, std::string("cannot ") + command + ": " + label +
                      "the pak is blank, never used: put a formatted one in its place first "
                      "('ruvo-pak format', then 'ruvo-pak convert --into')");
        return 1;
    }
    if (pak_verdict(pak) != VERDICT_OK) {
        say(path, std::string("cannot ") + command + ": " + label +
                      "damaged: " + shown_text(first_problem(pak)) +
                      "; nothing changed: run 'ruvo-pak repair' on it first");
        return 1;
    }
    change.bytes = change.image.bytes;
    change.comments = keeps_slot_comments(change.image.report.container)
                          ? dexdrive_comments(change.bytes.data())
                          : comments_of(pak);
    return -1;
}

bool resolve_notes(ImageChange& change, const std::vector<std::string>& words,
                   std::vector<int>& slots) {
    slots.clear();
    for (const std::string& word : words) {
        std::vector<int> found;
        std::string refusal;
        if (!note_word_slots(change.pak(), word, found, refusal)) {
            say(change.image.path, refusal);
            return false;
        }
        if (found.empty()) {
            say(change.image.path, "no note '" + shown_text(word) +
                                       "': give a slot number or a name as 'ruvo-pak ls' shows");
            return false;
        }
        if (found.size() > 1) {
            std::string list;
            for (int slot : found) {
                list += (list.empty() ? "" : ", ") + std::to_string(slot);
            }
            say(change.image.path, "'" + shown_text(word) + "' names " +
                                       std::to_string(found.size()) + " notes (slots " + list +
                                       "): give 'slot:N' for one of them");
            return false;
        }
        bool seen = false;
        for (int slot : slots) {
            seen = seen || slot == found[0];
        }
        if (!seen) {
            slots.push_back(found[0]);
        }
    }
    return true;
}

int write_change(ImageChange& change, const std::string& out_path, bool force,
                 const std::vector<std::string>& done) {
    if (out_path.empty() && change.image.path == "-") {
        complain(
            "cannot change standard input in place: give -o OUT, or -o - for standard "
            "output");
        return 2;
    }
    store_comments(change);
    const int number = static_cast<int>(change.index) + 1;
    ImageFile result;
    result.path = out_path.empty() ? change.image.path : out_path;
    result.bytes = change.bytes;
    result.report = check_image(result.bytes.data(), result.bytes.size());
    if (chosen_verdict(result, number) != VERDICT_OK) {
        say(change.image.path,
            "the changed image would be " + verdict_text(result, number) + "; nothing changed");
        return 1;
    }

    // In place: through a symbolic link to the file it names, keeping
    // that file's mode.
    std::string target = result.path;
    bool replace = force;
    if (out_path.empty() || same_file(out_path, change.image.path)) {
        char resolved[PATH_MAX];
        if (realpath(change.image.path.c_str(), resolved) == nullptr) {
            complain_about("write", change.image.path, std::strerror(errno));
            return 2;
        }
        target = resolved;
        replace = true;
    }
    ExpectedImage expected{&change.bytes, number};
    if (!write_out(target, change.bytes, replace, holds_expected_image, &expected)) {
        return 2;
    }
    for (const std::string& line : done) {
        say(result.path, line);
    }
    for (const std::string& notice : change.notices) {
        say(result.path, notice);
    }
    const PakReport& pak = result.report.paks[change.index];
    say(result.path, verdict_text(result, number) + ", " + std::to_string(pak.free_pages) +
                         " free pages, " + std::to_string(pak.free_slots) + " free slots");
    return 0;
}

std::string shown_note(const uint8_t* entry) {
    return shown_text(note_full_name(entry));
}

std::string path_in(const std::string& dir, const std::string& name) {
    if (dir.empty()) {
        return name;
    }
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

uint32_t now_stamp() {
    const std::time_t now = std::time(nullptr);
    return now < 0 ? 0 : static_cast<uint32_t>(now);
}

bool random_id(IdRandom& random) {
    uint8_t bytes[sizeof random.random + sizeof random.serial];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            complain(std::string("cannot read the system's random source: ") +
                     std::strerror(errno));
            return false;
        }
        got += static_cast<size_t>(n);
    }
    std::memcpy(random.random, bytes, sizeof random.random);
    std::memcpy(random.serial, bytes + sizeof random.random, sizeof random.serial);
    return true;
}
