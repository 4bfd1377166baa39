// How ruvo-pak writes a file: never over one without --force, never over
// anything but a regular file, whatever the name's length, on file
// systems without hard links, and with no temporary left by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/mempak_fixtures.h"

namespace {

const std::string PAK_BIN = RUVO_PAK_BIN;
// The same program with the C library shared: no preload reaches the
// static ruvo-pak, so the runs with the shim take this one.
const std::string PAK_SHARED_BIN = RUVO_PAK_SHARED_BIN;

const std::string& program_for(const EnvList& env) {
    return env.empty() ? PAK_BIN : PAK_SHARED_BIN;
}

// The shim works under the sanitizers too, which want to come first.
const EnvList SHIM = {{"LD_PRELOAD", FS_SHIM_LIB}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};

// Works on a copy of SHIM, so settings of one case do not leak into the next.
EnvList with_shim(const EnvList& more) {
    EnvList env = SHIM;
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

struct PakWrite : ::testing::Test {
    TempDir tmp;
    const Bytes sound = two_note_pak();
    std::string in;
    void SetUp() override {
        in = tmp.path("in.n64");
        write_file(in, dexdrive(sound, {}));
    }
    RunResult extract(const std::vector<std::string>& options, const std::string& out,
                      const EnvList& env = {}) {
        std::vector<std::string> args = {"extract"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {in, out});
        return run_program(program_for(env), args, env);
    }
};

TEST_F(PakWrite, AnExistingFileIsReplacedOnlyWithForceAndKeepsItsModeAndOwner) {
    const std::string out = tmp.path("out.mpk");
    write_text(out, "precious");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
    }

    const RunResult kept = extract({}, out);
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(kept.err,
              "ruvo-pak: cannot write '" + out + "': it exists; give --force to replace it\n");
    EXPECT_EQ(read_text(out), "precious");

    const RunResult forced = extract({"--force"}, out);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(read_file(out), sound);
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }
    const std::vector<std::string> expected = {"in.n64", "out.mpk"};
    EXPECT_EQ(names_in(tmp.dir()), expected) << "a temporary file was left behind";
}

TEST_F(PakWrite, OnlyARegularFileIsEverReplaced) {
    const std::string target = tmp.path("target.mpk");
    write_text(target, "target");
    const std::string dir = tmp.path("sub");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::string out;
        const char* kind;
    };
    const std::string to_file = tmp.path("link.mpk");
    const std::string dangling = tmp.path("dangling.mpk");
    const std::string to_null = tmp.path("null.mpk");
    const std::string fifo = tmp.path("fifo.mpk");
    ASSERT_EQ(symlink(target.c_str(), to_file.c_str()), 0);
    ASSERT_EQ(symlink(tmp.path("nowhere").c_str(), dangling.c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", to_null.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const Case cases[] = {
        {"symlink_to_a_file", to_file, "a symbolic link"},
        {"dangling_symlink", dangling, "a symbolic link"},
        {"symlink_to_dev_null", to_null, "a symbolic link"},
        {"directory", dir, "a directory"},
        {"fifo", fifo, "a FIFO"},
        {"device", "/dev/null", "a device"},
    };
    for (const Case& c : cases) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (force ? " --force" : ""));
            const RunResult result = extract(
                force ? std::vector<std::string>{"--force"} : std::vector<std::string>{}, c.out);
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(result.err, "ruvo-pak: cannot write '" + c.out + "': it is " + c.kind +
                                      ", and only a regular file is replaced\n");
        }
    }
    EXPECT_EQ(read_text(target), "target");
    EXPECT_FALSE(file_exists(tmp.path("nowhere")));
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    const std::vector<std::string> expected = {"dangling.mpk", "fifo.mpk", "in.n64",    "link.mpk",
                                               "null.mpk",     "sub",      "target.mpk"};
    EXPECT_EQ(names_in(tmp.dir()), expected) << "a temporary file was left behind";
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
}

