#include "common/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/cleanup_signals.h"
#include "common/fd_io.h"

namespace {

// A named temporary file's name in OUT's directory: short, so that it
// fits wherever OUT's own name does.
constexpr char TEMP_PREFIX[] = ".ruvo-";
constexpr size_t TEMP_RANDOM = 8;
constexpr int TEMP_TRIES = 64;
// A directory a batch makes is written under a temporary name of its own.
constexpr char TEMP_DIR_SUFFIX[] = ".dir";
static_assert(sizeof TEMP_PREFIX + TEMP_RANDOM + sizeof TEMP_DIR_SUFFIX - 1 <=
                  sizeof SafeBatchFile::temp,
              "temp name");

// What the signal handler removes: the named temporaries of the batch
// being written. A file's `named`, and the list, change only while the
// signals are blocked.
SafeBatch* volatile active_batch = nullptr;
CleanupHandlers handlers;

void empty_and_remove(int dir_fd, const char* name, int depth = 1);

// Removes the temporary of `file`, a file or a directory with its files.
// Safe within a signal handler.
void remove_named(SafeBatchFile& file) {
    if (file.makes_directory) {
        empty_and_remove(file.dir_fd, file.temp);
    } else {
        unlinkat(file.dir_fd, file.temp, 0);
    }
    file.named = false;
}

void remove_named_temporaries() {
    SafeBatch* batch = active_batch;
    for (SafeBatchFile* file = batch != nullptr ? batch->first : nullptr; file != nullptr;
         file = file->next) {
        if (file->named) {
            remove_named(*file);
        }
    }
}

// Removes the temporaries, then lets the signal do what it did before.
void on_signal(int number) {
    const int saved_errno = errno;
    remove_named_temporaries();
    pass_on_signal(handlers, number);
    errno = saved_errno;
}

void block_signals(sigset_t& old) {
    block_cleanup_signals(old);
}

void unblock_signals(const sigset_t& old) {
    unblock_cleanup_signals(old);
}

// Fills `name` with a new temporary's name; a directory's ends in
// TEMP_DIR_SUFFIX. The random letters come from a pool filled once for
// many names, rather than a getrandom call a file.
void make_temp_name(char* name, bool directory) {
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned char pool[256];
    static size_t used = sizeof pool;
    static unsigned counter = 0;
    if (used + TEMP_RANDOM > sizeof pool) {
        if (getrandom(pool, sizeof pool, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof pool)) {
            // Unlikely; the name only needs to differ from the last try.
            const unsigned seed =
                static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
            for (size_t i = 0; i < sizeof pool; ++i) {
                pool[i] = static_cast<unsigned char>((seed >> (i * 4 % 32)) + i * 131);
            }
        }
        used = 0;
    }
    const unsigned char* random = pool + used;
    used += TEMP_RANDOM;
    std::memcpy(name, TEMP_PREFIX, sizeof TEMP_PREFIX - 1);
    for (size_t i = 0; i < TEMP_RANDOM; ++i) {
        name[sizeof TEMP_PREFIX - 1 + i] = LETTERS[random[i] % (sizeof LETTERS - 1)];
    }
    char* end = name + sizeof TEMP_PREFIX - 1 + TEMP_RANDOM;
    if (directory) {
        std::memcpy(end, TEMP_DIR_SUFFIX, sizeof TEMP_DIR_SUFFIX - 1);
        end += sizeof TEMP_DIR_SUFFIX - 1;
    }
    *end = '\0';
}

// Stale temporaries. Every batch holds each directory it writes into by
// a shared flock, from before its first temporary there until it ends,
// and a directory it makes under a temporary name by an exclusive one; a
// run killed by SIGKILL, which no handler sees, loses its locks with its
// descriptors. So where a directory can be locked alone no living run
// writes into it, and its temporaries that can be locked too (a file that
// a run of its own holds is left be) are stale: every write first removes
// them.

// Whether `name` is one of our temporaries' names: the prefix, then
// TEMP_RANDOM letters or digits, then for a directory TEMP_DIR_SUFFIX.
bool is_temp_name(const char* name, bool directory) {
    if (std::strncmp(name, TEMP_PREFIX, sizeof TEMP_PREFIX - 1) != 0) {
        return false;
    }
    const char* random = name + sizeof TEMP_PREFIX - 1;
    for (size_t i = 0; i < TEMP_RANDOM; ++i) {
        const char c = random[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return std::strcmp(random + TEMP_RANDOM, directory ? TEMP_DIR_SUFFIX : "") == 0;
}

// Calls `each` with every entry of the directory `name` of `dir_fd` (its
// descriptor, and the entry). The entries are read into a buffer on the
// stack: no heap, and safe within a signal handler.
template <typename Each>
void each_entry(int dir_fd, const char* name, Each each) {
    const int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    alignas(dirent64) char buffer[4096];
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            each(fd, *entry);
        }
    }
    close(fd);
}

// Removes every file of the directory `name` of `dir_fd`, and of the
// directories in it (a batch's directory may hold those of the batch:
// one level), then the directories, each of which goes only if it is
// empty then. Safe within a signal handler.
void empty_and_remove(int dir_fd, const char* name, int depth) {
    each_entry(dir_fd, name, [depth](int fd, const dirent64& entry) {
        if (std::strcmp(entry.d_name, ".") == 0 || std::strcmp(entry.d_name, "..") == 0) {
            return;
        }
        if (entry.d_type != DT_DIR && unlinkat(fd, entry.d_name, 0) == 0) {
            return;
        }
        if (depth > 0 && (entry.d_type == DT_DIR || errno == EISDIR)) {
            empty_and_remove(fd, entry.d_name, depth - 1);
        }
    });
    unlinkat(dir_fd, name, AT_REMOVEDIR);
}

// Removes the temporary `name` (a file, or a directory and its files) if
// no run holds it: one that this call can lock, and that still has the
// name once locked.
void remove_if_stale(int dir_fd, const char* name, bool directory) {
    const int fd =
        openat(dir_fd, name,
               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0) {
        return;  // gone already, or not ours to read: left alone
    }
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) == 0 &&
        (directory ? S_ISDIR(opened.st_mode) : S_ISREG(opened.st_mode)) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        if (directory) {
            empty_and_remove(dir_fd, name);
        } else {
            unlinkat(dir_fd, name, 0);
        }
    }
    close(fd);
}

