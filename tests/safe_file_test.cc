// The safe writer's own answers, for what the command line cannot reach:
// a check that refuses what was written, and the errno form the transfer
// tool uses.
#include "common/safe_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/fd_io.h"
#include "tests/mempak_fixtures.h"

namespace {

// Drives the safe writer through single writes, the errno form and batches, checking after each
// the status, the contents and the names left in a scratch directory. A batch is begun, given its
// files and directories, then committed or aborted; final names must appear only at the commit,
// and a failure must leave the old state. Files starting with a fixed prefix are the writer's
// temporaries, and the later tests plant some or lock them from a forked process to see which the
// next write removes. The callbacks stand in for a caller's check of the written bytes.
struct Seen {
    std::string bytes;
    bool answer;
};

// The bytes are copied with their count, needing no terminator, so the test can still compare them
// once the write has returned. The context must point to a Seen that lives through the write.
bool record(const void* bytes, size_t count, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->bytes.assign(static_cast<const char*>(bytes), count);
    return seen->answer;
}

TEST(SafeFile, TheCheckSeesTheBytesReadBackAndCanRefuseThem) {
    TempDir tmp;
    const std::string path = tmp.path("out.bin");
    // The refusing pass comes first: it must leave no file, so the accepting pass again starts
    // from an empty directory. The other way round, out.bin would already exist when the refusal
    // is tested.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        Seen seen{"", answer};
        SafeWrite how;
        how.check = record;
        how.check_context = &seen;
        const SafeResult result = safe_write_file(path.c_str(), "new bytes", 9, how);
        EXPECT_EQ(seen.bytes, "new bytes");
        EXPECT_EQ(result.status, answer ? SAFE_OK : SAFE_REJECTED);
        EXPECT_EQ(file_exists(path), answer);
        EXPECT_EQ(names_in(tmp.dir()),
                  answer ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{})
            << "a temporary file was left behind";
    }
}

TEST(SafeFile, TheErrnoFormSaysWhatWentWrong) {
    TempDir tmp;
    const std::string path = tmp.path("pak.mpk");
    write_text(path, "old");
    // The last argument asks for a new file only: with true an existing name gives EEXIST and
    // keeps its bytes, with false it is replaced.
    EXPECT_EQ(save_whole_file(path.c_str(), "new", 3, 0644, true), EEXIST);
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(save_whole_file(path.c_str(), "new", 3, 0644, false), 0);
    EXPECT_EQ(read_text(path), "new");
    const std::string link = tmp.path("link.mpk");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    // A symbolic link is refused rather than followed or replaced, and its target must keep the
    // bytes of the write before.
    EXPECT_EQ(save_whole_file(link.c_str(), "via link", 8, 0644, false), EINVAL);
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(save_whole_file(tmp.path("none/pak.mpk").c_str(), "x", 1, 0644, false), ENOENT);
}

bool refuse_second(const void* bytes, size_t count, void*) {
    return std::string(static_cast<const char*>(bytes), count) != "second new";
}

TEST(SafeFile, ABatchIsWrittenWholeOrNotAtAll) {
    TempDir tmp;
    const std::string first = tmp.path("first");
    const std::string second = tmp.path("second");
    struct Case {
        const char* name;
        std::string second_path;
        bool old_files;  // both exist before, and are replaced
        SafeStatus status;
    };
    // In each failing case the first file is good and the second is the one that fails, so they
    // show whether the first is held back for the sake of the second.
    const Case cases[] = {
        {"second_directory_missing", tmp.path("none/second"), false, SAFE_FAILED},
        {"second_rejected_new", second, false, SAFE_REJECTED},
        {"second_rejected_old", second, true, SAFE_REJECTED},
        {"all_written", second, true, SAFE_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left. A failing unlink is ignored, since the name may well
        // be absent.
        unlink(first.c_str());
        unlink(second.c_str());
        if (c.old_files) {
            write_text(first, "first old");
            write_text(second, "second old");
        }
        SafeBatchFile files[2];
        files[0].path = first.c_str();
        files[0].bytes = "first new";
        files[0].count = 9;
        files[0].how.replace = c.old_files;
        files[1].path = c.second_path.c_str();
        // Both texts are ten bytes long, so one count serves; only "second new" is refused by the
        // check.
        files[1].bytes = c.status == SAFE_OK ? "second ok!" : "second new";
        files[1].count = 10;
        files[1].how.replace = c.old_files;
        files[1].how.check = refuse_second;
        const SafeResult result = safe_write_batch(files, 2);
        EXPECT_EQ(result.status, c.status);
        if (c.status == SAFE_OK) {
            EXPECT_EQ(read_text(first), "first new");
            EXPECT_EQ(read_text(second), "second ok!");
            continue;
        }
        // The first file had no fault of its own, so it reports that it was not tried, while the
        // second carries the reason the batch failed.
        EXPECT_EQ(files[0].result.status, SAFE_NOT_TRIED);
        EXPECT_EQ(files[1].result.status, c.status);
        EXPECT_EQ(file_exists(first), c.old_files);
        if (c.old_files) {
            EXPECT_EQ(read_text(first), "first old");
            EXPECT_EQ(read_text(second), "second old");
        }
        for (const std::string& name : names_in(tmp.dir())) {
            EXPECT_NE(name[0], '.') << "a temporary was left behind";
        }
    }
}

}  // namespace

