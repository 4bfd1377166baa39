#include "pak/change.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "mempak/mpkmeta.h"
#include "mempak/notes.h"
#include "pak/commands.h"
#include "pak/names.h"
#include "pak/note_words.h"
#include "pak/output.h"
#include "pak/report.h"
#include "pak/write_image.h"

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
    const bool keeps = keeps_slot_comments(container) ||
                       (container.kind == CONTAINER_RAW && change.report().banks == 1);
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS && keeps; ++slot) {
        const std::string& comment = change.comments[slot];
        const ContainerKind kind =
            keeps_slot_comments(container) ? CONTAINER_DEXDRIVE : CONTAINER_RAW;
        if (comment != old[slot] && comment_cut(kind, comment)) {
            change.notices.push_back(
                "the comment of slot " + std::to_string(slot) + " is cut: " +
                (kind == CONTAINER_DEXDRIVE
                     ? std::string("a DexDrive header keeps at most 255 ASCII characters")
                     : "an MPKMeta entry keeps at most 4080 bytes"));
        }
    }
    if (keeps_slot_comments(container)) {
        set_dexdrive_comments(change.bytes.data(), dexdrive_comments(change.image.bytes.data()),
                              change.comments);
        return;
    }
    if (container.kind == CONTAINER_RAW && change.report().banks == 1) {
        std::vector<uint8_t> kept(change.bytes.begin(), change.bytes.begin() + MEMPAK_BYTES);
        const uint8_t* block = change.image.bytes.data() + container.meta_offset;
        if (container.meta_bytes > 0 && same_notes(change.image.bytes.data(), kept.data()) &&
            mpkmeta_sound(block, container.meta_bytes)) {
            kept.insert(kept.end(), block, block + container.meta_bytes);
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
    if (change.in_place) {
        if (const int status = load_image_locked(path, change.image, change.lock);
            status != GO_ON) {
            return status;
        }
    } else if (std::string error; !load_image(path, change.image, error)) {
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
    } else if (pak.verdict != VERDICT_OK && !change.damaged_ok) {
        say(path, std::string("cannot ") + command + ": " + label +
                      "damaged: " + shown_text(first_problem(pak)) +
                      "; nothing changed: run 'ruvo-pak repair' on it first");
        return 1;
    }
    // The change is made on the bytes read. IN's own are kept beside them
    // only where the comments are put back from them (a DexDrive header, an
    // MPKMeta block: a 1-bank pak) or where a change in place compares them
    // with the file before its rename, so that a banked pak written to OUT
    // is held once.
    const Container& container = change.image.report.container;
    if (keeps_slot_comments(container) || container.meta_bytes > 0 || change.in_place) {
        change.bytes = change.image.bytes;
    } else {
        change.bytes = std::move(change.image.bytes);
    }
    change.comments = keeps_slot_comments(change.image.report.container)
                          ? dexdrive_comments(change.bytes.data())
                          : comments_of(pak);
    return GO_ON;
}

int open_image_for_change(const char* command, const std::string& path, int number,
                          const std::string& out_path, bool force, ImageChange& change) {
    if (out_path.empty() && path == "-") {
        complain(
            "cannot change standard input in place: give -o OUT, or -o - for standard "
            "output");
        return 2;
    }
    change.in_place = out_path.empty() || same_file(out_path, path);
    const int status = open_image(command, path, number, change);
    if (status != GO_ON || !change.in_place) {
        return status;
    }
    return may_change_in_place(path, change.lock, force);
}

int start_up(ImageChange& change, const char* command, std::vector<std::string>& done) {
    IdRandom random;
    if (!random_id(random)) {
        return 2;
    }
    const uint32_t field = read_be32(random.random);
    const PakSlice& slice = change.slice();
    const RepairResult result = repair_pak(change.bytes.data() + slice.offset, slice, field);
    if (result.refused || !result.removed.empty()) {
        return GO_ON;  // not for a pak the console uses as it is
    }
    const PakLayout layout{change.report().banks};
    if (result.pak.size() != layout.bytes() ||
        result.pak[MEMPAK_ID_BLOCK_OFFSETS[0] + ID_BANKS] != layout.banks) {
        say(change.image.path, std::string("cannot ") + command +
                                   ": the console's start-up would give the pak another bank "
                                   "count; nothing changed: run 'ruvo-pak repair' on it first");
        return 1;
    }
    std::copy(result.pak.begin(), result.pak.end(),
              change.bytes.begin() + static_cast<std::ptrdiff_t>(slice.offset));
    if (result.freed > 0) {
        done.push_back("freed " + std::to_string(result.freed) +
                       (result.freed == 1 ? " index entry" : " index entries") +
                       " of no note first, as the console does at start-up");
    }
    for (const std::string& line : result.rewritten) {
        done.push_back("first, as the console does at start-up: " + shown_text(line));
    }
    return GO_ON;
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
    store_comments(change);
    const int number = static_cast<int>(change.index) + 1;
    ImageWrite how;
    how.path = change.in_place ? change.image.path : out_path;  // the messages name IMAGE
    how.force = force;
    how.number = number;
    if (change.in_place) {
        how.lock = &change.lock;
        how.read = &change.image.bytes;
    }
    how.refused_by = change.image.path;
    how.refusal = "the changed image would be ";
    how.nothing = "; nothing changed";
    ImageFile result;
    if (const int status = check_and_write(change.bytes, how, result); status != GO_ON) {
        return status;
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
