// Preloaded into ruvo-pak to make the file system behave as others do, or
// to stop the program at a chosen moment. Set in the environment:
//   FS_SHIM_NO_RENAME2=ERRNO  renameat2 with flags fails with ERRNO, as
//                             where the kernel or file system lacks them
//   FS_SHIM_NO_LINK=ERRNO     link and linkat fail with ERRNO, and open
//                             with O_TMPFILE with EOPNOTSUPP, as on FAT
//                             and exFAT (EPERM)
//   FS_SHIM_NO_TMPFILE=1      open with O_TMPFILE fails with EOPNOTSUPP, as
//                             on file systems that have no unnamed files
//   FS_SHIM_FSYNC_SIGNAL=N    the first fsync of a regular file raises N
//   FS_SHIM_FSYNC_FAIL=N      the Nth fsync of a regular file fails (EIO)
//   FS_SHIM_MKDIR_SIGNAL=N    the first mkdir that makes a directory raises
//                             N as it returns
//   FS_SHIM_DIRSYNC_FAIL=ERRNO  fsync of a directory fails with ERRNO
//   FS_SHIM_FSYNC_WRITE=PATH  the first fsync of a regular file first
//                             writes 'X' over byte 0 of PATH, as another
//                             program writing the file at that moment
//   FS_SHIM_READ_CUT=PATH:N   the first pread of PATH finds it cut to N
//                             bytes, as another program truncating it at
//                             that moment
//   FS_SHIM_LOG=PATH          one line for each call the shim turned aside
//   FS_SHIM_FAIL=CALL:N       the Nth call of CALL fails with EIO, undone:
//                             write, fchmod, close (of regular files only),
//                             fsync (any file), rename (rename, renameat
//                             and renameat2),
//                             syncfs;
//                             not to be set with FS_SHIM_LOG, whose writes count
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int number_from(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : 0;
}

void log_line(const char* text) {
    const char* path = std::getenv("FS_SHIM_LOG");
    if (path == nullptr) {
        return;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, text, std::strlen(text)) < 0) {
            // Nothing to be done in a shim.
        }
        close(fd);
    }
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool failing_call(const char* call);

int refuse(int error, const char* what) {
    char line[64];
    std::snprintf(line, sizeof line, "%s %s\n", what, std::strerror(error));
    log_line(line);
    errno = error;
    return -1;
}

}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
    if (const int error = number_from("FS_SHIM_NO_RENAME2"); error != 0 && flags != 0) {
        return refuse(error, "renameat2");
    }
    if (failing_call("rename")) {
        errno = EIO;
        return -1;
    }
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    return next<Renameat2>("renameat2")(from_dir, from, to_dir, to, flags);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    if (const int error = number_from("FS_SHIM_NO_LINK"); error != 0) {
        return refuse(error, "linkat");
    }
    using Linkat = int (*)(int, const char*, int, const char*, int);
    return next<Linkat>("linkat")(from_dir, from, to_dir, to, flags);
}

extern "C" int link(const char* from, const char* to) {
    if (const int error = number_from("FS_SHIM_NO_LINK"); error != 0) {
        return refuse(error, "link");
    }
    using Link = int (*)(const char*, const char*);
    return next<Link>("link")(from, to);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, unsigned));
        va_end(arguments);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE &&
        (number_from("FS_SHIM_NO_LINK") != 0 || number_from("FS_SHIM_NO_TMPFILE") != 0)) {
        return refuse(EOPNOTSUPP, "openat O_TMPFILE");
    }
    using Openat = int (*)(int, const char*, int, ...);
    return next<Openat>("openat")(dir, path, flags, mode);
}

extern "C" ssize_t pread64(int fd, void* into, size_t count, off_t offset) {
    static bool cut = false;
    const char* setting = std::getenv("FS_SHIM_READ_CUT");
    const char* colon = setting != nullptr ? std::strrchr(setting, ':') : nullptr;
    struct stat file {};
    struct stat read {};
    if (!cut && colon != nullptr && fstat(fd, &read) == 0 && S_ISREG(read.st_mode)) {
        const std::string path(setting, colon);
        if (stat(path.c_str(), &file) == 0 && file.st_dev == read.st_dev &&
            file.st_ino == read.st_ino && truncate(path.c_str(), std::atoll(colon + 1)) == 0) {
            cut = true;
            log_line("cut the file read\n");
        }
    }
    using Pread = ssize_t (*)(int, void*, size_t, off_t);
    return next<Pread>("pread64")(fd, into, count, offset);
}

