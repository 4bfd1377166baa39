// The tool end to end through the virtual device: arguments, console
// bytes, exit status, files and the port trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "mempak/mempak.h"
#include "tests/harness.h"
#include "tests/mempak_fixtures.h"

namespace {

const std::string SIM = RUVO_SIM_BIN;
// The same program with the C library shared, for the runs a shim is
// preloaded into (no preload reaches the static ruvo-sim).
const std::string SIM_SHARED = RUVO_SIM_SHARED_BIN;

// For a run under strace: the leak checker cannot run under ptrace.
const char* const NO_LEAK_CHECK = "detect_leaks=0";

// What ruvo-sim says on standard error when it runs on a pak of its own.
const std::string BLANK_PAK_NOTICE =
    "Note: the virtual pak is a blank one in memory and nothing is kept "
    "(set RUVO_SIM_PAK=FILE to keep one)\n";

struct Fixture : ::testing::Test {
    TempDir tmp;
    std::string trace = tmp.path("trace");
    std::string pak = tmp.path("pak.mpk");

    RunResult sim(const std::vector<std::string>& args, bool with_pak = false) {
        EnvList env = {{"RUVO_SIM_TRACE", trace}};
        if (with_pak) {
            env.emplace_back("RUVO_SIM_PAK", pak);
        }
        return run_program(SIM, args, env);
    }
};

using Usage = Fixture;

TEST_F(Usage, WrongArgumentCountShowsUsageAndTouchesNothing) {
    const std::vector<std::vector<std::string>> argument_lists = {
        {}, {"dp"}, {"dp", tmp.path("a"), tmp.path("b")}};
    for (const auto& args : argument_lists) {
        SCOPED_TRACE(args.size());
        const RunResult result = sim(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, banner_rows(18));
        EXPECT_EQ(result.err, "");
        EXPECT_FALSE(file_exists(trace)) << "the ports were opened";
        EXPECT_FALSE(file_exists(tmp.path("a")));
        EXPECT_FALSE(file_exists(tmp.path("b")));
    }
}

enum class Does { Dump, Upload, Nothing };

struct ModeCase {
    const char* name;
    const char* word;
    Does does;
};

// A failure names the case, not its bytes.
void PrintTo(const ModeCase& c, std::ostream* out) {
    *out << c.name;
}

struct Modes : Fixture, ::testing::WithParamInterface<ModeCase> {};

TEST_P(Modes, WordsSelectTheModeWhateverTheirCase) {
    const Bytes blank = [] {
        Bytes image(MEMPAK_BYTES, 0);
        format_blank_pak(image.data());
        return image;
    }();
    const Does does = GetParam().does;
    const std::string image = tmp.path("image");
    if (does == Does::Upload) {
        write_file(image, blank);
    }

    const RunResult result = sim({GetParam().word, image});

    EXPECT_EQ(result.status, 0);
    // The notice is for a transfer: an invalid word makes none.
    EXPECT_EQ(result.err, does == Does::Nothing ? "" : BLANK_PAK_NOTICE);
    if (does == Does::Nothing) {
        EXPECT_EQ(result.out, banner_rows(14) + "Error: Invalid option used.\n");
        EXPECT_EQ(read_lines(trace), trace_release());
        EXPECT_FALSE(file_exists(image)) << "the file argument was looked at";
    } else if (does == Does::Upload) {
        EXPECT_EQ(result.out, banner_rows(14) + UPLOAD_TAIL);
        EXPECT_EQ(read_lines(trace), trace_upload(blank));
    } else {
        EXPECT_EQ(result.out, banner_rows(14) + DUMP_TAIL);
        EXPECT_EQ(read_lines(trace), trace_dump(blank));
        EXPECT_EQ(read_file(image), blank);
    }
}

const ModeCase MODE_CASES[] = {
    {"dp", "dp", Does::Dump},
    {"DP", "DP", Does::Dump},
    {"Dp", "Dp", Does::Dump},
    {"up", "up", Does::Upload},
    {"UP", "UP", Does::Upload},
    {"uP", "uP", Does::Upload},
    {"xx", "xx", Does::Nothing},
    {"d", "d", Does::Nothing},
    {"dpx", "dpx", Does::Nothing},
    {"empty", "", Does::Nothing},
    {"u_space_p", "u p", Does::Nothing},
    {"cp437_letter_p", "\xC4p", Does::Nothing},
};

INSTANTIATE_TEST_SUITE_P(Words, Modes, ::testing::ValuesIn(MODE_CASES), case_name<ModeCase>);

using Dump = Fixture;

TEST_F(Dump, FileHoldsThePakByteForByte) {
    const Bytes content = patterned_pak(1);
    write_file(pak, content);
    const std::string image = tmp.path("dump.mpk");
    write_text(image, "old content that must go");

    const RunResult result = sim({"dp", image}, true);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner_rows(14) + DUMP_TAIL);
    EXPECT_EQ(read_file(image), content);
    EXPECT_EQ(read_lines(trace), trace_dump(content));
    EXPECT_EQ(read_file(pak), content) << "a dump changed the pak";
}

TEST_F(Dump, UnwritablePathIsReportedAfterTheRelease) {
    const std::string image = tmp.path("no/such/dir/dump.mpk");
    const RunResult result = sim({"dp", image});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner_rows(14) + "Error: cant find file: '" + image + "'\n");
    EXPECT_EQ(read_lines(trace), trace_release());
}

TEST_F(Dump, FullDiskIsAFailureNotCompleted) {
    const RunResult result = sim({"dp", "/dev/full"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              banner_rows(14) + DUMP_DOTS + std::string("Error: cant write file: '/dev/full'\n"));
}

TEST_F(Dump, ANewFileThatCannotBeWrittenWholeIsRemoved) {
    // A file size limit (with SIGXFSZ ignored) makes the write fail part way.
    const std::string image = tmp.path("dump.mpk");
    const RunResult result = run_program(
        "/bin/sh", {"-c", "ulimit -f 16 && trap '' XFSZ && exec \"$0\" dp \"$1\"", SIM, image});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              banner_rows(14) + DUMP_DOTS + "Error: cant write file: '" + image + "'\n");
    EXPECT_FALSE(file_exists(image)) << "part of a pak was left in a new file";
}

TEST_F(Dump, ALongerFileIsCutToOnePak) {
    const Bytes content = patterned_pak(15);
    write_file(pak, content);
    const std::string image = tmp.path("dump.mpk");
    write_file(image, patterned_pak(16) + patterned_pak(17));
    chmod(image.c_str(), 0604);

    ASSERT_EQ(sim({"dp", image}, true).status, 0);

    EXPECT_EQ(read_file(image), content);
    struct stat info {};
    ASSERT_EQ(stat(image.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u) << "the dump replaced the file";
}

// The dump over an old backup, with one step of writing the new file
// failing: a step before the rename leaves the old backup whole, one after
// it the new one whole. The run says it failed unless the step was the
// close of the old file, gone from its name by then; no temporary file is
// left beside the backup.
struct FailedStep {
    const char* name;
    const char* fail;   // FS_SHIM_FAIL
    bool new_in_place;  // the step comes after the rename
    bool run_fails;
};

// A failure names the case, not its bytes.
void PrintTo(const FailedStep& c, std::ostream* out) {
    *out << c.name;
}

struct DumpFailingAt : Fixture, ::testing::WithParamInterface<FailedStep> {};

TEST_P(DumpFailingAt, LeavesOneWholeBackup) {
    const Bytes old_backup = patterned_pak(24);
    const Bytes content = patterned_pak(25);
    write_file(pak, content);
    const std::string dir = tmp.path("backups");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string image = dir + "/saves.mpk";
    write_file(image, old_backup);

    const RunResult result = run_program(SIM_SHARED, {"dp", image},
                                         {{"RUVO_SIM_PAK", pak},
                                          {"LD_PRELOAD", FS_SHIM_LIB},
                                          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                          {"FS_SHIM_FAIL", GetParam().fail}});

    if (GetParam().run_fails) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out,
                  banner_rows(14) + DUMP_DOTS + "Error: cant write file: '" + image + "'\n");
    } else {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, banner_rows(14) + DUMP_TAIL);
    }
    EXPECT_EQ(read_file(image), GetParam().new_in_place ? content : old_backup);
    EXPECT_EQ(run_program("/bin/ls", {"-A", dir}).out, "saves.mpk\n");
}