TEST_F(PakWrite, AnyValidNameLengthWorks) {
    for (const size_t length : {249, 255}) {
        SCOPED_TRACE(length);
        const std::string out = tmp.path(std::string(length - 4, 'n') + ".mpk");
        const RunResult result = extract({}, out);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(out), sound);
        ASSERT_EQ(unlink(out.c_str()), 0);
    }
    const std::string too_long = tmp.path(std::string(256, 'n'));
    const RunResult result = extract({}, too_long);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "ruvo-pak: cannot write '" + too_long + "': File name too long\n");
    const RunResult no_dir = extract({}, tmp.path("no/such/dir/out.mpk"));
    EXPECT_EQ(no_dir.status, 2);
    EXPECT_EQ(no_dir.err, "ruvo-pak: cannot write '" + tmp.path("no/such/dir/out.mpk") +
                              "': the directory '" + tmp.path("no/such/dir") +
                              "' does not exist\n");
    EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{"in.n64"})
        << "a temporary file was left behind";
}

TEST_F(PakWrite, NoClobberHoldsWhereTheFileSystemHasNoLinks) {
    struct Case {
        const char* name;
        EnvList env;
        std::string calls;  // what the shim turned aside, for a new OUT
    };
    const Case cases[] = {
        // An unnamed temporary is linked in under OUT's name, which
        // refuses an existing OUT by itself.
        {"unnamed_temporary", {{"FS_SHIM_NO_RENAME2", "22"}}, ""},
        {"no_noreplace_rename",
         {{"FS_SHIM_NO_RENAME2", "22"}, {"FS_SHIM_NO_TMPFILE", "1"}},
         "openat O_TMPFILE Operation not supported\nrenameat2 Invalid argument\n"},
        {"fat_without_hard_links",
         {{"FS_SHIM_NO_RENAME2", "22"}, {"FS_SHIM_NO_LINK", "1"}},
         "openat O_TMPFILE Operation not supported\nrenameat2 Invalid argument\nlinkat "
         "Operation not permitted\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = tmp.path("shim.log");
        EnvList env = c.env;
        env.push_back({"FS_SHIM_LOG", log});
        const std::string out = tmp.path(std::string(c.name) + ".mpk");
        const RunResult fresh = extract({}, out, with_shim(env));
        EXPECT_EQ(fresh.status, 0) << fresh.err;
        EXPECT_EQ(read_file(out), sound);
        EXPECT_EQ(read_text(log), c.calls) << "the fallback was not reached";

        write_text(out, "precious");
        const RunResult kept = extract({}, out, with_shim(env));
        EXPECT_EQ(kept.status, 2);
        EXPECT_EQ(kept.err,
                  "ruvo-pak: cannot write '" + out + "': it exists; give --force to replace it\n");
        EXPECT_EQ(read_text(out), "precious");
        ASSERT_EQ(unlink(out.c_str()), 0);
        ASSERT_TRUE(unlink(log.c_str()) == 0 || c.calls.empty());
        EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{"in.n64"})
            << "a temporary was left behind";
    }
}

TEST_F(PakWrite, ASignalDuringTheSyncRemovesTheTemporaryFile) {
    const std::string precious = tmp.path("precious.mpk");
    // SIGKILL runs no handler: the temporary has no name to leave behind.
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(number));
        const std::string log = tmp.path("shim.log");
        const EnvList env =
            with_shim({{"FS_SHIM_FSYNC_SIGNAL", std::to_string(number)}, {"FS_SHIM_LOG", log}});
        const RunResult fresh = extract({}, tmp.path("out.mpk"), env);
        EXPECT_EQ(fresh.signal, number) << fresh.err;
        EXPECT_EQ(read_text(log),
                  "fsync of 32768 bytes, then signal " + std::to_string(number) + "\n")
            << "the temporary was not full when the signal came";
        EXPECT_FALSE(file_exists(tmp.path("out.mpk")));

        write_text(precious, "precious");
        const RunResult forced = extract({"--force"}, precious, env);
        EXPECT_EQ(forced.signal, number);
        EXPECT_EQ(read_text(precious), "precious");
        ASSERT_EQ(unlink(log.c_str()), 0);
        const std::vector<std::string> expected = {"in.n64", "precious.mpk"};
        EXPECT_EQ(names_in(tmp.dir()), expected) << "a temporary file was left behind";
    }
}

