// What the note commands share: an image opened for reading its notes or
// for a change of one of its paks, the NOTE words resolved to slots, and
// the changed image put back together (comments in its container),
// checked and written whole.
#pragma once

#include <string>
#include <vector>

#include "mempak/convert.h"
#include "mempak/edit.h"
#include "pak/image_file.h"

struct ImageChange {
    ImageFile image;                   // as read and judged
    size_t index = 0;                  // the chosen pak, 0-based
    std::vector<uint8_t> bytes;        // the new file, changed in place
    SlotComments comments;             // the chosen pak's comments, as they will be written
    std::vector<std::string> notices;  // what the change could not keep, for the user

    const PakSlice& slice() const { return image.report.container.paks[index]; }
    const PakReport& report() const { return image.report.paks[index]; }
    PakBytes pak() { return PakBytes{bytes.data() + slice().offset, PakLayout{report().banks}}; }
};

// Reads and judges IMAGE and picks pak `number` (0: the first). A pak the
// console would not use as it stands is refused, with the advice to
// repair it. Returns -1 when the change can go on, else the exit status
// (the cause already said).
int open_image(const char* command, const std::string& path, int number, ImageChange& change);

// The slots the NOTE words name (pak/note_words.h), each word one note,
// in the order given, each slot once. Otherwise says which word fails and returns false.
bool resolve_notes(ImageChange& change, const std::vector<std::string>& words,
                   std::vector<int>& slots);

// Puts the comments back into the container, checks that the chosen pak
// is ok, and writes the image whole to `out_path`, or in place over IMAGE
// when it is empty. An existing OUT other than IMAGE is replaced only with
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

// The Unix time now, for a note file's stamp.
uint32_t now_stamp();
