// Everything ruvo-pak says goes through here: standard output through one
// place that remembers a failed write, so that the exit status can say
// so, and every message to standard error in one form.
#pragma once

#include <cstddef>
#include <string>

// What a step of a command returns when the command may go on; any
// other value is the exit status, the cause already said.
constexpr int GO_ON = -1;

// "ruvo-pak", or "ruvo-check" when the program runs under that name.
extern const char* program_name;
// The word of the command that runs ("ls"), whose help its usage errors
// point to; null before one is chosen and under the name ruvo-check.
extern const char* command_word;

// Writes to standard output (standard error once standard output carries
// a file's bytes); a failure is remembered, not lost.
void out(const std::string& text);

// "FILE: TEXT" on standard output, the file name shown safely: what a
// command says of an image it reports on or refuses.
void say(const std::string& path, const std::string& text);

// Makes standard output carry the bytes of a file when `path` is "-":
// from then on all that ruvo-pak says goes to standard error. Does
// nothing for any other path.
void claim_stdout_for(const std::string& path);

// Whether standard output carries a file's bytes.
bool stdout_carries_data();

// Writes a file's bytes to standard output and flushes them. False, with
// errno, when that fails, once it has said so (remembered for finish,
// which says it no more).
bool out_bytes(const void* bytes, size_t count);

// Ends a command: flushes standard output and turns a failed write into
// status 2 with a message, whatever `status` was; status 0 becomes 2 too
// when a written file could not be synced (note_unsynced).
// Standard output, unless a terminal, is written in blocks of 64 KiB.
// Called before anything is written to it.
void buffer_stdout();

int finish(int status);

// Remembers that a file was written but could not be synced.
void note_unsynced();

// "ruvo-pak: TEXT" on standard error.
void complain(const std::string& text);
// "ruvo-pak: cannot WHAT 'PATH': CAUSE", the path shown safely.
void complain_about(const char* what, const std::string& path, const std::string& cause);

// A usage error: the problem, then "Try 'ruvo-pak help WORD'." within a
// command (command_word), else "Try 'ruvo-pak --help'."; returns 2.
int usage_error(const std::string& text);