const FailedStep FAILED_STEPS[] = {
    {"new_file_mode", "fchmod:1", false, true},
    {"write", "write:1", false, true},
    {"sync", "fsync:1", false, true},
    {"rename", "rename:1", false, true},
    // The new file is closed after the rename: its bytes were synced before
    // it took the name, so a failed close changes nothing.
    {"close_of_the_new_file", "close:2", true, false},  // the first is the virtual pak's
    // In place, but maybe not yet on the disk: not called a success.
    {"directory_sync", "fsync:2", true, true},
    {"close_of_the_old_file", "close:3", true, false},
};

INSTANTIATE_TEST_SUITE_P(Steps, DumpFailingAt, ::testing::ValuesIn(FAILED_STEPS),
                         case_name<FailedStep>);

// The dump into a file it made itself, with one step failing: the file
// holds no backup to keep, so the image goes into it in place. Until the
// image is synced the file goes again; after, a failure keeps it whole
// (the directory's sync, the close), though the run says it failed.
struct NewFileStep {
    const char* name;
    const char* fail;  // FS_SHIM_FAIL
    bool kept;         // the file stays, holding the whole image
    const char* said;  // what comes between the dots and the error
};

void PrintTo(const NewFileStep& c, std::ostream* out) {
    *out << c.name;
}

struct NewDumpFailingAt : Fixture, ::testing::WithParamInterface<NewFileStep> {};

TEST_P(NewDumpFailingAt, RemovesTheFileUnlessItHoldsTheWholeImage) {
    const Bytes content = patterned_pak(29);
    write_file(pak, content);
    const std::string dir = tmp.path("backups");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string image = dir + "/saves.mpk";

    const RunResult result = run_program(SIM_SHARED, {"dp", image},
                                         {{"RUVO_SIM_PAK", pak},
                                          {"LD_PRELOAD", FS_SHIM_LIB},
                                          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                          {"FS_SHIM_FAIL", GetParam().fail}});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner_rows(14) + DUMP_DOTS + GetParam().said +
                              "Error: cant write file: '" + image + "'\n");
    if (GetParam().kept) {
        EXPECT_EQ(read_file(image), content);
        EXPECT_EQ(run_program("/bin/ls", {"-A", dir}).out, "saves.mpk\n");
    } else {
        EXPECT_EQ(run_program("/bin/ls", {"-A", dir}).out, "")
            << "part of a pak, or a temporary, was left";
    }
}

const NewFileStep NEW_FILE_STEPS[] = {
    {"write", "write:1", false, ""},
    {"sync", "fsync:1", false, ""},
    {"directory_sync", "fsync:2", true, ""},
    // The file is closed at the very end, after the closing message; the
    // first close is the virtual pak's.
    {"close", "close:2", true, "Completed.\n"},
};

INSTANTIATE_TEST_SUITE_P(Steps, NewDumpFailingAt, ::testing::ValuesIn(NEW_FILE_STEPS),
                         case_name<NewFileStep>);

// A new file is written where it was made, and made durable: its bytes,
// then its directory, each synced once, before "Completed.".
TEST_F(Dump, ANewFileIsWrittenWhereItWasMadeAndSyncedWithItsDirectory) {
    const Bytes content = patterned_pak(30);
    write_file(pak, content);
    const std::string dir = tmp.path("backups");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string image = dir + "/saves.mpk";
    const std::string log = tmp.path("strace.log");
    if (access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const RunResult result =
        run_program("/usr/bin/strace",
                    {"-qq", "-s", "4096", "-e", "trace=%file,%desc", "-o", log, SIM, "dp", image},
                    {{"RUVO_SIM_PAK", pak}, {"ASAN_OPTIONS", NO_LEAK_CHECK}});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(image), content);

    const std::vector<std::string> calls = read_lines(log);
    std::string image_fd;
    std::string dir_fd;
    std::vector<std::string> order;  // what happened to the file and its directory
    for (const std::string& call : calls) {
        EXPECT_EQ(call.find("O_TMPFILE"), std::string::npos) << call;
        EXPECT_EQ(call.rfind("link", 0), std::string::npos) << call;
        EXPECT_EQ(call.rfind("rename", 0), std::string::npos) << call;
        const size_t equals = call.rfind(" = ");
        const std::string returned = equals == std::string::npos ? "" : call.substr(equals + 3);
        if (call.rfind("openat(AT_FDCWD, \"" + image + "\"", 0) == 0) {
            image_fd = returned;
            order.push_back("open");
        } else if (call.rfind("openat(AT_FDCWD, \"" + dir + "\", O_RDONLY", 0) == 0) {
            dir_fd = returned;
        } else if (!image_fd.empty() && call.rfind("write(" + image_fd + ",", 0) == 0) {
            order.push_back("write " + returned);
        } else if (!image_fd.empty() && call.rfind("fsync(" + image_fd + ")", 0) == 0) {
            order.push_back("sync file");
        } else if (!dir_fd.empty() && call.rfind("fsync(" + dir_fd + ")", 0) == 0) {
            order.push_back("sync directory");
        } else if (call.rfind("write(1, ", 0) == 0 &&
                   call.find("Completed.") != std::string::npos) {
            order.push_back("completed");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"open", "write 32768", "sync file", "sync directory",
                                               "completed"}));
}

TEST_F(Dump, AKillBeforeTheRenameLeavesTheOldBackup) {
    const Bytes old_backup = patterned_pak(26);
    write_file(pak, patterned_pak(27));
    const std::string image = tmp.path("saves.mpk");
    write_file(image, old_backup);

    const RunResult result = run_program(SIM_SHARED, {"dp", image},
                                         {{"RUVO_SIM_PAK", pak},
                                          {"LD_PRELOAD", FS_SHIM_LIB},
                                          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                          {"FS_SHIM_FSYNC_SIGNAL", "9"}});

    EXPECT_EQ(result.signal, 9);
    EXPECT_EQ(read_file(image), old_backup);
}

