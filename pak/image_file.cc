#include "pak/image_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/fd_io.h"
#include "common/safe_file.h"
#include "pak/layout_words.h"
#include "pak/names.h"
#include "pak/output.h"

namespace {

// The largest file any container holds: a pak of the most banks. (A raw
// pak with its MPKMeta block is far smaller: the block holds at most 16
// comments of 4080 bytes.) Nothing larger is read into memory, but for a
// regular file of a size a row claims beyond it (a RetroArch save with a
// 64DD disk), read whole for its bytes to be kept.
constexpr size_t LARGEST_IMAGE = static_cast<size_t>(MEMPAK_MAX_BANKS) * MEMPAK_BYTES;

bool too_large(size_t size) {
    return size > LARGEST_IMAGE && !claimed_beyond_paks(size);
}

// Reads the open file `fd` (stat'ed as `info`) into `image.bytes` in place,
// at most one byte more than the largest image: a file or stream that gives
// that byte is no image, whatever follows, and the rest of it is never
// read. A regular file is read in one call into room for its size and one
// byte more.
bool read_open(int fd, const struct stat& info, ImageFile& image, std::string& error) {
    image.cut = false;
    if (S_ISDIR(info.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    const bool regular = S_ISREG(info.st_mode);
    const size_t stated = regular && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    if (too_large(stated)) {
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
    image.bytes.resize(got);
    image.size = static_cast<off_t>(got);
    image.cut = too_large(got);
    return true;
}

// What a file that is not a regular one is, for the refusal.
const char* kind_of_mode(mode_t mode) {
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

// Opens the file `path` names (past any symbolic link) to be read, and
// stats it. Only a regular file (or a directory, which the read refuses)
// is read: a FIFO, a socket or a device is refused before any read, and
// the open does not wait for a FIFO's writer (O_NONBLOCK, which changes
// nothing for a regular file). A stream is read as "-". Returns the
// descriptor, or -1 with the cause in `error`.
int open_to_read(const std::string& path, struct stat& info, std::string& error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int cause = errno;
        struct stat named {};
        error = cause == ENXIO && stat(path.c_str(), &named) == 0 && S_ISSOCK(named.st_mode)
                    ? std::string("it is a socket, not a regular file")
                    : std::strerror(cause);
        return -1;
    }
    if (fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        error = std::string("it is ") + kind_of_mode(info.st_mode) +
                ", not a regular file; to read a stream, give - and redirect it";
        close(fd);
        return -1;
    }
    return fd;
}

bool read_whole(const std::string& path, ImageFile& image, std::string& error) {
    struct stat info {};
    if (path != "-") {
        const int fd = open_to_read(path, info, error);
        if (fd < 0) {
            return false;
        }
        const bool read = read_open(fd, info, image, error);
        close(fd);
        return read;
    }
    // "-" is standard input, whatever it is: the stream the commands document.
    const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    const bool read = read_open(fd, info, image, error);
    close(fd);
    return read;
}

// `image` made ready for the file `path`: nothing kept of the one it
// held before but the room of its bytes.
void start_afresh(const std::string& path, ImageFile& image) {
    image.path = path;
    image.size = 0;
    image.cut = false;
    image.report = ImageReport();
}

// Reads `path` into `image` as read_whole does, whatever `image` held
// before; of a file that cannot be read, no bytes are left.
bool read_afresh(const std::string& path, ImageFile& image, std::string& error) {
    start_afresh(path, image);
    if (!read_whole(path, image, error)) {
        image.bytes.clear();
        return false;
    }
    return true;
}

// Judges what was read, as load_image does.
void judge_read(ImageFile& image) {
    if (image.cut || too_large(static_cast<size_t>(image.size))) {
        image.bytes.clear();
        image.report = ImageReport();
        image.report.container.not_image =
            image.cut ? "more than " + std::to_string(LARGEST_IMAGE) + " bytes, larger than any pak"
                      : std::to_string(image.size) + " bytes, larger than any pak";
        return;
    }
    image.report = check_image(image.bytes.data(), image.bytes.size(), image.hint);
    // Every command reads and changes the paks in the console's order; a
    // write puts them back in the file's (check_and_write).
    put_paks_in_order(image.bytes.data(), image.report.container);
}

// A regular file that is only judged is read no further than the judge
// looks into it (a sound pak: its first pages, and a header or comment
// block), a block at a time as it asks, into one buffer kept for the run:
// of the 32768 bytes of a raw pak, the first 4096; of a 62-bank pak, its
// first bank and the block after it. (Read whole, the copy of every byte from the page cache was
// a third of check's time over an archive; mapped, the mapping's own
// set-up, faults and removal cost more than that copy.) The buffer is
// never zeroed: the judge reads only the blocks brought in for this file.
class FileLoader final : public ByteLoader {
   public:
    // The bytes at the start of a file of `size` bytes that the first read
    // brings in: what the judge reads of every file. A file of whole banks
    // holds a pak's tables at its start, as many pages of them as a pak of
    // all its banks has (one block for a pak of up to six banks); another
    // begins with a header (a DexDrive header and the pak's tables after
    // it end at 0x1540).
    static size_t first_read(size_t size) {
        size_t first = 2 * IMAGE_LOAD_BLOCK;
        if (size % MEMPAK_BYTES == 0) {
            PakLayout whole;
            whole.banks = static_cast<int>(std::min<size_t>(size / MEMPAK_BYTES, MEMPAK_MAX_BANKS));
            const size_t tables = static_cast<size_t>(whole.first_data_page()) * MEMPAK_PAGE_BYTES;
            first = (tables + IMAGE_LOAD_BLOCK - 1) / IMAGE_LOAD_BLOCK * IMAGE_LOAD_BLOCK;
        }
        return std::min(size, first);
    }

    FileLoader(int fd, size_t size) : fd_(fd), size_(size) {}

    uint8_t* bytes() { return buffer_; }
    // Whether every read gave the bytes asked for: otherwise the file
    // changed under the judge, or a read failed.
    bool whole() const { return whole_; }

    void load(const uint8_t* from, size_t count) override {
        const auto offset = static_cast<size_t>(from - buffer_);
        size_t block = offset / IMAGE_LOAD_BLOCK;
        const size_t end = (offset + count - 1) / IMAGE_LOAD_BLOCK + 1;
        while (block < end) {
            if (loaded_[block]) {
                ++block;
                continue;
            }
            size_t past = block;  // the blocks still missing, read in one call
            while (past < end && !loaded_[past]) {
                loaded_[past++] = true;
            }
            const size_t at = block * IMAGE_LOAD_BLOCK;
            const size_t length = std::min(past * IMAGE_LOAD_BLOCK, size_) - at;
            whole_ = whole_ && pread(fd_, buffer_ + at, length, static_cast<off_t>(at)) ==
                                   static_cast<ssize_t>(length);
            block = past;
        }
    }

   private:
    static constexpr size_t BLOCKS = (LARGEST_IMAGE + IMAGE_LOAD_BLOCK - 1) / IMAGE_LOAD_BLOCK;
    static uint8_t buffer_[BLOCKS * IMAGE_LOAD_BLOCK];
    int fd_;
    size_t size_;
    std::bitset<BLOCKS> loaded_;
    bool whole_ = true;
};
uint8_t FileLoader::buffer_[];

// Judges the regular file `fd` of `size` bytes (1 to LARGEST_IMAGE) as
// far as the judge reads it. False, with nothing judged, when a read did
// not give its bytes or the file's size changed meanwhile (another
// program cut it short, or wrote more): then it is read again whole, as
// it is now. The bytes may also change under the judge, as a read of
// them could come in two halves: the judge takes every offset from the
// size, never from the bytes, so that what it says is at worst of mixed
// bytes.
bool judge_in_part(int fd, size_t size, ImageFile& image) {
    FileLoader loader(fd, size);
    loader.load(loader.bytes(), FileLoader::first_read(size));
    ImageReport report = check_image(ImageBytes{loader.bytes(), size, &loader}, image.hint);
    struct stat after {};
    if (!loader.whole() || fstat(fd, &after) != 0 || after.st_size != static_cast<off_t>(size)) {
        return false;
    }
    image.report = std::move(report);
    image.bytes.clear();
    image.size = static_cast<off_t>(size);
    image.cut = false;
    return true;
}

// How long a change in place waits for another run's lock on the image,
// in steps of LOCK_STEP_MS.
constexpr int LOCK_STEPS = 100;
constexpr int LOCK_STEP_MS = 20;

}  // namespace

bool load_image(const std::string& path, ImageFile& image, std::string& error) {
    if (!read_afresh(path, image, error)) {
        return false;
    }
    judge_read(image);
    return true;
}

bool load_image_or_say(const std::string& path, const ContainerHint& hint, ImageFile& image) {
    image.hint = hint;
    if (std::string error; !load_image(path, image, error)) {
        complain_about("read", path, error);
        return false;
    }
    return true;
}

bool read_image_file(const std::string& path, ImageFile& image, std::string& error) {
    if (!read_afresh(path, image, error)) {
        return false;
    }
    if (image.cut) {
        image.bytes.resize(LARGEST_IMAGE);  // the one byte more is no image's
    } else if (image.bytes.empty() && image.size > static_cast<off_t>(LARGEST_IMAGE)) {
        // A regular file larger than any image: its first bytes, as many
        // as the largest image holds.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        image.bytes.resize(LARGEST_IMAGE);
        const ssize_t got = fd < 0 ? -1 : read_fully(fd, image.bytes.data(), LARGEST_IMAGE);
        const int cause = errno;
        if (fd >= 0) {
            close(fd);
        }
        if (got < 0) {
            error = std::strerror(cause);
            image.bytes.clear();
            return false;
        }
        image.bytes.resize(static_cast<size_t>(got));
        image.cut = true;
    }
    return true;
}

bool judge_image_file(const std::string& path, ImageFile& image, std::string& error) {
    if (path == "-") {
        return load_image(path, image, error);
    }
    start_afresh(path, image);
    struct stat info {};
    const int fd = open_to_read(path, info, error);
    if (fd < 0) {
        image.bytes.clear();
        return false;
    }
    const auto size = static_cast<size_t>(info.st_size);
    if (S_ISREG(info.st_mode) && size > 0 && size <= LARGEST_IMAGE &&
        judge_in_part(fd, size, image)) {
        close(fd);
        return true;
    }
    // Otherwise (a stream, a too large file, one that changed meanwhile):
    // read from the start, where pread leaves the offset.
    const bool read = read_open(fd, info, image, error);
    close(fd);
    if (!read) {
        image.bytes.clear();
        return false;
    }
    judge_read(image);
    return true;
}

int load_image_locked(const std::string& path, ImageFile& image, ImageLock& lock) {
    image.path = path;
    for (int step = 0;; ++step) {
        struct stat opened {};
        std::string refused;
        const int fd = open_to_read(path, opened, refused);
        if (fd < 0) {
            complain_about("read", path, refused);
            return 2;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (error != EWOULDBLOCK && error != EINTR) {
                // No locks here (some network file systems): the check
                // before the rename still keeps a change from vanishing.
                lock.fd = open_to_read(path, opened, refused);
                if (lock.fd < 0) {
                    complain_about("read", path, refused);
                    return 2;
                }
                break;
            }
            if (step >= LOCK_STEPS) {
                say(path, "another run is changing it and did not finish within " +
                              std::to_string(LOCK_STEPS * LOCK_STEP_MS / 1000) +
                              " seconds; nothing changed: try again");
                return 1;
            }
            usleep(LOCK_STEP_MS * 1000);
            continue;
        }
        // The lock holds the file that is open; the run before may have
        // put a new file under the name meanwhile.
        struct stat open_info {};
        struct stat named {};
        if (fstat(fd, &open_info) == 0 && stat(path.c_str(), &named) == 0 &&
            open_info.st_dev == named.st_dev && open_info.st_ino == named.st_ino) {
            lock.fd = fd;
            break;
        }
        close(fd);
    }
    std::string error;
    if (fstat(lock.fd, &lock.read_as) != 0 || !read_open(lock.fd, lock.read_as, image, error)) {
        complain_about("read", path, error.empty() ? std::strerror(errno) : error);
        return 2;
    }
    judge_read(image);
    return layout_known_for_change(image) ? GO_ON : 1;
}

bool layout_known_for_change(const ImageFile& image) {
    // Blank whichever its layout is, a RetroArch save can be read; a
    // change must know where the paks sit, for the file keeps them there.
    const Container& container = image.report.container;
    const ContainerType& type = container_type(container.kind);
    if (type.paks_untold != nullptr && type.paks_untold(container)) {
        say(image.path, std::string("cannot change it: a ") + type.name +
                            " whose paks were never used, so its bytes do not tell where they "
                            "sit; nothing changed: " +
                            SRM_LAYOUT_ADVICE);
        return false;
    }
    return true;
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

bool same_file(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") {
        return false;  // standard input and standard output are no file of a name
    }
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}
