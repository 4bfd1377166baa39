#include "app/console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "common/fd_io.h"

namespace {

// Large enough for the longest run's text, so a run to a file or pipe
// writes its console text in as few calls as possible.
char pending[8192];
size_t pending_count = 0;
int stdout_is_terminal = -1;  // -1: not asked yet

}  // namespace

void console_write(const void* bytes, size_t count) {
    if (stdout_is_terminal < 0) {
        stdout_is_terminal = isatty(STDOUT_FILENO) ? 1 : 0;
    }
    const char* text = static_cast<const char*>(bytes);
    if (stdout_is_terminal == 1) {
        write_fully(STDOUT_FILENO, text, count);  // a console gone: nobody to tell
        return;
    }
    if (pending_count + count > sizeof pending) {
        console_flush();
    }
    if (count > sizeof pending) {
        write_fully(STDOUT_FILENO, text, count);  // a console gone: nobody to tell
        return;
    }
    std::memcpy(pending + pending_count, text, count);
    pending_count += count;
}

void console_print(const char* text) {
    console_write(text, std::strlen(text));
}

void console_flush() {
    write_fully(STDOUT_FILENO, pending, pending_count);
    pending_count = 0;
}

namespace {

int key_fd = -1;
struct termios saved_mode;

// The signals that can end the tool while the terminal is raw. SIGINT
// cannot come from the keyboard then, but may still come from kill.
const int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
struct sigaction saved_actions[sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]];

void restore_terminal() {
    tcsetattr(key_fd, TCSANOW, &saved_mode);
}

void end_by_signal(int signal_number) {
    restore_terminal();
    // The handler was installed with SA_RESETHAND, so the re-raised signal
    // takes its default action once this returns: the shell sees the cause.
    raise(signal_number);
}

void catch_ending_signals() {
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal_number : ENDING_SIGNALS) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i) {
        sigaction(ENDING_SIGNALS[i], &action, &saved_actions[i]);
    }
}

void release_ending_signals() {
    for (size_t i = 0; i < sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0]; ++i) {
        sigaction(ENDING_SIGNALS[i], &saved_actions[i], nullptr);
    }
}

// One byte, or false when none arrives within the timeout (-1: forever).
bool read_key_byte(unsigned char* byte, int timeout_ms) {
    for (;;) {
        struct pollfd ready {};
        ready.fd = key_fd;
        ready.events = POLLIN;
        const int polled = poll(&ready, 1, timeout_ms);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return false;
        }
        const ssize_t got = read(key_fd, byte, 1);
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
    console_flush();  // the prompt must show before the tool blocks
    key_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (key_fd < 0) {
        return;  // no terminal: nobody to wait for
    }
    if (tcgetattr(key_fd, &saved_mode) != 0) {
        close(key_fd);
        key_fd = -1;
        return;
    }
    struct termios raw_mode = saved_mode;
    // One byte at a time, no echo, no signal keys, no flow-control keys:
    // every key, Ctrl+C, Ctrl+S and Ctrl+Q included, ends the wait.
    raw_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    raw_mode.c_iflag &= static_cast<tcflag_t>(~IXON);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    catch_ending_signals();
    // TCSANOW, not TCSAFLUSH: a key typed before the prompt must count.
    if (tcsetattr(key_fd, TCSANOW, &raw_mode) == 0) {
        unsigned char first = 0;
        if (read_key_byte(&first, -1)) {
            read_rest_of_key(first);
        }
        restore_terminal();
    }
    release_ending_signals();
    close(key_fd);
    key_fd = -1;
}
