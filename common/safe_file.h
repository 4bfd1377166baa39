// Writing a whole file safely: OUT holds either what it held before or
// all of the new bytes, never part of them; an existing OUT is replaced
// only when asked; nothing but a regular file is ever replaced; and no
// temporary file is left behind, on a failure or on SIGTERM, SIGINT or
// SIGHUP.
//
// The bytes go to a temporary file in OUT's directory, which is synced,
// checked, and then takes OUT's name; the directory is synced after.
// Where the file system allows it the temporary has no name at all
// (O_TMPFILE) until it is linked in at the end, so that not even SIGKILL
// leaves one behind; elsewhere it has a short name (so any valid OUT name
// works) that the signal handler removes. Keeping an existing OUT uses a
// link or a rename that refuses to replace, or else (on file systems such
// as FAT that have neither) an empty placeholder created exclusively under
// OUT's name and then replaced.
//
// Several files are written as one batch: every temporary is written and
// synced first, and only when all are ready do they take their names, one
// after the other; each directory is synced once, after the last rename.
// A failure before the renames leaves every old file whole and no new one.
// A batch may be written as its files are made (safe_batch_add), so that
// no more than one file's bytes need be held at a time. Up to
// SAFE_BATCH_OPEN files each temporary stays open and is synced on its
// own; a larger batch closes each one after the first SAFE_BATCH_OPEN
// once written (they are named, then) and syncs them all with one syncfs
// a file system before the first rename, and its names with one more
// after the last: one sync a file system rather than one a file.
//
// Each directory a batch writes into is held by a shared flock of its run
// from before its first temporary there until the batch ends, and a
// directory the batch makes (below) by an exclusive one. A batch first
// removes the temporaries of each of its directories that no run holds,
// where it can lock the directory alone (no other run writes there):
// those of a run killed by SIGKILL, which no handler sees, go at the next
// write there, and the temporaries of a living batch, closed or open, are
// never taken for stale.
//
// A batch may make a directory for some of its files: at once, under a
// temporary name in its parent; its files are made in it under their own
// names, and it takes its name with one rename among the batch's renames.
//
// OUT itself must be a regular file or absent: a symbolic link (even one
// to a regular file), a directory, a device node, a FIFO or a socket under
// OUT's name is refused, with or without replacing. A caller that means to
// write through a link resolves it first.
//
// No heap: the transfer tool saves its virtual pak through this too.
#pragma once

#include <sys/types.h>

#include <cstddef>

enum SafeStatus {
    SAFE_OK,
    SAFE_EXISTS,       // OUT exists and was to be kept
    SAFE_NOT_REGULAR,  // OUT exists and is not a regular file
    SAFE_REJECTED,     // the check of the temporary file's bytes said no
    SAFE_FAILED,       // a system call failed: see `error`
    SAFE_CHANGED,      // the `unchanged` test said OUT changed while we worked
    SAFE_UNSYNCED,     // OUT has the new bytes, but its directory could not be synced
    SAFE_NOT_TRIED,    // in a batch: another file failed first, so this one was not written
};

struct SafeResult {
    SafeStatus status = SAFE_OK;
    int error = 0;  // the errno of SAFE_FAILED
};

// Says whether the bytes read back from the temporary file may become OUT.
using SafeCheck = bool (*)(const void* bytes, size_t count, void* context);
// Says, just before the rename, whether OUT is still the file the caller
// read (for a change in place).
using SafeUnchanged = bool (*)(void* context);

struct SafeWrite {
    bool replace = false;  // replace an existing regular file, keeping its mode and owner
    // Replace only when the new file can have the old one's owner and
    // group too: else SAFE_FAILED with EPERM, nothing changed (where it is
    // not set, the new file is the caller's when they cannot be given).
    bool keep_owner = false;
    mode_t mode = 0666;  // of a new file, less the umask
    SafeCheck check = nullptr;
    void* check_context = nullptr;
    SafeUnchanged unchanged = nullptr;
    void* unchanged_context = nullptr;
};

SafeResult safe_write_file(const char* path, const void* bytes, size_t count, const SafeWrite& how);

