// ruvo-pak's map of a pak and its colours, run as a user runs them: the
// exact text, the JSON through a real parser, and the colour switches on a
// pipe and on a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <nlohmann/json.hpp>

#include "tests/mempak_fixtures.h"

namespace {

using nlohmann::json;

// These tests preload nothing, so they run RUVO_PAK_BIN as built, not the shared twin that the
// file-system shim of the edge tests needs.
const std::string PAK_BIN = RUVO_PAK_BIN;

// Declared ahead of its definition among the cp tests because import_commented_note in the fixture
// below calls it.
Bytes note_v1(const Bytes& game, const Bytes& name, const std::string& comment, int pages,
              int seed);

// Common ground of the tests here: a temporary directory that belongs to one test, a way to put
// files into it, and runs of the program that return status, standard output and standard error
// apart. The parameterized suites below derive from it, so a change here reaches them too.
struct FeaturesCli : ::testing::Test {
    TempDir tmp;
    // Writes `content` under `name` in the test's directory and returns the full path. Using a
    // name again gives that file new content, and the loops that write one file per round count on
    // this.
    std::string file(const std::string& name, const Bytes& content) {
        write_file(tmp.path(name), content);
        return tmp.path(name);
    }
    // Standard output is not a terminal here, so colours and the field names of ls --tsv stay off
    // unless a switch asks for them. on_terminal() below covers the other side.
    RunResult pak(const std::vector<std::string>& args, const EnvList& env = {}) {
        return run_program(PAK_BIN, args, env);
    }
    // A raw pak at `image` holding one note (NKTE 01 "MK", 3 pages) with
    // `comment`, as import writes it into a blank pak.
    void import_commented_note(const std::string& image, const std::string& comment) {
        // The last two arguments are the page count and the seed, so this note has one page,
        // patterned from 3. The name is in the pak's own character codes, where 0x1A is A: 0x26 is
        // 12 further on, M, and 0x24 is K. The file c.note stays in the directory, and a later
        // test imports it again.
        const std::string note = file("c.note", note_v1("NKTE"_b, "\x26\x24"_b, comment, 1, 3));
        // An ASSERT that fails here leaves only this helper, not the test, so callers in a loop
        // look at HasFatalFailure() afterwards. --force lets a later round write over the image of
        // the round before.
        ASSERT_EQ(
            pak({"import", "-o", image, "--force", file("blank.mpk", factory_pak()), note}).status,
            0);
    }
    // Each comment of `refused` (the comment, then why) given to slot 0 of
    // `image` is refused with its reason, and nothing changed.
    void expect_comments_refused(const std::string& image,
                                 const std::vector<std::pair<std::string, std::string>>& refused) {
        // Only the status and the message are checked here. That the file kept its bytes is for
        // the caller to check: read the image before this call and compare it after.
        for (const auto& [comment, why] : refused) {
            SCOPED_TRACE(why);
            // The comment travels as one argument with no shell between, so a tab or a byte that
            // is not UTF-8 reaches the program as it is.
            const RunResult run = pak({"comment", image, "0", comment});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, image + ": cannot comment: " + why + "; nothing changed\n");
        }
    }
};

