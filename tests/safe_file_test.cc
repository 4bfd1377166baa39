// The safe writer's own answers, for what the command line cannot reach:
// a check that refuses what was written, and the errno form the transfer
// tool uses.
#include "common/safe_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/fd_io.h"
#include "tests/mempak_fixtures.h"

namespace {

struct Seen {
    std::string bytes;
    bool answer;
};

bool record(const void* bytes, size_t count, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->bytes.assign(static_cast<const char*>(bytes), count);
    return seen->answer;
}

TEST(SafeFile, TheCheckSeesTheBytesReadBackAndCanRefuseThem) {
    TempDir tmp;
    const std::string path = tmp.path("out.bin");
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
    EXPECT_EQ(save_whole_file(path.c_str(), "new", 3, 0644, true), EEXIST);
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(save_whole_file(path.c_str(), "new", 3, 0644, false), 0);
    EXPECT_EQ(read_text(path), "new");
    const std::string link = tmp.path("link.mpk");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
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
    const Case cases[] = {
        {"second_directory_missing", tmp.path("none/second"), false, SAFE_FAILED},
        {"second_rejected_new", second, false, SAFE_REJECTED},
        {"second_rejected_old", second, true, SAFE_REJECTED},
        {"all_written", second, true, SAFE_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
    constexpr size_t COUNT = SAFE_BATCH_OPEN + 4;
    std::vector<std::string> paths;
    std::vector<std::string> contents;
    for (size_t i = 0; i < COUNT; ++i) {
        paths.push_back(tmp.path("note-" + std::to_string(i)));
        contents.push_back("bytes of note " + std::to_string(i));
    }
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
        _exit(safe_write_file(other.c_str(), "other", 5, how).status == SAFE_OK ? 0 : 1);
    }
    int status = 0;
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
    write_text(tmp.path(".ruvo-abcd1234"), "left by a killed run");
    write_text(tmp.path(".ruvo-keepme"), "not a name of ours");
    SafeWrite how;
    ASSERT_EQ(safe_write_file(tmp.path("out").c_str(), "new", 3, how).status, SAFE_OK);
    EXPECT_EQ(temporaries_in(tmp.dir()), std::vector<std::string>{".ruvo-keepme"});
}

}  // namespace
