// Writing a whole file safely: OUT holds either what it held before or
// all of the new bytes, never part of them; an existing OUT is replaced
// only when asked; nothing but a regular file is ever replaced; and no
// temporary file is left behind, on a failure or on SIGTERM, SIGINT or
// SIGHUP.
//
// The bytes go to a temporary file with a short name in OUT's directory
// (so any valid OUT name works), which is synced, checked, and then
// renamed to OUT; the directory is synced after. Keeping an existing OUT
// uses a rename that refuses to replace, or else a hard link, or else (on
// file systems such as FAT that have neither) an empty placeholder created
// exclusively under OUT's name and then replaced.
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
};

struct SafeResult {
    SafeStatus status = SAFE_OK;
    int error = 0;  // the errno of SAFE_FAILED
};

// Says whether the bytes read back from the temporary file may become OUT.
using SafeCheck = bool (*)(const void* bytes, size_t count, void* context);

struct SafeWrite {
    bool replace = false;  // replace an existing regular file, keeping its mode and owner
    mode_t mode = 0666;    // of a new file, less the umask
    SafeCheck check = nullptr;
    void* check_context = nullptr;
};

SafeResult safe_write_file(const char* path, const void* bytes, size_t count, const SafeWrite& how);