// Runs ruvo-pak with standard output and error on a new pseudo-terminal,
// and returns what the terminal received (the exit status at most
// `most_status`).
std::string on_terminal(const std::vector<std::string>& args, const EnvList& env,
                        int most_status = 1) {
    // The master side of the pair; O_NOCTTY keeps it from becoming the controlling terminal of the
    // test program. grantpt() and unlockpt() must both come before the slave side can be opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    // Copied into a string before the fork: ptsname() returns a buffer of its own that a later
    // call may overwrite.
    const std::string slave_name = ptsname(master);
    const pid_t child = fork();
    if (child == 0) {
        // A new session has no controlling terminal, so the child is cut off from the one the
        // tests were started on, and on Linux the slave opened next becomes its own.
        setsid();
        const int slave = open(slave_name.c_str(), O_RDWR);
        const int null = open("/dev/null", O_RDWR);
        if (slave < 0 || null < 0) {
            // 127 is above any `most_status` given here, so a child that could not be set up fails
            // the check at the end and is not taken for a run of the program.
            _exit(127);
        }
        // Standard input is no terminal and gives end of file at once, so nothing waits for
        // typing; only standard output and error are the terminal, and their texts arrive mixed in
        // the order written.
        dup2(null, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        // The strings are complete before a pointer into them is taken: a push_back that moved
        // them afterwards could leave argv pointing at freed memory.
        std::vector<std::string> strings = {PAK_BIN};
        strings.insert(strings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : strings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        // The environment is built from nothing but PATH and `env`. A TERM or NO_COLOR set where
        // the tests are started would otherwise decide the colour cases.
        std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin"};
        for (const auto& [key, value] : env) {
            env_strings.push_back(key + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& s : env_strings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        execve(PAK_BIN.c_str(), argv.data(), envp.data());
        // Reached only when execve() failed. _exit() skips the exit handlers and buffered output
        // copied from the test program by the fork.
        _exit(127);
    }
    std::string seen;
    char buffer[4096];
    for (;;) {
        // All output is read before waitpid(): a terminal holds only a limited amount, and a child
        // with more to say would block on its write while the parent waited for it to end.
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // EIO once the tool has closed its terminal
        }
        // The terminal turns each "\n" into "\r\n" on its way out, and the bytes are kept so.
        // Texts expected from this function therefore end their lines in "\r\n".
        seen.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    // The default of 1 lets a damaged pak pass, for which check ends with 1. A caller that expects
    // a refusal of status 2 must give 2, and one that wants success alone gives 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= most_status) << status;
    return seen;
}

// A pak laid out by hand: slot 0 on page 5; slot 3 on pages 6, 7; slots 4
// (9, 10) and 5 (11, 10) share page 10, so the console deletes both and
// frees 9, 10 and 11; page 20's entry is used by no note.
Bytes mapped_pak() {
    // The last number list of a note is its chain of pages in order. Slots 4 and 5 both end on
    // page 10, so the index entries of 9 and of 11 point to the same page, which is what makes it
    // shared.
    return build_pak({.notes = {{0, "NKTE"_b, "01"_b, {5}, "\x1A\x1B"_b},
                                {3, "NQQE"_b, "01"_b, {6, 7}, "\x1C"_b},
                                {4, "NQQE"_b, "02"_b, {9, 10}, "\x1D"_b},
                                {5, "NZLE"_b, "01"_b, {11, 10}, "\x1E"_b}},
                      .damage = [](Bytes& pak) {
                          // 0x0001 in the index ends a chain, so page 20 looks like the last page
                          // of a note although no note's chain reaches it. The map shows it as
                          // freed, with no slot to name.
                          set_index_entries(pak, {{20, 0x0001}});
                      }});
}

// A note's mark is the letter of its slot, A for 0, so slot 3 is D and the empty slots 1 and 2
// leave B and C unused. The counts of the legend add up to the 128 pages of the bank: 1 + 2 + 0 +
// 0 + 5 + 116 + 3 + 1. Notes the console deletes keep their line, with 0 pages of their own.
const char MAPPED_TEXT[] =
    "  bank 0\n"
    "      0  # # # # # A D D . ~ ! ~ . . . .\n"
    "     16  . . . . ~ . . . . . . . . . . .\n"
    "     32  . . . . . . . . . . . . . . . .\n"
    "     48  . . . . . . . . . . . . . . . .\n"
    "     64  . . . . . . . . . . . . . . . .\n"
    "     80  . . . . . . . . . . . . . . . .\n"
    "     96  . . . . . . . . . . . . . . . .\n"
    "    112  . . . . . . . . . . . . . . . .\n"
    "  A    1 page   slot 0: AB (Mario Kart 64)\n"
    "  D    2 pages  slot 3: C\n"
    "  E    0 pages  slot 4: D; 2 pages of its chain marked ~ or !\n"
    "  F    0 pages  slot 5: E (Legend of Zelda: Ocarina of Time (E)); 2 pages of its chain "
    "marked ~ or !\n"
    "  #    5 pages  system: ID, index, index backup, note table\n"
    "  .  116 pages  free\n"
    "  ~    3 pages  freed by the console at start-up\n"
    "  !    1 page   in the chains of two notes\n";

TEST_F(FeaturesCli, MapMarksEveryPageByItsOwner) {
    // map ends with status 0 on a damaged pak as on a sound one: it reports the damage in its
    // first line and in the JSON verdict, not in its exit status.
    const std::string image = file("pak.mpk", mapped_pak());
    const RunResult text = pak({"map", image});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, image +
                            ": raw pak, damaged: slot 4: page 10 of its chain is linked from more "
                            "than one entry: the console deletes the note; ruvo-pak repair can "
                            "mend it\n" +
                            MAPPED_TEXT);

    // Every page's owner, laid out by hand.
    const json map = json::parse(pak({"map", "--json", image}).out);
    ASSERT_EQ(map["paks"].size(), 1u);
    const json& pages = map["paks"][0]["pages"];
    ASSERT_EQ(pages.size(), 128u);
    // Whole objects are compared, so a key too many fails as surely as a wrong one: a free or
    // system page must have no "slot" at all.
    for (int page = 0; page < 128; ++page) {
        json want = {{"bank", 0}, {"page", page}, {"owner", "free"}};
        if (page < 5) {
            want["owner"] = "system";
        } else if (page == 5) {
            want["owner"] = "note";
            want["slot"] = 0;
        } else if (page == 6 || page == 7) {
            want["owner"] = "note";
            want["slot"] = 3;
        } else if (page == 9) {
            want["owner"] = "freed";
            want["slot"] = 4;
        } else if (page == 10) {
            want["owner"] = "shared";
            // A shared page has the list "slots" where a page of one note has the single "slot"; a
            // script has to look at "owner" first to know which to read.
            want["slots"] = {4, 5};
        } else if (page == 11) {
            want["owner"] = "freed";
            want["slot"] = 5;
        } else if (page == 20) {
            want["owner"] = "freed";
            // A freed page that belonged to no note still has the key "slot", with null in it, so
            // every freed page has the same shape.
            want["slot"] = nullptr;
        }
        EXPECT_EQ(pages[page], want) << "page " << page;
    }
    const json& notes = map["paks"][0]["notes"];
    ASSERT_EQ(notes.size(), 4u);
    // The notes are in slot order with empty slots left out: index 1 is slot 3 here, not slot 1. A
    // game whose title is not known gives null for "title", not an empty string.
    EXPECT_EQ(notes[0], json({{"mark", "A"},
                              {"slot", 0},
                              {"name", "AB"},
                              {"extension", ""},
                              {"title", "Mario Kart 64"},
                              {"pages", 1}}));
    EXPECT_EQ(notes[1]["title"], nullptr);
    EXPECT_EQ(notes[1]["mark"], "D");
    EXPECT_EQ(map["verdict"], "damaged");
}

TEST_F(FeaturesCli, MapOfASoundPakAndOfEachPakOfAFourPakFile) {
    // Pak 1 has two notes, pak 2 is all zero, and paks 3 and 4 are formatted and empty. The zeroed
    // one does not spoil the verdict: the file as a whole is still ok.
    const std::string four =
        file("four.mpk", two_note_pak() + Bytes(PAK, 0) + factory_pak() + factory_pak());
    const RunResult second = pak({"map", "--pak", "2", four});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, four + ": four-pak file, ok\n  pak 2: blank, never used\n");

    const RunResult first = pak({"map", "--pak", "1", four});
    // In a four-pak file the map stands two spaces deeper than in a raw pak, under a line that
    // names the pak. The part compared runs only to the second row of pages.
    EXPECT_NE(first.out.find("  pak 1:\n"
                             "    bank 0\n"
                             "        0  # # # # # A D D . . . . . . . .\n"
                             "       16  . . . . . . . . . . . . . . . .\n"),
              std::string::npos)
        << first.out;
    EXPECT_EQ(first.out.substr(0, first.out.find('\n') + 1), four + ": four-pak file, ok\n");

    // A pak that is no image at all.
    const std::string short_file = file("short.bin", Bytes(100, 0));
    // 100 bytes are far fewer than the 32768 of one pak, so there is nothing to map and the status
    // is 1.
    EXPECT_EQ(pak({"map", short_file}).status, 1);
}

TEST_F(FeaturesCli, MapOfABankedPakShowsEveryBank) {
    // Two banks of 128 pages each. The index needs a page per bank, and so does its backup, which
    // moves the note table from pages 3 and 4 to pages 5 and 6.
    const std::string image = file("big.mpk", formatted_banked_pak(2));
    const json map = json::parse(pak({"map", "--json", image}).out);
    const json& pages = map["paks"][0]["pages"];
    ASSERT_EQ(pages.size(), 256u);
    // Bank 0: ID, two indexes, two backups, the note table (pages 0-6).
    for (int page = 0; page < 7; ++page) {
        EXPECT_EQ(pages[page]["owner"], "system") << page;
    }
    EXPECT_EQ(pages[7]["owner"], "free");
    // The first page of the second bank is kept by the system as well. With the seven of bank 0
    // that makes the 8 system pages the legend must show, and page 129 is the first of the bank
    // that a note can have.
    EXPECT_EQ(pages[128]["owner"], "system");
    EXPECT_EQ(pages[129]["owner"], "free");
    const RunResult text = pak({"map", image});
    EXPECT_NE(text.out.find("  bank 1\n      0  # . ."), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  #    8 pages  system"), std::string::npos) << text.out;
}

// The colour switches as GNU tools have them.
struct ColorCase {
    // The name becomes part of the test's name through case_name, and GoogleTest takes only
    // letters, digits and underscores there.
    std::string name;
    std::vector<std::string> options;
    EnvList env;
    // True runs the command through on_terminal(), false through pak(), where standard output is
    // not a terminal.
    bool terminal;
    // Whether an escape character is expected anywhere in the output; which colour it starts is
    // checked in VerdictsTakeTheirColours.
    bool colored;
};

class Colors : public FeaturesCli, public ::testing::WithParamInterface<ColorCase> {};

// Each switch is tried with map, check and ls, since all three must follow the same rule.
TEST_P(Colors, FollowTheSwitchesAndTheTerminal) {
    const ColorCase& c = GetParam();
    Bytes pak_bytes = mapped_pak();
    const std::string image = file("pak.mpk", pak_bytes);
    const std::string sound = file("sound.mpk", two_note_pak());
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"map"}, {"check"}, {"ls"}}) {
        std::vector<std::string> args = command;
        args.insert(args.end(), c.options.begin(), c.options.end());
        // ls is given the sound pak, map and check the damaged one, so that verdicts of both kinds
        // pass through the switches.
        args.push_back(command[0] == "ls" ? sound : image);
        const std::string seen = c.terminal ? on_terminal(args, c.env) : pak(args, c.env).out;
        EXPECT_EQ(seen.find('\x1B') != std::string::npos, c.colored) << command[0] << ": " << seen;
        // Without the colours the text is the same.
        if (!c.terminal) {
            // The same command on the same image with colours off is the text to compare with.
            // args.back() is the image, whatever options stand before it.
            std::vector<std::string> plain = command;
            plain.push_back("--color=never");
            plain.push_back(args.back());
            std::string stripped;
            for (size_t at = 0; at < seen.size(); ++at) {
                if (seen[at] == '\x1B') {
                    // Jumps to the "m" that ends the colour sequence, and the loop's own step then
                    // passes it: "\x1B[32mok\x1B[0m" leaves "ok". This suits colour sequences
                    // only, as others need not end in "m".
                    at = seen.find('m', at);
                } else {
                    stripped += seen[at];
                }
            }
            EXPECT_EQ(stripped, pak(plain).out) << command[0];
        }
    }
}

// The order of say that these cases fix: a --color switch wins over the environment, so always
// colours a pipe even with NO_COLOR set. Without one, colours need a terminal, a TERM other than
// dumb, and no NO_COLOR with a value; an empty NO_COLOR counts as not set.
INSTANTIATE_TEST_SUITE_P(
    Switches, Colors,
    ::testing::Values(
        ColorCase{"PipeByDefault", {}, {}, false, false},
        ColorCase{"PipeWithAuto", {"--color=auto"}, {}, false, false},
        ColorCase{"PipeWithNever", {"--color=never"}, {}, false, false},
        ColorCase{"PipeWithAlways", {"--color=always"}, {}, false, true},
        ColorCase{"BareColorIsAlways", {"--color"}, {}, false, true},
        ColorCase{"AlwaysOverNoColor", {"--color=always"}, {{"NO_COLOR", "1"}}, false, true},
        ColorCase{"TerminalByDefault", {}, {{"TERM", "xterm"}}, true, true},
        ColorCase{"TerminalWithNever", {"--color=never"}, {{"TERM", "xterm"}}, true, false},
        ColorCase{"TerminalWithNoColor", {}, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, true, false},
        ColorCase{
            "TerminalWithEmptyNoColor", {}, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, true},
        ColorCase{"DumbTerminal", {}, {{"TERM", "dumb"}}, true, false}),
    case_name<ColorCase>);

