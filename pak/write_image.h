// Writing files: one, or several as one batch, in place under the image's
// lock, and the directories made for them; and the one way a command writes
// an image: judged in memory first, refused
// when the pak it must leave sound is not ok, then written through a
// temporary file that must read back as the same bytes (and, but for an
// image written as it stands, check ok again) before it takes the name.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "pak/image_file.h"

struct ExpectedImage;
using ExpectedImageRef = ExpectedImage*;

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
    // Makes the directory `dir`, which must not exist, for the files added
    // into it after: under a temporary name until commit, when it takes
    // its name with one rename and its files with it. False once the
    // cause is said (the batch is then abandoned).
    bool add_directory(const std::string& dir);
    // Gives every file its name. False once the cause is said (then no
    // file took its name, unless only a sync of the names failed: see
    // write_out). `made`: the directories the command made for them
    // (make_directories), whose own names are synced too.
    bool commit(const std::vector<std::string>* made = nullptr);
    // Names nothing, and removes every temporary (as a failed add does).
    void abandon();
    // Whether an add failed or the batch was abandoned.
    bool failed() const { return failed_; }
    // The files added (the directories aside).
    size_t size() const { return entries_.size() - directories_.size(); }
    // Whether `dir` is a directory this batch makes (add_directory), in
    // which every name is the caller's own.
    bool makes_directory(const std::string& dir) const;

   private:
    struct Entry {
        std::string path;
        bool directory = false;  // made by add_directory
        SafeBatchFile file;
    };
    std::deque<Entry> entries_;                          // stays in place as it grows
    std::map<std::string, SafeBatchFile*> directories_;  // those it makes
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

// Readies `dir` for the files of `batch`: the parents it lacks made as
// make_directories makes them (added to `made`), and `dir` itself, when
// it does not exist, made by the batch (OutBatch::add_directory), so that
// it takes its name with its files at the commit. False, with the cause
// said, when one cannot be made.
bool make_batch_directory(const std::string& dir, OutBatch& batch, std::vector<std::string>& made);

// "the directory 'DIR' does not exist" of the directory `path` names,
// when it is missing; "" when it is there (or `path` names none).
std::string missing_directory(const std::string& path);

// Removes the directories make_directories made, if they are empty.
void remove_made(const std::vector<std::string>& made);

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
