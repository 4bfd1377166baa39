// Whole-buffer reads and writes on a file descriptor, carried on across
// interrupted and short transfers.
//
// How failures are reported, across the tree. Nothing throws, and nothing
// below the run ends the process.
// - Helpers on the system's calls (these) answer as the calls do: false,
//   or -1 for a count, with errno set; save_whole_file, which cleans up
//   after a failure and so cannot keep errno, returns it instead (0: done).
// - A step that the user must hear about (ports_open, ports_close,
//   drop_privileges) returns nullptr when it went well, or the reason as
//   text in static storage; the run prints it after "Error: ".
// - The run's own steps return the exit status, 0 or 1, having printed
//   their message.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// Writes all `count` bytes. False on an error, with errno set.
bool write_fully(int fd, const void* bytes, size_t count);

// Reads until `count` bytes or the end of the file. Returns the bytes
// read (fewer than `count` only at the end), or -1 on an error.
ssize_t read_fully(int fd, void* bytes, size_t count);
