#include "pak/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pak/names.h"

const char* program_name = "ruvo-pak";
const char* command_word = nullptr;

namespace {

int write_error = 0;  // the errno of the first failed write to standard output
bool write_error_said = false;
bool unsynced = false;
bool carries_data = false;  // standard output is a file's bytes: messages go to stderr

void err(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void out(const std::string& text) {
    if (carries_data) {
        err(text);
        return;
    }
    if (text.empty() || write_error != 0) {
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        write_error = errno != 0 ? errno : EIO;
    }
}

void say(const std::string& path, const std::string& text) {
    out(shown_path(path) + ": " + text + "\n");
}

void claim_stdout_for(const std::string& path) {
    if (path == "-") {
        std::fflush(stdout);
        carries_data = true;
    }
}

bool stdout_carries_data() {
    return carries_data;
}

bool out_bytes(const void* bytes, size_t count) {
    if (write_error == 0 && std::fwrite(bytes, 1, count, stdout) == count &&
        std::fflush(stdout) == 0) {
        return true;
    }
    if (write_error == 0) {
        write_error = errno != 0 ? errno : EIO;
    }
    if (!write_error_said) {
        complain(std::string("cannot write to standard output: ") + std::strerror(write_error));
        write_error_said = true;
    }
    errno = write_error;
    return false;
}

void buffer_stdout() {
    // The C library writes a file or a pipe in blocks of its st_blksize
    // (4 KiB): the text of `check` of 200 images, 166 KB, took 41 write
    // calls, and takes 3. A terminal keeps its line buffering.
    static char buffer[64 * 1024];
    if (isatty(STDOUT_FILENO) != 1) {
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    }
}

int finish(int status) {
    if (std::fflush(stdout) != 0 && write_error == 0) {
        write_error = errno != 0 ? errno : EIO;
    }
    if (write_error == 0 && std::ferror(stdout)) {
        write_error = EIO;
    }
    if (write_error != 0) {
        if (!write_error_said) {
            complain(std::string("cannot write to standard output: ") + std::strerror(write_error));
        }
        return 2;
    }
    return unsynced && status == 0 ? 2 : status;
}

void note_unsynced() {
    unsynced = true;
}

void complain(const std::string& text) {
    err(std::string(program_name) + ": " + text + "\n");
}

void complain_about(const char* what, const std::string& path, const std::string& cause) {
    complain(std::string("cannot ") + what + " '" + shown_path(path) + "': " + cause);
}

int usage_error(const std::string& text) {
    complain(text);
    err(std::string("Try '") + program_name +
        (command_word != nullptr ? std::string(" help ") + command_word : std::string(" --help")) +
        "'.\n");
    return 2;
}
