#include "common/cleanup_signals.h"

#include <cerrno>

const int CLEANUP_SIGNALS[CLEANUP_SIGNAL_COUNT] = {SIGTERM, SIGINT, SIGHUP};

void install_cleanup_handlers(CleanupHandlers& handlers, void (*handler)(int)) {
    for (int i = 0; i < CLEANUP_SIGNAL_COUNT; ++i) {
        handlers.installed[i] = false;
        if (sigaction(CLEANUP_SIGNALS[i], nullptr, &handlers.previous[i]) != 0 ||
            handlers.previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        for (int signal : CLEANUP_SIGNALS) {
            sigaddset(&action.sa_mask, signal);
        }
        handlers.installed[i] = sigaction(CLEANUP_SIGNALS[i], &action, nullptr) == 0;
    }
}

void restore_cleanup_handlers(CleanupHandlers& handlers) {
    for (int i = 0; i < CLEANUP_SIGNAL_COUNT; ++i) {
        if (handlers.installed[i]) {
            sigaction(CLEANUP_SIGNALS[i], &handlers.previous[i], nullptr);
            handlers.installed[i] = false;
        }
    }
}

void pass_on_signal(CleanupHandlers& handlers, int number) {
    const int saved_errno = errno;
    for (int i = 0; i < CLEANUP_SIGNAL_COUNT; ++i) {
        if (CLEANUP_SIGNALS[i] == number && handlers.installed[i]) {
            sigaction(number, &handlers.previous[i], nullptr);
            handlers.installed[i] = false;
        }
    }
    raise(number);  // delivered when the handler returns
    errno = saved_errno;
}

void block_cleanup_signals(sigset_t& old) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : CLEANUP_SIGNALS) {
        sigaddset(&set, signal);
    }
    sigprocmask(SIG_BLOCK, &set, &old);
}

void unblock_cleanup_signals(const sigset_t& old) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}
