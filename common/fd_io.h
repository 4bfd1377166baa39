// Whole-buffer reads and writes on a file descriptor, carried on across
// interrupted and short transfers.
//
// How failures are reported, across the tree (HACKING.md, "How failures
// are reported", has the whole of it). Nothing throws, and nothing below
// the run or a command's own function ends the process.
// - Helpers on the system's calls (these) answer as the calls do: false,
//   or -1 for a count, with errno set. The safe writer, which cleans up
//   after a failure and so cannot keep errno, returns it in its result
//   (SafeResult; save_whole_file: the errno, 0 when done).
// - A step that the user must hear about (ports_open, ports_close,
//   drop_privileges) returns nullptr when it went well, or the reason as
//   text in static storage; the run prints it after "Error: ".
// - The run's own steps return the exit status, 0 or 1, having printed
//   their message; ruvo-pak's return GO_ON (-1) to go on, else the exit
//   status once they have said why.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// Writes all `count` bytes. False on an error, with errno set.
bool write_fully(int fd, const void* bytes, size_t count);

// Reads until `count` bytes or the end of the file. Returns the bytes
// read (fewer than `count` only at the end), or -1 on an error.
ssize_t read_fully(int fd, void* bytes, size_t count);