TEST_F(Dump, ABackupKeepsItsModeAndIsANewFile) {
    const std::string image = tmp.path("saves.mpk");
    write_file(image, patterned_pak(28));
    ASSERT_EQ(chmod(image.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    const Bytes content = patterned_pak(29);
    write_file(pak, content);

    ASSERT_EQ(sim({"dp", image}, true).status, 0);

    EXPECT_EQ(read_file(image), content);
    struct stat after {};
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(after.st_ino, before.st_ino) << "the backup was written in place";
}

// A backup with two names keeps both on the new bytes: a new file would
// take one name and leave the other with the old pak.
TEST_F(Dump, ABackupWithHardLinksKeepsBothNamesOnTheNewBytes) {
    const std::string image = tmp.path("saves.mpk");
    write_file(image, patterned_pak(28) + "longer than a pak"_b);
    const std::string other_name = tmp.path("other-name.mpk");
    ASSERT_EQ(link(image.c_str(), other_name.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    const Bytes content = patterned_pak(29);
    write_file(pak, content);

    ASSERT_EQ(sim({"dp", image}, true).status, 0);

    EXPECT_EQ(hex_of(read_file(image)), hex_of(content));
    EXPECT_EQ(hex_of(read_file(other_name)), hex_of(content));
    struct stat after {};
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
}

// A member of a backup's group (mode 0620) dumps over it: the backup stays
// its owner's, with its group, rather than become the dumper's file that
// its owner can no longer read.
TEST_F(Dump, AnotherUsersGroupWritableBackupKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a dump as another user needs root to set it up";
    }
    ASSERT_EQ(chmod(tmp.dir().c_str(), 0777), 0);
    const std::string image = tmp.path("backup.mpk");
    write_file(image, patterned_pak(30));
    ASSERT_EQ(chown(image.c_str(), 0, 65534), 0);  // root's, the group nogroup (nobody's)
    ASSERT_EQ(chmod(image.c_str(), 0620), 0);
    const std::string virtual_pak = tmp.path("virtual.mpk");
    write_file(virtual_pak, patterned_pak(31));
    ASSERT_EQ(chmod(virtual_pak.c_str(), 0644), 0);

    const RunResult result = run_unprivileged(SIM, {"dp", image}, {{"RUVO_SIM_PAK", virtual_pak}});

    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(hex_of(read_file(image)), hex_of(patterned_pak(31)));
    struct stat after {};
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0620u);
    EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"backup.mpk", "virtual.mpk"}));
}

