// The safe writer's own answers, for what the command line cannot reach:
// a check that refuses what was written, and the errno form the transfer
// tool uses.
#include "common/safe_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/fd_io.h"
#include "tests/pak_cli_images.h"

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
    write_file(path, "old");
    EXPECT_EQ(save_whole_file(path.c_str(), "new", 3, 0644, true), EEXIST);
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(save_whole_file(path.c_str(), "new", 3, 0644, false), 0);
    EXPECT_EQ(read_file(path), "new");
    const std::string link = tmp.path("link.mpk");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(save_whole_file(link.c_str(), "via link", 8, 0644, false), EINVAL);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(save_whole_file(tmp.path("none/pak.mpk").c_str(), "x", 1, 0644, false), ENOENT);
}

}  // namespace
