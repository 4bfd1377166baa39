// ruvo-pak at the edges, run as a user would: a standard output that was
// closed, a file that is not what it seems (a FIFO, a device, a link
// where a directory should be), an owner who is not the caller, a run
// killed at any moment, and the advice a refusal gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tests/mempak_fixtures.h"

namespace {

// The shared twin of ruvo-pak: a preloaded shim plays the file system
// under some of these runs, and the installed program is linked statically.
const std::string PAK_BIN = RUVO_PAK_SHARED_BIN;
// The shim works under the sanitizers too, which want to come first.
const EnvList SHIM = {{"LD_PRELOAD", FS_SHIM_LIB}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};

EnvList with_shim(const EnvList& more) {
    EnvList env = SHIM;
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// The names in `dir` that begin ".ruvo-": temporaries.
std::vector<std::string> temporaries_in(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(dir)) {
        if (name.rfind(".ruvo-", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// Starts `program` with `args` and only `env` (and PATH), standard input,
// output and error on /dev/null; the caller waits for it.
pid_t start(const std::string& program, const std::vector<std::string>& args, const EnvList& env) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> settings = {"PATH=/usr/bin:/bin"};
    for (const auto& [name, value] : env) {
        settings.push_back(name + "=" + value);
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& setting : settings) {
        envp.push_back(setting.data());
    }
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    return pid;
}

struct PakEdges : ::testing::Test {
    TempDir tmp;
    const Bytes sound = two_note_pak();
    std::string file(const std::string& name, const Bytes& bytes) const {
        const std::string path = tmp.path(name);
        write_file(path, bytes);
        return path;
    }
    // `ruvo-pak ARGS` from a shell, with REDIRECTION after it.
    RunResult shell(const std::vector<std::string>& args, const std::string& redirection) const {
        std::string script = "exec \"$0\"";
        for (size_t i = 0; i < args.size(); ++i) {
            script += " \"$" + std::to_string(i + 1) + "\"";
        }
        script += " " + redirection;
        std::vector<std::string> argv = {"-c", script, PAK_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program("/bin/sh", argv);
    }
};

// Every command writes to standard output (a listing, what it did, or a
// file's bytes for "-"); with it closed, the bytes or the report would go
// nowhere and the run still say "ok". Refused before anything is done.
TEST_F(PakEdges, AClosedStandardOutputRefusesEveryCommandAndWritesNothing) {
    const std::string image = file("pak.mpk", sound);
    const std::string dexdrive_image = file("pak.n64", dexdrive(sound, {"hello"}));
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "IMAGE" is pak.mpk, "DEX" pak.n64, "OUT" a new file
    };
    const Case cases[] = {
        {"extract_to_stdout", {"extract", "DEX", "-"}},
        {"export_to_stdout", {"export", "-o", "-", "IMAGE", "0"}},
        {"convert_to_stdout", {"convert", "--to", "dexdrive", "IMAGE", "-"}},
        {"format_to_stdout", {"format", "-"}},
        {"repair_to_stdout", {"repair", "IMAGE", "-"}},
        {"ls", {"ls", "IMAGE"}},
        {"check", {"check", "IMAGE"}},
        {"check_json", {"check", "--json", "IMAGE"}},
        {"map", {"map", "IMAGE"}},
        {"help", {"help"}},
        {"help_command", {"help", "check"}},
        {"help_codes", {"help", "codes"}},
        {"long_help", {"--help"}},
        {"command_help", {"ls", "--help"}},
        {"version", {"--version"}},
        {"change_in_place", {"rm", "IMAGE", "0"}},
        {"extract_to_file", {"extract", "DEX", "OUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(arg == "IMAGE" ? image
                           : arg == "DEX" ? dexdrive_image
                           : arg == "OUT" ? tmp.path("out.mpk")
                                          : arg);
        }
        const RunResult result = shell(args, ">&-");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err,
                  "ruvo-pak: cannot write to standard output: it is closed; nothing done\n");
        EXPECT_EQ(hex_of(read_file(image)), hex_of(sound));
        EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"pak.mpk", "pak.n64"}));
    }
    // The old name says the same.
    const std::string check_link = tmp.path("ruvo-check");
    ASSERT_EQ(symlink(PAK_BIN.c_str(), check_link.c_str()), 0);
    const RunResult alias =
        run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" >&-", check_link, image});
    EXPECT_EQ(alias.status, 2);
    EXPECT_EQ(alias.err,
              "ruvo-check: cannot write to standard output: it is closed; nothing done\n");
    // Standard output open on /dev/null is the caller's choice: done.
    EXPECT_EQ(shell({"ls", image}, ">/dev/null").status, 0);
}

