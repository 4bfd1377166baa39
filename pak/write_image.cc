#include "pak/write_image.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/cleanup_signals.h"
#include "common/fd_io.h"
#include "common/safe_file.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"
#include "pak/rescue_advice.h"

int load_for_writing(const std::string& in, const std::string& out, int number, ImageFile& image) {
    claim_stdout_for(out);
    std::string error;
    if (!load_image(in, image, error)) {
        complain_about("read", in, error);
        return 2;
    }
    if (image.report.paks.empty()) {
        say(in, verdict_text(image, 0));
        advise_rescue(in, image.bytes, image.hint);
        return 1;
    }
    if (!pak_exists(image, number)) {
        return 2;
    }
    if (same_file(in, out)) {
        complain_about("write", out, "it is IN, which is never changed; name another file");
        return 2;
    }
    return GO_ON;
}

int check_and_write(const std::vector<uint8_t>& given, ImageWrite& how, ImageFile& written) {
    std::vector<uint8_t> in_file_order;
    std::vector<uint8_t> read_in_file_order;
    if (how.kept_as != nullptr && paks_reversed(*how.kept_as)) {
        in_file_order = given;
        put_paks_in_order(in_file_order.data(), *how.kept_as);
        if (how.read != nullptr) {
            read_in_file_order = *how.read;
            put_paks_in_order(read_in_file_order.data(), *how.kept_as);
            how.read = &read_in_file_order;
        }
        how.judged = nullptr;
    }
    const std::vector<uint8_t>& bytes = in_file_order.empty() ? given : in_file_order;
    claim_stdout_for(how.path);
    written.path = how.path;
    written.report =
        how.judged != nullptr ? *how.judged : check_image(bytes.data(), bytes.size(), how.hint);
    if (how.must_be_ok && chosen_verdict(written, how.number) != VERDICT_OK) {
        say(how.refused_by, how.refusal + verdict_text(written, how.number) + how.nothing);
        return 1;
    }
    ExpectedImage expected{&bytes, how.number, how.must_be_ok, how.hint};
    if (how.lock != nullptr) {
        char resolved[PATH_MAX];
        if (realpath(how.path.c_str(), resolved) == nullptr) {
            complain_about("write", how.path, std::strerror(errno));
            return 2;
        }
        return write_in_place(resolved, bytes, *how.lock, *how.read, &expected);
    }
    if (how.batch != nullptr) {
        return how.batch->add(how.path, bytes, how.force, holds_expected_image, &expected) ? GO_ON
                                                                                           : 2;
    }
    if (how.with.empty()) {
        return write_out(how.path, bytes, how.force, holds_expected_image, &expected) ? GO_ON : 2;
    }
    if (how.path == "-") {
        // Standard output is no file to rename with the rest: they are
        // written first, then the image, which can no longer be held back.
        const std::vector<OutFile> files = std::move(how.with);
        if (!write_all(files)) {
            return 2;
        }
        return write_out(how.path, bytes, how.force, holds_expected_image, &expected) ? GO_ON : 2;
    }
    std::vector<OutFile> files = std::move(how.with);
    files.push_back(OutFile{how.path, bytes, how.force, holds_expected_image, &expected});
    return write_all(files) ? GO_ON : 2;
}

