// Preloaded into ruvo-pak to make the file system behave as others do, or
// to stop the program at a chosen moment. Set in the environment:
//   FS_SHIM_NO_RENAME2=ERRNO  renameat2 with flags fails with ERRNO, as
//                             where the kernel or file system lacks them
//   FS_SHIM_NO_LINK=ERRNO     link and linkat fail with ERRNO, as on FAT
//                             and exFAT (EPERM)
//   FS_SHIM_FSYNC_SIGNAL=N    the first fsync of a regular file raises N
//   FS_SHIM_LOG=PATH          one line for each call the shim turned aside
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

extern "C" int fsync(int fd) {
    static bool raised = false;
    struct stat info {};
    const int signal_number = number_from("FS_SHIM_FSYNC_SIGNAL");
    if (signal_number != 0 && !raised && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        raised = true;
        char line[64];
        std::snprintf(line, sizeof line, "fsync of %lld bytes, then signal %d\n",
                      static_cast<long long>(info.st_size), signal_number);
        log_line(line);
        raise(signal_number);
    }
    using Fsync = int (*)(int);
    return next<Fsync>("fsync")(fd);
}
