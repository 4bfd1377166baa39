// Reading an image file (whole, or as far as the judge asks), and holding
// it for a change in place; writing is pak/write_image.h.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/safe_file.h"
#include "mempak/judge.h"
#include "pak/output.h"

struct ImageFile {
    std::string path;
    std::vector<uint8_t> bytes;
    off_t size = 0;    // larger than `bytes` only for a file too large to be any image
    bool cut = false;  // a stream read no further than one byte more than any image
    // Where the paks of a file sit that its bytes do not tell (--srm-layout):
    // the caller sets it before a load, which judges the file by it.
    ContainerHint hint = ContainerHint();
    ImageReport report;
};

// Judges `path` as load_image does, for a command that needs only the
// report: of a regular file, only the blocks the judge asks for are read,
// into a buffer of its own rather than into `image.bytes`, which may then
// be left empty.
bool judge_image_file(const std::string& path, ImageFile& image, std::string& error);

// Reads `path` as load_image does, without judging it: for a command that
// reads the bytes its own way (rescue). Of a file or stream larger than any
// image, only as many bytes as the largest image holds (`image.cut`).
bool read_image_file(const std::string& path, ImageFile& image, std::string& error);

// Reads and judges `path` (standard input for "-") into `image`, which may
// hold an earlier file: the room of its bytes is kept. False, with the
// cause in `error`, when it cannot be read.
bool load_image(const std::string& path, ImageFile& image, std::string& error);

// load_image of `path` into `image`, judged by `hint`, for a command
// that stops at a file it cannot read: then says why and returns false
// (status 2).
bool load_image_or_say(const std::string& path, const ContainerHint& hint, ImageFile& image);

// An image held for a change in place: open and locked (an exclusive
// flock) from before it is read until the process ends, and what it was
// when it was read, so that the rename can see whether anything else
// changed it meanwhile.
struct ImageLock {
    int fd = -1;
    struct stat read_as {};
};

// Reads and judges `path` as load_image does, for a change in place:
// first takes the lock, waiting a short while for another run that holds
// it. Returns GO_ON, or the exit status once the cause is said
// (unreadable, 2; held by another run for too long, 1).
int load_image_locked(const std::string& path, ImageFile& image, ImageLock& lock);

// Whether a change may be made to `image`: not to a RetroArch save whose
// paks were never used and whose layout no one said (load_image_locked
// asks it too). Otherwise says so and returns false (status 1).
bool layout_known_for_change(const ImageFile& image);

// Parses the N of --pak N (1 or more). False when it is no such number.
bool parse_pak_number(const char* text, int& number);

// Checks that `number` (0: every pak) names a pak of the image; otherwise
// says so on standard error and returns false.
bool pak_exists(const ImageFile& image, int number);

// Whether `a` and `b` name the same existing file.
bool same_file(const std::string& a, const std::string& b);