TEST_F(FeaturesCli, VerdictsTakeTheirColours) {
    const std::string sound = file("sound.mpk", two_note_pak());
    const std::string damaged = file("damaged.mpk", mapped_pak());
    Bytes stale = two_note_pak();
    // 0x2FF is the last byte of page 2, the copy of the index. The index itself, on page 1, stays
    // whole, so the notes can still be read.
    stale[0x2FF] = 0x55;  // the backup differs: a warning, still ok
    const std::string warned = file("warned.mpk", stale);
    const std::string green = "\x1B[32m", yellow = "\x1B[33m", red = "\x1B[1;31m",
                      reset = "\x1B[0m";
    // The length compared is the file name, 2 for ": ", and 11 for the coloured word: 5 for the
    // green sequence, 2 for "ok" and 4 for the reset.
    EXPECT_EQ(pak({"check", "--color=always", sound}).out.substr(0, sound.size() + 2 + 11),
              sound + ": " + green + "ok" + reset);
    // With a warning the word is still "ok" and only its colour changes, so a script that reads
    // the word sees no difference while a person does.
    const std::string warned_out = pak({"check", "--color=always", warned}).out;
    EXPECT_EQ(warned_out.substr(0, warned.size() + 2 + 11), warned + ": " + yellow + "ok" + reset);
    EXPECT_NE(warned_out.find("  " + yellow + "warning" + reset + ": the index backup"),
              std::string::npos)
        << warned_out;
    // 18 is 7 for the bold red sequence, 7 for "damaged" and 4 for the reset. A missing reset
    // would let the colour run on over the rest of the line, and the comparison would fail.
    EXPECT_EQ(pak({"check", "--color=always", damaged}).out.substr(0, damaged.size() + 2 + 18),
              damaged + ": " + red + "damaged" + reset);
    // The first 11 after the file name are ": raw pak, " and the second 11 the coloured "ok", as
    // for check above.
    EXPECT_EQ(pak({"ls", "--color=always", sound}).out.substr(0, sound.size() + 11 + 11),
              sound + ": raw pak, " + green + "ok" + reset);
    EXPECT_EQ(pak({"ls", "--color=always", warned}).out.substr(0, warned.size() + 11 + 11),
              warned + ": raw pak, " + yellow + "ok" + reset);
    // A word --color does not know is a mistake in the command, so the status is 2, the message
    // goes to standard error, and no map is drawn.
    const RunResult bad = pak({"map", "--color=sometimes", sound});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err,
              "ruvo-pak: map: --color is auto, always or never\nTry 'ruvo-pak help map'.\n");
}

// A pak where words can mislead: slot 1 "ALPHA", slot 4 named "1", slot 6
// named "7" (slot 7 empty), slots 9 and 10 both "TWIN", slot 12 named "12".
Bytes wordy_pak() {
    // In the pak's character codes 0x10 is the digit 0 and 0x1A the letter A, so "\x11" is the
    // name "1", "\x17" is "7" and "\x11\x12" is "12". All six notes are of one game and differ in
    // their publisher code, which keeps the two called TWIN two different notes.
    return build_pak({{{1, "NKTE"_b, "01"_b, {5}, "\x1A\x25\x29\x21\x1A"_b},
                       {4, "NKTE"_b, "02"_b, {6}, "\x11"_b},
                       {6, "NKTE"_b, "03"_b, {7}, "\x17"_b},
                       {9, "NKTE"_b, "04"_b, {8}, "\x2D\x30\x22\x27"_b},
                       {10, "NKTE"_b, "05"_b, {9}, "\x2D\x30\x22\x27"_b},
                       {12, "NKTE"_b, "06"_b, {10}, "\x11\x12"_b}}});
}

// A case expects one of two ends: a slot of 0 or more means that note is removed and `answer` is
// not looked at; -1 means a refusal, whose text must then be given in full.
struct WordCase {
    std::string name;
    std::string word;
    int slot;            // the slot removed, or -1 when refused
    std::string answer;  // after "IMAGE: " when refused
};

class NoteWords : public FeaturesCli, public ::testing::WithParamInterface<WordCase> {};

TEST_P(NoteWords, NameOneNoteOrAreRefusedWithTheWaysToSayIt) {
    const WordCase& c = GetParam();
    const Bytes before = wordy_pak();
    const std::string image = file("pak.mpk", before);
    const std::string out = tmp.path("out.mpk");
    // rm stands for the commands that take a note's word, since its result shows which note was
    // meant. -o keeps the image as it was, to compare with.
    const RunResult result = pak({"rm", "-o", out, image, c.word});
    if (c.slot < 0) {
        // A word that fits no note or several gives status 1 with the message on standard output,
        // after the image's name; OUT must not even be created.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, image + ": " + c.answer + "\n");
        EXPECT_FALSE(file_exists(out));
    } else {
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        // The colon at the end is part of the comparison: without it "removed slot 1" would also
        // match a run that removed slot 12.
        const std::string removed = out + ": removed slot " + std::to_string(c.slot) + ":";
        EXPECT_EQ(result.out.substr(0, removed.size()), removed) << result.out;
        // Only that slot's entry is cleared.
        const Bytes after = read_file(out);
        // The note table starts at 0x300 with 16 entries of 32 bytes, so slot 9 is at 0x300 +
        // 0x120 = 0x420. An entry of zeros is an empty slot.
        for (int slot = 0; slot < 16; ++slot) {
            const Bytes entry = bytes_at(after, 0x300 + 32 * static_cast<size_t>(slot), 32);
            // An entry may be empty afterwards only if it is the one removed or was empty before.
            // With slot 1 removed, slots 4, 6, 9, 10 and 12 must still hold something, and slot 0
            // was empty from the start.
            EXPECT_EQ(entry == Bytes(32, 0),
                      slot == c.slot || bytes_at(before, 0x300 + 32 * static_cast<size_t>(slot),
                                                 32) == Bytes(32, 0))
                << "slot " << slot;
        }
    }
    EXPECT_EQ(read_file(image), before);
}

// A bare word is read both as a slot number and as a name, and is refused when the two disagree,
// even if the slot is empty: removing a guess would lose a note. "12" passes because both readings
// reach slot 12, and "16" can only be a name as slots end at 15. The prefixes slot: and name: each
// force one reading.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoteWords,
    ::testing::Values(
        WordCase{"PlainSlotNumber", "9", 9, ""}, WordCase{"PlainName", "ALPHA", 1, ""},
        WordCase{"NameInLowercase", "alpha", 1, ""},
        WordCase{"NumberThatIsAlsoAName", "1", -1,
                 "'1' is both slot 1 and the name of the note in slot 4: give 'slot:1' for the "
                 "slot or 'name:1' for the name"},
        WordCase{"NumberOfAnEmptySlotThatIsAName", "7", -1,
                 "'7' is both slot 7 (which holds no note) and the name of the note in slot 6: "
                 "give 'slot:7' for the slot or 'name:7' for the name"},
        // Both readings name the one note: no ambiguity to refuse.
        WordCase{"NumberThatIsTheNameOfTheNoteInThatSlot", "12", 12, ""},
        WordCase{"SlotPrefix", "slot:1", 1, ""}, WordCase{"NamePrefix", "name:1", 4, ""},
        WordCase{"NamePrefixOfANumberName", "name:7", 6, ""},
        WordCase{"TwoDigitSlot", "slot:09", 9, ""},
        WordCase{"SlotPrefixOfAnEmptySlot", "slot:7", -1,
                 "no note 'slot:7': give a slot number or a name as 'ruvo-pak ls' shows"},
        WordCase{"SlotBeyondTheTable", "slot:16", -1, "'slot:16' names no slot: slots are 0 to 15"},
        WordCase{"SlotThatIsNoNumber", "slot:a", -1, "'slot:a' names no slot: slots are 0 to 15"},
        WordCase{"NumberBeyondTheSlotsIsAName", "16", -1,
                 "no note '16': give a slot number or a name as 'ruvo-pak ls' shows"},
        WordCase{"NameOfTwoNotes", "TWIN", -1,
                 "'TWIN' names 2 notes (slots 9, 10): give 'slot:N' for one of them"},
        WordCase{"EmptyNamePrefix", "name:", -1,
                 "no note 'name:': give a slot number or a name as 'ruvo-pak ls' shows"}),
    case_name<WordCase>);

// --- cp ---

// A .note of version 1 of game `game` 01, named `name`: `pages` pages
// patterned from `seed`, stamped 1700000000.
Bytes note_v1(const Bytes& game, const Bytes& name, const std::string& comment, int pages,
              int seed) {
    // The game's four bytes and the publisher's two, then four and six more, bring the name to
    // byte 16 of the entry, where the note table has it. A change to any part before it would
    // shift the name.
    Bytes entry = game + "01"_b + "\xCA\xFE\x02\x00"_b + Bytes(6, 0) + name;
    // Fills the rest of the 32 bytes with zeros, which end a name shorter than its 16-byte field.
    entry.resize(32, 0);
    Bytes data;
    for (int i = 0; i < pages * 256; ++i) {
        // With seed 5 the data runs 5, 12, 19 and so on, modulo 256. Two notes with different
        // seeds differ at each position, so a copy that took the wrong note's pages would show.
        data.push_back(static_cast<uint8_t>((seed + i * 7) & 0xFF));
    }
    // The fixed time makes the file depend on the arguments alone.
    return note_file({NoteLayout::V1, entry, data, comment, 1700000000});
}

// The containers cp moves notes between, each empty, and the pak to name.
struct Container {
    // Used in the test names, and compared with "raw" and "dexdrive" in CpBetween to tell which
    // containers keep comments: renaming one of those two changes what the test expects.
    const char* name;
    // A function and not the bytes themselves, so that the images are built when a test runs, a
    // fresh one at each call.
    Bytes (*empty)();
    // Counted from 1 as on the command line. An empty string means that no pak option is given at
    // all.
    const char* pak;  // "" for the only one
};

// CpCase refers to these by index. The four-pak file uses pak 3 and not 1, so that a command that
// ignored the pak number would be found out.
const Container CONTAINERS[] = {
    {"raw", [] { return factory_pak(); }, ""},
    {"dexdrive", [] { return dexdrive(factory_pak(), {}); }, ""},
    {"four", [] { return factory_pak() + factory_pak() + factory_pak() + factory_pak(); }, "3"},
    {"banked", [] { return formatted_banked_pak(4); }, ""},
};