// A pak whose slot 3 the console would remove: a repair salvages it.
Bytes pak_losing_a_note() {
    PakRow row = two_note_row();
    row.damage = [](Bytes& pak) {
        set_index_entries(pak, {{5, 0x0006}});  // slot 0's chain runs into slot 3's
    };
    return build_pak(row);
}

// The salvage directory, OUT.salvaged by default, is never a symbolic link
// (the notes would go where it points) nor another user's (root's notes
// would land in it): refused, and neither OUT nor a note is written.
TEST_F(PakEdges, RepairRefusesASalvageDirectoryThatIsALinkOrAnotherUsers) {
    const std::string in = file("in.mpk", pak_losing_a_note());
    const std::string elsewhere = tmp.path("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    const std::string out = tmp.path("out.mpk");
    const std::string advice =
        "; nothing written: give --salvage DIR for a directory of yours, or --discard\n";

    ASSERT_EQ(symlink(elsewhere.c_str(), (out + ".salvaged").c_str()), 0);
    const RunResult by_default = run_program(PAK_BIN, {"repair", in, out});
    EXPECT_EQ(by_default.status, 2);
    EXPECT_EQ(by_default.out, "");
    EXPECT_EQ(by_default.err, "ruvo-pak: cannot write the salvaged notes into '" + out +
                                  ".salvaged': it is a symbolic link" + advice);
    const RunResult with_slash =
        run_program(PAK_BIN, {"repair", "--salvage", out + ".salvaged/", in, out});
    EXPECT_EQ(with_slash.status, 2);
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
    EXPECT_FALSE(file_exists(out));

    if (geteuid() == 0) {
        const std::string theirs = tmp.path("theirs");
        ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        const RunResult other = run_program(PAK_BIN, {"repair", "--salvage", theirs, in, out});
        EXPECT_EQ(other.status, 2);
        EXPECT_EQ(other.err, "ruvo-pak: cannot write the salvaged notes into '" + theirs +
                                 "': it belongs to another user (uid 65534)" + advice);
        EXPECT_EQ(names_in(theirs), std::vector<std::string>{});
        EXPECT_FALSE(file_exists(out));
    }
    // A directory of one's own takes them.
    const std::string mine = tmp.path("mine");
    ASSERT_EQ(mkdir(mine.c_str(), 0755), 0);
    const RunResult done = run_program(PAK_BIN, {"repair", "--salvage", mine, in, out});
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(names_in(mine), std::vector<std::string>{"3BADD1E5-FADE-SMSM.note"});
}

// OUT in a directory that is not there (a stick not mounted): refused as
// any OUT there is, and the default OUT.salvaged does not make it.
TEST_F(PakEdges, RepairMakesNoMissingDirectoryOfOut) {
    const std::string in = file("in.mpk", pak_losing_a_note());
    const std::string out = tmp.path("stick/out.mpk");
    const RunResult refused = run_program(PAK_BIN, {"repair", in, out});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "ruvo-pak: cannot write '" + out + "': the directory '" +
                               tmp.path("stick") + "' does not exist\n");
    EXPECT_EQ(names_in(tmp.dir()), std::vector<std::string>{"in.mpk"});
    // --salvage DIR is made, with its parents, as the help says.
    const RunResult salvaged = run_program(
        PAK_BIN, {"repair", "--salvage", tmp.path("new/saved"), in, tmp.path("out.mpk")});
    EXPECT_EQ(salvaged.status, 0) << salvaged.err;
    EXPECT_EQ(names_in(tmp.path("new/saved")), std::vector<std::string>{"3BADD1E5-FADE-SMSM.note"});
}

// A basic note file of game NKTE 01, one page, named "A".
Bytes note_a() {
    return basic_note_named(0x1A);
}