// Two notes of one pak, exported before: the files a batch replaces.
// Both are written before either is synced.
struct BatchCase {
    const char* name;
    const char* variable;  // of the shim: the Nth fsync, or a call, that fails
    const char* value;
    bool first_exists;  // the first note file exists before (with --force)
    bool second_exists;
};

TEST_F(PakWrite, ABatchThatFailsBeforeItsRenamesChangesNoFile) {
    const std::string image = tmp.path("pak.mpk");
    write_file(image, sound);
    const std::string first = tmp.path("NALE-01-ALPHA_RACE.note");
    const std::string second = tmp.path("3BADD1E5-FADE-SMSM.note");
    const BatchCase cases[] = {
        {"first_sync_fails_both_new", "FS_SHIM_FSYNC_FAIL", "1", false, false},
        {"second_sync_fails_both_new", "FS_SHIM_FSYNC_FAIL", "2", false, false},
        {"second_sync_fails_first_synced_and_old", "FS_SHIM_FSYNC_FAIL", "2", true, false},
        {"second_sync_fails_both_old", "FS_SHIM_FSYNC_FAIL", "2", true, true},
        {"first_sync_fails_both_old", "FS_SHIM_FSYNC_FAIL", "1", true, true},
        // The first written, not yet synced, when the second cannot be.
        {"second_write_fails_both_new", "FS_SHIM_FAIL", "write:2", false, false},
        {"second_write_fails_both_old", "FS_SHIM_FAIL", "write:2", true, true},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(first.c_str());
        unlink(second.c_str());
        if (c.first_exists) {
            write_text(first, "old first");
        }
        if (c.second_exists) {
            write_text(second, "old second");
        }
        const RunResult failed =
            run_program(PAK_SHARED_BIN, {"export", "--all", "--force", "--dir", tmp.dir(), image},
                        with_shim({{c.variable, c.value}}));
        EXPECT_EQ(failed.status, 2);
        EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
        EXPECT_EQ(file_exists(first), c.first_exists);
        EXPECT_EQ(file_exists(second), c.second_exists);
        if (c.first_exists) {
            EXPECT_EQ(read_text(first), "old first");
        }
        if (c.second_exists) {
            EXPECT_EQ(read_text(second), "old second");
        }
        for (const std::string& name : names_in(tmp.dir())) {
            EXPECT_NE(name[0], '.') << "a temporary was left behind";
        }
    }
    // Without a failure both are written, then synced, and the directory
    // synced once.
    const std::string log = tmp.path("strace.log");
    // The leak checker cannot run under ptrace.
    const RunResult done = run_program("/usr/bin/strace",
                                       {"-f", "-e", "trace=write,fsync", "-o", log, PAK_BIN,
                                        "export", "--all", "--force", "--dir", tmp.dir(), image},
                                       {{"ASAN_OPTIONS", "detect_leaks=0"}});
    if (done.status == 127 || !file_exists(log)) {
        GTEST_SKIP() << "no strace";
    }
    ASSERT_EQ(done.status, 0) << done.err;
    int syncs = 0;
    int notes_written_after_a_sync = 0;
    for (const std::string& line : read_lines(log)) {
        syncs += line.find("fsync(") != std::string::npos ? 1 : 0;
        notes_written_after_a_sync += syncs > 0 && line.find("write(") != std::string::npos &&
                                              line.find("MPKNote") != std::string::npos
                                          ? 1
                                          : 0;
    }
    EXPECT_EQ(syncs, 3) << "one a file, and one for the directory";
    EXPECT_EQ(notes_written_after_a_sync, 0) << "a note file synced before the other was written";
}

