#include "app/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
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
    bool at_once = false;  // a terminal, or the run's text is complete
    bool asked = false;    // whether standard output is a terminal is known

    int key_fd = -1;
    struct termios saved_mode {};
    bool caught[NSIG] = {};  // the signals that restore the terminal
    struct sigaction saved_actions[NSIG] = {};
} console;

void flush_pending() {
    write_fully(STDOUT_FILENO, console.pending, console.pending_count);
    console.pending_count = 0;
}

}  // namespace

void console_write(const void* bytes, size_t count) {
    if (!console.asked) {
        console.asked = true;
        console.at_once = console.at_once || isatty(STDOUT_FILENO) == 1;
    }
    if (console.at_once || count > sizeof console.pending) {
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
    if (isatty(STDOUT_FILENO) != 1) {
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

void end_by_signal(int signal_number) {
    restore_terminal();
    // The handler was installed with SA_RESETHAND, so the re-raised signal
    // takes its default action once this returns: the shell sees the cause.
    raise(signal_number);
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

// Every signal that would end the tool while the terminal is raw restores
// it first; one the caller ignored (nohup's SIGHUP) is left ignored.
void catch_ending_signals() {
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);  // one handler at a time
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction current {};
        console.caught[signal_number] = false;
        if (!ends_by_default(signal_number) || sigaction(signal_number, nullptr, &current) != 0 ||
            current.sa_handler == SIG_IGN) {
            continue;
        }
        console.caught[signal_number] =
            sigaction(signal_number, &action, &console.saved_actions[signal_number]) == 0;
    }
}

void release_ending_signals() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (console.caught[signal_number]) {
            sigaction(signal_number, &console.saved_actions[signal_number], nullptr);
            console.caught[signal_number] = false;
        }
    }
}

// One byte, or false when none arrives within the timeout (-1: forever).
bool read_key_byte(unsigned char* byte, int timeout_ms) {
    for (;;) {
        struct pollfd ready {};
        ready.fd = console.key_fd;
        ready.events = POLLIN;
        const int polled = poll(&ready, 1, timeout_ms);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return false;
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
    catch_ending_signals();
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
