#include "common/fd_io.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

bool write_fully(int fd, const void* bytes, size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        const ssize_t done = write(fd, next, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            if (done == 0) {
                errno = EIO;  // a write that moves nothing will never finish
            }
            return false;
        }
        next += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

ssize_t read_fully(int fd, void* bytes, size_t count) {
    char* next = static_cast<char*>(bytes);
    size_t total = 0;
    while (total < count) {
        const ssize_t got = read(fd, next + total, count - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(total);
}

int save_whole_file(const char* path, const void* bytes, size_t count, mode_t mode,
                    bool keep_existing) {
    char temporary[PATH_MAX + 16];  // no heap: the transfer tool uses this too
    if (std::snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >=
        static_cast<int>(sizeof temporary)) {
        return ENAMETOOLONG;
    }
    const int fd = mkstemp(temporary);
    if (fd < 0) {
        return errno;
    }
    // A file that is replaced keeps its owner and group (before the mode:
    // a change of owner clears the set-id bits).
    struct stat existing {};
    struct stat made {};
    bool good = true;
    if (!keep_existing && stat(path, &existing) == 0 && fstat(fd, &made) == 0 &&
        (existing.st_uid != made.st_uid || existing.st_gid != made.st_gid)) {
        good = fchown(fd, existing.st_uid, existing.st_gid) == 0;
    }
    good = good && fchmod(fd, mode) == 0 && write_fully(fd, bytes, count) && fsync(fd) == 0;
    int failure = good ? 0 : errno;
    if (close(fd) != 0 && good) {
        good = false;
        failure = errno;
    }
    if (good) {
        // A hard link never replaces an existing file; the temporary name
        // is dropped below. A rename always does.
        good = (keep_existing ? link(temporary, path) : rename(temporary, path)) == 0;
        failure = good ? 0 : errno;
    }
    if (!good || keep_existing) {
        unlink(temporary);
    }
    return failure;
}