struct CpCase {
    std::string name;
    // `from` and `to` are indexes into CONTAINERS and may be equal, as when one raw pak is copied
    // to another.
    size_t from;
    size_t to;
};

class CpBetween : public FeaturesCli, public ::testing::WithParamInterface<CpCase> {
   public:
    // Exports slot `slot` of `image` (pak `number`) as a note file of
    // `format` and returns it, time stamp cleared.
    Bytes exported(const std::string& image, const char* number, const std::string& slot,
                   const char* format) {
        // The name depends only on the format, so each call writes over the file of the call
        // before, which is why --force is given.
        const std::string out = tmp.path(std::string("export.") + format);
        std::vector<std::string> args = {"export", "--force", "--format", format, "-o", out};
        if (number[0] != '\0') {
            args.insert(args.end(), {"--pak", number});
        }
        args.insert(args.end(), {image, slot});
        const RunResult result = pak(args);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        Bytes bytes = read_file(out);
        // The time stamp is the four bytes at 0x0B to 0x0E of a note file, and it is zeroed
        // because two exports of one note may carry different times. The size check keeps the
        // write inside the file; a basic note file is left as it is.
        if (std::string(format) == "note" && bytes.size() > 0x0F) {
            put_bytes(bytes, 0x0B, Bytes(4, 0));
        }
        return bytes;
    }
};

TEST_P(CpBetween, KeepsTheNoteFilesButTheTimeStamp) {
    const Container& from = CONTAINERS[GetParam().from];
    const Container& to = CONTAINERS[GetParam().to];
    const std::string src = file("src.img", from.empty());
    const std::string dst = file("dst.img", to.empty());
    // Import takes the files in the order given, so FO goes to slot 0 and MK to slot 1 of the
    // source. Only MK has a comment.
    const std::string kart =
        file("kart.note", note_v1("NKTE"_b, "\x26\x24"_b, "best lap 1'58\"", 3, 5));
    const std::string fox = file("fox.note", note_v1("NFXE"_b, "\x1F\x28"_b, "", 2, 9));
    std::vector<std::string> import = {"import"};
    if (from.pak[0] != '\0') {
        import.insert(import.end(), {"--pak", from.pak});
    }
    import.insert(import.end(), {src, fox, kart});
    ASSERT_EQ(pak(import).status, 0);
    // Read after the import, so that the comparison below shows what cp did to the source:
    // nothing.
    const Bytes src_before = read_file(src);
    // Raw paks (in the MPKMeta block) and DexDrive images keep comments.
    const auto keeps_comments = [](const Container& c) {
        return std::string(c.name) == "raw" || std::string(c.name) == "dexdrive";
    };
    const bool keeps = keeps_comments(to);

    std::vector<std::string> args = {"cp"};
    if (from.pak[0] != '\0') {
        // The two pak options are for the two sides: --from-pak picks the pak of the source and
        // --pak that of the destination.
        args.insert(args.end(), {"--from-pak", from.pak});
    }
    if (to.pak[0] != '\0') {
        args.insert(args.end(), {"--pak", to.pak});
    }
    // One note is given by name and one by number, and in the reverse of their slot order: MK from
    // slot 1 goes to slot 0, and slot 0 goes to slot 1. Notes are placed in the order of the
    // words, not of the source.
    args.insert(args.end(), {src, "MK", "0", dst});
    const RunResult result = pak(args);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(read_file(src), src_before);
    EXPECT_NE(result.out.find(dst + ": copied slot 1 of " + src + " into slot 0: MK, 3 pages\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find(dst + ": copied slot 0 of " + src + " into slot 1: "),
              std::string::npos)
        << result.out;
    // The loss is reported only where there was something to lose: raw to four says it, four to
    // banked does not, because the import into the four-pak file had already dropped the comment.
    EXPECT_EQ(result.out.find("comment of slot 0 is not kept") != std::string::npos,
              keeps_comments(from) && !keeps)
        << result.out;

    // The note files, exported before and after, are the same.
    EXPECT_EQ(hex_of(exported(dst, to.pak, "0", "basic")),
              hex_of(exported(src, from.pak, "1", "basic")));
    EXPECT_EQ(hex_of(exported(dst, to.pak, "1", "basic")),
              hex_of(exported(src, from.pak, "0", "basic")));
    // The note format carries the comment, so these files can match only if the comment came along
    // or the source had none. From raw to banked, for one, they must differ and are not compared.
    if (keeps || !keeps_comments(from)) {
        EXPECT_EQ(hex_of(exported(dst, to.pak, "0", "note")),
                  hex_of(exported(src, from.pak, "1", "note")));
    }
    EXPECT_EQ(json::parse(pak({"check", "--json", dst}).out)["verdict"], "ok");
}

// All 16 ordered pairs of the four containers, each named after both, as "raw_to_four". A
// container added to CONTAINERS is taken in without a change here.
std::vector<CpCase> cp_cases() {
    std::vector<CpCase> cases;
    for (size_t a = 0; a < std::size(CONTAINERS); ++a) {
        for (size_t b = 0; b < std::size(CONTAINERS); ++b) {
            cases.push_back(
                CpCase{std::string(CONTAINERS[a].name) + "_to_" + CONTAINERS[b].name, a, b});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Containers, CpBetween, ::testing::ValuesIn(cp_cases()), case_name<CpCase>);

TEST_F(FeaturesCli, CpIsAllOrNoneWithTheRefusalsOfImport) {
    const std::string src = file("src.mpk", two_note_pak());
    // One page left free.
    const std::string dst =
        file("dst.mpk", build_pak({{{0, "NQQE"_b, "01"_b, page_run(5, 122), "\x1A"_b}}}));
    // The one note fills pages 5 to 126, so of the 123 pages for notes only page 127 is free,
    // while slots are plentiful. Pages are what runs out.
    const Bytes before = read_file(dst);

    // Two notes of three pages do not fit in one: neither goes in.
    const RunResult nofit = pak({"cp", src, "0", "3", dst});
    EXPECT_EQ(nofit.status, 1);
    EXPECT_EQ(nofit.out.rfind(dst + ": cannot cp: ", 0), 0u) << nofit.out;
    EXPECT_EQ(read_file(dst), before);

    // The same note twice is refused; --replace takes its place.
    const std::string same = file("same.mpk", two_note_pak());
    const RunResult twice = pak({"cp", src, "ALPHA RACE", same});
    // same.mpk already holds this very note, so a plain copy would put it there twice.
    EXPECT_EQ(twice.status, 1) << twice.out;
    EXPECT_EQ(pak({"cp", "--replace", src, "ALPHA RACE", same}).status, 0);

    // A word that names no note, and too few words.
    EXPECT_EQ(pak({"cp", src, "NOPE", dst}).status, 1);
    const RunResult usage = pak({"cp", src, dst});
    // Too few words is a mistake in the command: status 2 and a message on standard error, where a
    // refusal about the paks themselves has status 1 and speaks on standard output.
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "ruvo-pak: cp: give SRC, NOTE... and DST\nTry 'ruvo-pak help cp'.\n");
    // Paks are counted from 1, so 0 is refused as a wrong option and not as a pak that is missing.
    EXPECT_EQ(pak({"cp", "--from-pak", "0", src, "0", dst}).status, 2);
    EXPECT_EQ(read_file(dst), before);
}

// cp reads a damaged SRC as export does: as the console would keep it. A
// note the console keeps goes across as export and import would move it;
// one it removes is refused, all or none.
TEST_F(FeaturesCli, CpReadsADamagedSrcAsExportDoes) {
    Bytes damaged = two_note_pak();
    set_index_entries(damaged, {{5, 0x0006}});  // slot 0's chain runs into slot 3's: 3 goes
    const std::string src = file("src.mpk", damaged);
    // What export makes of slot 0 in the damaged pak is the measure for cp below; the test does
    // not spell out the note's pages itself.
    const RunResult exported = pak({"export", "-o", tmp.path("export.note"), src, "0"});
    ASSERT_EQ(exported.status, 0) << exported.out << exported.err;

    const std::string dst = file("dst.mpk", factory_pak());
    const RunResult copied = pak({"cp", src, "0", dst});
    ASSERT_EQ(copied.status, 0) << copied.out << copied.err;
    // The damage is said first and does not stop the copy: the status is 0 and the notes the
    // console keeps can be moved.
    EXPECT_EQ(copied.out.rfind(src + ": damaged: ", 0), 0u) << copied.out;
    EXPECT_NE(copied.out.find("; its notes are read as the console would keep them\n"),
              std::string::npos)
        << copied.out;
    // The note comes back out of the new pak by a second export, so the two files compared are
    // made by the same command.
    ASSERT_EQ(pak({"export", "-o", tmp.path("back.note"), dst, "0"}).status, 0);
    Bytes back = read_file(tmp.path("back.note"));
    Bytes first = read_file(tmp.path("export.note"));
    ASSERT_GT(back.size(), 0x0Fu);
    ASSERT_EQ(back.size(), first.size());
    put_bytes(back, 0x0B, Bytes(4, 0));  // but the time stamp
    put_bytes(first, 0x0B, Bytes(4, 0));
    EXPECT_EQ(hex_of(back), hex_of(first));
    // Reading the pak as the console would keep it is done on the way only; the file is not
    // mended.
    EXPECT_EQ(read_file(src), damaged);

    // Slot 3 is one the console removes: refused, and slot 0 goes not alone.
    const std::string other = file("other.mpk", factory_pak());
    const RunResult refused = pak({"cp", src, "0", "3", other});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find(src + ": cannot cp slot 3: the console removes its note: "),
              std::string::npos)
        << refused.out;
    // Slot 0 could have been copied, but with slot 3 refused the destination must stay an empty
    // pak to the byte.
    EXPECT_EQ(read_file(other), factory_pak());
}

// A pak never used holds no notes: export and cp say so, not import's
// advice to put a formatted pak in its place.
TEST_F(FeaturesCli, APakNeverUsedHoldsNoNotesToRead) {
    // The fourth pak is all zero, while the second and third are formatted and merely empty. Only
    // the zeroed one counts as never used.
    const std::string four =
        file("four.mpk", two_note_pak() + factory_pak() + factory_pak() + Bytes(PAK, 0));
    const std::string expected =
        four + ": cannot export: pak 4: the pak is blank, never used: it holds no notes\n";
    const RunResult all = pak({"export", "--all", "--pak", "4", "--dir", tmp.path("out"), four});
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.out, expected);
    const RunResult cp = pak({"cp", "--from-pak", "4", four, "0", file("dst.mpk", factory_pak())});
    EXPECT_EQ(cp.status, 1);
    EXPECT_EQ(cp.out,
              four + ": cannot cp: pak 4: the pak is blank, never used: it holds no notes\n");
    // The refusal comes before the directory of --dir is made, so no empty directory is left
    // behind.
    EXPECT_FALSE(file_exists(tmp.path("out")));
}