extern "C" ssize_t pread(int fd, void* into, size_t count, off_t offset) {
    return pread64(fd, into, count, offset);
}

extern "C" int fsync(int fd) {
    static bool raised = false;
    static bool written = false;
    static int regular_syncs = 0;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        if (const int error = number_from("FS_SHIM_DIRSYNC_FAIL"); error != 0) {
            return refuse(error, "fsync of a directory");
        }
    } else if (S_ISREG(info.st_mode)) {
        ++regular_syncs;
        if (regular_syncs == number_from("FS_SHIM_FSYNC_FAIL")) {
            return refuse(EIO, "fsync of a regular file");
        }
        const char* other = std::getenv("FS_SHIM_FSYNC_WRITE");
        if (other != nullptr && !written) {
            written = true;
            using Open = int (*)(const char*, int, ...);
            const int target = next<Open>("open")(other, O_WRONLY | O_CLOEXEC);
            if (target >= 0) {
                if (pwrite(target, "X", 1, 0) != 1) {
                    log_line("the outside write failed\n");
                }
                close(target);
                log_line("wrote over byte 0 of the image\n");
            }
        }
    }
    const int signal_number = number_from("FS_SHIM_FSYNC_SIGNAL");
    if (signal_number != 0 && !raised && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        raised = true;
        char line[64];
        std::snprintf(line, sizeof line, "fsync of %lld bytes, then signal %d\n",
                      static_cast<long long>(info.st_size), signal_number);
        log_line(line);
        raise(signal_number);
    }
    if (failing_call("fsync")) {
        errno = EIO;
        return -1;
    }
    using Fsync = int (*)(int);
    return next<Fsync>("fsync")(fd);
}

namespace {

// Whether this call is the one FS_SHIM_FAIL names. Each call name keeps
// its own count; a call on a file that does not count is not counted.
bool failing_call(const char* call) {
    static int counts[6] = {};
    static const char* const CALLS[6] = {"write", "fchmod", "close", "fsync", "rename", "syncfs"};
    const char* wanted = std::getenv("FS_SHIM_FAIL");
    if (wanted == nullptr) {
        return false;
    }
    const size_t length = std::strlen(call);
    if (std::strncmp(wanted, call, length) != 0 || wanted[length] != ':') {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        if (std::strcmp(CALLS[i], call) == 0) {
            return ++counts[i] == std::atoi(wanted + length + 1);
        }
    }
    return false;
}

bool is_regular(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
    if (std::getenv("FS_SHIM_FAIL") != nullptr && is_regular(fd) && failing_call("write")) {
        errno = EIO;
        return -1;
    }
    using Write = ssize_t (*)(int, const void*, size_t);
    return next<Write>("write")(fd, bytes, count);
}

extern "C" int fchmod(int fd, mode_t mode) {
    if (std::getenv("FS_SHIM_FAIL") != nullptr && is_regular(fd) && failing_call("fchmod")) {
        errno = EIO;
        return -1;
    }
    using Fchmod = int (*)(int, mode_t);
    return next<Fchmod>("fchmod")(fd, mode);
}

extern "C" int close(int fd) {
    using Close = int (*)(int);
    if (std::getenv("FS_SHIM_FAIL") != nullptr && is_regular(fd) && failing_call("close")) {
        next<Close>("close")(fd);  // gone all the same, as Linux does on EIO
        errno = EIO;
        return -1;
    }
    return next<Close>("close")(fd);
}

extern "C" int syncfs(int fd) {
    if (failing_call("syncfs")) {
        errno = EIO;
        return -1;
    }
    using Syncfs = int (*)(int);
    return next<Syncfs>("syncfs")(fd);
}

extern "C" int rename(const char* from, const char* to) {
    if (failing_call("rename")) {
        errno = EIO;
        return -1;
    }
    using Rename = int (*)(const char*, const char*);
    return next<Rename>("rename")(from, to);
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    if (failing_call("rename")) {
        errno = EIO;
        return -1;
    }
    using Renameat = int (*)(int, const char*, int, const char*);
    return next<Renameat>("renameat")(from_dir, from, to_dir, to);
}

extern "C" int mkdir(const char* path, mode_t mode) {
    using Mkdir = int (*)(const char*, mode_t);
    const int made = next<Mkdir>("mkdir")(path, mode);
    static bool raised = false;
    const int signal_number = number_from("FS_SHIM_MKDIR_SIGNAL");
    if (made == 0 && signal_number != 0 && !raised) {
        raised = true;
        log_line("mkdir, then a signal\n");
        raise(signal_number);
    }
    return made;
}