// --force is advised only where it would work. Another user's image in a
// directory the caller cannot write: the rename --force makes needs that
// directory, so the advice is -o OUT or a copy, and with --force the
// system's own error is said.
TEST_F(PakEdges, AnImageInADirectoryTheCallerCannotWriteGetsNoForceAdvice) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "another user's image needs root to make";
    }
    ASSERT_EQ(chmod(tmp.dir().c_str(), 0755), 0);
    const std::string image = file("pak.mpk", sound);
    ASSERT_EQ(chmod(image.c_str(), 0666), 0);
    const std::string note = file("a.note", note_a());
    ASSERT_EQ(chmod(note.c_str(), 0644), 0);

    const RunResult refused = run_unprivileged(PAK_BIN, {"import", image, note});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, image + ": it belongs to another user (uid 0), and its directory '" +
                               tmp.dir() +
                               "' cannot be written by you, which a change needs; nothing "
                               "changed: write the change to a file of yours with -o OUT, or "
                               "change a copy\n");
    const RunResult forced = run_unprivileged(PAK_BIN, {"import", "--force", image, note});
    EXPECT_EQ(forced.status, 2);
    EXPECT_EQ(forced.err, "ruvo-pak: cannot write '" + image + "': Permission denied\n");
    // An existing OUT there: no --force advice either.
    const std::string out = file("out.mpk", "old"_b);
    const RunResult existing = run_unprivileged(PAK_BIN, {"import", "-o", out, image, note});
    EXPECT_EQ(existing.status, 2);
    EXPECT_EQ(existing.err, "ruvo-pak: cannot write '" + out + "': it exists, and its directory '" +
                                tmp.dir() +
                                "' cannot be written by you; nothing written: name a file "
                                "elsewhere\n");
    EXPECT_EQ(hex_of(read_file(image)), hex_of(sound));
    EXPECT_EQ(read_text(out), "old");
}

// On a read-only file system neither a change in place nor an existing OUT
// is told to give --force, which cannot help; with it, the system's error.
TEST_F(PakEdges, AReadOnlyFileSystemIsSaidSo) {
    if (geteuid() != 0 || run_program("/usr/bin/unshare", {"-m", "/bin/true"}).status != 0) {
        if (std::getenv("CI") != nullptr) {
            FAIL() << "a read-only mount needs root and mount namespaces";
        }
        GTEST_SKIP() << "a read-only mount needs root and mount namespaces";
    }
    const std::string mounted = tmp.path("ro");
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    const std::string note = file("a.note", note_a());
    // In a mount namespace of its own: a tmpfs with the image, made
    // read-only, then the command.
    const auto on_read_only = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {
            "-m",
            "/bin/sh",
            "-c",
            "mount -t tmpfs -o size=1m ruvo-test \"$1\" && cp \"$2\" \"$1/pak.mpk\" && cp "
            "\"$2\" \"$1/out.mpk\" && mount -o remount,ro \"$1\" && shift 3 && exec \"$0\" \"$@\"",
            PAK_BIN,
            mounted,
            tmp.path("pak.mpk"),
            "--"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program("/usr/bin/unshare", argv);
    };
    write_file(tmp.path("pak.mpk"), sound);
    const std::string image = mounted + "/pak.mpk";
    const std::string out = mounted + "/out.mpk";
    const RunResult in_place = on_read_only({"import", image, note});
    EXPECT_EQ(in_place.status, 1) << in_place.err;
    EXPECT_EQ(in_place.out, image +
                                ": it is on a read-only file system; nothing changed: write the "
                                "change to another file with -o OUT\n");
    const RunResult forced = on_read_only({"import", "--force", image, note});
    EXPECT_EQ(forced.status, 2);
    EXPECT_EQ(forced.err, "ruvo-pak: cannot write '" + image + "': Read-only file system\n");
    const RunResult existing = on_read_only({"extract", image, out});
    EXPECT_EQ(existing.status, 2);
    EXPECT_EQ(existing.err, "ruvo-pak: cannot write '" + out +
                                "': it exists, on a read-only file system; nothing written: name "
                                "a file elsewhere\n");
    EXPECT_EQ(names_in(mounted), std::vector<std::string>{}) << "the mount went with its namespace";
}