// --- comment ---

// One note, slot 0 on page 5, game NKTE: the note of the format's worked
// MPKMeta example.
Bytes hello_pak() {
    // One page of 123 and one slot of 16 are taken, which gives the "122 free pages, 15 free
    // slots" that the tests below expect. The name is AB.
    return build_pak({{{0, "NKTE"_b, "01"_b, {5}, "\x1A\x1B"_b}}});
}

// Each bidirectional control in a comment and a file name: shown as
// control characters are (the bytes in octal), so that none reorders the
// terminal's text around it; in JSON as \uXXXX.
struct Bidi {
    const char* name;
    // The bytes of the character itself, as they go into the file name and the comment.
    const char* utf8;
    // The same bytes as the text shows them, with real backslashes: E2 80 8E is written as the
    // twelve characters \342\200\216.
    const char* octal;
    const char* json;
};

const Bidi BIDI_CONTROLS[] = {
    {"lrm", "\xE2\x80\x8E", "\\342\\200\\216", "\\u200e"},
    {"rlm", "\xE2\x80\x8F", "\\342\\200\\217", "\\u200f"},
    {"alm", "\xD8\x9C", "\\330\\234", "\\u061c"},
    {"lre", "\xE2\x80\xAA", "\\342\\200\\252", "\\u202a"},
    {"rle", "\xE2\x80\xAB", "\\342\\200\\253", "\\u202b"},
    {"pdf", "\xE2\x80\xAC", "\\342\\200\\254", "\\u202c"},
    {"lro", "\xE2\x80\xAD", "\\342\\200\\255", "\\u202d"},
    {"rlo", "\xE2\x80\xAE", "\\342\\200\\256", "\\u202e"},
    {"lri", "\xE2\x81\xA6", "\\342\\201\\246", "\\u2066"},
    {"rli", "\xE2\x81\xA7", "\\342\\201\\247", "\\u2067"},
    {"fsi", "\xE2\x81\xA8", "\\342\\201\\250", "\\u2068"},
    {"pdi", "\xE2\x81\xA9", "\\342\\201\\251", "\\u2069"},
};

// Returns the text up to and including its first line break. With no line break the sum wraps
// round to 0 and the result is empty, so an unfinished line does not match an expected one.
std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n') + 1);
}

struct BidiCli : FeaturesCli, ::testing::WithParamInterface<Bidi> {};

TEST_P(BidiCli, ACommentAndAFileNameShowItEscaped) {
    const Bidi& c = GetParam();
    // The control stands in the file name and in the comment at once, so both ways into the output
    // are tried by each run.
    const std::string image = file(std::string("a") + c.utf8 + "b.mpk", hello_pak());
    const std::string shown = tmp.dir() + "/a" + c.octal + "b.mpk";
    const std::string comment = std::string("x") + c.utf8 + "y";
    const std::string comment_shown = std::string("x") + c.octal + "y";
    const RunResult set = pak({"comment", image, "0", comment});
    ASSERT_EQ(set.status, 0) << set.out << set.err;
    // Both lines name the file, and both must have it escaped.
    EXPECT_EQ(set.out, shown + ": set the comment of slot 0, AB\n" + shown +
                           ": ok, 122 free pages, 15 free slots\n");

    EXPECT_EQ(pak({"comment", image, "0"}).out,
              shown + ": slot 0, AB: \"" + comment_shown + "\"\n");
    const RunResult listed = pak({"ls", image});
    EXPECT_EQ(first_line(listed.out), shown + ": raw pak with MPKMeta comments, ok\n");
    EXPECT_NE(listed.out.find("  " + comment_shown + "\n"), std::string::npos) << listed.out;
    const RunResult checked = pak({"check", image});
    EXPECT_EQ(first_line(checked.out), shown + ": ok\n");
    EXPECT_NE(checked.out.find("        comment: " + comment_shown + "\n"), std::string::npos)
        << checked.out;
    EXPECT_EQ(first_line(pak({"map", image}).out), shown + ": raw pak with MPKMeta comments, ok\n");
    // The checks above look for the escaped form; this one makes sure that no further place in the
    // output lets the raw bytes through.
    for (const RunResult& run : {set, listed, checked}) {
        EXPECT_EQ(run.out.find(c.utf8), std::string::npos) << "raw in " << run.out;
    }

    const RunResult script = pak({"check", "--json", image});
    EXPECT_EQ(script.out.find(c.utf8), std::string::npos) << script.out;
    EXPECT_NE(script.out.find(std::string("\"comment\":\"x") + c.json + "y\""), std::string::npos)
        << script.out;
    // The escapes are only a way to write the string: a parser gives back the true file name and
    // comment, so a script can still open the file.
    const json report = json::parse(script.out);
    EXPECT_EQ(report["file"], image);
    EXPECT_EQ(report["paks"][0]["notes"][0]["comment"], comment);
}

