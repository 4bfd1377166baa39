// The one way a command writes an image: judged in memory first, refused
// when the pak it must leave sound is not ok, then written through a
// temporary file that must read back as the same bytes (and, but for an
// image written as it stands, check ok again) before it takes the name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pak/image_file.h"

// Reads IN for a command that writes OUT from pak `number` (0: all) of
// it. Returns GO_ON when all is ready; else it has said why (IN
// unreadable, no image, no such pak, OUT the same file as IN) and returns
// the exit status.
int load_for_writing(const std::string& in, const std::string& out, int number, ImageFile& image);

// Where and how check_and_write writes an image, and what it says when it
// refuses one: "REFUSED_BY: REFUSAL VERDICT NOTHING".
struct ImageWrite {
    std::string path;        // OUT ("-" standard output), or the image itself in place
    bool force = false;      // an existing OUT, a regular file, may be replaced
    int number = 0;          // the pak that must check ok, 1-based; 0 every pak
    bool must_be_ok = true;  // false: written as it stands (a damaged pak converted)
    // In place: the image as read under `lock` (`read` its bytes), which
    // must still be the file under `path` at the rename. Written through
    // a symbolic link to the file it names.
    const ImageLock* lock = nullptr;
    const std::vector<uint8_t>* read = nullptr;
    std::string refused_by;  // the file the refusal names
    std::string refusal;     // "the changed image would be "
    std::string nothing;     // "; nothing changed"
    // Written with the image, all or none, before it takes its name
    // (check_and_write takes them).
    std::vector<OutFile> with;
    // A batch of the whole call to add the image to, rather than writing
    // it now: it takes its name when the batch is committed.
    OutBatch* batch = nullptr;
    // The judgement of the bytes, when the caller has made it already.
    const ImageReport* judged = nullptr;
    // Where the paks of the bytes sit, when they cannot tell it (a
    // RetroArch save): as in the file they come from or replace.
    ContainerHint hint = ContainerHint();
    // The file `bytes` (and `read`) stand for, when its paks are kept with
    // every 4-byte group reversed: they are given in the console's order,
    // and written in the file's.
    const Container* kept_as = nullptr;
};

// Checks `bytes` and writes them as `how` says. `written` gets the path
// the messages name and the judgement of the bytes (not the bytes).
// Returns GO_ON once written; else the exit status once the cause is said
// (1: refused, or in place the image changed meanwhile; 2: a write error).
int check_and_write(const std::vector<uint8_t>& bytes, ImageWrite& how, ImageFile& written);