// A FIFO, a socket or a device as IMAGE or note file is refused at once,
// before any read: an open of a FIFO with no writer would wait for ever,
// and an edit in place would read the whole stream first. A stream is read
// as "-". (The timeout only guards the suite; status 124 is its end.)
TEST_F(PakEdges, AFifoSocketOrDeviceIsRefusedAtOnce) {
    const std::string fifo = tmp.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string socket_path = tmp.path("socket");
    const int bound = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(bound, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string image = file("pak.mpk", sound);
    const std::string stream = ", not a regular file; to read a stream, give - and redirect it\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string refused;  // the file the message names
        const char* kind;
    };
    const Case cases[] = {
        {"check_fifo", {"check", fifo}, fifo, "a FIFO"},
        {"ls_fifo", {"ls", fifo}, fifo, "a FIFO"},
        {"map_fifo", {"map", fifo}, fifo, "a FIFO"},
        {"extract_from_fifo", {"extract", fifo, tmp.path("out.mpk")}, fifo, "a FIFO"},
        {"edit_of_fifo_in_place", {"rm", fifo, "0"}, fifo, "a FIFO"},
        {"note_file_fifo", {"import", image, fifo}, fifo, "a FIFO"},
        {"check_socket", {"check", socket_path}, socket_path, "a socket"},
        {"check_device", {"check", "/dev/zero"}, "/dev/zero", "a device"},
        {"ls_device", {"ls", "/dev/null"}, "/dev/null", "a device"},
        {"edit_of_device", {"comment", "/dev/null", "0", "x"}, "/dev/null", "a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"10", PAK_BIN};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = run_program("/usr/bin/timeout", args);
        ASSERT_NE(result.status, 124) << "it waited on the file";
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // No shell redirects a socket: it gets no advice of a stream.
        EXPECT_EQ(result.err,
                  "ruvo-pak: cannot read '" + c.refused + "': it is " + c.kind +
                      (std::string(c.kind) == "a socket" ? ", not a regular file\n" : stream));
    }
    close(bound);
    EXPECT_EQ(hex_of(read_file(image)), hex_of(sound));
    EXPECT_FALSE(file_exists(tmp.path("out.mpk")));
    // The endless stream, as a stream: judged from what it gives, no
    // further than one byte past the largest image.
    const RunResult endless = shell({"check", "-"}, "< /dev/zero");
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.out, "-: not a MemPak image: more than 2031616 bytes, larger than any pak\n");
    // And a pipe given as "-" is read as it comes.
    const RunResult piped =
        run_program("/bin/sh", {"-c", "cat \"$1\" | exec \"$0\" check -", PAK_BIN, image});
    EXPECT_EQ(piped.status, 0) << piped.out;
}

// A run killed by SIGKILL leaves its named temporary (as on FAT, where no
// temporary can be unnamed, or in the moment between its link and its
// rename): the next write into that directory removes it, as one that no
// living run holds. A temporary another run holds stays, and so does
// anything else whose name only looks like one.
TEST_F(PakEdges, AKilledRunsTemporaryGoesWithTheNextChange) {
    const std::string image = file("pak.mpk", sound);
    const EnvList named = with_shim({{"FS_SHIM_NO_TMPFILE", "1"}});
    const RunResult killed =
        run_program(PAK_BIN, {"comment", image, "0", "killed"},
                    with_shim({{"FS_SHIM_NO_TMPFILE", "1"}, {"FS_SHIM_FSYNC_SIGNAL", "9"}}));
    ASSERT_EQ(killed.signal, SIGKILL);
    ASSERT_EQ(temporaries_in(tmp.dir()).size(), 1u) << "the kill left no temporary to remove";
    EXPECT_EQ(hex_of(read_file(image)), hex_of(sound));

    // A temporary a living run holds, and names that are not ours.
    const std::string held = tmp.path(".ruvo-held0000");
    write_text(held, "a run's bytes");
    const int holder = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    write_text(tmp.path(".ruvo-Mine1234"), "not a temporary");
    write_text(tmp.path(".ruvo-mine"), "not a temporary");
    ASSERT_EQ(mkdir(tmp.path(".ruvo-dir00000").c_str(), 0755), 0);
    ASSERT_EQ(symlink("pak.mpk", tmp.path(".ruvo-link0000").c_str()), 0);

    const RunResult next = run_program(PAK_BIN, {"comment", image, "0", "next"}, named);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(temporaries_in(tmp.dir()),
              (std::vector<std::string>{".ruvo-Mine1234", ".ruvo-dir00000", ".ruvo-held0000",
                                        ".ruvo-link0000", ".ruvo-mine"}));
    close(holder);  // its run is over: the next change removes it
    EXPECT_EQ(run_program(PAK_BIN, {"comment", image, "0", "last"}).status, 0);
    EXPECT_FALSE(file_exists(held));
    EXPECT_EQ(read_text(tmp.path(".ruvo-Mine1234")), "not a temporary");
}

// SIGKILL at any moment of a change, every other round with its temporary
// named throughout (as on FAT), the others unnamed but for the moment
// between its link and its rename: after the next change of the image, no
// temporary is left.
TEST_F(PakEdges, NoTemporaryOutlivesTheNextChangeAfterSigkill) {
    const std::string image = file("pak.mpk", sound);
    const EnvList named = with_shim({{"FS_SHIM_NO_TMPFILE", "1"}});
    constexpr int ROUNDS = 100;
    int left = 0;  // rounds whose kill left a temporary
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const EnvList& env = round % 2 == 0 ? named : SHIM;
        const pid_t pid =
            start(PAK_BIN, {"comment", image, "0", "round " + std::to_string(round)}, env);
        ASSERT_GT(pid, 0);
        usleep(static_cast<useconds_t>(round / 2 % 50) * 60);  // 0 to 3 ms into the run
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        left += temporaries_in(tmp.dir()).empty() ? 0 : 1;
        const RunResult next = run_program(PAK_BIN, {"comment", image, "0", "next"}, env);
        ASSERT_EQ(next.status, 0) << next.err;
        ASSERT_EQ(temporaries_in(tmp.dir()), std::vector<std::string>{});
    }
    std::printf("%d of %d kills left a temporary\n", left, ROUNDS);
}

