// What the note commands share: an image opened for reading its notes or
// for a change of one of its paks, the NOTE words resolved to slots, and
// the changed image put back together (comments in its container),
// checked and written whole.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mempak/container.h"
#include "mempak/edit.h"
#include "pak/image_file.h"
#include "pak/options.h"
#include "pak/write_image.h"

// What a change of notes is told by its options: where the result goes
// (-o OUT; IMAGE itself, in place, when empty), --force, the pak (--pak
// N, 0 when not given) and --srm-layout. A command that takes options of
// its own builds its options struct on this one, whose rows then fill it
// (`Shared` is inherited).
struct ChangeOptions {
    using Shared = ChangeOptions;
    std::string out;
    bool force = false;
    int number = 0;
    ContainerHint hint;
};

// The rows of ChangeOptions, each written once.
constexpr Option CHANGE_OUTPUT_ROW =
    output_option<&ChangeOptions::out>("write the result to OUT; IMAGE stays as it is");
constexpr Option CHANGE_FORCE_ROW =
    flag_option<&ChangeOptions::force>("force", FORCE_IN_PLACE_HELP);
constexpr Option CHANGE_PAK_ROW = pak_option<&ChangeOptions::number>(PAK_ONE_HELP);

// The table rows of a change that takes no other option.
inline constexpr Option CHANGE_ROWS[] = {CHANGE_OUTPUT_ROW, CHANGE_FORCE_ROW, CHANGE_PAK_ROW,
                                         HELP_OPTION};

struct ImageChange {
    ImageFile image;                   // as read and judged
    size_t index = 0;                  // the chosen pak, 0-based
    std::vector<uint8_t> bytes;        // the new file, changed in place
    SlotComments comments;             // the chosen pak's comments, as they will be written
    std::vector<std::string> notices;  // what the change could not keep, for the user
    bool in_place = false;             // IMAGE itself is rewritten, under `lock`
    bool damaged_ok = false;           // read a pak the console would not use as it stands
    bool only_reads = false;           // its notes are read, never changed (export, cp's SRC)
    // The NOTE words the command will resolve, and the option that picks
    // the pak: a note sought in one pak of several and held by another is
    // pointed to ("give --pak 2").
    std::vector<std::string> words;
    const char* pak_option = "--pak";
    ImageLock lock;

    const PakSlice& slice() const { return image.report.container.paks[index]; }
    const PakReport& report() const { return image.report.paks[index]; }
    PakBytes pak() { return PakBytes{bytes.data() + slice().offset, PakLayout{report().banks}}; }
};

// Reads and judges IMAGE and picks pak `number` (0: the first). A pak the
// console would not use as it stands is refused, with the advice to
// repair it, unless `change.damaged_ok` (the caller looks at the verdict
// itself). Returns GO_ON when the change can go on, else the exit status
// (the cause already said). A pak never used is refused; when another pak
// of the file holds a note of `change.words`, the refusal says which.
int open_image(const char* command, const std::string& path, int number, ImageChange& change);

// open_image for a command that writes the changed image to `out_path`,
// or over IMAGE in place when it is empty or names IMAGE itself (another
// spelling, a symbolic or a hard link). In place, IMAGE is locked before
// it is read, and refused as may_change_in_place says unless `force`.
int open_image_for_change(const char* command, const std::string& path, int number,
                          const std::string& out_path, bool force, ImageChange& change);

// How open_notes opens IMAGE.
enum OpenFor {
    OPEN_TO_READ,    // open_image: the notes are read
    OPEN_TO_CHANGE,  // open_image_for_change, where `options` say
};

// IMAGE opened as `open_for` says, with `options`' layout, pak and OUT,
// and the NOTE words resolved to `slots` (resolve_notes): the beginning of
// a command that works on the notes it names. Returns GO_ON, else the exit
// status once the cause is said.
int open_notes(const char* command, const std::string& path, const ChangeOptions& options,
               OpenFor open_for, const std::vector<std::string>& words, ImageChange& change,
               std::vector<int>& slots);

// The chosen pak as the console's start-up leaves it, where every change
// the console makes begins: the ID taken from its first good copy or
// rebuilt (with the bank probe's trace), both index copies of every bank
// written from the one it reads, index entries of no note freed. Adds a
// line to `done` for what it changed. Returns GO_ON, else the exit status
// once the cause is said (1: the start-up would change the bank count; 2:
// no random source).
int start_up(ImageChange& change, const char* command, std::vector<std::string>& done);

// A damaged chosen pak read as the console would keep it, for a command
// that only reads its notes: `change.bytes` get its repair, and `removed`
// the notes the repair removes (slot, why), which the console keeps no
// more; said on standard output. False, with the cause said, when the
// console has no repair for it. A pak that is ok is left as it is.
bool read_as_the_console_keeps(ImageChange& change, const char* command,
                               std::map<int, std::string>& removed);

// The slots the NOTE words name (pak/note_words.h), each word one note,
// in the order given, each slot once. Otherwise says which word fails and returns false;
// of a name no note of the chosen pak has, which other paks of the file hold one.
bool resolve_notes(ImageChange& change, const std::vector<std::string>& words,
                   std::vector<int>& slots);

// Puts the comments back into the container, checks that the chosen pak
// is ok, and writes the image whole to `out_path`, or in place over IMAGE
// (as open_image_for_change decided), once it is sure no one else changed
// IMAGE meanwhile. An existing OUT other than IMAGE is replaced only with
// `force`. Once written, prints `done` (one line each, already safe for
// the terminal), then the verdict of the result. Returns the exit status.
int write_change(ImageChange& change, const std::string& out_path, bool force,
                 const std::vector<std::string>& done);

// "NAME.EXT" of a note entry, made safe for the terminal.
std::string shown_note(const uint8_t* entry);

// A new ID's random field and serial from the system's random source.
// False, with the cause said, when it cannot be read.
bool random_id(IdRandom& random);

// `name` in directory `dir` ("" for the current one), with one slash.
std::string path_in(const std::string& dir, const std::string& name);

// The file name of `path`, without its directory.
std::string file_name(const std::string& path);

// The file name of `path` without its extension ("saves/mario.n64" is
// "mario"): what a file written from it under --dir is named after.
std::string file_stem(const std::string& path);

// What a call of several INs writes: one batch, and what it says of each
// file once all have their names.
struct SaidBatch {
    OutBatch files;
    std::vector<std::pair<std::string, std::string>> lines;
};

// Says `line` of `path` now, or, in `batch`, once its files have their
// names.
void say_after(SaidBatch* batch, const std::string& path, const std::string& line);

// Each of `ins` through `one`, which adds its file to the batch (and its
// line) or says why not and returns its status, into `dir`, made with its
// parents when missing: all named together once every one is on the
// disk, then each line said. An IN refused or unreadable is said and left
// out; a write error names none (status 2). Else the worst status of the
// INs.
int write_each_into(const std::string& dir, const std::vector<std::string>& ins,
                    const std::function<int(const std::string& in, SaidBatch& batch)>& one);

// For a command that writes from each of several INPUTS into `dir` a
// file or directory named after its stem (plus `suffix`): the usage
// error (status 2) when two would have the same name, or an input is
// standard input; GO_ON when all differ.
int outputs_apart(const char* command, const std::vector<std::string>& inputs,
                  const std::string& dir, const std::string& suffix);

// The Unix time now, for a note file's stamp.
uint32_t now_stamp();
