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

// The largest file any container holds: a pak of the most banks. (A raw
// pak with its MPKMeta block is far smaller: the block holds at most 16
// comments of 4080 bytes.) Nothing larger is read into memory.
constexpr size_t LARGEST_IMAGE = static_cast<size_t>(MEMPAK_MAX_BANKS) * MEMPAK_BYTES;

// Reads the file into `image.bytes` in place, at most one byte more than
// the largest image: a file or stream that gives that byte is no image,
// whatever follows, and the rest of it is never read. A regular file is
// read in one call into room for its size and one byte more.
bool read_whole(const std::string& path, ImageFile& image, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    const bool regular = S_ISREG(info.st_mode);
    const size_t stated = regular && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    if (stated > LARGEST_IMAGE) {
        close(fd);
        image.bytes.clear();
        image.size = info.st_size;
        return true;
    }
    // The bytes of an earlier file may still be there (a caller reading
    // many files into one buffer): only room they do not cover is zeroed,
    // and they are read over or cut off below.
    size_t room = stated > 0 ? stated + 1 : LARGEST_IMAGE + 1;
    image.bytes.resize(room);
    size_t got = 0;
    for (;;) {
        if (got == room) {
            if (room > LARGEST_IMAGE) {
                break;  // more than any image holds: the rest is not read
            }
            room = LARGEST_IMAGE + 1;  // a file that grew since fstat
            image.bytes.resize(room);
        }
        const ssize_t done = read(fd, image.bytes.data() + got, room - got);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done < 0) {
            error = std::strerror(errno);
            close(fd);
            image.bytes.clear();
            return false;
        }
        if (done == 0) {
            break;
        }
        got += static_cast<size_t>(done);
        if (got == stated && got < room) {
            break;  // the whole regular file, in a read that came back short at its end
        }
    }
    close(fd);
    image.bytes.resize(got);
    image.size = static_cast<off_t>(got);
    image.cut = got > LARGEST_IMAGE;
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
    image.size = 0;
    image.cut = false;
    image.report = ImageReport();
    if (!read_whole(path, image, error)) {
        image.bytes.clear();
        return false;
    }
    if (image.cut || image.size > static_cast<off_t>(LARGEST_IMAGE)) {
        image.bytes.clear();
        image.report = ImageReport();
        image.report.container.not_image =
            image.cut ? "more than " + std::to_string(LARGEST_IMAGE) + " bytes, larger than any pak"
                      : std::to_string(image.size) + " bytes, larger than any pak";
        return true;
    }
    image.report = check_image(image.bytes.data(), image.bytes.size());
    return true;
}

int load_for_writing(const std::string& in, const std::string& out, int number, ImageFile& image) {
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
    if (lstat(path.c_str(), &info) != 0) {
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
