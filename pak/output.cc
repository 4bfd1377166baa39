#include "pak/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pak/names.h"

const char* program_name = "ruvo-pak";

namespace {

int write_error = 0;  // the errno of the first failed write to standard output
bool unsynced = false;

void err(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void out(const std::string& text) {
    if (text.empty() || write_error != 0) {
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        write_error = errno != 0 ? errno : EIO;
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
        complain(std::string("cannot write to standard output: ") + std::strerror(write_error));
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
    err(std::string("Try '") + program_name + " --help'.\n");
    return 2;
}
