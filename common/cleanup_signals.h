// The signals that end a run but leave it time to remove what it made
// (SIGTERM, SIGINT, SIGHUP), and handlers for them that hand each signal
// on to what was there before once they are done: the default action ends
// the program, as the shell expects, and a handler of the caller's own
// (one that restores the terminal) still runs.
#pragma once

#include <signal.h>

constexpr int CLEANUP_SIGNAL_COUNT = 3;
extern const int CLEANUP_SIGNALS[CLEANUP_SIGNAL_COUNT];

struct CleanupHandlers {
    struct sigaction previous[CLEANUP_SIGNAL_COUNT];
    bool installed[CLEANUP_SIGNAL_COUNT];
};

// Installs `handler` for each cleanup signal that is not ignored (an
// ignored one stays ignored: nohup), with all of them blocked while it
// runs.
void install_cleanup_handlers(CleanupHandlers& handlers, void (*handler)(int));
// Puts back what was there before.
void restore_cleanup_handlers(CleanupHandlers& handlers);
// From within the handler, once its work is done: puts back what was
// there before for `number` and raises it again, to be delivered when the
// handler returns.
void pass_on_signal(CleanupHandlers& handlers, int number);

// Blocks the cleanup signals for a step that must not be cut in two (a
// file made and not yet recorded for the handler), and lets them in again.
void block_cleanup_signals(sigset_t& old);
void unblock_cleanup_signals(const sigset_t& old);