namespace {

// Matches the prefix at position 0 only. It also lists names that merely look like temporaries,
// which the tests on stale entries rely on to see that they survive.
std::vector<std::string> temporaries_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& name : names_in(dir)) {
        if (name.rfind(".ruvo-", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// A large batch closes its later temporaries once written, so no lock of
// theirs tells another run they live: the batch's hold on the directory
// does. Another run writing into the directory meanwhile (a separate
// process, as flock locks are) must leave them be, and the batch then
// takes every name.
TEST(SafeFile, AnotherRunLeavesALargeBatchsClosedTemporariesBe) {
    TempDir tmp;
    // Four files more than the batch keeps open, so exactly four temporaries have to show up by
    // name in the directory below.
    constexpr size_t COUNT = SAFE_BATCH_OPEN + 4;
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    for (size_t i = 0; i < COUNT; ++i) {
        paths.push_back(tmp.path("note-" + std::to_string(i)));
        contents.push_back("bytes of note " + std::to_string(i));
    }
    // The entries hold bare pointers into paths and contents, so both vectors are filled before
    // any pointer is taken; a later push_back could move the strings. All three must stay
    // unchanged until the commit.
    std::vector<SafeBatchFile> files(COUNT);
    SafeBatch batch;
    safe_batch_begin(batch);
    for (size_t i = 0; i < COUNT; ++i) {
        files[i].path = paths[i].c_str();
        files[i].bytes = contents[i].data();
        files[i].count = contents[i].size();
        ASSERT_EQ(safe_batch_add(batch, files[i]).status, SAFE_OK) << i;
    }
    ASSERT_EQ(temporaries_in(tmp.dir()).size(), COUNT - SAFE_BATCH_OPEN)
        << "the later temporaries are named (and closed) once written";

    const std::string other = tmp.path("other");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SafeWrite how;
        // Leaving through _exit skips the destructors and exit handlers the child inherited, so
        // only the parent goes on with the test. The write's outcome travels back as the exit
        // code.
        _exit(safe_write_file(other.c_str(), "other", 5, how).status == SAFE_OK ? 0 : 1);
    }
    int status = 0;
    // Waiting here puts the other run's whole write between the batch's last add and its commit,
    // the span in which the closed temporaries could be lost.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_text(other), "other");

    ASSERT_EQ(safe_batch_commit(batch).status, SAFE_OK);
    for (size_t i = 0; i < COUNT; ++i) {
        EXPECT_EQ(read_text(paths[i]), contents[i]) << i;
    }
    EXPECT_TRUE(temporaries_in(tmp.dir()).empty());
}

// With no run writing there, a temporary no run holds (one a killed run
// left) goes with the next write into its directory.
TEST(SafeFile, AStaleTemporaryGoesWithTheNextWrite) {
    TempDir tmp;
    // This name has eight characters after the prefix and is removed; the next has six and must
    // stay, so the prefix alone does not make a file a temporary.
    write_text(tmp.path(".ruvo-abcd1234"), "left by a killed run");
    write_text(tmp.path(".ruvo-keepme"), "not a name of ours");
    SafeWrite how;
    ASSERT_EQ(safe_write_file(tmp.path("out").c_str(), "new", 3, how).status, SAFE_OK);
    EXPECT_EQ(temporaries_in(tmp.dir()), std::vector<std::string>{".ruvo-keepme"});
}

}  // namespace

namespace {

// A directory the batch makes: its files are in it under their own names
// only once the batch commits, and it takes its name last; a batch that
// is abandoned, or whose directory's name is taken meanwhile, leaves no
// trace of it, nor any file the batch named before it.
TEST(SafeFile, ADirectoryOfTheBatchTakesItsNameWithItsFiles) {
    TempDir tmp;
    // Each ending has its own file and directory names, so the three rounds can share one scratch
    // directory.
    for (const char* ending : {"commit", "abort", "taken"}) {
        SCOPED_TRACE(ending);
        const std::string before = tmp.path(std::string(ending) + "-first");
        const std::string dir = tmp.path(std::string(ending) + "-dir");
        const std::string inside[] = {dir + "/a.note", dir + "/b.note"};
        SafeBatch batch;
        safe_batch_begin(batch);
        SafeBatchFile first;
        first.path = before.c_str();
        first.bytes = "first";
        first.count = 5;
        ASSERT_EQ(safe_batch_add(batch, first).status, SAFE_OK);
        SafeBatchFile made;
        made.path = dir.c_str();
        made.how.mode = 0755;
        ASSERT_EQ(safe_batch_add_directory(batch, made).status, SAFE_OK);
        SafeBatchFile files[2];
        for (int i = 0; i < 2; ++i) {
            // The path is given under the directory's final name, which does not exist yet.
            // Setting "in" ties the file to the directory's entry, so that entry has to be added
            // first and kept alive.
            files[i].path = inside[i].c_str();
            files[i].bytes = i == 0 ? "note a" : "note b";
            files[i].count = 6;
            files[i].in = &made;
            ASSERT_EQ(safe_batch_add(batch, files[i]).status, SAFE_OK);
        }
        const std::vector<std::string> temporaries = temporaries_in(tmp.dir());
        // Only the directory is visible: the first file was added too, but has no name in the
        // listing yet.
        ASSERT_EQ(temporaries.size(), 1u) << "the directory is made under a temporary name";
        EXPECT_EQ(temporaries[0].size(), std::string(".ruvo-12345678.dir").size());
        EXPECT_FALSE(file_exists(dir));
        EXPECT_FALSE(file_exists(before));
        EXPECT_EQ(names_in(tmp.path(temporaries[0])),
                  (std::vector<std::string>{"a.note", "b.note"}));

        const std::string ended(ending);
        if (ended == "abort") {
            safe_batch_abort(batch);
        } else {
            if (ended == "taken") {
                // Takes the name after everything has been added, so the clash can only come out
                // at the commit, when the first file must be withdrawn as well.
                ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);  // another program, meanwhile
            }
            const SafeResult result = safe_batch_commit(batch);
            EXPECT_EQ(result.status, ended == "commit" ? SAFE_OK : SAFE_EXISTS);
        }
        EXPECT_TRUE(temporaries_in(tmp.dir()).empty());
        if (ended == "commit") {
            EXPECT_EQ(read_text(before), "first");
            EXPECT_EQ(read_text(inside[0]), "note a");
            EXPECT_EQ(read_text(inside[1]), "note b");
            struct stat info {};
            ASSERT_EQ(stat(dir.c_str(), &info), 0);
            // The mask can only be read by setting it, so it is put back at once. A mask of 077,
            // for example, would turn the requested 0755 into 0700.
            const mode_t mask = umask(0);
            umask(mask);
            EXPECT_EQ(info.st_mode & 0777, 0755 & ~mask);
        } else {
            EXPECT_FALSE(file_exists(before)) << "a file named before it stayed";
            EXPECT_EQ(file_exists(dir), ended == "taken");
            if (ended == "taken") {
                EXPECT_TRUE(names_in(dir).empty()) << "the other program's directory was written";
            }
        }
    }
}

// The directory a killed run left under its temporary name goes, with
// its files and directories, at the next write into its parent; one that a living run
// holds (a separate process, as flock locks are) is left be, and so is a
// directory of another name.
TEST(SafeFile, AStaleTemporaryDirectoryGoesWithTheNextWrite) {
    TempDir tmp;
    ASSERT_EQ(mkdir(tmp.path(".ruvo-abcd1234.dir").c_str(), 0755), 0);
    write_text(tmp.path(".ruvo-abcd1234.dir/NOTE-01-A.note"), "left by a killed run");
    ASSERT_EQ(mkdir(tmp.path(".ruvo-abcd1234.dir/image").c_str(), 0755), 0);
    write_text(tmp.path(".ruvo-abcd1234.dir/image/NOTE-01-C.note"), "an image's directory in it");
    ASSERT_EQ(mkdir(tmp.path(".ruvo-held1234.dir").c_str(), 0755), 0);
    write_text(tmp.path(".ruvo-held1234.dir/NOTE-01-B.note"), "a living run's");
    // A directory whose name lacks the .dir ending: it has the form of a temporary file's name but
    // is no file, so it must survive with its content.
    ASSERT_EQ(mkdir(tmp.path(".ruvo-abcd1234").c_str(), 0755), 0);
    write_text(tmp.path(".ruvo-abcd1234/mine"), "not a temporary of ours");

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open(tmp.path(".ruvo-held1234.dir").c_str(), O_RDONLY | O_DIRECTORY);
        // The byte is sent only once the lock is held, and the parent blocks on reading it.
        // Without this order the write could run before the lock exists and take the directory for
        // a stale one.
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    SafeWrite how;
    const SafeResult result = safe_write_file(tmp.path("out").c_str(), "new", 3, how);
    // The holder is killed and reaped before the status is asserted, so a failed assertion leaves
    // no process behind. Its death also releases the lock, which the last check depends on.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(result.status, SAFE_OK);
    EXPECT_EQ(temporaries_in(tmp.dir()),
              (std::vector<std::string>{".ruvo-abcd1234", ".ruvo-held1234.dir"}));
    EXPECT_EQ(read_text(tmp.path(".ruvo-abcd1234/mine")), "not a temporary of ours");
    // Without replace the existing file is refused, so a second write with replace follows. The
    // listing is checked after both, and by then the directory that was held must be gone.
    ASSERT_EQ(safe_write_file(tmp.path("out").c_str(), "next", 4, how).status, SAFE_EXISTS);
    how.replace = true;
    ASSERT_EQ(safe_write_file(tmp.path("out").c_str(), "next", 4, how).status, SAFE_OK);
    EXPECT_EQ(temporaries_in(tmp.dir()), std::vector<std::string>{".ruvo-abcd1234"})
        << "its holder is gone: it is stale now";
}

}  // namespace
