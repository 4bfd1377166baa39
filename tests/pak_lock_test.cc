// Changes in place from several runs at once, and from other programs:
// every change holds, or the run that could not make its change says so
// and leaves the image as the other left it. And the images a change in
// place refuses without --force.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "tests/mempak_fixtures.h"

namespace {

using nlohmann::json;

const std::string PAK_BIN = RUVO_PAK_BIN;
// The same program with the C library shared, for the runs with the shim
// preloaded (no preload reaches the static ruvo-pak).
const std::string PAK_SHARED_BIN = RUVO_PAK_SHARED_BIN;
const EnvList SHIM = {{"LD_PRELOAD", FS_SHIM_LIB}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
constexpr int ROUNDS = 25;

// A basic note file (entry, then one page) of game NKTE 01 named by one
// N64 character code: 0x1A is "A", 0x1B "B", ...
struct Invocation {
    std::vector<std::string> args;  // "IMAGE" stands for the image's path
    EnvList env;
};

// What a run that did not make its change must say.
bool said_refusal(const RunResult& run) {
    const std::string all = run.out + run.err;
    return run.status == 1 &&
           (all.find("another run is changing it") != std::string::npos ||
            all.find("the image changed while this run worked") != std::string::npos);
}

struct LockTest : ::testing::Test {
    TempDir tmp;
    std::string image = tmp.path("pak.mpk");

    std::string file(const std::string& name, const Bytes& content) {
        write_file(tmp.path(name), content);
        return tmp.path(name);
    }
    RunResult run(const Invocation& r) {
        std::vector<std::string> args = r.args;
        for (std::string& arg : args) {
            arg = arg == "IMAGE" ? image : arg;
        }
        return run_program(r.env.empty() ? PAK_BIN : PAK_SHARED_BIN, args, r.env);
    }
    RunResult pak(const std::vector<std::string>& args) { return run({args, {}}); }
    // Both at once, from two threads.
    std::pair<RunResult, RunResult> together(const Invocation& a, const Invocation& b) {
        RunResult first;
        RunResult second;
        std::thread other([&] { second = run(b); });
        first = run(a);
        other.join();
        return {first, second};
    }
    std::set<std::string> names() {
        std::set<std::string> found;
        const json report = json::parse(pak({"check", "--json", image}).out);
        for (const json& note : report["paks"][0]["notes"]) {
            found.insert(note["name"].get<std::string>());
        }
        return found;
    }
};

struct NoteCase {
    const char* name;
    std::vector<char> start;  // the notes the image holds first
    Invocation first;
    Invocation second;
    std::set<std::string> both;         // after both changes
    std::set<std::string> only_first;   // after the first alone
    std::set<std::string> only_second;  // after the second alone
};

TEST_F(LockTest, TwoChangesAtOnceBothHold) {
    const std::string a = file("a.note", basic_note_named(0x1A));
    const std::string b = file("b.note", basic_note_named(0x1B));
    const std::string c = file("c.note", basic_note_named(0x1C));
    const NoteCase cases[] = {
        {"two_imports",
         {},
         {{"import", "IMAGE", a}, {}},
         {{"import", "IMAGE", b}, {}},
         {"A", "B"},
         {"A"},
         {"B"}},
        {"import_with_rm",
         {'\x1C'},
         {{"import", "IMAGE", a}, {}},
         {{"rm", "IMAGE", "C"}, {}},
         {"A"},
         {"A", "C"},
         {}},
        {"rename_with_rm",
         {'\x1A', '\x1B'},
         {{"rename", "IMAGE", "A", "D"}, {}},
         {{"rm", "IMAGE", "B"}, {}},
         {"D"},
         {"D", "B"},
         {"A"}},
    };
    for (const NoteCase& c_ : cases) {
        SCOPED_TRACE(c_.name);
        int both_done = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            write_file(image, factory_pak());
            for (char code : c_.start) {
                const std::string note = file("start.note", basic_note_named(code));
                ASSERT_EQ(pak({"import", image, note}).status, 0);
            }
            const auto [first, second] = together(c_.first, c_.second);
            const std::set<std::string> now = names();
            if (first.status == 0 && second.status == 0) {
                ++both_done;
                EXPECT_EQ(now, c_.both) << "round " << round << ": a change vanished";
            } else if (first.status == 0) {
                EXPECT_TRUE(said_refusal(second)) << second.out << second.err;
                EXPECT_EQ(now, c_.only_first);
            } else {
                EXPECT_TRUE(said_refusal(first)) << first.out << first.err;
                EXPECT_EQ(second.status, 0) << second.out << second.err;
                EXPECT_EQ(now, c_.only_second);
            }
            for (const std::string& name : names_in(tmp.dir())) {
                EXPECT_NE(name[0], '.') << "a temporary was left behind";
            }
        }
        // The second waits for the first: here, with nothing slow, both
        // always get through.
        EXPECT_EQ(both_done, ROUNDS);
    }
    (void)c;
}

TEST_F(LockTest, TwoConvertIntoOneFourPakFileBothHold) {
    Bytes first_pak = factory_pak();
    first_pak[0x10] = 'P';  // in the label: a pak that says which it is
    Bytes second_pak = factory_pak();
    second_pak[0x10] = 'Q';
    const std::string one = file("one.mpk", first_pak);
    const std::string two = file("two.mpk", second_pak);
    for (int round = 0; round < ROUNDS; ++round) {
        const Bytes blank = factory_pak();
        write_file(image, blank + blank + blank + blank);
        const auto [first, second] =
            together({{"convert", "--into", "IMAGE", "--pak", "1", one}, {}},
                     {{"convert", "--into", "IMAGE", "--pak", "3", two}, {}});
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        const Bytes now = read_file(image);
        EXPECT_EQ(bytes_at(now, 0, PAK), first_pak) << "round " << round;
        EXPECT_EQ(bytes_at(now, 2 * PAK, PAK), second_pak) << "round " << round;
        EXPECT_EQ(bytes_at(now, PAK, PAK), blank);
    }
}

TEST_F(LockTest, AnOutsideWriteDuringTheChangeIsNeverOverwritten) {
    const std::string a = file("a.note", basic_note_named(0x1A));
    write_file(image, factory_pak());
    Bytes outside = factory_pak();
    outside[0] = 'X';  // what the shim's other program writes over byte 0
    EnvList env = SHIM;
    env.push_back({"FS_SHIM_FSYNC_WRITE", image});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"import", "IMAGE", a}, {"import", "-o", "IMAGE", "IMAGE", a}}) {
        SCOPED_TRACE(args[1]);
        write_file(image, factory_pak());
        const RunResult changed = run({args, env});
        EXPECT_EQ(changed.status, 1) << changed.err;
        EXPECT_EQ(changed.out, image +
                                   ": the image changed while this run worked on it (another "
                                   "program wrote it); nothing changed: run the command again\n");
        EXPECT_EQ(read_file(image), outside);
        EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"a.note", "pak.mpk"}));
    }
}