// A link to the backup: the file it names is replaced, the link stays.
TEST_F(Dump, ALinkToTheBackupStaysALink) {
    const std::string real = tmp.path("real.mpk");
    write_file(real, patterned_pak(30));
    const std::string image = tmp.path("link.mpk");
    ASSERT_EQ(symlink("real.mpk", image.c_str()), 0);
    const Bytes content = patterned_pak(31);
    write_file(pak, content);

    ASSERT_EQ(sim({"dp", image}, true).status, 0);

    EXPECT_EQ(read_file(real), content);
    struct stat info {};
    ASSERT_EQ(lstat(image.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A link to a backup not made yet: the dump makes it where the link
// points, and syncs that directory, where the new name is.
TEST_F(Dump, ALinkToANewBackupMakesItWhereItPointsAndSyncsThatDirectory) {
    const std::string there = tmp.path("there");
    const std::string here = tmp.path("here");
    ASSERT_EQ(mkdir(there.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
    const std::string image = here + "/link.mpk";
    ASSERT_EQ(symlink("../there/new.mpk", image.c_str()), 0);
    const Bytes content = patterned_pak(32);
    write_file(pak, content);
    const bool traced = access("/usr/bin/strace", X_OK) == 0;
    const std::string log = tmp.path("strace.log");
    const RunResult result =
        traced ? run_program("/usr/bin/strace",
                             {"-qq", "-e", "trace=openat,fsync", "-o", log, SIM, "dp", image},
                             {{"RUVO_SIM_PAK", pak}, {"ASAN_OPTIONS", NO_LEAK_CHECK}})
               : sim({"dp", image}, true);

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(there + "/new.mpk"), content);
    struct stat info {};
    ASSERT_EQ(lstat(image.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    if (!traced) {
        return;
    }
    std::string there_fd;
    std::vector<std::string> synced;
    for (const std::string& call : read_lines(log)) {
        const size_t equals = call.rfind(" = ");
        if (call.rfind("openat(AT_FDCWD, \"" + there + "\"", 0) == 0 &&
            equals != std::string::npos) {
            there_fd = call.substr(equals + 3);
        } else if (call.rfind("fsync(", 0) == 0) {
            synced.push_back(call.substr(6, call.find(')') - 6));
        }
    }
    ASSERT_FALSE(there_fd.empty()) << "the directory of the new file was not opened";
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_EQ(synced[1], there_fd);
}

// Not a regular file: written as it always was, with nothing beside it.
TEST_F(Dump, AFifoGetsTheImageThroughIt) {
    const std::string fifo = tmp.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const Bytes content = patterned_pak(32);
    write_file(pak, content);
    const RunResult result = run_program(
        "/bin/sh",
        {"-c", "cat \"$1\" > \"$2\" & exec \"$0\" dp \"$1\"", SIM, fifo, tmp.path("out")},
        {{"RUVO_SIM_PAK", pak}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner_rows(14) + DUMP_TAIL);
    EXPECT_EQ(read_file(tmp.path("out")), content);
}

// A descriptor the tool was started without is /dev/null to it: the dump
// file and the trace never take its number.
struct ClosedDescriptor {
    const char* name;
    const char* redirection;  // for the shell
};

// A failure names the case, not its bytes.
void PrintTo(const ClosedDescriptor& c, std::ostream* out) {
    *out << c.name;
}

struct StartedWithout : Fixture, ::testing::WithParamInterface<ClosedDescriptor> {};

TEST_P(StartedWithout, TheDumpFileHoldsOnlyThePak) {
    const Bytes content = patterned_pak(33);
    write_file(pak, content);
    const std::string image = tmp.path("saves.mpk");
    write_file(image, patterned_pak(34));
    const std::string command = std::string("exec \"$0\" dp \"$1\" ") + GetParam().redirection;

    const RunResult result = run_program("/bin/sh", {"-c", command, SIM, image},
                                         {{"RUVO_SIM_PAK", pak}, {"RUVO_SIM_TRACE", trace}});

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(image), content);
    EXPECT_EQ(read_lines(trace), trace_dump(content));
    const bool stdout_closed =
        std::string(GetParam().redirection).find(">&-") == 0 ||
        std::string(GetParam().redirection).find(" >&-") != std::string::npos;
    EXPECT_EQ(result.out, stdout_closed ? "" : banner_rows(14) + DUMP_TAIL);
    EXPECT_EQ(result.err, "");
}

const ClosedDescriptor CLOSED_DESCRIPTORS[] = {
    {"stdin", "<&-"},
    {"stdout", ">&-"},
    {"stderr", "2>&-"},
    {"all_three", "<&- >&- 2>&-"},
};

INSTANTIATE_TEST_SUITE_P(Descriptors, StartedWithout, ::testing::ValuesIn(CLOSED_DESCRIPTORS),
                         case_name<ClosedDescriptor>);

// The notice of a blank pak, with standard error closed, goes nowhere:
// not into the dump file.
TEST_F(Dump, WithStandardErrorClosedTheNoticeStaysOutOfTheFile) {
    const std::string image = tmp.path("saves.mpk");
    const RunResult result =
        run_program("/bin/sh", {"-c", "exec \"$0\" dp \"$1\" 2>&- >&-", SIM, image});
    EXPECT_EQ(result.status, 0);
    Bytes blank(MEMPAK_BYTES, 0);
    format_blank_pak(blank.data());
    EXPECT_EQ(read_file(image), blank);
}

TEST_F(Dump, AFixedByteOtherThan00OrFFIsAPak) {
    const Bytes content(MEMPAK_BYTES, 0xA5);  // a device's fixed read-back byte
    write_file(pak, content);
    const std::string image = tmp.path("dump.mpk");
    const RunResult result = sim({"dp", image}, true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner_rows(14) + DUMP_TAIL);
    EXPECT_EQ(read_file(image), content);
}

// A pak that gives one idle value at every address: absent, loose, or
// still with the N64.
struct IdlePak {
    const char* name;
    char byte;
    const char* shown;
};

// A failure names the case, not its bytes.
void PrintTo(const IdlePak& c, std::ostream* out) {
    *out << c.name;
}

struct DumpReadsNothing : Fixture, ::testing::WithParamInterface<IdlePak> {
    std::string image = tmp.path("saves.mpk");
    void SetUp() override { write_file(pak, Bytes(MEMPAK_BYTES, GetParam().byte)); }
    std::string expected_out() const {
        return banner_rows(14) + DUMP_DOTS + "Error: dump read nothing: '" + image +
               "' (every byte is " + GetParam().shown +
               "; check that the pak is in place and handed back to the PC)\n";
    }
};

TEST_P(DumpReadsNothing, FailsAndLeavesTheBackupAsItWas) {
    const Bytes backup = patterned_pak(14);
    write_file(image, backup);

    const RunResult result = sim({"dp", image}, true);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, expected_out());
    EXPECT_EQ(read_file(image), backup) << "the backup was changed";
    EXPECT_EQ(read_lines(trace), trace_dump(Bytes(MEMPAK_BYTES, GetParam().byte)));
}

TEST_P(DumpReadsNothing, RemovesTheFileItMade) {
    const RunResult result = sim({"dp", image}, true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, expected_out());
    EXPECT_FALSE(file_exists(image)) << "a file the run made was left behind";
}

TEST_P(DumpReadsNothing, LeavesAnEmptyFileAsItWas) {
    write_text(image, "");
    ASSERT_EQ(sim({"dp", image}, true).status, 1);
    EXPECT_TRUE(file_exists(image));
    EXPECT_EQ(read_text(image), "");
}

const IdlePak IDLE_PAKS[] = {{"AllFF", '\xFF', "0xFF"}, {"All00", '\x00', "0x00"}};

INSTANTIATE_TEST_SUITE_P(IdlePaks, DumpReadsNothing, ::testing::ValuesIn(IDLE_PAKS),
                         case_name<IdlePak>);

using Upload = Fixture;

TEST_F(Upload, SendsTheFirst32768BytesInOrderAndSavesThePak) {
    const Bytes content = patterned_pak(2);
    const Bytes longer = content + "extra bytes that must never reach the pak"_b;
    const std::string image = tmp.path("upload.mpk");
    write_file(image, longer);
    write_file(pak, patterned_pak(3));
    chmod(pak.c_str(), 0640);

    const RunResult result = sim({"up", image}, true);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner_rows(14) + UPLOAD_TAIL);
    EXPECT_EQ(read_lines(trace), trace_upload(content));
    EXPECT_EQ(read_file(pak), content);
    EXPECT_EQ(read_file(image), longer) << "an upload changed its file";
    struct stat info {};
    ASSERT_EQ(stat(pak.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "saving the pak changed its mode";
}

TEST_F(Upload, SavingThePakKeepsALinkToIt) {
    const std::string real_pak = tmp.path("real.mpk");
    write_file(real_pak, patterned_pak(6));
    ASSERT_EQ(symlink(real_pak.c_str(), pak.c_str()), 0);
    const Bytes content = patterned_pak(8);
    write_file(tmp.path("in.mpk"), content);

    ASSERT_EQ(sim({"up", tmp.path("in.mpk")}, true).status, 0);

    EXPECT_EQ(read_file(real_pak), content);
    struct stat info {};
    ASSERT_EQ(lstat(pak.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
}

TEST_F(Upload, APakThatCannotBeSavedIsAFailureAndStaysWhole) {
    // A pak in a directory the tool may not write to: the new content
    // cannot be saved beside it.
    chmod(tmp.dir().c_str(), 0755);
    const std::string locked_dir = tmp.path("locked");
    mkdir(locked_dir.c_str(), 0755);
    const std::string locked_pak = locked_dir + "/pak.mpk";
    const Bytes before = patterned_pak(10);
    write_file(locked_pak, before);
    chmod(locked_pak.c_str(), 0644);
    chmod(locked_dir.c_str(), 0555);
    const std::string image = tmp.path("in.mpk");
    write_file(image, patterned_pak(11));
    chmod(image.c_str(), 0644);

    const RunResult result = run_unprivileged(SIM, {"up", image}, {{"RUVO_SIM_PAK", locked_pak}});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner_rows(14) + "Uploading MemPak" + std::string(31, '.') +
                              "Error: cant save virtual pak '" + locked_pak +
                              "': Permission denied\n");
    EXPECT_EQ(read_file(locked_pak), before);
    chmod(locked_dir.c_str(), 0755);
}

TEST_F(Upload, RoundTripGivesBackTheSameBytes) {
    const Bytes content = patterned_pak(4);
    write_file(tmp.path("in.mpk"), content);
    write_file(pak, Bytes(MEMPAK_BYTES, 0xFF));

    ASSERT_EQ(sim({"up", tmp.path("in.mpk")}, true).status, 0);
    ASSERT_EQ(sim({"DP", tmp.path("out.mpk")}, true).status, 0);

    EXPECT_EQ(read_file(tmp.path("out.mpk")), content);
}

enum class Kind { Missing, Content, Directory };

struct BadUpload {
    const char* name;
    Kind kind;
    size_t size;          // of its content
    const char* message;  // %s stands for the path
};

// A failure names the case, not its bytes.
void PrintTo(const BadUpload& c, std::ostream* out) {
    *out << c.name;
}

struct UnusableUpload : Fixture, ::testing::WithParamInterface<BadUpload> {};

TEST_P(UnusableUpload, LeavesThePakWithTheN64) {
    const BadUpload& c = GetParam();
    const std::string image = tmp.path(c.name);
    if (c.kind == Kind::Directory) {
        mkdir(image.c_str(), 0755);
    } else if (c.kind == Kind::Content) {
        write_file(image, Bytes(c.size, 'x'));
    }
    const Bytes before = patterned_pak(5);
    write_file(pak, before);
    std::string message = c.message;
    message.replace(message.find("%s"), 2, image);

    const RunResult result = sim({"up", image}, true);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner_rows(14) + message);
    EXPECT_EQ(read_lines(trace), trace_release()) << "the pak was taken or written";
    EXPECT_EQ(read_file(pak), before);
}

const BadUpload BAD_UPLOADS[] = {
    {"missing", Kind::Missing, 0, "Error: cant find file: '%s'\n"},
    {"short", Kind::Content, 1000, "Error: file too short: '%s' (1000 of 32768 bytes)\n"},
    {"almost", Kind::Content, 32767, "Error: file too short: '%s' (32767 of 32768 bytes)\n"},
    {"empty", Kind::Content, 0, "Error: file too short: '%s' (0 of 32768 bytes)\n"},
    {"directory", Kind::Directory, 0, "Error: cant read file: '%s'\n"},
};

INSTANTIATE_TEST_SUITE_P(Files, UnusableUpload, ::testing::ValuesIn(BAD_UPLOADS),
                         case_name<BadUpload>);

// Files that hold saves but are no pak: the upload refuses them before it
// takes the pak, which stays as it was and gets no data byte.
struct NotAPak {
    const char* name;
    Bytes (*content)();
    const char* message;  // %s stands for the path
};

// A failure names the case, not its bytes.
void PrintTo(const NotAPak& c, std::ostream* out) {
    *out << c.name;
}

// A RetroArch save of the mupen64plus-next layout: 0x800 bytes of EEPROM,
// four paks, then the cartridge's SRAM and FlashRAM, 296960 bytes in all.
Bytes retroarch_save() {
    Bytes save(0x800, 0x11);
    save += pak_with_notes();
    for (int pak = 1; pak < 4; ++pak) {
        save += formatted_pak();
    }
    save += Bytes(296960 - save.size(), 0x22);
    return save;
}

// The first pages of a DexDrive image, a RetroArch save or a four-pak
// file, cut short or with a byte added.
Bytes cut_by_a_byte(const Bytes& file) {
    return bytes_at(file, 0, file.size() - 1);
}
Bytes grown_by_a_byte(const Bytes& file) {
    return file + "\n"_b;
}
Bytes four_pak_file() {
    return pak_with_notes() + formatted_pak() + formatted_pak() + formatted_pak();
}

const char SRM_ADVICE[] =
    "its four paks sit among the game's own saves: 'ruvo-pak extract --pak N FILE PAK' writes pak "
    "N as a raw pak: upload that)\n";
const char DEXDRIVE_ADVICE[] =
    "'ruvo-pak extract FILE PAK' writes the pak in it as a raw pak: upload that)\n";
const char FOUR_PAK_ADVICE[] =
    "'ruvo-pak extract --pak N FILE PAK' writes pak N as a raw pak: upload that)\n";
const char BANKS_ADVICE[] =
    "the Quorvelix moves a pak of one bank, 32768 bytes, and no command makes one of it)\n";
const char NO_STRUCTURE[] =
    "Error: cant upload a file that holds no pak structure: '%s' (no valid ID, no index that "
    "reads as a table, no whole note: it is no MemPak image; for a clean pak upload what "
    "'ruvo-pak format PAK' writes)\n";

const std::string NOT_PAK_MESSAGES[] = {
    std::string("Error: cant upload a DexDrive image: '%s' (36928 bytes: a DexDrive image; ") +
        DEXDRIVE_ADVICE,
    std::string("Error: cant upload a DexDrive image: '%s' (36928 bytes: a DexDrive image "
                "(zeroed header); ") +
        DEXDRIVE_ADVICE,
    std::string("Error: cant upload a RetroArch save: '%s' (296960 bytes: a RetroArch save "
                "(current layout); ") +
        SRM_ADVICE,
    std::string("Error: cant upload a RetroArch save: '%s' (296960 bytes: a RetroArch save "
                "(layout untold: no pak ever used); ") +
        SRM_ADVICE,
    std::string("Error: cant upload a RetroArch save: '%s' (a RetroArch save cut short at 296959 "
                "of its 296960 bytes; ") +
        SRM_ADVICE,
    std::string("Error: cant upload a RetroArch save: '%s' (a RetroArch save with 1 byte more "
                "than its 296960; ") +
        SRM_ADVICE,
    std::string("Error: cant upload a four-pak file: '%s' (131072 bytes: a four-pak file; ") +
        FOUR_PAK_ADVICE,
    std::string("Error: cant upload a four-pak file: '%s' (a four-pak file cut short at 131071 of "
                "its 131072 bytes; ") +
        FOUR_PAK_ADVICE,
    std::string("Error: cant upload a four-pak file: '%s' (a four-pak file with 1 byte more than "
                "its 131072; ") +
        FOUR_PAK_ADVICE,
    std::string("Error: cant upload a pak of several banks: '%s' (131072 bytes: a 4-bank pak; ") +
        BANKS_ADVICE,
    std::string("Error: cant upload a pak of several banks: '%s' (524288 bytes: a 16-bank pak; ") +
        BANKS_ADVICE,
    std::string("Error: cant upload a pak of several banks: '%s' (a pak of 4 banks (as its ID "
                "says) cut short at 131071 of its 131072 bytes; ") +
        BANKS_ADVICE,
    std::string("Error: cant upload a pak of several banks: '%s' (a pak of 4 banks (as its ID "
                "says) with 1 byte more than its 131072; ") +
        BANKS_ADVICE,
    std::string("Error: cant upload a DexDrive image: '%s' (a DexDrive image cut short at 33000 "
                "of its 36928 bytes; ") +
        DEXDRIVE_ADVICE,
    std::string("Error: cant upload a DexDrive image: '%s' (a DexDrive image cut short at 32768 "
                "of its 36928 bytes; ") +
        DEXDRIVE_ADVICE,
    std::string("Error: cant upload a DexDrive image: '%s' (a DexDrive image with 1 byte more "
                "than its 36928; ") +
        DEXDRIVE_ADVICE,
    std::string("Error: cant upload a DexDrive image: '%s' (a DexDrive image with 94144 bytes "
                "more than its 36928; ") +
        DEXDRIVE_ADVICE,
    std::string("Error: cant upload a DexDrive image: '%s' (a DexDrive image with 2063072 bytes "
                "more than its 36928; ") +
        DEXDRIVE_ADVICE,
    std::string("Error: cant upload a DexDrive image: '%s' (a DexDrive image (zeroed header) with "
                "1 byte more than its 36928; ") +
        DEXDRIVE_ADVICE,
    std::string("Error: cant upload a DexDrive image: '%s' (a DexDrive image (zeroed header) cut "
                "short at 33000 of its 36928 bytes; ") +
        DEXDRIVE_ADVICE,
    std::string("Error: cant upload a RetroArch save: '%s' (a RetroArch save cut short at 294912 "
                "of its 296960 bytes; ") +
        SRM_ADVICE,
};

const NotAPak NOT_PAKS[] = {
    {"reversed_pak", [] { return reversed_in_fours(pak_with_notes()); },
     "Error: cant upload a pak kept in another byte order: '%s' (32768 bytes: a pak with every "
     "4-byte group reversed; 'ruvo-pak convert --to raw FILE PAK' writes it in the console's "
     "order: upload that)\n"},
    // MiSTer's save of before 2024: a 4 Kbit EEPROM, then two paks reversed.
    {"old_mister_save",
     [] {
         return Bytes(512, 0x33) + reversed_in_fours(pak_with_notes()) +
                reversed_in_fours(formatted_pak());
     },
     "Error: cant upload a MiSTer save: '%s' (66048 bytes: a MiSTer save of before 2024 (a 4 "
     "Kbit EEPROM, 2 paks); its paks sit after the game's own save, every 4-byte group "
     "reversed: 'ruvo-pak extract --pak N FILE PAK' writes pak N as a raw pak: upload that)\n"},
    {"dexdrive", [] { return as_dexdrive(pak_with_notes()); }, NOT_PAK_MESSAGES[0].c_str()},
    {"dexdrive_zeroed_header", [] { return Bytes(0x1040, 0) + pak_with_notes(); },
     NOT_PAK_MESSAGES[1].c_str()},
    {"retroarch_srm", retroarch_save, NOT_PAK_MESSAGES[2].c_str()},
    {"retroarch_srm_layout_untold", [] { return Bytes(296960, 0); }, NOT_PAK_MESSAGES[3].c_str()},
    // Its first 32768 bytes are the EEPROM and part of pak 1.
    {"retroarch_srm_cut", [] { return cut_by_a_byte(retroarch_save()); },
     NOT_PAK_MESSAGES[4].c_str()},
    // Cut to 9 banks, but no pak of 9: its paks' IDs where the save keeps them.
    {"retroarch_srm_cut_to_nine_banks",
     [] { return bytes_at(retroarch_save(), 0, 9 * MEMPAK_BYTES); }, NOT_PAK_MESSAGES[20].c_str()},
    {"retroarch_srm_byte_added", [] { return grown_by_a_byte(retroarch_save()); },
     NOT_PAK_MESSAGES[5].c_str()},
    // Its paks never used (no ID to show it), its EEPROM first: known by
    // its size.
    {"retroarch_srm_of_unused_paks_cut",
     [] { return cut_by_a_byte(Bytes(0x800, 0x5A) + Bytes(296960 - 0x800, 0)); },
     NOT_PAK_MESSAGES[4].c_str()},
    // Its pak 1 is a sound pak, but the file holds three more.
    {"four_pak", four_pak_file, NOT_PAK_MESSAGES[6].c_str()},
    {"four_pak_cut", [] { return cut_by_a_byte(four_pak_file()); }, NOT_PAK_MESSAGES[7].c_str()},
    {"four_pak_byte_added", [] { return grown_by_a_byte(four_pak_file()); },
     NOT_PAK_MESSAGES[8].c_str()},
    {"four_pak_of_one_used_pak_cut",
     [] { return cut_by_a_byte(pak_with_notes() + Bytes(3 * MEMPAK_BYTES, 0)); },
     NOT_PAK_MESSAGES[7].c_str()},
    // A four-pak file whose pak 1 was never used has its saves elsewhere.
    {"four_pak_pak_1_blank",
     [] { return Bytes(MEMPAK_BYTES, 0) + pak_with_notes() + formatted_pak() + formatted_pak(); },
     NOT_PAK_MESSAGES[6].c_str()},
    {"four_pak_pak_1_all_FF",
     [] {
         return Bytes(MEMPAK_BYTES, 0xFF) + formatted_pak() + pak_with_notes() + formatted_pak();
     },
     NOT_PAK_MESSAGES[6].c_str()},
    {"four_banks", [] { return formatted_pak(4); }, NOT_PAK_MESSAGES[9].c_str()},
    {"sixteen_banks", [] { return formatted_pak(16); }, NOT_PAK_MESSAGES[10].c_str()},
    {"four_banks_cut", [] { return cut_by_a_byte(formatted_pak(4)); },
     NOT_PAK_MESSAGES[11].c_str()},
    {"four_banks_byte_added", [] { return grown_by_a_byte(formatted_pak(4)); },
     NOT_PAK_MESSAGES[12].c_str()},
    {"first_bank_of_four", [] { return bytes_at(formatted_pak(4), 0, MEMPAK_BYTES); },
     "Error: cant upload a pak of several banks: '%s' (its ID says 4 banks; the Quorvelix moves "
     "a pak of one bank, 32768 bytes, and no command makes one of it)\n"},
    {"all_00", [] { return Bytes(MEMPAK_BYTES, 0); },
     "Error: cant upload a file that would blank the pak: '%s' (every byte is 0x00; for a clean "
     "pak upload what 'ruvo-pak format PAK' writes)\n"},
    {"all_FF", [] { return Bytes(MEMPAK_BYTES, 0xFF); },
     "Error: cant upload a file that would blank the pak: '%s' (every byte is 0xFF; for a clean "
     "pak upload what 'ruvo-pak format PAK' writes)\n"},
    {"all_FF_then_more",
     [] { return Bytes(MEMPAK_BYTES, 0xFF) + bytes_at(patterned_pak(35), 0, 7232); },
     "Error: cant upload a file that would blank the pak: '%s' (every byte is 0xFF; for a clean "
     "pak upload what 'ruvo-pak format PAK' writes)\n"},
    // Zero past a pak is still a blank file, not a zeroed DexDrive header.
    {"all_00_longer_than_a_pak", [] { return Bytes(40000, 0); },
     "Error: cant upload a file that would blank the pak: '%s' (every byte is 0x00; for a clean "
     "pak upload what 'ruvo-pak format PAK' writes)\n"},
    // A DexDrive image cut short or with bytes added: its magic tells it
    // whatever the size, and the pak must not take its header as an ID.
    {"dexdrive_cut", [] { return bytes_at(as_dexdrive(pak_with_notes()), 0, 33000); },
     NOT_PAK_MESSAGES[13].c_str()},
    {"dexdrive_cut_to_a_pak", [] { return bytes_at(as_dexdrive(pak_with_notes()), 0, 32768); },
     NOT_PAK_MESSAGES[14].c_str()},
    {"dexdrive_byte_added", [] { return grown_by_a_byte(as_dexdrive(pak_with_notes())); },
     NOT_PAK_MESSAGES[15].c_str()},
    {"dexdrive_grown_to_four_paks",
     [] {
         const Bytes image = as_dexdrive(pak_with_notes());
         return image + Bytes(131072 - image.size(), 0);
     },
     NOT_PAK_MESSAGES[16].c_str()},
    {"dexdrive_grown_past_every_pak",
     [] {
         const Bytes image = as_dexdrive(pak_with_notes());
         return image + Bytes(2100000 - image.size(), 0x5A);  // past 62 banks
     },
     NOT_PAK_MESSAGES[17].c_str()},
    {"dexdrive_zeroed_header_byte_added",
     [] { return grown_by_a_byte(Bytes(0x1040, 0) + pak_with_notes()); },
     NOT_PAK_MESSAGES[18].c_str()},
    {"dexdrive_zeroed_header_cut",
     [] { return bytes_at((Bytes(0x1040, 0) + pak_with_notes()), 0, 33000); },
     NOT_PAK_MESSAGES[19].c_str()},
    // No ID, index or note where a pak keeps them: a pak's data pages
    // after 4160 zero bytes, and 32768 bytes of noise (a cartridge save).
    {"zero_start", [] { return Bytes(0x1040, 0) + bytes_at(pak_with_notes(), 0x1040); },
     NO_STRUCTURE},
    {"noise", [] { return noise_bytes(1, MEMPAK_BYTES); }, NO_STRUCTURE},
};

struct RefusedUpload : Fixture, ::testing::WithParamInterface<NotAPak> {};

// A RetroArch save with a 64DD disk after it is larger than any pak: it is
// refused as a RetroArch save, not sent as its first 32768 bytes.
TEST_F(Upload, ARetroArchSaveWithA64ddDiskIsRefused) {
    const std::string image = tmp.path("disk.srm");
    write_file(image, retroarch_save());
    ASSERT_EQ(truncate(image.c_str(), 70924480), 0);
    const Bytes before = pak_with_notes();
    write_file(pak, before);
    const RunResult result = sim({"up", image}, true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              banner_rows(14) + "Error: cant upload a RetroArch save: '" + image +
                  "' (70924480 bytes: a RetroArch save (current layout) with a 64DD disk; its "
                  "four paks sit among the game's own saves: 'ruvo-pak extract --pak N FILE PAK' "
                  "writes pak N as a raw pak: upload that)\n");
    EXPECT_EQ(read_lines(trace), trace_release()) << "the pak was taken or written";
    EXPECT_EQ(read_file(pak), before);
}

TEST_P(RefusedUpload, LeavesThePakUntouched) {
    const std::string image = tmp.path("saves.file");
    const Bytes file = GetParam().content();
    write_file(image, file);
    const Bytes before = pak_with_notes();
    write_file(pak, before);
    std::string message = GetParam().message;
    message.replace(message.find("%s"), 2, image);

    const RunResult result = sim({"up", image}, true);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner_rows(14) + message);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_lines(trace), trace_release()) << "the pak was taken or written";
    EXPECT_EQ(read_file(pak), before);
    EXPECT_EQ(read_file(image), file);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedUpload, ::testing::ValuesIn(NOT_PAKS), case_name<NotAPak>);

// What the upload sends byte for byte: a sound pak without a word, and
// one the console would call damaged after one warning with its first
// problem. Block 0 is a pak's scratch area, which the console never reads:
// a pak whose block 0 starts with the DexDrive magic is a pak all the same
// (a DexDrive image cut to a pak's size has no valid ID there, and is
// refused).
struct SentCase {
    std::string name;
    std::function<Bytes()> content;
    bool warned;  // the console calls it damaged
};

Bytes with_bad_id_checksums(Bytes pak) {
    for (size_t copy : {0x20u, 0x60u, 0x80u, 0xC0u}) {
        pak[copy + 0x1C] = static_cast<uint8_t>(pak[copy + 0x1C] ^ 0x5A);  // the checksum
    }
    return pak;
}

const SentCase SENT_CASES[] = {
    {"ASoundPakWithoutAWord", [] { return pak_with_notes(); }, false},
    {"APakWhoseBlock0HoldsTheDexDriveMagic",
     [] {
         Bytes content = pak_with_notes();
         put_bytes(content, 0, "123-456-STD\0"_b);
         return content;
     },
     false},
    {"ADamagedPakAfterAWarning", [] { return with_bad_id_checksums(pak_with_notes()); }, true},
};

void PrintTo(const SentCase& c, std::ostream* out) {
    *out << c.name;
}

struct Sent : Fixture, ::testing::WithParamInterface<SentCase> {};

TEST_P(Sent, ByteForByte) {
    const Bytes content = GetParam().content();
    const std::string image = tmp.path("in.mpk");
    write_file(image, content);
    write_file(pak, formatted_pak());

    const RunResult result = sim({"up", image}, true);

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner_rows(14) + UPLOAD_TAIL);
    if (GetParam().warned) {
        const std::string start = "Warning: '" + image + "' is a pak the console calls damaged: ";
        const std::string end = "; it is sent as it is ('ruvo-pak repair' mends a copy of it)\n";
        ASSERT_GT(result.err.size(), start.size() + end.size()) << result.err;
        EXPECT_EQ(result.err.substr(0, start.size()), start);
        EXPECT_EQ(result.err.substr(result.err.size() - end.size()), end);
        EXPECT_NE(result.err.find("ID"), std::string::npos)
            << "not the first problem: " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    } else {
        EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(read_lines(trace), trace_upload(content));
    EXPECT_EQ(read_file(pak), content);
}

INSTANTIATE_TEST_SUITE_P(Upload, Sent, ::testing::ValuesIn(SENT_CASES), case_name<SentCase>);

TEST_F(Fixture, PathsArePrintedLiterally) {
    const std::string image = tmp.path("100%s %n %% \\ 'q'");
    const RunResult result = sim({"up", image});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, banner_rows(14) + "Error: cant find file: '" + image + "'\n");
}

// A path's control characters, the bidirectional ones among them, reach
// the terminal escaped (a name can neither forge a line, nor send the
// terminal a command, nor reorder the message); every other byte as typed.
struct ShownPath {
    const char* name;
    const char* typed;  // the file's name in tmp
    const char* shown;
};

void PrintTo(const ShownPath& c, std::ostream* out) {
    *out << c.name;
}

const ShownPath SHOWN_PATHS[] = {
    {"newline", "a.mpk\nError: b", "a.mpk\\nError: b"},
    {"escape_sequence", "\x1B]0;owned\x07.mpk", "\\033]0;owned\\a.mpk"},
    {"right_to_left_override", "a\xE2\x80\xAEkpm.bin", "a\\342\\200\\256kpm.bin"},
    {"isolates", "\xE2\x81\xA7x\xE2\x81\xA9.mpk", "\\342\\201\\247x\\342\\201\\251.mpk"},
    {"c1_control",
     "x\xC2\x9B"
     "2J.mpk",
     "x\\302\\2332J.mpk"},
    {"other_bytes_as_typed", "caf\xE9 \\ \xE3\x82\xBB.mpk", "caf\xE9 \\ \xE3\x82\xBB.mpk"},
};

struct PathShown : Fixture, ::testing::WithParamInterface<ShownPath> {};

TEST_P(PathShown, InTheRunsMessages) {
    const std::string typed = tmp.path(GetParam().typed);
    const std::string shown = tmp.dir() + "/" + GetParam().shown;
    const RunResult missing = sim({"up", typed});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, banner_rows(14) + "Error: cant find file: '" + shown + "'\n");

    // A pak the console calls damaged is sent after a warning that names it.
    write_file(typed, with_bad_id_checksums(pak_with_notes()));
    write_file(pak, formatted_pak());
    const RunResult sent = sim({"up", typed}, true);
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.err.rfind("Warning: '" + shown + "' is a pak the console calls damaged: ", 0),
              0u)
        << sent.err;

    const RunResult virtual_pak =
        run_program(SIM, {"dp", tmp.path("out.mpk")}, {{"RUVO_SIM_PAK", typed + "-gone"}});
    EXPECT_EQ(virtual_pak.status, 1);
    EXPECT_EQ(virtual_pak.out, banner_rows(14) + "Error: cant use virtual pak '" + shown +
                                   "-gone': No such file or directory\n");
}

INSTANTIATE_TEST_SUITE_P(Names, PathShown, ::testing::ValuesIn(SHOWN_PATHS), case_name<ShownPath>);

using VirtualPak = Fixture;

TEST_F(VirtualPak, UnsetStartsAsABlankFormattedPak) {
    ASSERT_EQ(sim({"dp", tmp.path("blank.mpk")}).status, 0);
    Bytes expected(MEMPAK_BYTES, 0);
    format_blank_pak(expected.data());
    EXPECT_EQ(read_file(tmp.path("blank.mpk")), expected);
}

enum class PakKind { OfSize, Missing, Fifo, Directory };

struct BadPak {
    const char* name;
    PakKind kind;
    size_t size;
    const char* reason;
};

// A failure names the case, not its bytes.
void PrintTo(const BadPak& c, std::ostream* out) {
    *out << c.name;
}

struct UnusablePak : Fixture, ::testing::WithParamInterface<BadPak> {};

TEST_P(UnusablePak, EndsTheRunBeforeAnyFile) {
    const BadPak& c = GetParam();
    if (c.kind == PakKind::OfSize) {
        write_file(pak, Bytes(c.size, 'x'));
    } else if (c.kind == PakKind::Fifo) {
        ASSERT_EQ(mkfifo(pak.c_str(), 0644), 0);
    } else if (c.kind == PakKind::Directory) {
        ASSERT_EQ(mkdir(pak.c_str(), 0755), 0);
    }
    const std::string image = tmp.path("dump.mpk");

    const RunResult result = sim({"dp", image}, true);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              banner_rows(14) + "Error: cant use virtual pak '" + pak + "': " + c.reason + "\n");
    EXPECT_FALSE(file_exists(image));
    EXPECT_FALSE(file_exists(trace));
}