// Removes the stale temporaries of the directory `dir_fd`.
void remove_stale_temps(int dir_fd) {
    each_entry(dir_fd, ".", [dir_fd](int, const dirent64& entry) {
        const bool unknown = entry.d_type == DT_UNKNOWN;
        if ((entry.d_type == DT_REG || unknown) && is_temp_name(entry.d_name, false)) {
            remove_if_stale(dir_fd, entry.d_name, false);
        } else if ((entry.d_type == DT_DIR || unknown) && is_temp_name(entry.d_name, true)) {
            remove_if_stale(dir_fd, entry.d_name, true);
        }
    });
}

// Removes the stale temporaries of the directory `dir_fd` where no other
// run writes into it (it can be locked alone), then holds it shared until
// the descriptor is closed, so that no other run takes this batch's
// temporaries, closed ones among them, for stale. A directory that takes
// no lock is not swept.
void sweep_and_hold(int dir_fd) {
    if (flock(dir_fd, LOCK_EX | LOCK_NB) == 0) {
        remove_stale_temps(dir_fd);
    }
    flock(dir_fd, LOCK_SH);
}

// Gives the file a named temporary in its directory (a directory, for
// one the batch makes), recorded for the handler. False, with errno, when
// none can be made.
bool name_temp(SafeBatchFile& file, mode_t mode, bool create) {
    for (int attempt = 0; attempt < TEMP_TRIES; ++attempt) {
        sigset_t old;
        block_signals(old);
        make_temp_name(file.temp, file.makes_directory);
        int fd = -1;
        bool made = false;
        if (file.makes_directory) {
            made = mkdirat(file.dir_fd, file.temp, mode) == 0;
        } else if (create) {
            // No lock of its own: the batch's hold on the directory keeps
            // every other run's sweep out of it.
            fd = openat(file.dir_fd, file.temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        mode);
            made = fd >= 0;
        } else {
            // An unnamed temporary linked in under the name.
            char proc[32];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", file.fd);
            made = linkat(AT_FDCWD, proc, file.dir_fd, file.temp, AT_SYMLINK_FOLLOW) == 0 ||
                   (errno != EEXIST &&
                    linkat(file.fd, "", file.dir_fd, file.temp, AT_EMPTY_PATH) == 0);
        }
        const int error = errno;
        if (made) {
            file.named = true;
            if (create) {
                file.fd = fd;
            }
        }
        unblock_signals(old);
        if (made) {
            return true;
        }
        if (error != EEXIST) {
            errno = error;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// The temporary: unnamed where the file system can make one and it is
// to stay open, else named.
bool create_temp(SafeBatchFile& file, mode_t mode, bool stays_open) {
    if (stays_open) {
        file.fd = openat(file.dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (file.fd >= 0) {
            file.unnamed = true;
            return true;
        }
    }
    return name_temp(file, mode, true);
}

void remove_temp(SafeBatchFile& file) {
    if (!file.named) {
        return;  // `named` is set only with the signals blocked
    }
    sigset_t old;
    block_signals(old);
    if (file.named) {
        remove_named(file);
    }
    unblock_signals(old);
}

// The length of `path`'s directory part ("/" for a file at the root), 0
// when it has none (the current directory).
size_t directory_length(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        return 0;
    }
    return slash == path ? 1 : static_cast<size_t>(slash - path);
}

bool same_directory(const SafeBatchFile& a, const SafeBatchFile& b) {
    return a.dir_length == b.dir_length && std::memcmp(a.path, b.path, a.dir_length) == 0;
}

// Splits `path` into its directory (opened) and its last component.
int open_directory(const char* path, const char*& base) {
    const size_t length = directory_length(path);
    if (length == 0) {
        base = path;
        return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    base = std::strrchr(path, '/') + 1;
    char dir[PATH_MAX];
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

// Gives the named temporary OUT's name unless OUT exists. Signals are
// blocked.
SafeResult commit_keeping(SafeBatchFile& file) {
    const int dir_fd = file.dir_fd;
    const char* base = file.base;
    if (renameat2(dir_fd, file.temp, dir_fd, base, RENAME_NOREPLACE) == 0) {
        file.named = false;
        return {};
    }
    if (errno == EEXIST) {
        return {SAFE_EXISTS, EEXIST};
    }
    if (!no_link_here(errno)) {
        return {SAFE_FAILED, errno};
    }
    if (linkat(dir_fd, file.temp, dir_fd, base, 0) == 0) {
        return {};  // the temporary's name is removed with the others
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
        openat(dir_fd, base, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, file.how.mode);
    if (placeholder < 0) {
        return errno == EEXIST ? SafeResult{SAFE_EXISTS, EEXIST} : SafeResult{SAFE_FAILED, errno};
    }
    close(placeholder);
    if (renameat(dir_fd, file.temp, dir_fd, base) != 0) {
        const int error = errno;
        unlinkat(dir_fd, base, 0);
        return {SAFE_FAILED, error};
    }
    file.named = false;
    return {};
}

// Gives the temporary directory of `dir` its name, unless that exists.
// Signals are blocked.
SafeResult commit_directory(SafeBatchFile& dir) {
    if (renameat2(dir.dir_fd, dir.temp, dir.dir_fd, dir.base, RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST || !no_link_here(errno)) {
            return {errno == EEXIST ? SAFE_EXISTS : SAFE_FAILED, errno};
        }
        // No rename that refuses to replace: the name is claimed with an
        // empty directory only this call can have made, then replaced.
        if (mkdirat(dir.dir_fd, dir.base, 0700) != 0) {
            return {errno == EEXIST ? SAFE_EXISTS : SAFE_FAILED, errno};
        }
        if (renameat(dir.dir_fd, dir.temp, dir.dir_fd, dir.base) != 0) {
            const int error = errno;
            unlinkat(dir.dir_fd, dir.base, AT_REMOVEDIR);
            return {SAFE_FAILED, error};
        }
    }
    dir.named = false;
    return {};
}

// Gives the temporary OUT's name. Signals are blocked.
SafeResult commit(SafeBatchFile& file) {
    if (file.in != nullptr) {
        return {};  // named with its directory
    }
    if (file.makes_directory) {
        return commit_directory(file);
    }
    if (file.how.unchanged != nullptr && !file.how.unchanged(file.how.unchanged_context)) {
        return {SAFE_CHANGED, 0};
    }
    if (file.unnamed && !file.how.replace) {
        // Linked in under OUT's own name: that refuses an existing OUT.
        char proc[32];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", file.fd);
        if (linkat(AT_FDCWD, proc, file.dir_fd, file.base, AT_SYMLINK_FOLLOW) == 0 ||
            (errno != EEXIST && linkat(file.fd, "", file.dir_fd, file.base, AT_EMPTY_PATH) == 0)) {
            return {};
        }
        return errno == EEXIST ? SafeResult{SAFE_EXISTS, EEXIST} : SafeResult{SAFE_FAILED, errno};
    }
    if (file.unnamed && !name_temp(file, 0, false)) {
        return {SAFE_FAILED, errno};
    }
    if (!file.how.replace) {
        return commit_keeping(file);
    }
    if (renameat(file.dir_fd, file.temp, file.dir_fd, file.base) != 0) {
        return {SAFE_FAILED, errno};
    }
    file.named = false;
    return {};
}

// Hands what the temporary file holds, as read back, to the caller's check.
SafeResult check_temp(int fd, size_t count, const SafeWrite& how) {
    if (how.check == nullptr) {
        return {};
    }
    // A small file is read into a buffer: cheaper than mapping it (a
    // mapping, its page faults and its removal), which a batch of many
    // small files paid for each.
    static unsigned char buffer[64 * 1024];
    bool good = false;
    if (count == 0) {
        good = how.check("", 0, how.check_context);
    } else if (count <= sizeof buffer) {
        size_t got = 0;
        while (got < count) {
            const ssize_t n = pread(fd, buffer + got, count - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return {SAFE_FAILED, errno};
            }
            if (n == 0) {
                break;  // shorter than written: refused below
            }
            got += static_cast<size_t>(n);
        }
        good = got == count && how.check(buffer, count, how.check_context);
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

// The directory of `file`: that of an earlier file of the batch with the
// same directory part (the one before it first), else its own, opened.
bool take_directory(SafeBatch& batch, SafeBatchFile& file, const SafeBatchFile* previous) {
    file.dir_length = directory_length(file.path);
    const SafeBatchFile* same = nullptr;
    if (previous != nullptr && previous->dir_fd >= 0 && previous->in == nullptr &&
        same_directory(*previous, file)) {
        same = previous;
    }
    for (const SafeBatchFile* other = batch.first_owner; same == nullptr && other != nullptr;
         other = other->next_owner) {
        if (same_directory(*other, file)) {
            same = other;
        }
    }
    if (same != nullptr) {
        file.dir_fd = same->dir_fd;
        file.base = file.dir_length == 0 ? file.path : std::strrchr(file.path, '/') + 1;
        return true;
    }
    file.dir_fd = open_directory(file.path, file.base);
    if (file.dir_fd < 0) {
        return false;
    }
    sweep_and_hold(file.dir_fd);
    file.owns_dir = true;
    (batch.last_owner != nullptr ? batch.last_owner->next_owner : batch.first_owner) = &file;
    batch.last_owner = &file;
    return true;
}

// The temporary's bytes written and checked as read back; closed unless
// it `stays_open` (named, then).
SafeResult write_and_check(SafeBatchFile& file, bool stays_open) {
    if (!write_fully(file.fd, file.bytes, file.count)) {
        return {SAFE_FAILED, errno};
    }
    const SafeResult checked = check_temp(file.fd, file.count, file.how);
    if (checked.status == SAFE_OK && !stays_open) {
        // Named, and synced with the rest by syncfs. A failed close is a
        // failed write (NFS reports its errors there).
        const int fd = file.fd;
        file.fd = -1;
        if (close(fd) != 0) {
            return {SAFE_FAILED, errno};
        }
    }
    return checked;
}

// The temporary made, written and checked as read back; closed unless it
// `stays_open` (named, then).
// A file of a directory the batch makes is made under its own name at
// once: nothing else can be there.
SafeResult prepare(SafeBatch& batch, SafeBatchFile& file, const SafeBatchFile* previous,
                   bool stays_open) {
    if (file.in != nullptr) {
        file.dir_fd = file.in->fd;
        const char* slash = std::strrchr(file.path, '/');
        file.base = slash != nullptr ? slash + 1 : file.path;
    } else if (!take_directory(batch, file, previous)) {
        return {SAFE_FAILED, errno};
    }
    const char* base = file.base;
    if (base[0] == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
        return {SAFE_FAILED, EISDIR};
    }
    if (file.in != nullptr) {
        file.fd = openat(file.dir_fd, base, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                         file.how.mode);
        if (file.fd < 0) {
            return errno == EEXIST ? SafeResult{SAFE_EXISTS, EEXIST}
                                   : SafeResult{SAFE_FAILED, errno};
        }
        return write_and_check(file, stays_open);
    }
    struct stat existing {};
    if (fstatat(file.dir_fd, base, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return {SAFE_NOT_REGULAR, 0};
        }
        if (!file.how.replace) {
            return {SAFE_EXISTS, EEXIST};
        }
        file.existed = true;
    } else if (errno != ENOENT) {
        return {SAFE_FAILED, errno};
    }

    if (!create_temp(file, file.existed ? 0600 : file.how.mode, stays_open)) {
        return {SAFE_FAILED, errno};
    }
    if (file.existed) {
        // The owner first: a change of owner clears the set-id bits.
        if (fchown(file.fd, existing.st_uid, existing.st_gid) != 0) {
            if (fchown(file.fd, static_cast<uid_t>(-1), existing.st_gid) != 0) {
                // Not permitted: the file becomes the caller's, as any new file does.
            }
        }
        struct stat made {};
        if (file.how.keep_owner && (fstat(file.fd, &made) != 0 || made.st_uid != existing.st_uid ||
                                    made.st_gid != existing.st_gid)) {
            return {SAFE_FAILED, EPERM};
        }
        if (fchmod(file.fd, existing.st_mode & 07777) != 0) {
            return {SAFE_FAILED, errno};
        }
    }
    return write_and_check(file, stays_open);
}

// The directory `dir` made under a temporary name in its parent, which
// must not hold its name yet.
// One in a directory of the batch is made there under its own name.
SafeResult prepare_directory(SafeBatch& batch, SafeBatchFile& dir, const SafeBatchFile* previous) {
    if (dir.in != nullptr) {
        dir.dir_fd = dir.in->fd;
        const char* slash = std::strrchr(dir.path, '/');
        dir.base = slash != nullptr ? slash + 1 : dir.path;
        if (dir.base[0] == '\0' || std::strcmp(dir.base, ".") == 0 ||
            std::strcmp(dir.base, "..") == 0 || mkdirat(dir.dir_fd, dir.base, dir.how.mode) != 0) {
            return errno == EEXIST ? SafeResult{SAFE_EXISTS, EEXIST}
                                   : SafeResult{SAFE_FAILED, errno};
        }
        dir.fd = openat(dir.dir_fd, dir.base, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        return dir.fd >= 0 ? SafeResult{} : SafeResult{SAFE_FAILED, errno};
    }
    if (!take_directory(batch, dir, previous)) {
        return {SAFE_FAILED, errno};
    }
    const char* base = dir.base;
    if (base[0] == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
        return {SAFE_EXISTS, EEXIST};
    }
    struct stat existing {};
    if (fstatat(dir.dir_fd, base, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return {SAFE_EXISTS, EEXIST};
    }
    if (errno != ENOENT || !name_temp(dir, dir.how.mode, false)) {
        return {SAFE_FAILED, errno};
    }
    dir.fd = openat(dir.dir_fd, dir.temp, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir.fd < 0) {
        return {SAFE_FAILED, errno};
    }
    flock(dir.fd, LOCK_EX);  // its own run's alone
    return {};
}

// Whether an earlier file of the batch that owns its directory has the
// same directory (`same_device`: the same file system) as `file`.
bool met_before(const SafeBatch& batch, const SafeBatchFile& file, bool same_device) {
    struct stat mine {};
    if (fstat(file.dir_fd, &mine) != 0) {
        return false;
    }
    for (const SafeBatchFile* other = batch.first_owner; other != &file && other != nullptr;
         other = other->next_owner) {
        struct stat theirs {};
        if (fstat(other->dir_fd, &theirs) == 0 && theirs.st_dev == mine.st_dev &&
            (same_device || theirs.st_ino == mine.st_ino)) {
            return true;
        }
    }
    return false;
}

// Every file system of the batch synced, once: false, with errno, on the
// first that fails, whose first file is `failed`.
bool sync_file_systems(const SafeBatch& batch, SafeBatchFile*& failed) {
    for (SafeBatchFile* file = batch.first; file != nullptr; file = file->next) {
        if (file->owns_dir && !met_before(batch, *file, true) && syncfs(file->dir_fd) != 0) {
            failed = file;
            return false;
        }
    }
    return true;
}

// Every temporary's bytes on the disk, before any takes its name.
SafeResult sync_temporaries(SafeBatch& batch) {
    if (batch.count > SAFE_BATCH_OPEN) {
        SafeBatchFile* failed = nullptr;
        if (!sync_file_systems(batch, failed)) {
            failed->result = {SAFE_FAILED, errno};
            return failed->result;
        }
        return {};
    }
    for (SafeBatchFile* file = batch.first; file != nullptr; file = file->next) {
        // A directory the batch makes holds its files' names: synced too,
        // where the file system syncs directories.
        if (fsync(file->fd) != 0 && !(file->makes_directory && errno == EINVAL)) {
            file->result = {SAFE_FAILED, errno};
            return file->result;
        }
    }
    return {};
}

// The new names on the disk: each directory synced once, or for a large
// batch each file system.
SafeResult sync_names(SafeBatch& batch) {
    SafeResult result;
    if (batch.count > SAFE_BATCH_OPEN) {
        SafeBatchFile* failed = nullptr;
        if (!sync_file_systems(batch, failed) && errno != EINVAL) {
            failed->result = {SAFE_UNSYNCED, errno};
            result = failed->result;
        }
        return result;
    }
    for (SafeBatchFile* file = batch.first; file != nullptr; file = file->next) {
        if (file->owns_dir && !met_before(batch, *file, false) && fsync(file->dir_fd) != 0 &&
            errno != EINVAL) {
            file->result = {SAFE_UNSYNCED, errno};
            if (result.status == SAFE_OK) {
                result = file->result;
            }
        }
    }
    return result;
}

// Closes and removes what is left of every temporary; a file that took
// no name, unless it failed itself, says SAFE_NOT_TRIED.
void clear_temporaries(SafeBatch& batch, const SafeBatchFile* failed) {
    for (SafeBatchFile* file = batch.first; file != nullptr; file = file->next) {
        if (file->fd >= 0) {
            close(file->fd);  // its bytes were synced before any rename
            file->fd = -1;
        }
        remove_temp(*file);
        if (failed != nullptr && file != failed && !file->committed) {
            file->result = {SAFE_NOT_TRIED, 0};
        }
    }
}

void end_batch(SafeBatch& batch) {
    restore_cleanup_handlers(handlers);
    sigset_t old;
    block_signals(old);
    active_batch = nullptr;
    unblock_signals(old);
    for (SafeBatchFile* file = batch.first; file != nullptr; file = file->next) {
        if (file->owns_dir) {
            close(file->dir_fd);
        }
        file->dir_fd = -1;
        file->owns_dir = false;
    }
}

// Gives every temporary its name, with no signal between them; on a
// failure takes back the new files the batch made. The failed file, or
// nullptr.
SafeBatchFile* commit_all(SafeBatch& batch) {
    SafeBatchFile* failed = nullptr;
    sigset_t old;
    block_signals(old);
    for (SafeBatchFile* file = batch.first; file != nullptr && failed == nullptr;
         file = file->next) {
        file->result = commit(*file);
        file->committed = file->result.status == SAFE_OK;
        if (!file->committed) {
            failed = file;
        }
    }
    if (failed != nullptr) {
        // Undo what can be undone: the new files and directories this
        // batch made (the files of a directory go with it).
        for (SafeBatchFile* file = batch.first; file != failed; file = file->next) {
            if (file->in != nullptr) {
                // Goes with its directory.
            } else if (file->makes_directory) {
                empty_and_remove(file->dir_fd, file->base);
            } else if (!file->existed) {
                unlinkat(file->dir_fd, file->base, 0);
            }
            file->committed = file->committed && file->existed;
        }
    }
    unblock_signals(old);
    return failed;
}

}  // namespace

void safe_batch_begin(SafeBatch& batch) {
    batch = SafeBatch();
    sigset_t old;
    block_signals(old);
    active_batch = &batch;
    unblock_signals(old);
    install_cleanup_handlers(handlers, on_signal);
}

namespace {

// Puts `file` at the end of the batch's list; false when the batch has
// failed already. The handler walks the list: the file is linked in whole,
// with nothing to remove yet, and the store that links it is one.
bool join(SafeBatch& batch, SafeBatchFile& file, bool makes_directory) {
    file.result = {};
    file.dir_fd = file.fd = -1;
    file.unnamed = file.named = file.committed = file.existed = file.owns_dir = false;
    file.makes_directory = makes_directory;
    file.next = file.next_owner = nullptr;
    if (batch.failed) {
        file.result = {SAFE_NOT_TRIED, 0};
        return false;
    }
    std::atomic_signal_fence(std::memory_order_release);
    (batch.last != nullptr ? batch.last->next : batch.first) = &file;
    batch.last = &file;
    return true;
}

SafeResult note_failure(SafeBatch& batch, SafeBatchFile& file) {
    if (file.result.status != SAFE_OK) {
        batch.failed = true;
        batch.failure = file.result;
    }
    return file.result;
}

}  // namespace

SafeResult safe_batch_add(SafeBatch& batch, SafeBatchFile& file) {
    SafeBatchFile* const previous = batch.last;
    if (!join(batch, file, false)) {
        return file.result;
    }
    ++batch.count;
    // The first files stay open, to be synced one by one if the batch
    // stays small; the rest are closed once written.
    file.result = prepare(batch, file, previous, batch.count <= SAFE_BATCH_OPEN);
    return note_failure(batch, file);
}

SafeResult safe_batch_add_directory(SafeBatch& batch, SafeBatchFile& dir) {
    SafeBatchFile* const previous = batch.last;
    if (!join(batch, dir, true)) {
        return dir.result;
    }
    dir.result = prepare_directory(batch, dir, previous);
    return note_failure(batch, dir);
}

void safe_batch_abort(SafeBatch& batch) {
    const SafeBatchFile* failed = nullptr;
    for (const SafeBatchFile* file = batch.first; file != nullptr; file = file->next) {
        if (file->result.status != SAFE_OK && failed == nullptr) {
            failed = file;
        }
    }
    clear_temporaries(batch, failed != nullptr ? failed : batch.first);
    if (failed == nullptr && batch.first != nullptr) {
        batch.first->result = {SAFE_NOT_TRIED, 0};
    }
    end_batch(batch);
}

SafeResult safe_batch_commit(SafeBatch& batch) {
    if (batch.failed) {
        const SafeResult failure = batch.failure;
        safe_batch_abort(batch);
        return failure;
    }
    SafeResult result = sync_temporaries(batch);
    SafeBatchFile* failed = nullptr;
    if (result.status != SAFE_OK) {
        for (SafeBatchFile* file = batch.first; file != nullptr && failed == nullptr;
             file = file->next) {
            failed = file->result.status != SAFE_OK ? file : nullptr;
        }
    } else {
        failed = commit_all(batch);
        if (failed != nullptr) {
            result = failed->result;
        }
    }
    clear_temporaries(batch, failed);
    if (failed == nullptr) {
        result = sync_names(batch);
    }
    end_batch(batch);
    return result;
}

void safe_batch_remove_temporaries() {
    const int saved_errno = errno;
    remove_named_temporaries();
    errno = saved_errno;
}

SafeResult safe_write_batch(SafeBatchFile* files, size_t count) {
    SafeBatch batch;
    safe_batch_begin(batch);
    for (size_t i = 0; i < count; ++i) {
        if (safe_batch_add(batch, files[i]).status != SAFE_OK) {
            for (size_t j = i + 1; j < count; ++j) {
                files[j].result = {SAFE_NOT_TRIED, 0};
            }
            break;
        }
    }
    return safe_batch_commit(batch);
}

SafeResult safe_write_file(const char* path, const void* bytes, size_t count,
                           const SafeWrite& how) {
    SafeBatchFile file;
    file.path = path;
    file.bytes = bytes;
    file.count = count;
    file.how = how;
    return safe_write_batch(&file, 1);
}

int save_whole_file(const char* path, const void* bytes, size_t count, mode_t mode,
                    bool keep_existing) {
    SafeWrite how;
    how.replace = !keep_existing;
    how.keep_owner = true;
    how.mode = mode;
    const SafeResult result = safe_write_file(path, bytes, count, how);
    switch (result.status) {
        case SAFE_OK:
            return 0;
        case SAFE_EXISTS:
            return EEXIST;
        case SAFE_NOT_REGULAR:
            return EINVAL;
        case SAFE_REJECTED:
        case SAFE_FAILED:
        case SAFE_CHANGED:
        case SAFE_UNSYNCED:
        case SAFE_NOT_TRIED:
            break;
    }
    return result.error != 0 ? result.error : EIO;
}
