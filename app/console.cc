#include "app/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include "common/fd_io.h"

namespace {

// Everything the console keeps: the text gathered for a file or pipe, and
// the terminal and signal settings of the key wait, to be put back.
struct Console {
    // Large enough for the longest run's text, so a run to a file or pipe
    // writes its console text in as few calls as possible.
    char pending[8192] = {};
    size_t pending_count = 0;
    bool at_once = false;   // a terminal, or the run's text is complete
    bool asked = false;     // whether standard output is a terminal is known
    bool terminal = false;  // standard output is a terminal, once asked

    int key_fd = -1;
    struct termios saved_mode {};
    int signal_fd = -1;  // the ending signals held during the wait, read here
    bool signals_held = false;
    sigset_t saved_mask{};  // the caller's, put back after the wait
} console;

// Asked of the system once a run.
bool output_is_terminal() {
    if (!console.asked) {
        console.asked = true;
        console.terminal = isatty(STDOUT_FILENO) == 1;
    }
    return console.terminal;
}

void flush_pending() {
    write_fully(STDOUT_FILENO, console.pending, console.pending_count);
    console.pending_count = 0;
}

}  // namespace

void console_write(const void* bytes, size_t count) {
    if (console.at_once || output_is_terminal() || count > sizeof console.pending) {
        flush_pending();
        write_fully(STDOUT_FILENO, bytes, count);
        return;
    }
    if (console.pending_count + count > sizeof console.pending) {
        flush_pending();
    }
    std::memcpy(console.pending + console.pending_count, bytes, count);
    console.pending_count += count;
}

void console_print(const char* text) {
    console_write(text, std::strlen(text));
}

bool console_shows_utf8() {
    if (!output_is_terminal()) {
        return false;  // a file or pipe gets the bytes as they are
    }
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    }
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

void console_finish() {
    flush_pending();
    console.at_once = true;
}

namespace {

void restore_terminal() {
    tcsetattr(console.key_fd, TCSANOW, &console.saved_mode);
}

// Whether the signal's default action ends the process (with or without a
// core). The others stop, continue or are ignored by default; SIGKILL and
// SIGSTOP cannot be caught at all.
bool ends_by_default(int signal_number) {
    switch (signal_number) {
        case SIGCHLD:
        case SIGCONT:
        case SIGSTOP:
        case SIGTSTP:
        case SIGTTIN:
        case SIGTTOU:
        case SIGURG:
        case SIGWINCH:
        case SIGKILL:
            return false;
        default:
            return true;
    }
}

// Every signal that would end the tool while the terminal is raw is held
// (blocked) for the wait and read beside the key, so the terminal is
// restored before it takes effect: one mask and one descriptor rather than
// a handler for each signal, set and put back. The signals the caller
// blocked stay blocked, and are not read.
void hold_ending_signals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (ends_by_default(signal_number)) {
            sigaddset(&ending, signal_number);  // refused for the C library's own
        }
    }
    if (sigprocmask(SIG_BLOCK, &ending, &console.saved_mask) != 0) {
        return;
    }
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&console.saved_mask, signal_number) == 1) {
            sigdelset(&ending, signal_number);
        }
    }
    console.signal_fd = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    if (console.signal_fd < 0) {
        // No way to hear them: they act as they would, the terminal raw.
        sigprocmask(SIG_SETMASK, &console.saved_mask, nullptr);
        return;
    }
    console.signals_held = true;
}

// Lets the signals act again: one that came after the last look at them
// does now, with the terminal restored.
void release_ending_signals() {
    if (!console.signals_held) {
        return;
    }
    close(console.signal_fd);
    console.signal_fd = -1;
    console.signals_held = false;
    sigprocmask(SIG_SETMASK, &console.saved_mask, nullptr);
}

// A signal read during the wait: one the caller ignored (nohup's SIGHUP)
// stays ignored; any other restores the terminal and then ends the tool as
// the signal does by default, so the shell sees the cause.
void act_on_held_signal() {
    struct signalfd_siginfo info {};
    while (read(console.signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int signal_number = static_cast<int>(info.ssi_signo);
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        restore_terminal();
        raise(signal_number);  // pending, held: it acts once released
        release_ending_signals();
        _exit(128 + signal_number);  // not reached: released, the signal ends the tool
    }
}

// One byte, or false when none arrives within the timeout (-1: forever).
bool read_key_byte(unsigned char* byte, int timeout_ms) {
    for (;;) {
        struct pollfd ready[2] = {};
        ready[0].fd = console.key_fd;
        ready[0].events = POLLIN;
        ready[1].fd = console.signal_fd;  // -1 when none is held: left out
        ready[1].events = POLLIN;
        const int polled = poll(ready, 2, timeout_ms);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return false;
        }
        if (ready[1].revents != 0) {
            act_on_held_signal();
            if (ready[0].revents == 0) {
                continue;
            }
        }
        const ssize_t got = read(console.key_fd, byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got == 1;
    }
}

// The bytes of one key arrive together; a short pause ends a lone Esc.
constexpr int KEY_TAIL_MS = 50;

// Reads the rest of a key whose first byte was `first`, so that no byte of
// an escape sequence or of a multi-byte character is left for the shell.
void read_rest_of_key(unsigned char first) {
    unsigned char next = 0;
    if (first == 0x1B) {
        if (!read_key_byte(&next, KEY_TAIL_MS)) {
            return;  // Esc on its own
        }
        if (next == '[') {
            // CSI: parameter and intermediate bytes up to one final byte.
            for (int i = 0; i < 32 && read_key_byte(&next, KEY_TAIL_MS); ++i) {
                if (next >= 0x40 && next <= 0x7E) {
                    return;
                }
            }
        } else if (next == 'O') {
            read_key_byte(&next, KEY_TAIL_MS);  // SS3: one final byte
        }
        return;  // anything else was Alt with a key
    }
    int continuation = 0;  // UTF-8: the lead byte tells how many follow
    if (first >= 0xC0 && first <= 0xDF) {
        continuation = 1;
    } else if (first >= 0xE0 && first <= 0xEF) {
        continuation = 2;
    } else if (first >= 0xF0 && first <= 0xF7) {
        continuation = 3;
    }
    while (continuation-- > 0 && read_key_byte(&next, KEY_TAIL_MS)) {
    }
}

}  // namespace

void console_wait_key() {
    flush_pending();  // the prompt must show before the tool blocks
    console.key_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (console.key_fd < 0) {
        return;  // no terminal: nobody to wait for
    }
    if (tcgetattr(console.key_fd, &console.saved_mode) != 0) {
        close(console.key_fd);
        console.key_fd = -1;
        return;
    }
    struct termios raw_mode = console.saved_mode;
    // One byte at a time, no echo, no signal keys, no flow-control keys:
    // every key, Ctrl+C, Ctrl+S and Ctrl+Q included, ends the wait.
    raw_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw_mode.c_iflag &= static_cast<tcflag_t>(~IXON);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    hold_ending_signals();
    // TCSANOW, not TCSAFLUSH: a key typed before the prompt must count.
    if (tcsetattr(console.key_fd, TCSANOW, &raw_mode) == 0) {
        unsigned char first = 0;
        if (read_key_byte(&first, -1)) {
            read_rest_of_key(first);
        }
        restore_terminal();
    }
    release_ending_signals();
    close(console.key_fd);
    console.key_fd = -1;
}
