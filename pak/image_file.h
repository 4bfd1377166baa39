// Reading an image file whole, and the parts of ruvo-pak's commands that
// pick a pak of it and write a new file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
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

struct ExpectedImage;
using ExpectedImageRef = ExpectedImage*;

// Reads and judges `path` (standard input for "-") into `image`, which may
// hold an earlier file: the room of its bytes is kept. False, with the
// cause in `error`, when it cannot be read.
bool load_image(const std::string& path, ImageFile& image, std::string& error);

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

// Whether a change in place may replace `path` (the image itself, read as
// `lock` says): without `force`, a write-protected image, one that
// belongs to another user, and one with other names (hard links, which
// would keep the old bytes) are refused. Returns GO_ON, else the exit
// status once the cause is said.
int may_change_in_place(const std::string& path, const ImageLock& lock, bool force);

// Writes `bytes` over the image `path` in place, through write_out, once
// it is sure that the file under `path` is still the one `lock` read
// (`read` its bytes); otherwise nothing is written and it says that the
// image changed meanwhile. Returns GO_ON when written, else the exit
// status once the cause is said (1: the image changed; 2: a write error).
int write_in_place(const std::string& path, const std::vector<uint8_t>& bytes,
                   const ImageLock& lock, const std::vector<uint8_t>& read, ExpectedImageRef check);

// Parses the N of --pak N (1 or more). False when it is no such number.
bool parse_pak_number(const char* text, int& number);

// Checks that `number` (0: every pak) names a pak of the image; otherwise
// says so on standard error and returns false.
bool pak_exists(const ImageFile& image, int number);

// Writes `bytes` to `path` through a temporary file and a rename; an
// existing file is replaced only with `force`. "-" is standard output
// (refused when it is a terminal); claim_stdout_for("-") must come first.
// A file written whose directory could not be synced counts as written,
// with a warning, and the exit status becomes 2. `check`, when given, must
// accept the bytes read back before they take OUT's name. On a failure
// says why on standard error and returns false.
bool write_out(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
               bool (*check)(const void* bytes, size_t count, void* context) = nullptr,
               void* context = nullptr);

// Several files written as one: all or none (see safe_write_batch). On a
// failure says why, names the file and returns false.
struct OutFile {
    std::string path;
    std::vector<uint8_t> bytes;
    bool force = false;
    // What the bytes read back must pass; by default, be `bytes`.
    bool (*check)(const void* bytes, size_t count, void* context) = nullptr;
    void* check_context = nullptr;
};
bool write_all(const std::vector<OutFile>& files);

// Files written as a command makes them and named all at once when it
// commits (see safe_batch_add): each temporary is written, and checked as
// read back, when it is added, so that the caller need hold no more than
// one file's bytes; none takes its name before every one is on the disk.
// One at a time; one that is not committed is abandoned, nothing named.
class OutBatch {
   public:
    OutBatch();
    ~OutBatch();
    OutBatch(const OutBatch&) = delete;
    OutBatch& operator=(const OutBatch&) = delete;
    // Writes the temporary of `path` (no "-"). False once the cause is
    // said: the batch is then abandoned, and commit names nothing.
    bool add(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
             bool (*check)(const void* bytes, size_t count, void* context) = nullptr,
             void* check_context = nullptr);
    // Gives every file its name. False once the cause is said (then no
    // file took its name, unless only a sync of the names failed: see
    // write_out). `made`: the directories the command made for them
    // (make_directories), whose own names are synced too.
    bool commit(const std::vector<std::string>* made = nullptr);
    // Names nothing, and removes every temporary (as a failed add does).
    void abandon();
    // Whether an add failed or the batch was abandoned.
    bool failed() const { return failed_; }
    size_t size() const { return entries_.size(); }

   private:
    struct Entry {
        std::string path;
        SafeBatchFile file;
    };
    std::deque<Entry> entries_;  // stays in place as it grows
    SafeBatch batch_;
    bool open_ = true;
    bool failed_ = false;
};

// What a file written by ruvo-pak must hold: exactly `bytes`, in which pak
// `number` (1-based; 0 every pak) checks ok, unless `must_be_ok` is false
// (an extract --as-is).
struct ExpectedImage {
    const std::vector<uint8_t>* bytes;
    int number;
    bool must_be_ok = true;
    ContainerHint hint = ContainerHint();  // where its paks sit: those of the file it replaces
};
// The check for write_out: `context` is an ExpectedImage.
bool holds_expected_image(const void* bytes, size_t count, void* context);

// Whether write_out could give `path` the new bytes: it is absent, or a
// regular file and `force` is given. Otherwise says why, as write_out
// would, and returns false. For a command that writes several files and
// must find every refusal before it writes the first.
bool may_write(const std::string& path, bool force);

// Creates `dir` and any parent it lacks, as mkdir -p, adding each one
// made to `made` (parents first). False, with the cause said, when one
// cannot be made.
bool make_directories(const std::string& dir, std::vector<std::string>& made);

// Removes the directories make_directories made, if they are empty.
void remove_made(const std::vector<std::string>& made);

// Whether `a` and `b` name the same existing file.
bool same_file(const std::string& a, const std::string& b);
