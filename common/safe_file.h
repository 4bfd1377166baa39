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
//
// Each temporary is held by an exclusive flock of its run while it lives,
// and each write first removes the temporaries of its directory that no
// run holds: those of a run killed by SIGKILL, which no handler sees, go
// at the next write there.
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

// One file of a batch. The caller fills the first four fields; the writer
// fills `result` and uses the rest.
struct SafeBatchFile {
    const char* path = nullptr;
    const void* bytes = nullptr;
    size_t count = 0;
    SafeWrite how;
    SafeResult result;
    // The writer's own state.
    int dir_fd = -1;
    int fd = -1;             // the temporary, open until it is linked in
    bool unnamed = false;    // an O_TMPFILE temporary
    bool named = false;      // a named temporary exists under `temp`
    bool committed = false;  // the file has its name
    bool existed = false;    // it replaced a file
    bool swept = false;      // its directory's stale temporaries are another file's to remove
    const char* base = nullptr;
    char temp[16] = {};
};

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
