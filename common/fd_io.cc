/*
 * Repeats write or read until the whole buffer has moved, going on from where a short transfer
 * stopped.
 */
#include "common/fd_io.h"

#include <unistd.h>

#include <cerrno>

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
        // If 4 of 10 bytes went out, the next write starts at byte 4 with 6 left.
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
            // Bytes already read are in the buffer, but their count is lost.
            return -1;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(total);
}
