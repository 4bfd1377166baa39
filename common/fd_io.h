// Whole-buffer reads and writes on a file descriptor, carried on across
// interrupted and short transfers.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Writes all `count` bytes. False on an error, with errno set.
bool write_fully(int fd, const void* bytes, size_t count);

// Reads until `count` bytes or the end of the file. Returns the bytes
// read (fewer than `count` only at the end), or -1 on an error.
ssize_t read_fully(int fd, void* bytes, size_t count);