// Two runs writing into one directory at once (each its own image, so
// that neither waits for the other's lock): neither takes the other's
// temporary for stale, and both changes hold every time.
TEST_F(PakEdges, ARunNeverRemovesAnotherRunsTemporary) {
    const std::string first = file("first.mpk", sound);
    const std::string second = file("second.mpk", sound);
    const EnvList named = with_shim({{"FS_SHIM_NO_TMPFILE", "1"}});
    for (int round = 0; round < 25; ++round) {
        const pid_t a = start(PAK_BIN, {"comment", first, "0", "a" + std::to_string(round)}, named);
        const pid_t b =
            start(PAK_BIN, {"comment", second, "3", "b" + std::to_string(round)}, named);
        int status_a = 0;
        int status_b = 0;
        ASSERT_EQ(waitpid(a, &status_a, 0), a);
        ASSERT_EQ(waitpid(b, &status_b, 0), b);
        ASSERT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0) << "round " << round;
        ASSERT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0) << "round " << round;
    }
    EXPECT_EQ(run_program(PAK_BIN, {"comment", first, "0"}).out,
              first + ": slot 0, ALPHA RACE: \"a24\"\n");
    EXPECT_EQ(run_program(PAK_BIN, {"comment", second, "3"}).out,
              second + ": slot 3, SMSM: \"b24\"\n");
    EXPECT_EQ(temporaries_in(tmp.dir()), std::vector<std::string>{});
}

// A directory a command made and wrote nothing into goes again when the
// command fails or is ended by a signal: with its parents that the command
// made, and not one that was there before.
TEST_F(PakEdges, ADirectoryMadeForNothingIsRemovedOnAFailureOrASignal) {
    const std::string image = file("pak.mpk", sound);
    const std::string losing = file("losing.mpk", pak_losing_a_note());
    const std::string there = tmp.path("there");
    ASSERT_EQ(mkdir(there.c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        EnvList env;
        int status;  // -1: ended by SIGTERM
    };
    const Case cases[] = {
        {"export_all_interrupted",
         {"export", "--all", "--dir", tmp.path("new/notes"), image},
         {{"FS_SHIM_FSYNC_SIGNAL", "15"}},
         -1},
        {"export_all_interrupted_as_it_makes_the_directory",
         {"export", "--all", "--dir", tmp.path("new/notes"), image},
         {{"FS_SHIM_MKDIR_SIGNAL", "15"}},
         -1},
        {"export_all_failed",
         {"export", "--all", "--dir", tmp.path("new/notes"), image},
         {{"FS_SHIM_FSYNC_FAIL", "1"}},
         2},
        // Named temporaries, in a directory an image (as on FAT): they
        // go before the directories that hold them.
        {"export_several_interrupted_with_named_temporaries",
         {"export", "--all", "--dir", tmp.path("new/notes"), image, losing},
         {{"FS_SHIM_NO_TMPFILE", "1"}, {"FS_SHIM_FSYNC_SIGNAL", "15"}},
         -1},
        {"extract_several_interrupted",
         {"extract", "--dir", tmp.path("new/raw"), image, losing},
         {{"FS_SHIM_FSYNC_SIGNAL", "15"}},
         -1},
        {"export_all_interrupted_in_a_directory_there",
         {"export", "--all", "--dir", there + "/new", image},
         {{"FS_SHIM_FSYNC_SIGNAL", "2"}},
         -1},
        {"salvage_interrupted",
         {"repair", "--salvage", tmp.path("new/saved"), losing, tmp.path("out.mpk")},
         {{"FS_SHIM_FSYNC_SIGNAL", "1"}},
         -1},
        {"salvage_by_default_failed",
         {"repair", losing, tmp.path("out.mpk")},
         {{"FS_SHIM_FSYNC_FAIL", "2"}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run_program(PAK_BIN, c.args, with_shim(c.env));
        if (c.status < 0) {
            EXPECT_NE(result.signal, 0) << result.err;
        } else {
            EXPECT_EQ(result.status, c.status) << result.err;
        }
        EXPECT_EQ(names_in(tmp.dir()),
                  (std::vector<std::string>{"losing.mpk", "pak.mpk", "there"}));
        EXPECT_EQ(names_in(there), std::vector<std::string>{});
    }
}

}  // namespace
