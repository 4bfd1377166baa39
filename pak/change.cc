/*
 * Takes one pak of an image file through a change: the file is read and judged, a command edits
 * the pak's bytes, and the result is checked and written back. ImageChange carries the state
 * between the steps. open_image fills it, and must run first because slice(), report() and pak()
 * look the pak up by the index it sets. Then resolve_notes turns words into slots, start_up or
 * read_as_the_console_keeps may put the pak in the console's state, and write_change ends the
 * change. Failures are said where they are found, so a caller only passes the status on. Helpers
 * for output names, random IDs and batches follow.
 */
#include "pak/change.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "mempak/notes.h"
#include "pak/names.h"
#include "pak/note_words.h"
#include "pak/output.h"
#include "pak/report.h"
#include "pak/rescue_advice.h"
#include "pak/write_image.h"

namespace {

// The comments into the container, where it keeps them; what it cannot
// keep of them is said. Bytes of the file the new one has no place for
// are dropped only with `force`, and said; without it the change is
// refused (status 1, nothing written). Returns GO_ON, else the status.
int store_comments(ImageChange& change, bool force) {
    // The comments as the file had them when read. Comparing with these tells a comment the
    // command has set from one that was there before.
    const SlotComments old = comments_of(change.report());
    const Container& container = change.image.report.container;
    const ContainerType& type = container_type(container.kind);
    // Whether comments are kept can depend on the pak's index as well as on the container; a type
    // with a null keeps_comments keeps none for any pak.
    if (type.keeps_comments != nullptr && type.keeps_comments(container, change.index)) {
        for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
            const std::string& comment = change.comments[slot];
            // An unchanged comment gives no notice, even where comment_cut would be true of it:
            // the user did not touch it.
            if (comment != old[slot] && type.comment_cut(comment)) {
                change.notices.push_back("the comment of slot " + std::to_string(slot) + " " +
                                         type.comment_change(comment));
            }
        }
        // Takes both the new bytes and the bytes as read, which is why open_image keeps
        // image.bytes for containers that hold comments. The return value names what was lost, and
        // is empty when nothing was.
        const std::string lost = type.write_comments(change.bytes, change.image.bytes, container,
                                                     change.index, change.comments);
        // Only the file is untouched here: write_comments has already been given change.bytes, so
        // a caller must stop on this status and not go on with the buffer.
        if (!lost.empty() && !force) {
            say(change.image.path, "the change would drop " + lost +
                                       "; nothing changed: give --force to change it anyway");
            return 1;
        }
        if (!lost.empty()) {
            change.notices.push_back("dropped " + lost);
        }
        return GO_ON;
    }
    // This pak has no place for comments. That is a notice and not a refusal, so it needs no
    // --force, and a comment that is empty or unchanged goes unmentioned.
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        if (!change.comments[slot].empty() && change.comments[slot] != old[slot]) {
            change.notices.push_back("the comment of slot " + std::to_string(slot) +
                                     " is not kept: " + type.no_place(container));
        }
    }
    return GO_ON;
}