TEST_F(PakWrite, ADirectorySyncThatFailsAfterTheRenameSaysTheChangeWasMade) {
    const std::string image = tmp.path("pak.mpk");
    write_file(image, sound);
    const RunResult result =
        run_program(PAK_SHARED_BIN, {"rm", image, "0"}, with_shim({{"FS_SHIM_DIRSYNC_FAIL", "5"}}));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "ruvo-pak: '" + image +
                              "' has its new bytes, but they could not be synced to the disk: "
                              "Input/output error; run 'sync' before the machine is switched "
                              "off\n");
    EXPECT_NE(result.out.find(image + ": removed slot 0: ALPHA RACE, 1 page\n"), std::string::npos)
        << result.out;
    EXPECT_NE(read_file(image), sound) << "the change was made";
}

TEST_F(PakWrite, AClosedStandardDescriptorNeverBecomesAFileItWrites) {
    const std::string image = tmp.path("pak.mpk");
    write_file(image, sound);
    ASSERT_EQ(run_program(PAK_BIN, {"rm", image, "0"}).status, 0);
    const Bytes want = read_file(image);
    // (A closed standard output refuses every command: pak_edges_cli_test.)
    for (const std::string fd : {"0", "2"}) {
        SCOPED_TRACE("descriptor " + fd);
        write_file(image, sound);
        // A failing run too: its message must not land in a file.
        const RunResult refused =
            run_program("/bin/sh", {"-c", "exec \"$0\" rm \"$1\" 9 " + fd + ">&-", PAK_BIN, image});
        EXPECT_EQ(refused.status, 1);
        const RunResult done =
            run_program("/bin/sh", {"-c", "exec \"$0\" rm \"$1\" 0 " + fd + ">&-", PAK_BIN, image});
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(hex_of(read_file(image)), hex_of(want));
        EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"in.n64", "pak.mpk"}));
    }
}

}  // namespace

namespace {

// A batch of more than 16 files (nine images of two notes each, exported
// in one call): its files are closed as they are written and synced with
// one syncfs, and a failure anywhere before the last name (a write, the
// syncfs, a rename) leaves none of the batch's files, no temporary and no
// directory it made. The DIR is new: made under a temporary name with
// the images' directories and their files in it, and named with one
// rename.
TEST(LargeBatch, AFailureLeavesNoFileOfTheBatch) {
    TempDir tmp;
    std::vector<std::string> args = {"export", "--all", "--force", "--dir", tmp.path("out")};
    for (int i = 0; i < 9; ++i) {
        args.push_back(tmp.path("pak" + std::to_string(i) + ".mpk"));
        write_file(args.back(), two_note_pak());
    }
    const std::pair<const char*, const char*> failures[] = {
        {"write", "write:18"},   // the last file's bytes
        {"syncfs", "syncfs:1"},  // the one sync before the names
        {"rename", "rename:1"},  // the one name
    };
    for (const auto& [name, failure] : failures) {
        SCOPED_TRACE(name);
        const RunResult failed =
            run_program(PAK_SHARED_BIN, args, with_shim({{"FS_SHIM_FAIL", failure}}));
        EXPECT_EQ(failed.status, 2);
        EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
        EXPECT_EQ(failed.out, "");
        EXPECT_FALSE(file_exists(tmp.path("out"))) << "the batch left files";
    }
    const RunResult written = run_program(PAK_SHARED_BIN, args, SHIM);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(names_in(tmp.path("out")).size(), 9u);
    const std::vector<std::string> notes = {"3BADD1E5-FADE-SMSM.note", "NALE-01-ALPHA_RACE.note"};
    EXPECT_EQ(names_in(tmp.path("out/pak8")), notes);

    // A DIR there already: each image's directory is made under a
    // temporary name of its own and renamed; one there already, with a
    // file of its own, takes its notes file by file beside it (names 4
    // and 5 of ten, after three directories). A failure at any name leaves
    // the batch's files nowhere, new directories or old.
    const std::string again = tmp.path("again");
    args[4] = again;
    ASSERT_EQ(mkdir(again.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.path("again/pak3").c_str(), 0755), 0);
    write_text(tmp.path("again/pak3/mine"), "mine");
    for (const char* failure : {"rename:2", "rename:5", "rename:10"}) {
        SCOPED_TRACE(failure);
        const RunResult failed =
            run_program(PAK_SHARED_BIN, args, with_shim({{"FS_SHIM_FAIL", failure}}));
        EXPECT_EQ(failed.status, 2);
        EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
        EXPECT_EQ(names_in(again), std::vector<std::string>{"pak3"});
        EXPECT_EQ(names_in(tmp.path("again/pak3")), std::vector<std::string>{"mine"});
    }
    const RunResult beside = run_program(PAK_SHARED_BIN, args, SHIM);
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(names_in(again).size(), 9u);
    EXPECT_EQ(
        names_in(tmp.path("again/pak3")),
        (std::vector<std::string>{"3BADD1E5-FADE-SMSM.note", "NALE-01-ALPHA_RACE.note", "mine"}));
    EXPECT_EQ(names_in(tmp.path("again/pak0")), notes);
    EXPECT_EQ(read_text(tmp.path("again/pak3/mine")), "mine");
}

}  // namespace