// check reads a file only as far as the judge looks into it: a file
// another program cuts short meanwhile, within the bytes read or beyond
// them, is judged as it is now, not from a short read nor from the bytes
// an earlier file left in the buffer. A second file after it is checked
// as ever.
TEST_F(LockTest, AFileCutWhileCheckedIsJudgedAsItIsNow) {
    struct Cut {
        const char* to;       // the bytes left
        const char* verdict;  // the first line's verdict, after "PATH: "
        const char* container;
    };
    const Cut cuts[] = {
        {"0", "not a MemPak image: 0 bytes is not the size of any MemPak image\n", ""},
        {"32768", "", "\n  raw pak"},  // the first bank alone, a 1-bank pak
        {"40000",
         "not a MemPak image: a pak of 8 banks (as its ID says) cut short at 40000 of its "
         "262144 bytes\n",
         ""},
    };
    const std::string log = tmp.path("shim.log");
    const std::string small = file("small.mpk", formatted_pak());
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.to);
        write_file(image, formatted_banked_pak(8));
        EnvList env = SHIM;
        env.push_back({"FS_SHIM_READ_CUT", image + ":" + cut.to});
        env.push_back({"FS_SHIM_LOG", log});
        const RunResult checked = run({{"check", "IMAGE", small}, env});
        EXPECT_EQ(read_text(log), "cut the file read\n");
        remove(log.c_str());
        const RunResult now = pak({"check", "IMAGE"});
        EXPECT_EQ(checked.status, now.status) << checked.err;
        EXPECT_LE(now.status, 1);
        const std::string& after = now.out;
        if (cut.verdict[0] != '\0') {
            EXPECT_EQ(after, image + ": " + cut.verdict);
        }
        EXPECT_NE(after.find(cut.container), std::string::npos) << after;
        EXPECT_EQ(after.find("8-bank"), std::string::npos) << after;
        EXPECT_EQ(checked.out, after + pak({"check", small}).out);
    }
}