// Of a file of several paks: which paks other than the chosen one hold a
// note that `word` names, in `bytes` (the file as read), as advice:
// "pak 4 holds it: give --pak 4". Empty when none does, or when the word
// is a slot number, which names a slot of one pak only.
std::string held_elsewhere(ImageChange& change, std::vector<uint8_t>& bytes,
                           const std::string& word) {
    const ImageReport& report = change.image.report;
    if (report.paks.size() < 2 || note_word_names_slot(word)) {
        return "";
    }
    std::vector<size_t> holders;
    for (size_t i = 0; i < report.paks.size(); ++i) {
        const PakSlice& slice = report.container.paks[i];
        const PakLayout layout{report.paks[i].banks};
        // A pak of no banks has nothing to search, and one whose end lies past the bytes would be
        // read out of bounds: a slice at offset 32768 with a layout of 32768 bytes needs 65536
        // bytes in the file.
        if (i == change.index || report.paks[i].banks == 0 ||
            bytes.size() < slice.offset + layout.bytes()) {
            continue;
        }
        std::vector<int> found;
        std::string refusal;
        const PakBytes pak{bytes.data() + slice.offset, layout};
        // A name that several notes of the pak share counts as held too. A refusal is dropped
        // here: that pak is just not listed. Pak numbers shown to the user start at 1.
        if (note_word_slots(pak, word, found, refusal) && !found.empty()) {
            holders.push_back(i + 1);
        }
    }
    if (holders.empty()) {
        return "";
    }
    std::string paks;
    std::string options;
    // Holders 2, 3 and 5 give "2, 3 and 5" in `paks` and "--pak 2 or --pak 3 or --pak 5" in
    // `options`; the last one is found by k + 1 == holders.size().
    for (size_t k = 0; k < holders.size(); ++k) {
        const std::string number = std::to_string(holders[k]);
        const char* between = k == 0 ? "" : k + 1 == holders.size() ? " and " : ", ";
        paks += between + number;
        options += std::string(k == 0 ? "" : " or ") + change.pak_option + " " + number;
    }
    return (holders.size() == 1 ? ": pak " + paks + " holds it" : ": paks " + paks + " hold it") +
           ": give " + options;
}

// "no note 'X' in pak 1: pak 4 holds it: give --pak 4" when another pak
// of the file holds the note of the first such word, else "".
std::string note_elsewhere(ImageChange& change, std::vector<uint8_t>& bytes,
                           const std::string& state) {
    for (const std::string& word : change.words) {
        const std::string where = held_elsewhere(change, bytes, word);
        if (!where.empty()) {
            return "no note '" + shown_text(word) + "' in pak " + std::to_string(change.index + 1) +
                   state + where;
        }
    }
    return "";
}

}  // namespace

