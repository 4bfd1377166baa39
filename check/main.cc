// ruvo-check: is this file a sound MemPak image, and what is on it?
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check/report.h"
#include "common/fd_io.h"
#include "mempak/mempak.h"

namespace {

// Printed alone after a usage error, and above HELP for --help.
const char USAGE[] =
    "usage: ruvo-check [--json] FILE...\n"
    "       ruvo-check --extract [--force] IN OUT\n"
    "       ruvo-check --help\n";

const char HELP[] =
    "Checks MemPak images before you trust a dump or upload a file.\n"
    "\n"
    "  ruvo-check [--json] FILE...\n"
    "      For each FILE, says first whether it is sound (ok), damaged, or not\n"
    "      a MemPak image at all, then lists its notes and free pages. Raw\n"
    "      images (32768 bytes, or several 32 KiB banks) and DexDrive images\n"
    "      are recognised. --json prints one JSON object per file instead.\n"
    "\n"
    "  ruvo-check --extract [--force] IN OUT\n"
    "      Writes the raw 32768-byte pak of IN (a DexDrive image, or bank 1\n"
    "      of a multi-bank image) to OUT, ready to upload. OUT is never\n"
    "      overwritten without --force, and never left half written.\n"
    "\n"
    "Exit status: 0 when every file is sound (extract: OUT written); 1 when\n"
    "any is damaged or not an image; 2 for a usage, read or write error.\n";

// Far beyond any pak; a file this large is not read into memory.
constexpr off_t LARGEST_READ = 64 * 1024 * 1024;

// Returns 2 so that main can report and leave in one statement. The text goes to stderr, which
// keeps stdout for reports and JSON alone.
int usage_error(const std::string& problem) {
    std::fprintf(stderr, "ruvo-check: %s\n%s", problem.c_str(), USAGE);
    return 2;
}

// Writes by length and not as a format, so a '%' in a file name comes out as it stands.
void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Reads the whole file, or says why not. A file larger than anything it
// could be is reported by size alone (`size` set, `bytes` left empty).
bool read_image_file(const std::string& path, std::vector<uint8_t>& bytes, off_t& size,
                     std::string& error) {
    // O_RDONLY opens a directory without complaint, so the type has to be tested after fstat.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        // The text is taken before close, which may change errno. It serves both calls: if open
        // failed, fstat was not run and errno is still open's.
        error = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        close(fd);
        error = std::strerror(EISDIR);
        return false;
    }
    // Only a regular file's st_size is its length; a pipe has to be read to learn it. Exactly 64
    // MiB is still read. Above that, `bytes` stays empty while `size` is set, and check_file_bytes
    // knows the skipped file by that mismatch.
    if (S_ISREG(info.st_mode) && info.st_size > LARGEST_READ) {
        close(fd);
        size = info.st_size;
        return true;
    }
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) {
            break;
        }
        // Appends, so the caller must pass an empty vector. A short read, common on a pipe, just
        // adds fewer bytes.
        bytes.insert(bytes.end(), buffer, buffer + got);
        // Tested after each piece, so memory stays bounded: at most 67108864 bytes plus one buffer
        // of 65536. A regular file that grows while it is read stops here too.
        if (static_cast<off_t>(bytes.size()) > LARGEST_READ) {
            break;  // a stream that does not end: its size is all there is to say
        }
    }
    close(fd);
    size = static_cast<off_t>(bytes.size());
    return true;
}

// Unequal sizes mean that read_image_file skipped the contents: a file of 100000000 bytes arrives
// with 0 bytes held and is described by its size alone. An empty file has 0 and 0, which agree, so
// it goes on to check_image.
ImageCheck check_file_bytes(const std::vector<uint8_t>& bytes, off_t size) {
    if (static_cast<off_t>(bytes.size()) != size) {
        ImageCheck check;
        check.container.not_image = std::to_string(size) + " bytes, far larger than any pak";
        return check;
    }
    return check_image(bytes.data(), bytes.size());
}