namespace {

// convert --to and extract of several INs into --dir: each to DIR/STEM
// with the kind's extension, said once all have their names; a write
// failure of one leaves none of them; two INs of one STEM are refused
// with nothing written.
TEST(ManyInputs, ConvertAndExtractWriteEachIntoTheDirectory) {
    TempDir tmp;
    const Bytes sound = two_note_pak();
    const std::string raw = tmp.path("a.mpk");
    write_file(raw, sound);
    mkdir(tmp.path("sub").c_str(), 0755);
    const std::string dex = tmp.path("sub/b.n64");
    write_file(dex, dexdrive(sound, {}));
    const std::string out = tmp.path("out");

    const RunResult extracted = run_program(PAK_BIN, {"extract", "--dir", out, raw, dex});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(extracted.out, out + "/a.mpk: 32768 bytes from the raw pak " + raw + ": ok\n" + out +
                                 "/b.mpk: 32768 bytes from the DexDrive image " + dex + ": ok\n");
    EXPECT_EQ(read_file(out + "/a.mpk"), sound);
    EXPECT_EQ(read_file(out + "/b.mpk"), sound);

    const std::string converted = tmp.path("converted");
    const RunResult to_dex =
        run_program(PAK_BIN, {"convert", "--to", "dexdrive", "--dir", converted, raw, dex});
    EXPECT_EQ(to_dex.status, 1);  // b.n64 is a DexDrive image already
    EXPECT_EQ(to_dex.out,
              dex + ": cannot convert: it is already a DexDrive image; nothing written\n" +
                  converted + "/a.n64: DexDrive image from the raw pak " + raw + ": ok\n");
    EXPECT_EQ(names_in(converted), std::vector<std::string>{"a.n64"});
    const Bytes written = read_file(converted + "/a.n64");
    ASSERT_EQ(written.size(), 0x1040 + sound.size());
    EXPECT_EQ(bytes_at(written, 0, 11), "123-456-STD"_b);
    EXPECT_EQ(bytes_at(written, 0x1040), sound);

    // The second file's bytes fail: neither takes its name.
    const std::string failed_dir = tmp.path("failed");
    const RunResult failed = run_program(PAK_SHARED_BIN, {"extract", "--dir", failed_dir, raw, dex},
                                         with_shim({{"FS_SHIM_FAIL", "write:2"}}));
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err,
              "ruvo-pak: cannot write '" + failed_dir + "/b.mpk': Input/output error\n");
    EXPECT_FALSE(file_exists(failed_dir));