TEST_F(LockTest, ASecondRunWaitsABoundedTimeThenRefuses) {
    const std::string a = file("a.note", basic_note_named(0x1A));
    write_file(image, factory_pak());
    const int held = open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const RunResult waited = pak({"import", image, a});
    close(held);
    EXPECT_EQ(waited.status, 1);
    EXPECT_EQ(waited.out, image +
                              ": another run is changing it and did not finish within 2 "
                              "seconds; nothing changed: try again\n");
    EXPECT_EQ(read_file(image), factory_pak());
    EXPECT_EQ(pak({"import", image, a}).status, 0) << "the lock went with its holder";
}

struct GuardCase {
    const char* name;
    std::function<void(const std::string& image, const std::string& other)> make;
    std::string said;  // after "IMAGE: "
};

TEST_F(LockTest, AnImageThatIsNotPlainlyOursIsChangedOnlyWithForce) {
    const std::string a = file("a.note", basic_note_named(0x1A));
    const std::string other = tmp.path("other.mpk");
    const GuardCase cases[] = {
        {"write_protected",
         [](const std::string& path, const std::string&) { chmod(path.c_str(), 0444); },
         "it is write-protected; nothing changed: give --force to change it anyway\n"},
        {"another_users",
         [](const std::string& path, const std::string&) {
             ASSERT_EQ(chown(path.c_str(), 4321, 4321), 0);
         },
         "it belongs to another user (uid 4321), and the changed image would be yours; nothing "
         "changed: give --force to change it anyway\n"},
        {"another_users_write_protected",
         [](const std::string& path, const std::string&) {
             ASSERT_EQ(chown(path.c_str(), 4321, 4321), 0);
             ASSERT_EQ(chmod(path.c_str(), 0444), 0);
         },
         "it is write-protected and belongs to another user (uid 4321), and the changed image "
         "would be yours; nothing changed: give --force to change it anyway\n"},
        {"hard_linked",
         [](const std::string& path, const std::string& second) {
             ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
         },
         "it has 2 names (hard links), and only this one would get the change; nothing changed: "
         "give --force to change it under this name alone\n"},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name).rfind("another_users", 0) == 0 && geteuid() != 0) {
            continue;  // another user's file needs root to make
        }
        unlink(image.c_str());
        unlink(other.c_str());
        write_file(image, factory_pak());
        c.make(image, other);
        const RunResult refused = pak({"import", image, a});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, image + ": " + c.said);
        EXPECT_EQ(read_file(image), factory_pak());
        // The same through -o naming the image by another spelling.
        const RunResult spelled = pak({"import", "-o", tmp.dir() + "/./pak.mpk", image, a});
        EXPECT_EQ(spelled.status, 1);
        EXPECT_EQ(spelled.out, image + ": " + c.said);
        const RunResult forced = pak({"import", "--force", image, a});
        EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
        EXPECT_EQ(names(), std::set<std::string>{"A"});
        if (file_exists(other)) {
            EXPECT_EQ(read_file(other), factory_pak()) << "the other name keeps the old bytes";
        }
    }
}

TEST_F(LockTest, OutNamingTheImageIsAChangeInPlace) {
    const std::string a = file("a.note", basic_note_named(0x1A));
    const std::string link = tmp.path("link.mpk");
    for (const std::string& out : {image, tmp.dir() + "/./pak.mpk", link}) {
        SCOPED_TRACE(out);
        write_file(image, factory_pak());
        unlink(link.c_str());
        ASSERT_EQ(symlink("pak.mpk", link.c_str()), 0);
        const RunResult done = pak({"import", "-o", out, image, a});
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_EQ(done.out.substr(0, image.size() + 2), image + ": ") << "the image is named";
        EXPECT_EQ(names(), std::set<std::string>{"A"});
        struct stat info {};
        ASSERT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
    }
}

}  // namespace
