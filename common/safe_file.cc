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

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/fd_io.h"

namespace {

// A named temporary file's name in OUT's directory: short, so that it
// fits wherever OUT's own name does.
constexpr char TEMP_PREFIX[] = ".ruvo-";
constexpr size_t TEMP_RANDOM = 8;
constexpr int TEMP_TRIES = 64;
static_assert(sizeof TEMP_PREFIX + TEMP_RANDOM <= sizeof SafeBatchFile::temp, "temp name");

const int CLEANUP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

// What the signal handler removes: the named temporaries of the batch
// being written. A file's `named`, and the list, change only while the
// signals are blocked.
SafeBatch* volatile active_batch = nullptr;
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

// Removes the temporaries, then lets the signal do what it did before:
// the default action ends the program, as the shell expects, and a
// handler of the caller's own (one that restores the terminal) still runs.
void on_signal(int number) {
    const int saved_errno = errno;
    SafeBatch* batch = active_batch;
    for (SafeBatchFile* file = batch != nullptr ? batch->first : nullptr; file != nullptr;
         file = file->next) {
        if (file->named) {
            unlinkat(file->dir_fd, file->temp, 0);
            file->named = false;
        }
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
// (a file created and not yet recorded, the renames and their records).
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

void make_temp_name(char* name) {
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
    std::memcpy(name, TEMP_PREFIX, sizeof TEMP_PREFIX - 1);
    for (size_t i = 0; i < TEMP_RANDOM; ++i) {
        name[sizeof TEMP_PREFIX - 1 + i] = LETTERS[random[i] % (sizeof LETTERS - 1)];
    }
    name[sizeof TEMP_PREFIX - 1 + TEMP_RANDOM] = '\0';
}

// Stale temporaries. Every temporary is held by an exclusive flock of the
// run that made it, from before it has a name (an unnamed one) or from
// right after its creation, until it takes OUT's name or is removed; a
// run killed by SIGKILL, which no handler sees, loses its locks with its
// descriptors. So a temporary that can be locked is one no living run
// holds, and every write first removes those of its directory.

// Whether `name` is one of our temporaries' names: the prefix, then
// TEMP_RANDOM letters or digits.
bool is_temp_name(const char* name) {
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
    return random[TEMP_RANDOM] == '\0';
}

// Removes the temporary `name` if no run holds it: a regular file that
// this call can lock, and that still has the name once locked.
void remove_if_stale(int dir_fd, const char* name) {
    const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return;  // gone already, or not ours to read: left alone
    }
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
        unlinkat(dir_fd, name, 0);
    }
    close(fd);
}

// Removes the stale temporaries of the directory `dir_fd`. The entries
// are read into a buffer on the stack: no heap.
void remove_stale_temps(int dir_fd) {
    const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
            if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) &&
                is_temp_name(entry->d_name)) {
                remove_if_stale(dir_fd, entry->d_name);
            }
        }
    }
    close(fd);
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

// Gives the file a named temporary in its directory, recorded for the
// handler. False, with errno, when none can be made.
bool name_temp(SafeBatchFile& file, mode_t mode, bool create) {
    for (int attempt = 0; attempt < TEMP_TRIES; ++attempt) {
        sigset_t old;
        block_signals(old);
        make_temp_name(file.temp);
        int fd = -1;
        bool made = false;
        if (create) {
            fd = openat(file.dir_fd, file.temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        mode);
            made = fd >= 0;
            // Locked as soon as it exists. Another run's sweep may have
            // taken it for stale in between: then the name is gone (or
            // another file's) once the lock is ours, and a new one is made.
            // Where the file system takes no lock, the name stays unswept.
            struct stat opened {};
            struct stat named {};
            if (made && flock(fd, LOCK_EX) == 0 &&
                (fstat(fd, &opened) != 0 ||
                 fstatat(file.dir_fd, file.temp, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                 named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)) {
                close(fd);
                fd = -1;
                made = false;
                errno = EEXIST;  // try another name
            }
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
            flock(file.fd, LOCK_EX);  // no other run can know it yet: at once
            return true;
        }
    }
    return name_temp(file, mode, true);
}

void remove_temp(SafeBatchFile& file) {
    sigset_t old;
    block_signals(old);
    if (file.named) {
        unlinkat(file.dir_fd, file.temp, 0);
        file.named = false;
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

// Gives the temporary OUT's name. Signals are blocked.
SafeResult commit(SafeBatchFile& file) {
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
    if (previous != nullptr && previous->dir_fd >= 0 && same_directory(*previous, file)) {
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

// The temporary made, written and checked as read back; closed unless it
// `stays_open` (named, then).
SafeResult prepare(SafeBatch& batch, SafeBatchFile& file, const SafeBatchFile* previous,
                   bool stays_open) {
    if (!take_directory(batch, file, previous)) {
        return {SAFE_FAILED, errno};
    }
    const char* base = file.base;
    if (base[0] == '\0' || std::strcmp(base, ".") == 0 || std::strcmp(base, "..") == 0) {
        return {SAFE_FAILED, EISDIR};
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
        if (fsync(file->fd) != 0) {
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
    restore_handlers();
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
        // Undo what can be undone: the new files this batch made.
        for (SafeBatchFile* file = batch.first; file != failed; file = file->next) {
            if (!file->existed) {
                unlinkat(file->dir_fd, file->base, 0);
                file->committed = false;
            }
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
    install_handlers();
}

SafeResult safe_batch_add(SafeBatch& batch, SafeBatchFile& file) {
    file.result = {};
    file.dir_fd = file.fd = -1;
    file.unnamed = file.named = file.committed = file.existed = file.owns_dir = false;
    file.next = file.next_owner = nullptr;
    if (batch.failed) {
        file.result = {SAFE_NOT_TRIED, 0};
        return file.result;
    }
    SafeBatchFile* const previous = batch.last;
    sigset_t old;
    block_signals(old);
    (batch.last != nullptr ? batch.last->next : batch.first) = &file;
    batch.last = &file;
    ++batch.count;
    unblock_signals(old);
    // The first files stay open, to be synced one by one if the batch
    // stays small; the rest are closed once written.
    file.result = prepare(batch, file, previous, batch.count <= SAFE_BATCH_OPEN);
    if (file.result.status != SAFE_OK) {
        batch.failed = true;
        batch.failure = file.result;
    }
    return file.result;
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