const BadPak BAD_PAKS[] = {
    {"short", PakKind::OfSize, 100, "100 bytes, not 32768"},
    {"long", PakKind::OfSize, 32769, "32769 bytes, not 32768"},
    {"missing", PakKind::Missing, 0, "No such file or directory"},
    // Refused at once: an open of a FIFO with no writer would block.
    {"fifo", PakKind::Fifo, 0, "not a regular file"},
    {"directory", PakKind::Directory, 0, "not a regular file"},
};

INSTANTIATE_TEST_SUITE_P(Paks, UnusablePak, ::testing::ValuesIn(BAD_PAKS), case_name<BadPak>);

// A trace that cannot be written is a warning on standard error when the
// transfer itself was made (the dump file or the pak holds it), and the
// failure of the run when the trace was all it made.
TEST_F(VirtualPak, ATraceThatCannotBeWrittenIsAWarningAfterATransfer) {
    const std::string full = "/dev/full";
    const std::string warning =
        "Warning: cant write trace file '/dev/full': No space left on device\n";
    const std::string message =
        "Error: cant write trace file '/dev/full': No space left on device\n";
    const Bytes content = patterned_pak(18);
    write_file(pak, content);
    const std::string image = tmp.path("up.mpk");
    const Bytes sent = pak_with_notes();  // a sound pak: no word of its own
    write_file(image, sent);
    const EnvList env = {{"RUVO_SIM_PAK", pak}, {"RUVO_SIM_TRACE", full}};

    const RunResult dump = run_program(SIM, {"dp", tmp.path("dump.mpk")}, env);
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.out, banner_rows(14) + DUMP_TAIL);
    EXPECT_EQ(dump.err, warning);
    EXPECT_EQ(read_file(tmp.path("dump.mpk")), content);

    const RunResult upload = run_program(SIM, {"up", image}, env);
    EXPECT_EQ(upload.status, 0);
    EXPECT_EQ(upload.out, banner_rows(14) + UPLOAD_TAIL);
    EXPECT_EQ(upload.err, warning);
    EXPECT_EQ(read_file(pak), sent) << "the pak lost what it was sent";

    const RunResult invalid = run_program(SIM, {"xx", image}, env);
    EXPECT_EQ(invalid.status, 1);
    EXPECT_EQ(invalid.out, banner_rows(14) + "Error: Invalid option used.\n" + message);
    EXPECT_EQ(invalid.err, "");

    // A dump that read nothing stays the failure it is, with the warning.
    write_file(pak, Bytes(MEMPAK_BYTES, 0xFF));
    const RunResult idle = run_program(SIM, {"dp", tmp.path("idle.mpk")}, env);
    EXPECT_EQ(idle.status, 1);
    EXPECT_EQ(idle.err, warning);
    EXPECT_FALSE(file_exists(tmp.path("idle.mpk")));
}