// One file of a batch, or a directory it makes. The caller fills the
// first five fields; the writer fills `result` and uses the rest. It must
// stay where it is (and its path) until the batch ends.
struct SafeBatchFile {
    const char* path = nullptr;
    const void* bytes = nullptr;
    size_t count = 0;
    SafeWrite how;  // of a directory, its `mode` alone
    // The directory of the batch (given to safe_batch_add_directory) that
    // the file is written into, under the last component of `path`.
    SafeBatchFile* in = nullptr;
    SafeResult result;
    // The writer's own state.
    int dir_fd = -1;
    int fd = -1;                   // the temporary, open until it is linked in
    bool unnamed = false;          // an O_TMPFILE temporary
    bool named = false;            // a named temporary exists under `temp`
    bool committed = false;        // the file has its name
    bool existed = false;          // it replaced a file
    bool owns_dir = false;         // `dir_fd` is this file's, else an earlier one's
    bool makes_directory = false;  // a directory, `fd` its temporary
    const char* base = nullptr;
    size_t dir_length = 0;  // of `path`'s directory part
    char temp[24] = {};
    SafeBatchFile* next = nullptr;
    SafeBatchFile* next_owner = nullptr;  // the next file that owns its directory
};

// The files of a batch written so far, the writer's own.
struct SafeBatch {
    SafeBatchFile* first = nullptr;
    SafeBatchFile* last = nullptr;
    SafeBatchFile* first_owner = nullptr;  // the files that opened a directory
    SafeBatchFile* last_owner = nullptr;
    size_t count = 0;  // of files, the directories aside
    bool failed = false;
    SafeResult failure;
};

// Files a batch keeps open and syncs one by one; beyond, one syncfs.
constexpr size_t SAFE_BATCH_OPEN = 16;

// A batch written as its files are made: begin, add each file (its
// temporary is written and checked at once, so its bytes may go after),
// then commit, or abort. Only one batch at a time.
void safe_batch_begin(SafeBatch& batch);
// Writes the temporary of `file`. After a failure (its status, also in
// `file.result`) the batch can only be aborted.
SafeResult safe_batch_add(SafeBatch& batch, SafeBatchFile& file);
// Makes the directory `dir.path` for files of the batch to be written
// into (their `in`), which must not exist (else SAFE_EXISTS): at once,
// under a temporary name in its parent (swept as a temporary file is, when
// stale), and named with one rename when the batch commits, its files
// with it, which then need no temporary or rename of their own. One whose
// `in` is a directory of the batch is made in that one under its own
// name, and named with it. None of its files has a name before every
// file of the batch is on the disk.
SafeResult safe_batch_add_directory(SafeBatch& batch, SafeBatchFile& dir);
// Syncs every temporary, gives each its name, syncs the names: as
// safe_write_batch returns. Ends the batch.
SafeResult safe_batch_commit(SafeBatch& batch);
// Removes every temporary, names none; a file not failed says
// SAFE_NOT_TRIED. Ends the batch.
void safe_batch_abort(SafeBatch& batch);

// Removes the named temporaries of the batch being written, at once: for
// a signal handler of the caller's that must remove what holds them (the
// directories it made) after them. Safe within a signal handler.
void safe_batch_remove_temporaries();

// Writes every file of `files` or none: returns SAFE_OK when all took
// their names. Otherwise the status of the first failure, whose file says
// it in its own `result` (the others say SAFE_NOT_TRIED or SAFE_OK); a
// failure before the renames leaves no file changed. SAFE_UNSYNCED: every
// file has its new bytes, but a directory could not be synced.
SafeResult safe_write_batch(SafeBatchFile* files, size_t count);

// safe_write_file for callers that want an errno:
// `path` holds either its old content or all of the new, never part of
// it. A new file gets `mode` less the umask; a replaced one keeps its mode,
// owner and group, or is not replaced: EPERM when the caller cannot give
// the new file its owner and group (the caller may then write it in
// place). With `keep_existing` an existing `path` is left alone and the
// call fails with EEXIST; a `path` that is not a regular file gives EINVAL.
// Returns 0, or the errno of the failure.
int save_whole_file(const char* path, const void* bytes, size_t count, mode_t mode,
                    bool keep_existing);