    const std::string twin = tmp.path("sub/a.n64");
    write_file(twin, dexdrive(sound, {}));
    for (const char* command : {"extract", "convert"}) {
        std::vector<std::string> args = {command};
        if (std::string(command) == "convert") {
            args.insert(args.end(), {"--to", "raw"});
        }
        args.insert(args.end(), {"--dir", tmp.path("clash"), raw, twin});
        const RunResult clash = run_program(PAK_BIN, args);
        EXPECT_EQ(clash.status, 2);
        EXPECT_EQ(clash.err, std::string("ruvo-pak: ") + command + ": '" + raw + "' and '" + twin +
                                 "' would both write '" + tmp.path("clash/a.mpk") +
                                 "'; nothing written: give them apart\nTry 'ruvo-pak help " +
                                 command + "'.\n");
        EXPECT_FALSE(file_exists(tmp.path("clash")));
    }
}

}  // namespace

namespace {

// export of several images into a new DIR named with slashes at its end
// or within, or ending in '.' (made as mkdir -p makes it; it was refused
// as made by another program): every file where its name says; and a
// call with nothing to export leaves neither DIR nor the parents it
// would have made.
TEST(ManyInputs, ExportIntoANewDirectoryByAnyNameOfIt) {
    TempDir tmp;
    const std::string a = tmp.path("a.mpk");
    const std::string b = tmp.path("b.mpk");
    write_file(a, two_note_pak());
    write_file(b, two_note_pak());
    const std::vector<std::string> notes = {"3BADD1E5-FADE-SMSM.note", "NALE-01-ALPHA_RACE.note"};
    for (const std::string& dir : {tmp.path("one/"), tmp.dir() + "/./two//", tmp.path("3/4"),
                                   tmp.path("five/."), tmp.path("six/./")}) {
        SCOPED_TRACE(dir);
        const RunResult result = run_program(PAK_BIN, {"export", "--all", "--dir", dir, a, b});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(names_in(dir + "/b"), notes);
    }
    // Where the file system has no rename that refuses to replace (FAT):
    // an empty directory claims the name first.
    const RunResult fat =
        run_program(PAK_SHARED_BIN, {"export", "--all", "--dir", tmp.path("fat"), a, b},
                    with_shim({{"FS_SHIM_NO_RENAME2", "1"},
                               {"FS_SHIM_NO_LINK", "1"},
                               {"FS_SHIM_LOG", tmp.path("shim.log")}}));
    EXPECT_EQ(fat.status, 0) << fat.err;
    EXPECT_NE(read_text(tmp.path("shim.log")).find("renameat2"), std::string::npos);
    unlink(tmp.path("shim.log").c_str());
    EXPECT_EQ(names_in(tmp.path("fat/a")), notes);

    const std::string empty = tmp.path("empty.mpk");
    const std::string blank = tmp.path("blank.mpk");
    write_file(empty, formatted_pak());
    write_file(blank, formatted_pak());
    const RunResult nothing =
        run_program(PAK_BIN, {"export", "--all", "--dir", tmp.path("new/notes"), empty, blank});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.out, empty + ": no notes to export\n" + blank + ": no notes to export\n");
    EXPECT_FALSE(file_exists(tmp.path("new")));
    for (const std::string& name : names_in(tmp.dir())) {
        EXPECT_NE(name[0], '.') << "a temporary was left behind";
    }
}

}  // namespace