// Without RUVO_SIM_PAK the user is told, before the transfer, that an
// upload goes nowhere; standard output is the tool's as ever.
TEST_F(VirtualPak, ABlankPakInMemoryIsNamedOnStandardError) {
    const std::string image = tmp.path("in.mpk");
    write_file(image, pak_with_notes());
    for (const char* mode : {"up", "dp"}) {
        SCOPED_TRACE(mode);
        const RunResult result = sim({mode, image});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, BLANK_PAK_NOTICE);
        EXPECT_EQ(result.out, banner_rows(14) + (mode[0] == 'u' ? UPLOAD_TAIL : DUMP_TAIL));
    }
    // Before the transfer: a terminal shows it before the first dot.
    const RunResult merged =
        run_program("/bin/sh", {"-c", "exec \"$0\" up \"$1\" 2>&1", SIM, image});
    EXPECT_EQ(merged.status, 0);
    // With a pipe the tool's text is gathered, so the notice comes first.
    EXPECT_EQ(merged.out, BLANK_PAK_NOTICE + banner_rows(14) + UPLOAD_TAIL);
    // With a pak of its own it says nothing.
    write_file(pak, patterned_pak(23));
    const RunResult kept = sim({"up", image}, true);
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "");
}

// A run that makes no transfer keeps nothing either way: no notice.
TEST_F(VirtualPak, NoNoticeWithoutATransfer) {
    const std::string dexdrive = tmp.path("saves.n64");
    write_file(dexdrive, as_dexdrive(pak_with_notes()));
    const std::string missing = tmp.path("missing.mpk");
    const std::string no_directory = tmp.path("no/such.mpk");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } runs[] = {
        {"invalid_mode", {"xx", dexdrive}, "Error: Invalid option used.\n"},
        {"missing_upload", {"up", missing}, "Error: cant find file: '" + missing + "'\n"},
        {"dump_without_directory",
         {"dp", no_directory},
         "Error: cant find file: '" + no_directory + "'\n"},
        {"refused_upload",
         {"up", dexdrive},
         "Error: cant upload a DexDrive image: '" + dexdrive +
             "' (36928 bytes: a DexDrive image; 'ruvo-pak extract FILE PAK' writes the pak in "
             "it as a raw pak: upload that)\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const RunResult result = sim(run.args);
        EXPECT_EQ(result.out, banner_rows(14) + run.message);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_lines(trace), trace_release());
    }
}

