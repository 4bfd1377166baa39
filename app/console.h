// The console: everything the tool prints, and the one key it waits for.
#pragma once

#include <cstddef>

// Bytes go to standard output unchanged. On a terminal they are written at
// once; to a file or pipe they are gathered, and go out only before the key
// wait and at console_finish. A console that is gone has nobody to tell.
void console_write(const void* bytes, size_t count);
void console_print(const char* text);

// Whether standard output is a terminal whose locale (LC_CTYPE from the
// environment) is UTF-8, where code page 437 bytes would not show as the
// glyphs they are. The locale is asked once and then set back to "C", so
// nothing else the tool prints changes.
bool console_shows_utf8();

// Writes out what was gathered; from then on every byte is written at once.
// The run calls it once, when its text is complete.
void console_finish();

// Flushes what was printed, then waits for one key press on the
// controlling terminal (never standard input), read raw and without echo.
// With no terminal it returns at once. While it waits, every signal whose
// default action ends the process restores the terminal and then ends it
// as that signal would; a signal the caller ignored stays ignored, and one
// it blocked stays blocked.
void console_wait_key();