INSTANTIATE_TEST_SUITE_P(Controls, BidiCli, ::testing::ValuesIn(BIDI_CONTROLS),
                         [](const testing::TestParamInfo<Bidi>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(FeaturesCli, CommentInTheMpkMetaBlockAfterARawPak) {
    const std::string image = file("pak.mpk", hello_pak());
    EXPECT_EQ(pak({"comment", image, "0"}).out, image + ": slot 0, AB: no comment\n");

    // The note is named by its name here and by its slot elsewhere; either way finds slot 0.
    const RunResult set = pak({"comment", image, "AB", "Hello"});
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    EXPECT_EQ(set.out, image + ": set the comment of slot 0, AB\n" + image +
                           ": ok, 122 free pages, 15 free slots\n");
    const Bytes after = read_file(image);
    // The comment is added after the pak and changes nothing inside it, so a program that reads
    // only the first 32768 bytes sees the same pak.
    EXPECT_EQ(bytes_at(after, 0, PAK), hello_pak());
    // The block of the format's worked example: magic, hash, three zero
    // bytes, one entry (check byte, first page's low byte 05, "KTE",
    // length 5, "Hello"). The hash (0x08-0x0B) and check byte (0x10) are
    // left out here: the writer of the block owns them.
    const Bytes block = bytes_at(after, PAK);
    // 28 is 16 bytes of header, 7 bytes before the text of the one entry, and the 5 bytes of
    // "Hello". The dash tests below count their sizes the same way.
    ASSERT_EQ(block.size(), 28u) << hex_of(block);
    EXPECT_EQ(hex_of(bytes_at(block, 0, 8)), "4D504B4D65746100");
    EXPECT_EQ(hex_of(bytes_at(block, 12, 4)), "00000001");
    // From byte 17 on: 05 for the page, 4B5445 for "KTE", 0005 for the length with its high byte
    // first, then the text with no zero after it.
    EXPECT_EQ(hex_of(bytes_at(block, 17)), "054B5445000548656C6C6F");
    EXPECT_EQ(pak({"comment", image, "0"}).out, image + ": slot 0, AB: \"Hello\"\n");

    // The limits: UTF-8, at most 4080 bytes; nothing is cut.
    const std::string most(4080, 'x');
    EXPECT_EQ(pak({"comment", image, "0", most}).status, 0);
    // Read back through JSON and compared whole, which would show a comment cut or altered at its
    // full length.
    EXPECT_EQ(json::parse(pak({"ls", "--json", image}).out)["paks"][0]["notes"][0]["comment"],
              most);
    // Taken while the longest comment is in place, so a refused comment that cleared or shortened
    // the old one would be seen.
    const Bytes kept = read_file(image);
    expect_comments_refused(
        image, {{most + "y", "an MPKMeta comment holds at most 4080 bytes, and this one has 4081"},
                {"caf\xE9", "an MPKMeta comment is UTF-8, and this one is not"}});
    EXPECT_EQ(read_file(image), kept);
    // Three characters of three bytes each, so 9 bytes of the 4080: this limit counts bytes, not
    // characters.
    EXPECT_EQ(pak({"comment", image, "0", "ゼルダ"}).status, 0);
    EXPECT_EQ(pak({"comment", image, "0"}).out, image + ": slot 0, AB: \"ゼルダ\"\n");

    // '' clears it, and with the last comment the block goes.
    const RunResult cleared = pak({"comment", image, "0", ""});
    EXPECT_EQ(cleared.out.substr(0, cleared.out.find('\n')),
              image + ": cleared the comment of slot 0, AB");
    // Back to the bare pak, byte for byte: no empty block is left to make the file longer than it
    // was.
    EXPECT_EQ(read_file(image), hello_pak());
}

// A comment is free text: ls --tsv and comment escape it so that it reads
// back one way (a tab is \t, a typed backslash \\, a quote in comment's
// quotes \").
TEST_F(FeaturesCli, ACommentIsShownSoThatItReadsBackOneWay) {
    struct Case {
        const char* name;
        std::string comment;
        // In these strings a doubled backslash is one in the output: "a\\tb" is a, backslash, t,
        // b, which is how a real tab must appear so that it does not split the field.
        std::string tsv;    // the comment field of ls --tsv
        std::string shown;  // what comment prints after "slot 0, MK: "
    };
    // The first two cases belong together: a tab gives \t and a typed backslash and t gives \\t,
    // so the two can be told apart. A quote is escaped only where quotes enclose the comment, not
    // in the TSV field.
    const std::vector<Case> cases = {
        {"tab", "a\tb", "a\\tb", "\"a\\tb\""},
        {"typed_escape", "a\\tb", "a\\\\tb", "\"a\\\\tb\""},
        {"quotes", "hello \"world\"", "hello \"world\"", "\"hello \\\"world\\\"\""},
        {"plain", "best lap", "best lap", "\"best lap\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = tmp.path("with.mpk");
        import_commented_note(image, c.comment);
        // The helper's ASSERT has ended only the helper, so without this the round would go on
        // with no image or with that of the round before.
        if (HasFatalFailure()) {
            return;
        }
        const RunResult tsv = pak({"ls", "--tsv", image});
        ASSERT_EQ(tsv.status, 0) << tsv.err;
        // The fields are pak, slot, name, game, publisher, media, region, pages, comment and
        // title, with a line break at the end. The comment stands before the last field, so a raw
        // tab in it would push the title out of place.
        EXPECT_EQ(tsv.out, "1\t0\tMK\tNKTE\t01\tcartridge\tNorth America\t1\t" + c.tsv +
                               "\tMario Kart 64\n");
        const RunResult shown = pak({"comment", image, "0"});
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(shown.out, image + ": slot 0, MK: " + c.shown + "\n");
    }
}

TEST_F(FeaturesCli, CommentInADexDriveHeader) {
    const std::string image = file("pak.n64", dexdrive(hello_pak(), {"old"}));
    EXPECT_EQ(pak({"comment", image, "0"}).out, image + ": slot 0, AB: \"old\"\n");
    const std::string most(255, 'z');
    // Written to another file, so that pak.n64 still has "old" as its comment for the refusals
    // below.
    ASSERT_EQ(pak({"comment", "-o", tmp.path("out.n64"), image, "0", most}).status, 0);
    const Bytes out = read_file(tmp.path("out.n64"));
    // Slot 0 has the 256 bytes from 0x40 on. The last is the zero that ends the text, which is
    // where the limit of 255 comes from.
    EXPECT_EQ(bytes_at(out, 0x40, 256), bytes_of(most) + Bytes(1, 0));
    // 0x140 is where the field of slot 1 begins; from there to the end of the file, the pak
    // included, nothing may change.
    EXPECT_EQ(bytes_at(out, 0x140), bytes_at(read_file(image), 0x140));

    const Bytes before = read_file(image);
    // The message counts characters and not bytes: the three Japanese ones take nine bytes and are
    // reported as 3.
    expect_comments_refused(
        image,
        {{most + "z", "a DexDrive comment holds at most 255 bytes, and this one has 256"},
         {"ゼルダ", "a DexDrive comment is printable ASCII, and this one has 3 other characters"},
         // a tab would become '?'
         {"a\tb", "a DexDrive comment is printable ASCII, and this one has 1 other character"}});
    EXPECT_EQ(read_file(image), before);
    ASSERT_EQ(pak({"comment", image, "AB", ""}).status, 0);
    // A zero in the first byte of the field is what makes the comment empty.
    EXPECT_EQ(bytes_at(read_file(image), 0x40, 1), Bytes(1, 0));
}

// A comment moved into a DexDrive header is kept as printable ASCII of at
// most 255 characters: what is replaced or cut is said exactly, by import,
// cp and convert --to dexdrive alike.
TEST_F(FeaturesCli, ACommentMovedIntoADexDriveHeaderSaysWhatChanged) {
    struct Case {
        const char* name;
        std::string comment;
        // Up to 255 characters. The test fills the rest of the 256-byte field with zeros for the
        // comparison.
        std::string kept;  // the header's field, up to its NUL
        // Empty means that the comment arrives whole, and then no message about it may appear.
        std::string what;  // after "the comment of slot 0 "
    };
    const std::string rule = ": a DexDrive comment is printable ASCII, at most 255 characters";
    // Lengths are counted in characters after the replacing. In "both", é is one character of two
    // bytes, so 300 characters go in, and "?" with 254 times c makes the 255 that are kept.
    const std::vector<Case> cases = {
        {"replaced", "ゼルダ best", "??? best", "has 3 characters replaced by '?'" + rule},
        {"one_replaced", "a\tb", "a?b", "has 1 character replaced by '?'" + rule},
        {"cut", std::string(300, 'c'), std::string(255, 'c'),
         "is cut to 255 of its 300 characters" + rule},
        {"both", "é" + std::string(299, 'c'), "?" + std::string(254, 'c'),
         "has 1 character replaced by '?' and is cut to 255 of its 300 characters" + rule},
        {"whole", std::string(255, 'c'), std::string(255, 'c'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raw = tmp.path("with.mpk");
        import_commented_note(raw, c.comment);
        if (HasFatalFailure()) {
            return;
        }
        // import_commented_note has just written this file with the comment of this round; the
        // import below reads it, while cp and convert take the comment from the raw pak.
        const std::string note = tmp.path("c.note");
        struct Move {
            const char* name;
            std::vector<std::string> args;
            // import and cp name the file they write, convert the file it reads.
            std::string said_by;  // the file the message names
        };
        const std::string dex = tmp.path("dex.n64");
        const std::string out = tmp.path("out.n64");
        const std::vector<Move> moves = {
            {"import", {"import", "-o", out, "--force", dex, note}, out},
            {"cp", {"cp", "-o", out, "--force", raw, "0", dex}, out},
            {"convert", {"convert", "--to", "dexdrive", "--force", raw, out}, raw},
        };
        for (const Move& move : moves) {
            SCOPED_TRACE(move.name);
            // A new empty image for each move, so that a note put in by the move before cannot be
            // refused as a second copy of itself.
            write_file(dex, dexdrive(factory_pak(), {}));
            const RunResult run = pak(move.args);
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            const std::string line = move.said_by + ": the comment of slot 0 " + c.what + "\n";
            if (c.what.empty()) {
                EXPECT_EQ(run.out.find("the comment of slot 0"), std::string::npos) << run.out;
            } else {
                EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
            }
            const Bytes header = bytes_at(read_file(out), 0x40, 256);
            // The whole field is compared, so bytes left over after the end of the text would fail
            // as well.
            EXPECT_EQ(header, bytes_of(c.kept) + Bytes(256 - c.kept.size(), 0));
        }
    }
}

// Where a container has no place for a comment, setting one is refused.
struct NoPlaceCase {
    std::string name;
    // Builds the image when the test runs. Its note AB may be missing at first, as in the banked
    // pak, to which the test adds it.
    Bytes (*image)();
    // The number alone, as "2": the test puts --pak in front of it. Empty means that the option is
    // left out.
    std::string args;  // "--pak N" or ""
    std::string reason;
};

class CommentNoPlace : public FeaturesCli, public ::testing::WithParamInterface<NoPlaceCase> {};

TEST_P(CommentNoPlace, IsRefusedWithTheReason) {
    const NoPlaceCase& c = GetParam();
    std::string image = file("pak.img", c.image());
    // Tied to the name of the case: renaming it would leave the banked pak without its note, and
    // the comment would then be refused for another reason.
    if (c.name == "BankedPak") {  // its note: a basic note of "AB", imported
        // A basic note file is the 32-byte entry followed by the pages. 6 + 4 + 6 bytes bring the
        // name AB to byte 16, and 14 zeros fill the entry up; one page of 256 bytes follows.
        const Bytes entry = "NKTE01\xCA\xFE\x02\x00"_b + Bytes(6, 0) + "\x1A\x1B"_b + Bytes(14, 0);
        ASSERT_EQ(pak({"import", image, file("ab.basicnote", entry + Bytes(256, 'd'))}).status, 0);
    }
    const Bytes before = read_file(image);
    std::vector<std::string> args = {"comment"};
    if (!c.args.empty()) {
        args.insert(args.end(), {"--pak", c.args});
    }
    args.insert(args.end(), {image, "AB", "text"});
    const RunResult result = pak(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, image + ": cannot comment: " + c.reason + "; nothing changed\n");
    EXPECT_EQ(read_file(image), before);
    // Without the text at the end the same command asks for the comment and does not set one. The
    // answer must give the same reason, so that a reader learns why there is none.
    args.pop_back();
    EXPECT_EQ(pak(args).out, image + ": slot 0, AB: no comment: " + c.reason + "\n");
}

// The header of zeros is a case of its own: a DexDrive image has room for comments, but this one
// has no header to put them in, so the reason points to convert, which writes a new one.
INSTANTIATE_TEST_SUITE_P(
    Containers, CommentNoPlace,
    ::testing::Values(
        NoPlaceCase{"ZeroedDexDriveHeader", [] { return Bytes(DEX_HEADER, 0) + hello_pak(); }, "",
                    "the DexDrive header is all zero: a DexDrive image keeps comments in its "
                    "header ('ruvo-pak convert --to dexdrive' writes a new one)"},
        NoPlaceCase{"FourPakFile",
                    [] { return factory_pak() + hello_pak() + factory_pak() + factory_pak(); }, "2",
                    "a four-pak file has no place for comments (a raw 1-bank pak and a DexDrive "
                    "image have)"},
        NoPlaceCase{"BankedPak", [] { return formatted_banked_pak(4); }, "",
                    "a 4-bank pak has no place for comments (a raw 1-bank pak and a DexDrive image "
                    "have)"}),
    case_name<NoPlaceCase>);

// --- '-' for standard input and output ---

// ruvo-pak with standard input from `in`.
RunResult with_input(const std::string& in, const std::vector<std::string>& args) {
    // "$0" is the program and "$@" its arguments, and the input's path comes through the
    // environment, so no file name needs quoting in the script. exec puts the program in the
    // shell's place, and the status is its own.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" < \"$RUVO_TEST_IN\"", PAK_BIN};
    shell.insert(shell.end(), args.begin(), args.end());
    return run_program("/bin/sh", shell, {{"RUVO_TEST_IN", in}});
}

TEST_F(FeaturesCli, DashIsStandardOutputWhereOneFileIsWritten) {
    const Bytes raw = two_note_pak();
    const std::string image = file("pak.mpk", raw);
    const std::string dex = file("pak.n64", dexdrive(raw, {"first save"}));

    const RunResult extracted = pak({"extract", dex, "-"});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_TRUE(bytes_of(extracted.out) == raw);  // the bytes alone; what is said goes to stderr
    EXPECT_EQ(extracted.err, "-: 32768 bytes from the DexDrive image " + dex + ": ok\n");

    const RunResult converted = pak({"convert", "--to", "raw", dex, "-"});
    EXPECT_EQ(converted.status, 0) << converted.err;
    // The first 32768 bytes must be the pak: `raw` followed by whatever came after it has to equal
    // the whole. The length of that rest is left open here and its beginning is checked next.
    EXPECT_TRUE(bytes_of(converted.out) == raw + bytes_of(converted.out.substr(PAK)))
        << converted.out.size();
    EXPECT_EQ(converted.out.substr(PAK, 7), "MPKMeta");  // the comment comes along
    EXPECT_EQ(converted.err, "-: raw pak from the DexDrive image " + dex + ": ok\n");

    // export -o -: the note file, as export writes it to a file.
    const RunResult exported = pak({"export", "-o", "-", dex, "0"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.err, "-: slot 0, ALPHA RACE, 1 page\n");
    ASSERT_EQ(pak({"export", "-o", tmp.path("file.note"), dex, "0"}).status, 0);
    Bytes from_file = read_file(tmp.path("file.note"));
    Bytes from_stdout = bytes_of(exported.out);
    ASSERT_GT(from_stdout.size(), 0x0Fu);
    // The two exports are separate runs and may fall in different seconds, so the time stamps are
    // cleared on both sides.
    put_bytes(from_file, 0x0B, Bytes(4, 0));
    put_bytes(from_stdout, 0x0B, Bytes(4, 0));
    EXPECT_EQ(hex_of(from_stdout), hex_of(from_file));

    // A change to standard output.
    const RunResult removed = pak({"rm", "-o", "-", image, "3"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out.size(), PAK);
    // The entry of slot 3 is at 0x300 + 96 = 0x360, and zeros there mean that the change was made
    // in the bytes sent out; the image itself must still have the note.
    EXPECT_EQ(removed.out.substr(0x300 + 3 * 32, 32), std::string(32, '\0'));
    EXPECT_EQ(read_file(image), raw);

    // A refusal says nothing on standard output either.
    const RunResult refused = pak({"export", "-o", "-", image, "7"});
    // Without "-", a refusal of this kind speaks on standard output. Here it has to move to
    // standard error, or a reader of the pipe would take the message for a note file.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("no note '7'"), std::string::npos) << refused.err;
}

TEST_F(FeaturesCli, DashIsStandardInputWhereOneFileIsRead) {
    const Bytes raw = two_note_pak();
    const std::string image = file("pak.mpk", raw);

    const RunResult checked = with_input(image, {"check", "-"});
    EXPECT_EQ(checked.status, 0) << checked.err;
    // Nine characters are enough: "-: ok", the line break, and the start of the first line of
    // details.
    EXPECT_EQ(checked.out.substr(0, 9), "-: ok\n  r");
    const json listed = json::parse(with_input(image, {"ls", "--json", "-"}).out);
    EXPECT_EQ(listed["file"], "-");
    EXPECT_EQ(listed["paks"][0]["notes"].size(), 2u);

    // A note file on standard input goes into an image.
    ASSERT_EQ(
        pak({"export", "--format", "basic", "-o", tmp.path("a.basicnote"), image, "0"}).status, 0);
    const std::string blank = file("blank.mpk", factory_pak());
    // Here "-" is the note file and not the image. The report calls it "standard input", as "-"
    // would say little in the middle of a sentence.
    const RunResult imported = with_input(tmp.path("a.basicnote"), {"import", blank, "-"});
    EXPECT_EQ(imported.status, 0) << imported.out << imported.err;
    EXPECT_NE(imported.out.find("imported standard input into slot 0: ALPHA RACE, 1 page"),
              std::string::npos)
        << imported.out;

    // An image from standard input is changed to -o OUT, never in place.
    const RunResult in_place = with_input(image, {"rm", "-", "0"});
    // Standard input has no file to write the change back to. The command is refused with status
    // 2, and its message names both ways to say where the result goes.
    EXPECT_EQ(in_place.status, 2);
    EXPECT_EQ(in_place.err,
              "ruvo-pak: cannot change standard input in place: give -o OUT, or -o - for "
              "standard output\n");
    const RunResult out = with_input(image, {"rm", "-o", tmp.path("out.mpk"), "-", "0"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(bytes_at(read_file(tmp.path("out.mpk")), 0x300, 32), Bytes(32, 0));

    // Both ways at once: a pipe through ruvo-pak.
    const RunResult piped = with_input(image, {"extract", "-", "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(bytes_of(piped.out) == raw);
}

// ruvo-pak run in `dir`, so that a file it made under the name "-" shows.
RunResult in_dir(const std::string& dir, const std::vector<std::string>& args) {
    // The program gets its arguments as they are and only the directory changes, so the other
    // paths given must be absolute.
    std::vector<std::string> shell = {"-c", "cd \"$RUVO_TEST_DIR\" && exec \"$0\" \"$@\"", PAK_BIN};
    shell.insert(shell.end(), args.begin(), args.end());
    return run_program("/bin/sh", shell, {{"RUVO_TEST_DIR", dir}});
}

// Every command that writes an image or note to "-": the bytes alone on
// standard output, every message on standard error, no file named "-".
TEST_F(FeaturesCli, DashCarriesOnlyTheBytesForEveryCommandThatWritesOne) {
    const std::string image = file("pak.mpk", two_note_pak());
    const std::string blank = file("blank.mpk", factory_pak());
    const std::string dex = file("pak.n64", as_dexdrive(two_note_pak()));
    const std::string note = tmp.path("a.note");
    ASSERT_EQ(pak({"export", "-o", note, image, "0"}).status, 0);
    Bytes damaged = two_note_pak();
    set_index_entries(damaged, {{5, 0x0006}});  // slot 0's chain runs into slot 3's
    const std::string broken = file("broken.mpk", damaged);
    // An empty directory to run in, apart from the images: whatever turns up there was made by the
    // run.
    const std::string work = tmp.path("work");
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The exact size, so that a stray message or line break among the bytes is noticed even
        // where the contents would still be accepted.
        size_t bytes;  // what standard output must hold
    };
    // PAK is 32768 bytes. Where a comment goes along to a raw pak, 16 bytes of block header, 7 of
    // entry and the text are added: 15 for "saved with ruvo", 3 for "lap". A DexDrive image is a
    // header of 0x1040 bytes and the pak.
    const std::vector<Case> cases = {
        {"format", {"format", "-"}, PAK},
        {"format_banked", {"format", "--banks", "2", "-"}, 2 * PAK},
        {"extract", {"extract", image, "-"}, PAK},
        {"convert_raw",
         {"convert", "--to", "raw", dex, "-"},
         PAK + 16 + 7 + 15},  // MPKMeta: header, entry, "saved with ruvo"
        {"convert_dexdrive", {"convert", "--to", "dexdrive", image, "-"}, 0x1040 + PAK},
        {"convert_four_pak", {"convert", "--to", "four-pak", image, "-"}, 4 * PAK},
        {"convert_srm", {"convert", "--to", "srm", image, "-"}, 296960},
        {"rm", {"rm", "-o", "-", image, "3"}, PAK},
        {"rename", {"rename", "-o", "-", image, "0", "BETA"}, PAK},
        {"import", {"import", "-o", "-", blank, note}, PAK},
        {"cp", {"cp", "-o", "-", image, "0", blank}, PAK},
        {"comment", {"comment", "-o", "-", image, "0", "lap"}, PAK + 16 + 7 + 3},  // MPKMeta
        {"repair_discard", {"repair", "--discard", broken, "-"}, PAK},
        {"repair_salvage", {"repair", "--salvage", tmp.path("kept"), broken, "-"}, PAK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = in_dir(work, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        // On a mismatch the bytes beyond the expected size are shown, which are likely to be the
        // message that went astray; the image itself is not printed.
        EXPECT_EQ(run.out.size(), c.bytes)
            << run.out.substr(c.bytes < run.out.size() ? c.bytes : 0);
        EXPECT_NE(run.err.find("-: "), std::string::npos) << run.err;  // said, on stderr
        EXPECT_EQ(names_in(work), std::vector<std::string>{});
        // The bytes are put into a file and checked by the program, so each result has to be an
        // image it accepts and not just one of the right size.
        const std::string written = file("written.bin", bytes_of(run.out));
        EXPECT_EQ(pak({"check", written}).status, 0);
    }
    // With --salvage the removed note of slot 3 goes into the named directory even though the
    // image goes to standard output. --discard, one case before, leaves nothing.
    EXPECT_EQ(names_in(tmp.path("kept")), std::vector<std::string>{"3BADD1E5-FADE-SMSM.note"});
    EXPECT_EQ(read_file(blank), factory_pak());
    EXPECT_EQ(read_file(broken), damaged);
}

// A repair to standard output that removes notes has no place beside OUT
// for them: it needs --salvage DIR or --discard.
TEST_F(FeaturesCli, RepairToDashNeedsSalvageOrDiscardToRemoveNotes) {
    Bytes damaged = two_note_pak();
    set_index_entries(damaged, {{5, 0x0006}});
    const std::string broken = file("broken.mpk", damaged);
    const std::string work = tmp.path("work");
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    // Run in the empty directory because the default would be a directory named after OUT, and
    // with "-" it would turn up here.
    const RunResult refused = in_dir(work, {"repair", broken, "-"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, broken +
                               ": cannot repair to standard output: the repair removes notes, "
                               "and they have no place beside it; nothing written: give "
                               "--salvage DIR to keep them, or --discard\n");
    EXPECT_EQ(names_in(work), std::vector<std::string>{});

    // One that removes none needs neither.
    Bytes bad_id = two_note_pak();
    // One bit of the ID page is turned over. No note depends on it, so the repair has nothing to
    // remove, and its output must equal the pak from before the damage.
    bad_id[0x20] ^= 0x01;  // the first ID copy: restored from the next
    const RunResult mended = in_dir(work, {"repair", file("bad-id.mpk", bad_id), "-"});
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_TRUE(bytes_of(mended.out) == two_note_pak()) << mended.err;
    EXPECT_EQ(names_in(work), std::vector<std::string>{});
}

TEST_F(FeaturesCli, DashRefusesATerminalForTheBytes) {
    const std::string image = file("pak.mpk", two_note_pak());
    // 2 is given as the highest status because a refusal is expected here; with the default of 1
    // the helper itself would fail the test.
    const std::string seen = on_terminal({"extract", image, "-"}, {{"TERM", "xterm"}}, 2);
    // All that the terminal received is compared, so not one byte of the image may have gone out
    // before the refusal.
    EXPECT_EQ(seen,
              "ruvo-pak: cannot write to standard output: it is a terminal; redirect it, or name "
              "a file\r\n");
}

// ls --tsv names its fields in a first line on a terminal, where a
// person reads it; to a pipe (a script, the bash completion) the notes
// come alone, as the tests of ls show.
TEST_F(FeaturesCli, LsTsvNamesItsFieldsOnATerminal) {
    const std::string image = file("pak.mpk", two_note_pak());
    const std::string seen = on_terminal({"ls", "--tsv", image}, {{"TERM", "xterm"}}, 0);
    // Empty fields keep their tabs, so each line has ten fields: a game with no title leaves the
    // last one empty, and a medium or region that is not known is "-".
    EXPECT_EQ(seen,
              "pak\tslot\tname\tgame\tpublisher\tmedia\tregion\tpages\tcomment\ttitle\r\n"
              "1\t0\tALPHA RACE\tNALE\t01\tcartridge\tNorth America\t1\t\tSuper Smash Bros. "
              "[Nintendo All-Star! Dairantou Smash Brothers (J)]\r\n"
              "1\t3\tSMSM\t3BADD1E5\tFADE\t-\t-\t2\t\t\r\n");
    EXPECT_EQ(pak({"ls", "--tsv", image}).out.substr(0, 4), "1\t0\t");
}

// --- when a note does not fit ---

// Notes of 10, 3, 4 and 7 pages in slots 0-3 (A-D), and one of 97 (E):
// two pages free.
Bytes crowded_pak() {
    // The notes take 10 + 3 + 4 + 7 + 97 = 121 of the 123 pages, pages 5 to 125, which leaves 126
    // and 127. The small sizes are chosen so that several sets of notes add up to the same number
    // of pages.
    return build_pak({{{0, "NQQE"_b, "01"_b, page_run(5, 10), "\x1A"_b},
                       {1, "NQQE"_b, "02"_b, page_run(15, 3), "\x1B"_b},
                       {2, "NQQE"_b, "03"_b, page_run(18, 4), "\x1C"_b},
                       {3, "NQQE"_b, "04"_b, page_run(22, 7), "\x1D"_b},
                       {4, "NQQE"_b, "05"_b, page_run(29, 97), "\x1E"_b}}});
}

struct RoomCase {
    std::string name;
    int pages;  // of the note to import
    // What follows the counts in the message, beginning with its own "; ".
    std::string advice;
};

class Room : public FeaturesCli, public ::testing::WithParamInterface<RoomCase> {};

// The pages that must come free are those the note needs less the 2 there are. Slots are not
// short, so pages alone decide the advice.
TEST_P(Room, NamesTheNotesWhoseRemovalFreesTheFewestPagesThatSuffice) {
    const RoomCase& c = GetParam();
    const std::string image = file("pak.mpk", crowded_pak());
    Bytes entry = "NKTE01\xCA\xFE\x02\x00"_b + Bytes(6, 0) + "\x26\x24"_b;
    entry.resize(32, '\0');
    const std::string note =
        file("mk.basicnote", entry + Bytes(256 * static_cast<size_t>(c.pages), 'p'));
    const std::string needs = "cannot import: MK needs " + std::to_string(c.pages) +
                              " pages and 1 slot; the pak has 2 free pages and 11 free slots";
    const RunResult result = pak({"import", image, note});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, image + ": " + needs + c.advice + "; nothing changed\n");
    EXPECT_EQ(read_file(image), crowded_pak());

    // cp gives the same advice (from a pak of 4 banks, which holds them all).
    const std::string src = file("src.mpk", formatted_banked_pak(4));
    ASSERT_EQ(pak({"import", src, note}).status, 0);
    const RunResult copied = pak({"cp", src, "MK", image});
    EXPECT_EQ(copied.out,
              image + ": cannot cp: " + needs.substr(15) + c.advice + "; nothing changed\n");
}

// A note of 7 pages needs 5 more: D alone frees 7 and so do B and C, and the single note wins. For
// 12, 10 are needed: A alone before B and D. For 16, 14 are needed: A and C before B, C and D. For
// 9, 7 are needed, and D is taken rather than A, which would free 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, Room,
    ::testing::Values(
        RoomCase{"OneSmallNote", 5, "; removing slot 1 (B: 3 pages) would make room"},
        RoomCase{"TheNoteThatJustSuffices", 6, "; removing slot 2 (C: 4 pages) would make room"},
        RoomCase{"OneNoteBeforeTwoOfEqualPages", 7,
                 "; removing slot 3 (D: 7 pages) would make room"},
        RoomCase{"FewestPagesOverTheFirstNote", 9,
                 "; removing slot 3 (D: 7 pages) would make room"},
        RoomCase{"OneNoteOfTenBeforeTwo", 12, "; removing slot 0 (A: 10 pages) would make room"},
        RoomCase{"TwoNotesBeforeThree", 16,
                 "; removing slots 0 and 2 (A, C: 14 pages) would make room"},
        RoomCase{"LargerThanThePak", 124,
                 "; removing notes would not make room: the pak has 123 pages for notes"}),
    case_name<RoomCase>);

}  // namespace