namespace {

bool same_stat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

struct InPlace {
    const char* path;
    const ImageLock* lock;
    const std::vector<uint8_t>* read;
};

// Whether the image is still the file that was read: the same file under
// its name, with the same size, times and bytes.
bool still_as_read(void* context) {
    const auto* in_place = static_cast<const InPlace*>(context);
    struct stat now {};
    struct stat open_now {};
    if (stat(in_place->path, &now) != 0 || fstat(in_place->lock->fd, &open_now) != 0 ||
        !same_stat(now, in_place->lock->read_as) || !same_stat(open_now, in_place->lock->read_as)) {
        return false;
    }
    // Times are kept in steps of a few milliseconds: the bytes say the rest.
    const std::vector<uint8_t>& read = *in_place->read;
    std::vector<uint8_t> again(read.size() + 1);
    const ssize_t got = pread(in_place->lock->fd, again.data(), again.size(), 0);
    return got == static_cast<ssize_t>(read.size()) &&
           std::memcmp(again.data(), read.data(), read.size()) == 0;
}

bool said_safe_failure(const std::string& path, const SafeResult& result);
void said_directory_failure(const std::string& dir, const SafeResult& result);

// The file must hold what was built.
bool holds_bytes(const void* bytes, size_t count, void* context) {
    const auto* want = static_cast<const std::vector<uint8_t>*>(context);
    return count == want->size() && std::memcmp(bytes, want->data(), count) == 0;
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

// Why a file could not be written to `path`: the system's cause, or that
// the directory it names is not there.
std::string write_cause(const std::string& path, int error) {
    if (error == ENOENT) {
        if (std::string missing = missing_directory(path); !missing.empty()) {
            return missing;
        }
    }
    return std::strerror(error);
}

// Whether the open file `fd` lies on a file system mounted read-only.
bool on_read_only_file_system(int fd) {
    struct statvfs info {};
    return fstatvfs(fd, &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

// The directory part of `path`, "." for a bare name.
std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// `path` without the slashes that end it ("/" stays).
std::string without_end_slashes(const std::string& path) {
    const size_t last = path.find_last_not_of('/');
    return last == std::string::npos ? path.substr(0, 1) : path.substr(0, last + 1);
}

// Where an existing OUT cannot be replaced at all, the advice to give
// --force would not help: what to say instead, or "".
std::string why_force_cannot_help(const std::string& path) {
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    const bool read_only = on_read_only_file_system(fd);
    close(fd);
    if (read_only) {
        return "it exists, on a read-only file system; nothing written: name a file elsewhere";
    }
    char resolved[PATH_MAX];
    const std::string dir =
        realpath(path.c_str(), resolved) != nullptr ? directory_of(resolved) : directory_of(path);
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        return "it exists, and its directory '" + shown_path(dir) +
               "' cannot be written by you; nothing written: name a file elsewhere";
    }
    return "";
}

}  // namespace

int may_change_in_place(const std::string& path, const ImageLock& lock, bool force) {
    if (force) {
        return GO_ON;  // what stops the write then is the system's to say
    }
    const struct stat& info = lock.read_as;
    // --force is advised only where it would work: it replaces the file
    // through a new one in its directory, so it cannot help on a read-only
    // file system, nor where that directory cannot be written.
    if (on_read_only_file_system(lock.fd)) {
        say(path,
            "it is on a read-only file system; nothing changed: write the change to another "
            "file with -o OUT");
        return 1;
    }
    char resolved[PATH_MAX];
    const std::string dir =
        realpath(path.c_str(), resolved) != nullptr ? directory_of(resolved) : directory_of(path);
    if (access(dir.c_str(), W_OK | X_OK) != 0) {
        const std::string whose = info.st_uid != geteuid()
                                      ? "it belongs to another user (uid " +
                                            std::to_string(info.st_uid) + "), and its directory '"
                                      : "its directory '";
        say(path, whose + shown_path(dir) +
                      "' cannot be written by you, which a change needs; nothing changed: "
                      "write the change to a file of yours with -o OUT, or change a copy");
        return 1;
    }
    const bool protected_file = access(path.c_str(), W_OK) != 0 || (info.st_mode & 0222) == 0;
    if (protected_file && info.st_uid == geteuid()) {
        say(path, "it is write-protected; nothing changed: give --force to change it anyway");
        return 1;
    }
    if (protected_file) {
        // --force would replace it with a file of the caller's: say so.
        say(path, "it is write-protected and belongs to another user (uid " +
                      std::to_string(info.st_uid) +
                      "), and the changed image would be yours; nothing changed: give --force "
                      "to change it anyway");
        return 1;
    }
    if (info.st_uid != geteuid()) {
        say(path, "it belongs to another user (uid " + std::to_string(info.st_uid) +
                      "), and the changed image would be yours; nothing changed: give --force "
                      "to change it anyway");
        return 1;
    }
    if (info.st_nlink > 1) {
        say(path, "it has " + std::to_string(info.st_nlink) +
                      " names (hard links), and only this one would get the change; nothing "
                      "changed: give --force to change it under this name alone");
        return 1;
    }
    return GO_ON;
}

int write_in_place(const std::string& path, const std::vector<uint8_t>& bytes,
                   const ImageLock& lock, const std::vector<uint8_t>& read,
                   ExpectedImageRef check) {
    InPlace in_place{path.c_str(), &lock, &read};
    SafeWrite how;
    how.replace = true;
    how.check = holds_expected_image;
    how.check_context = check;
    how.unchanged = still_as_read;
    how.unchanged_context = &in_place;
    const SafeResult result = safe_write_file(path.c_str(), bytes.data(), bytes.size(), how);
    if (!said_safe_failure(path, result)) {
        return GO_ON;
    }
    return result.status == SAFE_CHANGED ? 1 : 2;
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
        return out_bytes(bytes.data(), bytes.size());
    }
    SafeWrite how;
    how.replace = force;
    how.mode = 0666;
    how.check = check;
    how.check_context = context;
    return !said_safe_failure(path, safe_write_file(path.c_str(), bytes.data(), bytes.size(), how));
}

namespace {

// Says why the directory `dir` a batch makes could not be made or named.
void said_directory_failure(const std::string& dir, const SafeResult& result) {
    if (result.status == SAFE_EXISTS) {
        complain_about("create the directory", dir,
                       "another program made it while this run worked; nothing written: run "
                       "the command again");
    } else {
        complain_about("create the directory", dir, write_cause(dir, result.error));
    }
}

// Says what went wrong, and whether nothing was written (true) or the
// file has its new bytes (false: done, or done but not synced).
bool said_safe_failure(const std::string& path, const SafeResult& result) {
    switch (result.status) {
        case SAFE_OK:
            return false;
        case SAFE_UNSYNCED:
            complain("'" + shown_path(path) +
                     "' has its new bytes, but they could not be synced to the disk: " +
                     std::strerror(result.error) +
                     "; run 'sync' before the machine is switched off");
            note_unsynced();
            return false;
        case SAFE_EXISTS:
            if (const std::string why = why_force_cannot_help(path); !why.empty()) {
                complain_about("write", path, why);
            } else {
                complain_about("write", path, "it exists; give --force to replace it");
            }
            break;
        case SAFE_NOT_REGULAR:
            complain_about("write", path,
                           "it is " + kind_of(path) + ", and only a regular file is replaced");
            break;
        case SAFE_REJECTED:
            complain_about("write", path, "what was written did not check ok; nothing written");
            break;
        case SAFE_CHANGED:
            say(path,
                "the image changed while this run worked on it (another program wrote it); "
                "nothing changed: run the command again");
            break;
        case SAFE_FAILED:
            complain_about("write", path, write_cause(path, result.error));
            break;
        case SAFE_NOT_TRIED:
            complain_about("write", path, "another file of the same run failed");
            break;
    }
    return true;
}

}  // namespace

bool write_all(const std::vector<OutFile>& files) {
    if (files.size() == 1 && files[0].path == "-") {
        // Standard output takes the one file's bytes as they are.
        return write_out("-", files[0].bytes, files[0].force, files[0].check,
                         files[0].check_context);
    }
    std::vector<SafeBatchFile> batch(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        batch[i].path = files[i].path.c_str();
        batch[i].bytes = files[i].bytes.data();
        batch[i].count = files[i].bytes.size();
        batch[i].how.replace = files[i].force;
        batch[i].how.mode = 0666;
        batch[i].how.check = files[i].check != nullptr ? files[i].check : holds_bytes;
        batch[i].how.check_context = files[i].check != nullptr
                                         ? files[i].check_context
                                         : const_cast<std::vector<uint8_t>*>(&files[i].bytes);
    }
    const SafeResult result = safe_write_batch(batch.data(), batch.size());
    if (result.status == SAFE_OK) {
        return true;
    }
    bool written = true;
    for (size_t i = 0; i < files.size(); ++i) {
        if (batch[i].result.status != SAFE_NOT_TRIED && batch[i].result.status != SAFE_OK) {
            written = !said_safe_failure(files[i].path, batch[i].result) && written;
        }
    }
    return written;
}

OutBatch::OutBatch() {
    // The batch holds each directory it writes into open until the names
    // are given (export of an archive: one a image), beyond the 1024
    // descriptors a shell's soft limit allows: the limit is raised to
    // what the system allows this process. Past that, a write says "Too
    // many open files" and nothing is named.
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    safe_batch_begin(batch_);
}

OutBatch::~OutBatch() {
    if (open_) {
        safe_batch_abort(batch_);
    }
}

bool OutBatch::add(const std::string& path, const std::vector<uint8_t>& bytes, bool force,
                   bool (*check)(const void* bytes, size_t count, void* context),
                   void* check_context) {
    if (failed_ || !open_) {
        return false;
    }
    entries_.emplace_back();
    Entry& entry = entries_.back();
    entry.path = path;
    SafeBatchFile& file = entry.file;
    file.path = entry.path.c_str();
    if (const auto in = directories_.find(without_end_slashes(directory_of(path)));
        in != directories_.end()) {
        file.in = in->second;
    }
    file.bytes = bytes.data();
    file.count = bytes.size();
    file.how.replace = force;
    file.how.mode = 0666;
    file.how.check = check != nullptr ? check : holds_bytes;
    file.how.check_context =
        check != nullptr ? check_context : const_cast<std::vector<uint8_t>*>(&bytes);
    const SafeResult result = safe_batch_add(batch_, file);
    file.bytes = nullptr;  // the caller's, gone after this
    if (result.status != SAFE_OK) {
        failed_ = true;
        said_safe_failure(path, result);
        return false;
    }
    return true;
}

bool OutBatch::add_directory(const std::string& dir) {
    if (failed_ || !open_) {
        return false;
    }
    entries_.emplace_back();
    Entry& entry = entries_.back();
    entry.path = without_end_slashes(dir);
    entry.directory = true;
    SafeBatchFile& made = entry.file;
    made.path = entry.path.c_str();
    made.how.mode = 0777;
    if (const auto in = directories_.find(without_end_slashes(directory_of(entry.path)));
        in != directories_.end()) {
        made.in = in->second;  // made in it, under its own name
    }
    const SafeResult result = safe_batch_add_directory(batch_, made);
    if (result.status != SAFE_OK) {
        failed_ = true;
        said_directory_failure(dir, result);
        return false;
    }
    directories_[entry.path] = &made;
    return true;
}

bool OutBatch::makes_directory(const std::string& dir) const {
    return directories_.count(without_end_slashes(dir)) > 0;
}

void OutBatch::abandon() {
    failed_ = true;
    if (open_) {
        open_ = false;
        safe_batch_abort(batch_);
    }
}

namespace {

// Syncs the directory each of `made` is in, once each, so that the
// directories made for a batch stay with their files. A failure is said
// as for a file written but not synced.
void sync_made_directories(const std::vector<std::string>& made) {
    std::vector<std::string> synced;
    for (const std::string& dir : made) {
        const size_t slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
        const std::string parent = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : dir.substr(0, slash);
        if (std::find(synced.begin(), synced.end(), parent) != synced.end()) {
            continue;
        }
        synced.push_back(parent);
        const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || (fsync(fd) != 0 && errno != EINVAL)) {
            const int error = errno;
            complain("'" + shown_path(dir) + "' was made, but could not be synced to the disk: " +
                     std::strerror(error) + "; run 'sync' before the machine is switched off");
            note_unsynced();
        }
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace

bool OutBatch::commit(const std::vector<std::string>* made) {
    if (!open_) {
        return false;
    }
    open_ = false;
    if (failed_) {
        safe_batch_abort(batch_);
        return false;
    }
    const bool large = batch_.count > SAFE_BATCH_OPEN;
    if (safe_batch_commit(batch_).status == SAFE_OK) {
        // A large batch's last syncfs took the directories' names too.
        if (made != nullptr && !large) {
            sync_made_directories(*made);
        }
        return true;
    }
    bool written = true;
    for (const Entry& entry : entries_) {
        const SafeStatus status = entry.file.result.status;
        if (status != SAFE_NOT_TRIED && status != SAFE_OK) {
            if (entry.directory) {
                said_directory_failure(entry.path, entry.file.result);
                written = false;
            } else {
                written = !said_safe_failure(entry.path, entry.file.result) && written;
            }
        }
    }
    return written;
}

bool holds_expected_image(const void* bytes, size_t count, void* context) {
    const auto* expected = static_cast<const ExpectedImage*>(context);
    if (count != expected->bytes->size() ||
        std::memcmp(bytes, expected->bytes->data(), count) != 0) {
        return false;
    }
    return !expected->must_be_ok ||
           image_verdict(check_image(static_cast<const uint8_t*>(bytes), count, expected->hint),
                         expected->number) == VERDICT_OK;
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
        const std::string why = why_force_cannot_help(path);
        complain_about("write", path, why.empty() ? "it exists; give --force to replace it" : why);
        return false;
    }
    return true;
}

namespace {

// The directories this run made and may still have to remove: those of
// the command's make_directories calls, until remove_made. A signal that
// ends the run (SIGTERM, SIGINT, SIGHUP) removes those that are empty, as
// a failure does, once the temporaries of the batch being written (which
// may lie in them) are gone, whichever handler runs first. Changed only
// with those signals blocked.
std::vector<std::string> made_by_run;
bool directory_handlers = false;
CleanupHandlers directory_previous;

void remove_made_on_signal(int number) {
    safe_batch_remove_temporaries();
    for (auto it = made_by_run.rbegin(); it != made_by_run.rend(); ++it) {
        rmdir(it->c_str());  // only an empty one goes
    }
    pass_on_signal(directory_previous, number);
}

void install_directory_handlers() {
    if (directory_handlers) {
        return;
    }
    directory_handlers = true;
    install_cleanup_handlers(directory_previous, remove_made_on_signal);
}

// mkdir of `dir`, recorded as made by this run for the handler. The
// signals wait from before the mkdir until the record is in: one that came
// between the two would end the run and leave the directory behind.
int make_recorded(const std::string& dir) {
    install_directory_handlers();
    sigset_t old;
    block_cleanup_signals(old);
    const int made = mkdir(dir.c_str(), 0777);
    const int error = errno;
    if (made == 0) {
        made_by_run.push_back(dir);
    }
    unblock_cleanup_signals(old);
    errno = error;
    return made;
}

}  // namespace

bool make_directories(const std::string& dir, std::vector<std::string>& made) {
    const size_t before = made.size();
    for (size_t end = 1; end <= dir.size(); ++end) {
        if (end < dir.size() && dir[end] != '/') {
            continue;
        }
        const std::string part = dir.substr(0, end);
        struct stat info {};
        if (stat(part.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                complain_about("create the directory", dir,
                               "'" + shown_path(part) + "' is not a directory");
                return false;
            }
            continue;
        }
        if (make_recorded(part) != 0) {
            if (errno == EEXIST) {
                continue;  // made by another run meanwhile: not ours to remove
            }
            complain_about("create the directory", part, std::strerror(errno));
            // The parents this call made hold nothing: they go too.
            const std::vector<std::string> these(made.begin() + static_cast<std::ptrdiff_t>(before),
                                                 made.end());
            made.resize(before);
            remove_made(these);
            return false;
        }
        made.push_back(part);
    }
    return true;
}

bool make_batch_directory(const std::string& dir, OutBatch& batch, std::vector<std::string>& made) {
    struct stat info {};
    if (dir.empty() || lstat(dir.c_str(), &info) == 0 || errno != ENOENT) {
        return make_directories(dir, made);  // there, or not to be made: as it says
    }
    // DIR/. and DIR/.. name no directory of their own to make and rename:
    // the directories they lack are made as mkdir -p makes them.
    const std::string whole = without_end_slashes(dir);
    const std::string last = whole.substr(whole.find_last_of('/') + 1);
    if (last == "." || last == "..") {
        return make_directories(dir, made);
    }
    const std::string parent = directory_of(whole);
    return (parent == "." || make_directories(parent, made)) && batch.add_directory(dir);
}

void remove_made(const std::vector<std::string>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        rmdir(it->c_str());
    }
    sigset_t old;
    block_cleanup_signals(old);
    for (const std::string& dir : made) {
        const auto at = std::find(made_by_run.begin(), made_by_run.end(), dir);
        if (at != made_by_run.end()) {
            made_by_run.erase(at);
        }
    }
    unblock_cleanup_signals(old);
}

std::string missing_directory(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return "";
    }
    const std::string dir = path.substr(0, path.find_last_not_of('/', slash) + 1);
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0 && errno == ENOENT) {
        return "the directory '" + shown_path(dir) + "' does not exist";
    }
    return "";
}
