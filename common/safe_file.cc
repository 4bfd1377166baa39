#include "common/safe_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/fd_io.h"

namespace {

// The temporary file's name in OUT's directory: short, so that it fits
// wherever OUT's own name does.
constexpr char TEMP_PREFIX[] = ".ruvo-";
constexpr size_t TEMP_RANDOM = 8;
constexpr int TEMP_TRIES = 64;

const int CLEANUP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

// What the signal handler removes: the directory and the temporary's name
// in it. Set and cleared only while the signals are blocked.
volatile sig_atomic_t temp_dir_fd = -1;
char temp_name[sizeof TEMP_PREFIX + TEMP_RANDOM];
struct sigaction previous_actions[SIGNAL_COUNT];
bool installed[SIGNAL_COUNT];

int signal_index(int number) {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (CLEANUP_SIGNALS[i] == number) {
            return i;
        }
    }
    return -1;
}

// Removes the temporary, then lets the signal do what it did before: the
// default action ends the program, as the shell expects, and a handler of
// the caller's own (one that restores the terminal) still runs.
void on_signal(int number) {
    const int saved_errno = errno;
    if (temp_dir_fd >= 0) {
        unlinkat(temp_dir_fd, temp_name, 0);
        temp_dir_fd = -1;
    }
    const int i = signal_index(number);
    if (i >= 0) {
        sigaction(number, &previous_actions[i], nullptr);
        installed[i] = false;
    }
    raise(number);  // delivered when this handler returns
    errno = saved_errno;
}

void install_handlers() {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        installed[i] = false;
        if (sigaction(CLEANUP_SIGNALS[i], nullptr, &previous_actions[i]) != 0 ||
            previous_actions[i].sa_handler == SIG_IGN) {
            continue;  // an ignored signal stays ignored (nohup)
        }
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        for (int signal : CLEANUP_SIGNALS) {
            sigaddset(&action.sa_mask, signal);
        }
        installed[i] = sigaction(CLEANUP_SIGNALS[i], &action, nullptr) == 0;
    }
}

void restore_handlers() {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (installed[i]) {
            sigaction(CLEANUP_SIGNALS[i], &previous_actions[i], nullptr);
            installed[i] = false;
        }
    }
}

// Blocks the cleanup signals for the steps that must not be cut in two
// (a file created and not yet recorded, a rename and its record).
void block_signals(sigset_t& old) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : CLEANUP_SIGNALS) {
        sigaddset(&set, signal);
    }
    sigprocmask(SIG_BLOCK, &set, &old);
}

void unblock_signals(const sigset_t& old) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void make_temp_name() {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    unsigned char random[TEMP_RANDOM];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // Unlikely; the name only needs to differ from the last try.
        const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
        for (size_t i = 0; i < sizeof random; ++i) {
            random[i] = static_cast<unsigned char>(seed >> (i * 4 % 32));
        }
    }
    std::memcpy(temp_name, TEMP_PREFIX, sizeof TEMP_PREFIX - 1);
    for (size_t i = 0; i < TEMP_RANDOM; ++i) {
        temp_name[sizeof TEMP_PREFIX - 1 + i] = LETTERS[random[i] % (sizeof LETTERS - 1)];
    }
    temp_name[sizeof TEMP_PREFIX - 1 + TEMP_RANDOM] = '\0';
}