int open_image(const char* command, const std::string& path, int number, ImageChange& change) {
    // In place, the lock is taken together with the read, so the bytes judged here are the ones
    // the later rewrite starts from. The caller must have set in_place by now.
    if (change.in_place) {
        if (const int status = load_image_locked(path, change.image, change.lock);
            status != GO_ON) {
            return status;
        }
    } else if (!load_image_or_say(path, change.image.hint, change.image)) {
        return 2;
    }
    // Comes before the pak number is looked at: a file without paks gets its verdict and the
    // rescue advice (status 1), and report() below would index an empty list.
    if (change.image.report.paks.empty()) {
        say(path, verdict_text(change.image, 0));
        advise_rescue(path, change.image.bytes, change.image.hint);
        return 1;
    }
    if (!pak_exists(change.image, number)) {
        return 2;
    }
    // Number 3 is index 2; 0, which stands for no --pak given, is the first pak.
    change.index = number > 0 ? static_cast<size_t>(number - 1) : 0;
    const PakReport& pak = change.report();
    const std::string label =
        change.image.report.paks.size() > 1 ? "pak " + std::to_string(change.index + 1) + ": " : "";
    // A formatted pak that holds no note yet is a pak like any other; one
    // that was never used holds no file system to change.
    if (const std::string elsewhere =
            pak.blank && pak.banks == 0
                ? note_elsewhere(change, change.image.bytes, " (blank, never used)")
                : "";
        !elsewhere.empty()) {
        // The search used image.bytes, as change.bytes is not filled until the end of this
        // function. Without words to look for, `elsewhere` is empty and the general messages below
        // apply.
        say(path, elsewhere);
        return 1;
    }
    // A command that only reads is told just that there are no notes; the advice on formatting is
    // for one that wants to change the pak.
    if (pak.blank && pak.banks == 0 && change.only_reads) {
        say(path, std::string("cannot ") + command + ": " + label +
                      "the pak is blank, never used: it holds no notes");
        return 1;
    } else if (pak.blank && pak.banks == 0) {
        say(path, std::string("cannot ") + command + ": " + label +
                      "the pak is blank, never used: put a formatted one in its place first "
                      "('ruvo-pak format', then 'ruvo-pak convert --into')");
        return 1;
    } else if (pak.verdict != VERDICT_OK && !change.damaged_ok) {
        // damaged_ok lifts this refusal only. A pak that was never used has been turned away
        // above, whatever that flag says.
        say(path, std::string("cannot ") + command + ": " + label +
                      "damaged: " + shown_text(first_problem(pak)) + "; nothing changed: " +
                      (pak.repairable ? "run 'ruvo-pak repair' on it first"
                                      : "ruvo-pak repair cannot mend it"));
        return 1;
    }
    // The change is made on the bytes read. IN's own are kept beside them
    // only where the comments are put back from them (a DexDrive header, an
    // MPKMeta block: a 1-bank pak) or where a change in place compares them
    // with the file before its rename, so that a banked pak written to OUT
    // is held once.
    const Container& container = change.image.report.container;
    const ContainerType& type = container_type(container.kind);
    const bool holds = type.holds_comments != nullptr && type.holds_comments(container);
    if (holds || change.in_place) {
        change.bytes = change.image.bytes;
    } else {
        // From here on image.bytes no longer holds the file, so later code has to read
        // change.bytes. That is why held_elsewhere takes the bytes as an argument.
        change.bytes = std::move(change.image.bytes);
    }
    // Must follow the filling of change.bytes, since container_comments reads them from there; for
    // the other types the comments come from the pak's report.
    change.comments = type.slot_comments
                          ? container_comments(change.bytes.data(), container, change.index)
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
    // Has to be settled before open_image, which decides by it whether to lock the file.
    change.in_place = out_path.empty() || same_file(out_path, path);
    const int status = open_image(command, path, number, change);
    if (status != GO_ON) {
        return status;
    }
    // Writing to another file needs only a known layout, and an unknown one is status 1. In place,
    // the lock and `force` decide.
    if (!change.in_place) {
        return layout_known_for_change(change.image) ? GO_ON : 1;
    }
    return may_change_in_place(path, change.lock, force);
}

int open_notes(const char* command, const std::string& path, const ChangeOptions& options,
               OpenFor open_for, const std::vector<std::string>& words, ImageChange& change,
               std::vector<int>& slots) {
    // The hint and the words go in before opening: loading uses the hint, and open_image looks for
    // the words in other paks when the chosen one was never used.
    change.image.hint = options.hint;
    change.words = words;
    const int status = open_for == OPEN_TO_READ
                           ? open_image(command, path, options.number, change)
                           : open_image_for_change(command, path, options.number, options.out,
                                                   options.force, change);
    if (status != GO_ON) {
        return status;
    }
    return resolve_notes(change, words, slots) ? GO_ON : 1;
}

bool read_as_the_console_keeps(ImageChange& change, const char* command,
                               std::map<int, std::string>& removed) {
    const PakReport& report = change.report();
    const std::string label =
        change.image.report.paks.size() > 1 ? "pak " + std::to_string(change.index + 1) + ": " : "";
    if (report.verdict == VERDICT_OK) {
        return true;
    }
    // The last argument is where start_up passes a random field. It is 0 here, so reading notes
    // does not depend on the random source.
    const RepairResult repair =
        repair_pak(change.bytes.data() + change.slice().offset, change.slice(), 0);
    // Either condition means there is no repaired pak to read from, so change.bytes stay as they
    // were.
    if (report.failed_read || repair.refused) {
        say(change.image.path, std::string("cannot ") + command + ": " + label +
                                   "damaged: " + shown_text(first_problem(report)) +
                                   "; the console keeps no note of it");
        advise_rescue(change.image.path, change.bytes,
                      change.image.hint);  // the file as read: nothing changed yet
        return false;
    }
    for (const RemovedNote& gone : repair.removed) {
        removed[gone.note.slot] = gone.why;
    }
    // Only the chosen pak's slice is overwritten; the container and the other paks keep their
    // bytes. change.report() is not renewed and still describes the damaged pak as read.
    std::copy(repair.pak.begin(), repair.pak.end(),
              change.bytes.begin() + static_cast<std::ptrdiff_t>(change.slice().offset));
    say(change.image.path, label + "damaged: " + shown_text(first_problem(report)) +
                               "; its notes are read as the console would keep them");
    return true;
}

