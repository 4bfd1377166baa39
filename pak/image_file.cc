#include "pak/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/safe_file.h"
#include "pak/output.h"
#include "pak/report.h"

namespace {

// Far beyond any pak; a file this large is not read into memory.
constexpr off_t LARGEST_READ = 64 * 1024 * 1024;

bool read_whole(const std::string& path, ImageFile& image, std::string& error) {
    // "-" is standard input.
    const int fd = path == "-" ? fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                               : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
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
    if (S_ISREG(info.st_mode) && info.st_size > LARGEST_READ) {
        close(fd);
        image.size = info.st_size;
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
        image.bytes.insert(image.bytes.end(), buffer, buffer + got);
        if (static_cast<off_t>(image.bytes.size()) > LARGEST_READ) {
            break;  // a stream that does not end: its size is all there is to say
        }
    }
    close(fd);
    image.size = static_cast<off_t>(image.bytes.size());
    return true;
}

std::string kind_of(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return "not a regular file";
    }
    if (S_ISLNK(info.st_mode)) {
        return "a symbolic link";
    }
    if (S_ISDIR(info.st_mode)) {
        return "a directory";
    }
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "a device";
    }
    if (S_ISFIFO(info.st_mode)) {
        return "a FIFO";
    }
    return "not a regular file";
}

}  // namespace

bool load_image(const std::string& path, ImageFile& image, std::string& error) {
    image.path = path;
    if (!read_whole(path, image, error)) {
        return false;
    }
    if (static_cast<off_t>(image.bytes.size()) != image.size || image.size > LARGEST_READ) {
        image.bytes.clear();
        image.report = ImageReport();
        image.report.container.not_image =
            std::to_string(image.size) + " bytes, far larger than any pak";
        return true;
    }
    image.report = check_image(image.bytes.data(), image.bytes.size());
    return true;
}

int load_for_writing(const std::string& in, const std::string& out, int number, ImageFile& image) {
    claim_stdout_for(out);
    std::string error;
    if (!load_image(in, image, error)) {
        complain_about("read", in, error);
        return 2;
    }
    if (image.report.container.kind == CONTAINER_NONE) {
        say(in, verdict_text(image, 0));
        return 1;
    }
    if (!pak_exists(image, number)) {
        return 2;
    }
    if (same_file(in, out)) {
        complain_about("write", out, "it is IN, which is never changed; name another file");
        return 2;
    }
    return 0;
}

bool parse_pak_number(const char* text, int& number) {
    if (text[0] < '1' || text[0] > '9' || std::strlen(text) > 3) {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0') {
        return false;
    }
    number = static_cast<int>(value);
    return true;
}

bool pak_exists(const ImageFile& image, int number) {
    const size_t count = image.report.paks.size();
    if (number == 0 || static_cast<size_t>(number) <= count) {
        return true;
    }
    complain_about("use", image.path,
                   "it holds " + std::to_string(count) + (count == 1 ? " pak" : " paks") +
                       ", so there is no pak " + std::to_string(number));
    return false;
}

Verdict chosen_verdict(const ImageFile& image, int number) {
    return image_verdict(image.report, number - 1);
}

bool write_out(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
               bool (*check)(const void* bytes, size_t count, void* context), void* context) {
    if (path == "-") {
        if (isatty(STDOUT_FILENO) == 1) {
            complain(
                "cannot write to standard output: it is a terminal; redirect it, or name "
                "a file");
            return false;
        }
        if (!out_bytes(bytes.data(), bytes.size())) {
            complain(std::string("cannot write to standard output: ") + std::strerror(errno));
            return false;
        }
        return true;
    }
    SafeWrite how;
    how.replace = force;
    how.mode = 0666;
    how.check = check;
    how.check_context = context;
    const SafeResult result = safe_write_file(path.c_str(), bytes.data(), bytes.size(), how);
    switch (result.status) {
        case SAFE_OK:
            return true;
        case SAFE_EXISTS:
            complain_about("write", path, "it exists; give --force to replace it");
            break;
        case SAFE_NOT_REGULAR:
            complain_about("write", path,
                           "it is " + kind_of(path) + ", and only a regular file is replaced");
            break;
        case SAFE_REJECTED:
            complain_about("write", path, "what was written did not check ok; nothing written");
            break;
        case SAFE_FAILED:
            complain_about("write", path, std::strerror(result.error));
            break;
    }
    return false;
}

bool holds_expected_image(const void* bytes, size_t count, void* context) {
    const auto* expected = static_cast<const ExpectedImage*>(context);
    if (count != expected->bytes->size() ||
        std::memcmp(bytes, expected->bytes->data(), count) != 0) {
        return false;
    }
    return !expected->must_be_ok ||
           image_verdict(check_image(static_cast<const uint8_t*>(bytes), count),
                         expected->number - 1) == VERDICT_OK;
}

bool may_write(const std::string& path, bool force) {
    struct stat info {};
    if (path == "-" || lstat(path.c_str(), &info) != 0) {
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        complain_about("write", path,
                       "it is " + kind_of(path) + ", and only a regular file is replaced");
        return false;
    }
    if (!force) {
        complain_about("write", path, "it exists; give --force to replace it");
        return false;
    }
    return true;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