// The virtual pak of another user, which its group may write, and one
// with a second name: saved into the file itself, owner, group and both
// names kept.
TEST_F(VirtualPak, SavingAnotherUsersOrALinkedPakWritesItInPlace) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "an upload as another user needs root to set it up";
    }
    ASSERT_EQ(chmod(tmp.dir().c_str(), 0777), 0);
    write_file(pak, patterned_pak(22));
    ASSERT_EQ(chown(pak.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(pak.c_str(), 0660), 0);
    const std::string image = tmp.path("in.mpk");
    write_file(image, patterned_pak(23));
    ASSERT_EQ(chmod(image.c_str(), 0644), 0);

    const RunResult result = run_unprivileged(SIM, {"up", image}, {{"RUVO_SIM_PAK", pak}});

    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(hex_of(read_file(pak)), hex_of(patterned_pak(23)));
    struct stat info {};
    ASSERT_EQ(stat(pak.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 65534u);

    const std::string other_name = tmp.path("other-name.mpk");
    ASSERT_EQ(link(pak.c_str(), other_name.c_str()), 0);
    write_file(image, patterned_pak(24));
    ASSERT_EQ(sim({"up", image}, true).status, 0);
    EXPECT_EQ(hex_of(read_file(other_name)), hex_of(patterned_pak(24)));
    EXPECT_EQ(hex_of(read_file(pak)), hex_of(patterned_pak(24)));
}

TEST_F(VirtualPak, SavingKeepsTheOwnerAndMode) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving the pak another owner needs root";
    }
    write_file(pak, patterned_pak(20));
    ASSERT_EQ(chown(pak.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(pak.c_str(), 0640), 0);
    const std::string image = tmp.path("in.mpk");
    write_file(image, patterned_pak(21));

    ASSERT_EQ(sim({"up", image}, true).status, 0);

    EXPECT_EQ(read_file(pak), patterned_pak(21));
    struct stat info {};
    ASSERT_EQ(stat(pak.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// The real tool, run without the right to the ports: it must refuse
// before it touches a port or a file. (Never run with port rights here.)
TEST(RealPorts, RefusedWithoutTheRightToThePorts) {
    TempDir tmp;
    chmod(tmp.dir().c_str(), 0777);
    const std::string prefix = "Error: cant access I/O ports 0x300-0x303: ";
    const std::string hint =
        " (run it with sudo, join the group ruvo, or grant it CAP_SYS_RAWIO)\n";
    for (const char* mode : {"dp", "up", "xx"}) {
        SCOPED_TRACE(mode);
        const std::string image = tmp.path("image.mpk");
        const RunResult result = run_unprivileged(RUVO_BIN, {mode, image});
        EXPECT_EQ(result.status, 1);
        const std::string banner = banner_rows(14);
        ASSERT_EQ(result.out.substr(0, banner.size()), banner);
        const std::string message = result.out.substr(banner.size());
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        ASSERT_GE(message.size(), hint.size());
        EXPECT_EQ(message.substr(message.size() - hint.size()), hint);
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
        EXPECT_FALSE(file_exists(image));
    }
    // Started without standard output, it still refuses, and the file it
    // was given is not made to take the console's text.
    const std::string image = tmp.path("closed.mpk");
    const RunResult closed = run_unprivileged(
        "/bin/sh", {"-c", "exec \"$0\" dp \"$1\" >&-", program_for_others(RUVO_BIN), image});
    EXPECT_EQ(closed.status, 1);
    EXPECT_FALSE(file_exists(image));
    // The usage screen needs no right at all.
    const RunResult usage = run_unprivileged(RUVO_BIN, {});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, banner_rows(18));
}

}  // namespace