int start_up(ImageChange& change, const char* command, std::vector<std::string>& done) {
    // Drawn before anything is altered, so a failing random source ends the command with
    // change.bytes untouched.
    IdRandom random;
    if (!random_id(random)) {
        return 2;
    }
    // The field as one big-endian number: bytes 12 34 56 78 (hex) become 0x12345678. The serial
    // drawn with it is not used here.
    const uint32_t field = read_be32(random.random);
    const PakSlice& slice = change.slice();
    const RepairResult result = repair_pak(change.bytes.data() + slice.offset, slice, field);
    // The repair is only a trial up to this point. One that is refused or would remove notes is
    // thrown away, and the command goes on with the pak as it stands.
    if (result.refused || !result.removed.empty()) {
        return GO_ON;  // not for a pak the console uses as it is
    }
    const PakLayout layout{change.report().banks};
    // pak() lays out change.bytes by the bank count in the report, so a repair that declared
    // another count would have later edits use the wrong layout. The size test also keeps the copy
    // below inside the slice.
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
    // write_change prints the lines of `done` as they are, so text is made fit for the terminal
    // here.
    for (const std::string& line : result.rewritten) {
        done.push_back("first, as the console does at start-up: " + shown_text(line));
    }
    return GO_ON;
}

bool resolve_notes(ImageChange& change, const std::vector<std::string>& words,
                   std::vector<int>& slots) {
    // Starts from an empty list whatever the caller passes. On failure it may hold the slots of
    // the words before the failing one, so it is of use only when the result is true.
    slots.clear();
    for (const std::string& word : words) {
        std::vector<int> found;
        std::string refusal;
        // False means the word itself was refused, with the reason in `refusal`; true with `found`
        // empty means that no note has that name.
        if (!note_word_slots(change.pak(), word, found, refusal)) {
            say(change.image.path, refusal);
            return false;
        }
        if (found.empty()) {
            // Searches change.bytes, because image.bytes may have been moved away by open_image.
            if (const std::string where = held_elsewhere(change, change.bytes, word);
                !where.empty()) {
                say(change.image.path, "no note '" + shown_text(word) + "' in pak " +
                                           std::to_string(change.index + 1) + where);
                return false;
            }
            say(change.image.path, "no note '" + shown_text(word) +
                                       "': give a slot number or a name as 'ruvo-pak ls' shows");
            return false;
        }
        // A name must mean one note. One shared by slots 3 and 7 is refused with "names 2 notes
        // (slots 3, 7)" instead of picking the first.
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
        // Two words can mean the same note, such as its slot number and its name. Listing the slot
        // once keeps a command from acting on it twice.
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
    // Goes first because it can still refuse, and because it changes the bytes that
    // check_and_write then judges.
    if (const int status = store_comments(change, force); status != GO_ON) {
        return status;
    }
    const int number = static_cast<int>(change.index) + 1;
    ImageWrite how;
    how.path = change.in_place ? change.image.path : out_path;  // the messages name IMAGE
    how.force = force;
    how.number = number;
    // Taken from the container that was found, not from the user's option, so the result is judged
    // by the layout the image was read in.
    how.hint = hint_of(change.image.report.container);
    how.kept_as = &change.image.report.container;
    // The lock and the bytes as read go along only in place, where the file is compared with them
    // before the rename. open_image keeps image.bytes for this.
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
    // Said only after the write succeeded: a refused or failed change must not claim any of it was
    // done.
    for (const std::string& line : done) {
        say(result.path, line);
    }
    for (const std::string& notice : change.notices) {
        say(result.path, notice);
    }
    // Counts come from the report on the result; change.report() still tells of the pak before the
    // change.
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
    // back() needs the non-empty `dir` the test above ensures. "saves" and "saves/" both give
    // "saves/a.mpk".
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string file_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A path that ends in a slash gives an empty name, which outputs_apart refuses through its
    // empty stem.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string file_stem(const std::string& path) {
    const std::string name = file_name(path);
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "a.b.mpk" is "a.b". A dot in first place starts no extension,
    // so ".n64" stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

int outputs_apart(const char* command, const std::vector<std::string>& inputs,
                  const std::string& dir, const std::string& suffix) {
    // Stem to the input that took it first. The pointers refer to elements of `inputs`, which
    // outlives the map.
    std::map<std::string, const std::string*> taken;
    for (const std::string& input : inputs) {
        const std::string stem = file_stem(input);
        // The dot names matter because an output may be a directory named after the stem: input
        // ".." has the stem ".", and "..." has "..".
        if (input == "-" || stem.empty() || stem == "." || stem == "..") {
            return usage_error(std::string(command) + ": '" + shown_path(input) +
                               "' names no file to name the output after; give each input alone");
        }
        // emplace leaves an existing entry alone, so at->second is the earlier input: a/mario.n64
        // and b/mario.mpk clash on "mario".
        const auto [at, added] = taken.emplace(stem, &input);
        if (!added) {
            return usage_error(std::string(command) + ": '" + shown_path(*at->second) + "' and '" +
                               shown_path(input) + "' would both write '" +
                               shown_path(path_in(dir, stem + suffix)) +
                               "'; nothing written: give them apart");
        }
    }
    return GO_ON;
}

uint32_t now_stamp() {
    const std::time_t now = std::time(nullptr);
    // time() returns -1 on failure, which becomes 0 and not a huge unsigned stamp.
    return now < 0 ? 0 : static_cast<uint32_t>(now);
}

bool random_id(IdRandom& random) {
    uint8_t bytes[sizeof random.random + sizeof random.serial];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked, or be interrupted by a signal before any; the
    // loop goes on from `got` until both fields are covered.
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

void say_after(SaidBatch* batch, const std::string& path, const std::string& line) {
    if (batch != nullptr) {
        batch->lines.emplace_back(path, line);
    } else {
        say(path, line);
    }
}

int write_each_into(const std::string& dir, const std::vector<std::string>& ins,
                    const std::function<int(const std::string& in, SaidBatch& batch)>& one) {
    // Collects the directories created here, so that remove_made is given those and not ones that
    // existed before.
    std::vector<std::string> made;
    if (!make_directories(dir, made)) {
        return 2;
    }
    SaidBatch batch;
    int status = 0;
    for (const std::string& in : ins) {
        const int done = one(in, batch);
        // A write error spoils the whole batch and ends the loop, while an input that `one`
        // refuses only shows in its status and the next one follows.
        if (batch.files.failed()) {
            batch.files.abandon();
            remove_made(made);
            return 2;
        }
        // Keeps the worst: statuses 0, 1, 0 end as 1.
        status = std::max(status, done);
    }
    // With no file to name, the directories made for them go again. The lines below are still said
    // and the status still tells what was refused.
    if (batch.files.size() == 0) {
        batch.files.abandon();
        remove_made(made);
    } else if (!batch.files.commit(&made)) {
        remove_made(made);
        return 2;
    }
    // Reached only when the commit did not fail, so no line speaks of a file that never got its
    // name.
    for (const auto& [path, line] : batch.lines) {
        say(path, line);
    }
    return status;
}