namespace {

// rescue into a DIR that does not exist: DIR made under a temporary name,
// each note written in it under its own name, and DIR named with one
// rename once all are on the disk; a failure in the middle (a note's
// bytes, the one sync before the names, the one name) or a signal leaves
// no file, no temporary and no directory the call made, parents of DIR
// among them.
TEST(RescueBatch, ANewDirectoryIsNamedOnceOrNotAtAll) {
    TempDir tmp;
    std::vector<std::string> images;
    for (int i = 0; i < 9; ++i) {
        images.push_back(tmp.path("pak" + std::to_string(i) + ".mpk"));
        write_file(images.back(), two_note_pak());
    }
    const std::vector<std::string> before = names_in(tmp.dir());
    const auto rescue = [&](const std::string& dir, size_t count, const EnvList& env) {
        std::vector<std::string> args = {"rescue", "--dir", dir};
        args.insert(args.end(), images.begin(),
                    images.begin() + static_cast<std::ptrdiff_t>(count));
        return run_program(PAK_SHARED_BIN, args, with_shim(env));
    };
    const std::string deep = tmp.path("new/notes");  // its parent made too
    const std::string near = tmp.path("notes/");     // in a directory there
    struct Case {
        const char* name;
        size_t images;  // 9: 18 files, synced at once; 2: 4 files, one by one
        EnvList env;
        std::vector<std::string> dirs;
        int status;  // -1: ended by SIGTERM
        const char* error;
    };
    const Case cases[] = {
        {"ninth_file_fails",
         9,
         {{"FS_SHIM_FAIL", "write:9"}},
         {deep, near},
         2,
         "ruvo-pak: cannot write 'DIR/NALE-01-ALPHA_RACE-5.note': Input/output error\n"},
        {"the_sync_fails", 9, {{"FS_SHIM_FAIL", "syncfs:1"}}, {deep, near}, 2, nullptr},
        {"the_name_fails", 9, {{"FS_SHIM_FAIL", "rename:1"}}, {deep, near}, 2, nullptr},
        {"a_file_fails_one_by_one", 2, {{"FS_SHIM_FSYNC_FAIL", "2"}}, {deep, near}, 2, nullptr},
        {"signal_as_a_file_is_synced",
         2,
         {{"FS_SHIM_FSYNC_SIGNAL", "15"}},
         {deep, near},
         -1,
         nullptr},
        {"signal_as_the_parent_is_made", 9, {{"FS_SHIM_MKDIR_SIGNAL", "15"}}, {deep}, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& dir : c.dirs) {
            SCOPED_TRACE(dir);
            const RunResult failed = rescue(dir, c.images, c.env);
            if (c.status < 0) {
                EXPECT_EQ(failed.signal, SIGTERM) << failed.err;
            } else {
                EXPECT_EQ(failed.status, c.status);
                EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
            }
            if (c.error != nullptr) {
                std::string error = c.error;
                error.replace(error.find("DIR/"), 4, dir.back() == '/' ? dir : dir + "/");
                EXPECT_EQ(failed.err, error);
            }
            EXPECT_EQ(failed.out, "");
            EXPECT_EQ(names_in(tmp.dir()), before) << "the rescue left files";
        }
    }

    const RunResult written = rescue(tmp.path("new/notes/"), 9, {});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.out.find("total: 18 notes whole, 0 partial, 18 files written\n"),
              std::string::npos)
        << written.out;
    const std::vector<std::string> notes = names_in(tmp.path("new/notes"));
    ASSERT_EQ(notes.size(), 18u);
    EXPECT_EQ(notes.front(), "3BADD1E5-FADE-SMSM-2.note");
    EXPECT_EQ(notes.back(), "NALE-01-ALPHA_RACE.note");
    EXPECT_EQ(names_in(tmp.path("new")), std::vector<std::string>{"notes"});

    // DIR/. and DIR/.. are made as mkdir -p makes them: no directory of
    // their own to name.
    for (const std::string& dir : {tmp.path("dot/."), tmp.path("up/down/..")}) {
        SCOPED_TRACE(dir);
        const RunResult result = rescue(dir, 1, {});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(file_exists(dir + "/NALE-01-ALPHA_RACE.note"));
    }

    // --force changes nothing where every name is the run's own.
    std::vector<std::string> forced = {"rescue", "--force", "--dir", tmp.path("forced"), images[0]};
    const RunResult into_new = run_program(PAK_BIN, forced);
    EXPECT_EQ(into_new.status, 0) << into_new.err;
    EXPECT_EQ(names_in(tmp.path("forced")),
              (std::vector<std::string>{"3BADD1E5-FADE-SMSM.note", "NALE-01-ALPHA_RACE.note"}));
}

}  // namespace