// Creates the temporary file in `dir_fd` and records it for the handler.
int create_temp(int dir_fd, mode_t mode) {
    for (int attempt = 0; attempt < TEMP_TRIES; ++attempt) {
        sigset_t old;
        block_signals(old);
        make_temp_name();
        const int fd =
            openat(dir_fd, temp_name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        const int error = errno;
        if (fd >= 0) {
            temp_dir_fd = dir_fd;
        }
        unblock_signals(old);
        if (fd >= 0) {
            return fd;
        }
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

void remove_temp(int dir_fd) {
    sigset_t old;
    block_signals(old);
    if (temp_dir_fd >= 0) {
        unlinkat(dir_fd, temp_name, 0);
        temp_dir_fd = -1;
    }
    unblock_signals(old);
}

// Splits `path` into its directory (opened) and its last component.
int open_directory(const char* path, const char*& base) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        base = path;
        return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    base = slash + 1;
    char dir[PATH_MAX];
    const size_t length = slash == path ? 1 : static_cast<size_t>(slash - path);
    if (length >= sizeof dir) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(dir, path, length);
    dir[length] = '\0';
    return open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool no_link_here(int error) {
    // What link and a non-replacing rename give where the file system or
    // the kernel has none: FAT and exFAT refuse hard links with EPERM.
    return error == EPERM || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EMLINK;
}

// Gives the temporary OUT's name unless OUT exists. Signals are blocked.
SafeResult commit_keeping(int dir_fd, const char* base, mode_t mode) {
    if (renameat2(dir_fd, temp_name, dir_fd, base, RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (errno == EEXIST) {
        return {SAFE_EXISTS, EEXIST};
    }
    if (!no_link_here(errno)) {
        return {SAFE_FAILED, errno};
    }
    if (linkat(dir_fd, temp_name, dir_fd, base, 0) == 0) {
        unlinkat(dir_fd, temp_name, 0);
        return {};
    }
    if (errno == EEXIST) {
        return {SAFE_EXISTS, EEXIST};
    }
    if (!no_link_here(errno)) {
        return {SAFE_FAILED, errno};
    }
    // Neither: claim the name with an empty file only this call can have
    // created, then replace it. The signals stay blocked throughout, so
    // the placeholder never outlives a failure here.
    const int placeholder =
        openat(dir_fd, base, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (placeholder < 0) {
        return errno == EEXIST ? SafeResult{SAFE_EXISTS, EEXIST} : SafeResult{SAFE_FAILED, errno};
    }
    close(placeholder);
    if (renameat(dir_fd, temp_name, dir_fd, base) != 0) {
        const int error = errno;
        unlinkat(dir_fd, base, 0);
        return {SAFE_FAILED, error};
    }
    return {};
}

// Hands what the temporary file holds, as read back, to the caller's check.
SafeResult check_temp(int fd, size_t count, const SafeWrite& how) {
    if (how.check == nullptr) {
        return {};
    }
    bool good = false;
    if (count == 0) {
        good = how.check("", 0, how.check_context);
    } else {
        void* mapped = mmap(nullptr, count, PROT_READ, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) {
            return {SAFE_FAILED, errno};
        }
        good = how.check(mapped, count, how.check_context);
        munmap(mapped, count);
    }
    return good ? SafeResult{} : SafeResult{SAFE_REJECTED, 0};
}

SafeResult write_in(int dir_fd, const char* base, const void* bytes, size_t count,
                    const SafeWrite& how) {
    if (base[0] == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
        return {SAFE_FAILED, EISDIR};
    }
    struct stat existing {};
    bool exists = false;
    if (fstatat(dir_fd, base, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return {SAFE_NOT_REGULAR, 0};
        }
        if (!how.replace) {
            return {SAFE_EXISTS, EEXIST};
        }
        exists = true;
    } else if (errno != ENOENT) {
        return {SAFE_FAILED, errno};
    }

    const int fd = create_temp(dir_fd, exists ? 0600 : how.mode);
    if (fd < 0) {
        return {SAFE_FAILED, errno};
    }
    SafeResult result;
    if (exists) {
        // The owner first: a change of owner clears the set-id bits.
        if (fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            if (fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
                // Not permitted: the file becomes the caller's, as any new file does.
            }
        }
        if (fchmod(fd, existing.st_mode & 07777) != 0) {
            result = {SAFE_FAILED, errno};
        }
    }
    if (result.status == SAFE_OK && !(write_fully(fd, bytes, count) && fsync(fd) == 0)) {
        result = {SAFE_FAILED, errno};
    }
    if (result.status == SAFE_OK) {
        result = check_temp(fd, count, how);
    }
    if (close(fd) != 0 && result.status == SAFE_OK) {
        result = {SAFE_FAILED, errno};
    }
    if (result.status == SAFE_OK) {
        sigset_t old;
        block_signals(old);
        if (how.replace) {
            if (renameat(dir_fd, temp_name, dir_fd, base) != 0) {
                result = {SAFE_FAILED, errno};
            }
        } else {
            result = commit_keeping(dir_fd, base, how.mode);
        }
        if (result.status == SAFE_OK) {
            temp_dir_fd = -1;  // the temporary is OUT now
        }
        unblock_signals(old);
    }
    remove_temp(dir_fd);
    if (result.status == SAFE_OK && fsync(dir_fd) != 0 && errno != EINVAL) {
        result = {SAFE_FAILED, errno};
    }
    return result;
}

}  // namespace

SafeResult safe_write_file(const char* path, const void* bytes, size_t count,
                           const SafeWrite& how) {
    const char* base = nullptr;
    const int dir_fd = open_directory(path, base);
    if (dir_fd < 0) {
        return {SAFE_FAILED, errno};
    }
    install_handlers();
    const SafeResult result = write_in(dir_fd, base, bytes, count, how);
    restore_handlers();
    close(dir_fd);
    return result;
}
