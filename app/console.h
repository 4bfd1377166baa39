// The console: everything the tool prints, and the one key it waits for.
#pragma once

#include <cstddef>

// Bytes go to standard output unchanged. On a terminal they are written at
// once; to a file or pipe they are gathered until console_flush.
void console_write(const void* bytes, size_t count);
void console_print(const char* text);
void console_flush();

// Flushes what was printed, then waits for one key press on the
// controlling terminal (never standard input), read raw and without echo.
// With no terminal it returns at once.
void console_wait_key();