// Goes through every file even after a failure and returns the worst status met. Status 2 sticks,
// as 1 is set only over 0: a damaged, an unreadable and another damaged file give 1, 2, 2.
int check_files(const std::vector<std::string>& files, bool json) {
    int status = 0;
    for (const std::string& file : files) {
        // Declared inside the loop because read_image_file appends to `bytes`; a vector kept
        // between files would mix their contents.
        std::vector<uint8_t> bytes;
        off_t size = 0;
        std::string error;
        if (!read_image_file(file, bytes, size, error)) {
            std::fprintf(stderr, "ruvo-check: cant read '%s': %s\n", file.c_str(), error.c_str());
            // With --json an unreadable file still gets its object, so a script finds one for each
            // file named.
            if (json) {
                print(json_read_error(file, error));
            }
            status = 2;
            continue;
        }
        const ImageCheck check = check_file_bytes(bytes, size);
        print(json ? json_report(file, check) : text_report(file, check));
        if (!image_is_sound(check) && status == 0) {
            status = 1;
        }
    }
    return status;
}

// OUT is either untouched or whole. Without `force`, an existing OUT is
// kept and the write refused.
bool write_new_file(const std::string& out, const uint8_t* bytes, size_t count, bool force,
                    std::string& error) {
    // The mask can be read only by setting it, hence the second call that puts it back.
    const mode_t mask = umask(0);
    umask(mask);
    // A mask of 022 gives a new OUT the mode 0644. An existing OUT replaced under `force` keeps
    // its own permissions instead.
    const int failure = save_whole_file(out.c_str(), bytes, count, 0666 & ~mask, !force);
    if (failure != 0) {
        error =
            failure == EEXIST ? "it exists; give --force to overwrite it" : std::strerror(failure);
    }
    return failure == 0;
}

// Copies the pak out of IN even when it is damaged: only a file that is no image is refused, with
// 1. The closing line carries the verdict, and the status is 0 once OUT is written. IN is read
// whole and closed before OUT is touched, so with `force` both may name the same file.
int extract(const std::string& in, const std::string& out, bool force) {
    std::vector<uint8_t> bytes;
    off_t size = 0;
    std::string error;
    if (!read_image_file(in, bytes, size, error)) {
        std::fprintf(stderr, "ruvo-check: cant read '%s': %s\n", in.c_str(), error.c_str());
        return 2;
    }
    const ImageCheck check = check_file_bytes(bytes, size);
    if (check.container.kind == CONTAINER_NONE) {
        print(in + ": " + verdict(check) + "\n");
        return 1;
    }
    // pak_offset must leave MEMPAK_BYTES bytes before the end of `bytes`; a new container kind has
    // to keep to that.
    if (!write_new_file(out, bytes.data() + check.container.pak_offset, MEMPAK_BYTES, force,
                        error)) {
        std::fprintf(stderr, "ruvo-check: cant write '%s': %s\n", out.c_str(), error.c_str());
        return 2;
    }
    std::string source =
        check.container.kind == CONTAINER_DEXDRIVE ? "the DexDrive image"
        : check.container.kind == CONTAINER_BANKS
            ? "bank 1 of the " + std::to_string(check.container.banks) + "-bank image"
            : "the raw image";
    print(out + ": the pak of " + source + " " + in + ", 32768 bytes: " + verdict(check) + "\n");
    return 0;
}

}  // namespace

// Collects options and operands in whatever order they come, and judges combinations only after
// the loop, so --force may stand before or after --extract. --help and an unknown option end the
// loop at once, whichever comes first.
int main(int argc, char** argv) {
    bool json = false;
    bool extract_mode = false;
    bool force = false;
    bool options_done = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" and an empty argument count as operands, being shorter than 2. After "--" a
        // name such as "-x.pak" does too.
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            operands.push_back(arg);
        } else if (arg == "--") {
            options_done = true;
        } else if (arg == "--help" || arg == "-h") {
            print(std::string(USAGE) + "\n" + HELP);
            return 0;
        } else if (arg == "--json") {
            json = true;
        } else if (arg == "--extract") {
            extract_mode = true;
        } else if (arg == "--force") {
            force = true;
        } else {
            return usage_error("unknown option '" + arg + "'");
        }
    }
    if (extract_mode) {
        if (json) {
            return usage_error("--json does not go with --extract");
        }
        if (operands.size() != 2) {
            return usage_error("--extract takes IN and OUT");
        }
        return extract(operands[0], operands[1], force);
    }
    if (force) {
        return usage_error("--force goes with --extract");
    }
    if (operands.empty()) {
        return usage_error("no file to check");
    }
    return check_files(operands, json);
}
