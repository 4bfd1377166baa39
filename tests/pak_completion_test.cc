// The bash completion of ruvo-pak: bash sources the script, is given the
// words of a command line as a user has typed them, and shows the
// candidates it would offer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <set>
#include <sstream>

#include "tests/mempak_fixtures.h"

namespace {

// The candidates for the last of `words` (what is typed after the
// program's name), sorted; `function` is what `complete -F` names.
std::vector<std::string> candidates(const std::vector<std::string>& words,
                                    const std::string& function = "_ruvo_pak",
                                    const std::string& program = RUVO_PAK_BIN) {
    // In an empty directory, so that file names offered beside notes are
    // only those the words name.
    TempDir empty;
    std::vector<std::string> typed = {program};
    typed.insert(typed.end(), words.begin(), words.end());
    return completion_candidates(COMPLETION_SCRIPT, empty.dir(), typed, function);
}

TEST(Completion, OffersCommandsOptionsNotesAndFiles) {
    TempDir tmp;
    const std::string image = tmp.path("pak.mpk");
    write_file(image, two_note_pak());  // slot 0 ALPHA RACE, slot 3 SMSM
    const Bytes second = build_pak({{{5, "NKTE"_b, "01"_b, {5}, "\x26\x24"_b}}});
    const std::string four = tmp.path("four.mpk");
    write_file(four, factory_pak() + second + factory_pak() + factory_pak());
    write_text(tmp.path("ghost.note"), "x");
    // Names with quotes, a code with no glyph (shown as \x01), and none.
    const Bytes quoted = build_pak({{{0, "NKTE"_b, "01"_b, {5}, "\x22\x2D\x37\x2C"_b},  // IT'S
                                     {1, "NKTE"_b, "02"_b, {6}, "\x1A\x35\x1B"_b},      // A"B
                                     {2, "NKTE"_b, "03"_b, {7}, "\x1C\x01"_b},          // C\x01
                                     {4, "NKTE"_b, "04"_b, {8}, Bytes()}}});
    const std::string odd = tmp.path("odd.mpk");
    write_file(odd, quoted);

    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"a command", {"im"}, {"import"}},
        {"commands sharing a start", {"ex"}, {"export", "extract"}},
        {"help of a command", {"help", "re"}, {"rename", "repair", "rescue"}},
        {"help of the codes", {"help", "co"}, {"codes", "comment", "convert"}},
        {"options of rm", {"rm", "--"}, {"--force", "--help", "--output", "--pak", "--srm-layout"}},
        {"layouts of a RetroArch save", {"ls", "--srm-layout", ""}, {"current", "pre-2015"}},
        {"targets of split",
         {"split", "--for", ""},
         {"ares", "flashcart", "mister", "mupen64plus", "project64"}},
        {"options of join", {"join", "--"}, {"--for", "--force", "--help", "--srm-layout"}},
        {"an option's values", {"export", "--format", ""}, {"basic", "note", "raw"}},
        {"the containers of convert", {"convert", "--to", "d"}, {"dexdrive"}},
        {"the map command", {"ma"}, {"map"}},
        {"the cp command", {"c"}, {"check", "comment", "convert", "cp"}},
        {"the note of comment", {"comment", image, "A"}, {"ALPHA\\ RACE"}},
        {"the text of comment is free", {"comment", image, "0", ""}, {}},
        {"the notes of cp's SRC", {"cp", image, "S"}, {"SMSM"}},
        {"cp's SRC pak", {"cp", "--from-pak", "2", "--pak", "1", four, "M"}, {"MK"}},
        {"options of map", {"map", "--"}, {"--color", "--help", "--json", "--pak", "--srm-layout"}},
        {"colour switches in one word", {"ls", "--color=a"}, {"--color=always", "--color=auto"}},
        {"colour switches split at '='", {"check", "--color", "=", "n"}, {"never"}},
        {"the notes of the image", {"rm", image, ""}, {"0", "3", "ALPHA\\ RACE", "SMSM"}},
        {"a note's name begun", {"export", "-o", "x", image, "AL"}, {"ALPHA\\ RACE"}},
        {"after a note, more notes", {"rm", image, "0", "S"}, {"SMSM"}},
        {"options before the image",
         {"rename", "--ext", "A", image, ""},
         {"0", "3", "ALPHA\\ RACE", "SMSM"}},
        {"the new name is free text", {"rename", image, "SMSM", ""}, {}},
        {"the notes of the pak --pak names", {"rm", "--pak", "2", four, ""}, {"5", "MK"}},
        {"files for import", {"import", image, tmp.path("gh")}, {tmp.path("ghost.note")}},
        {"no image, no notes", {"rm", tmp.path("none.mpk"), ""}, {}},
        {"names as typed on the command line, never expanded",
         {"rm", odd, ""},
         {"0", "1", "2", "4", "A\\\"B", "C\\\\x01", "IT\\'S"}},
        {"a quote typed with its backslash", {"rm", odd, "IT\\'"}, {"IT\\'S"}},
        {"a name begun inside quotes", {"rm", odd, "'IT'\\''"}, {"IT\\'S"}},
        {"a backslash typed", {"rm", odd, "C\\\\"}, {"C\\\\x01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(candidates(c.words), c.offered);
    }
    EXPECT_EQ(candidates({"--ex"}, "_ruvo_check"), std::vector<std::string>{"--extract"});
}

// What the first test's cases do not reach: the pak of --pak in its other
// spellings, the end of the options, a value after '=', and ruvo-check
// under its own name.
TEST(Completion, TakesOptionsAsTheProgramDoes) {
    TempDir tmp;
    const std::string image = tmp.path("pak.mpk");
    write_file(image, two_note_pak());
    const Bytes second = build_pak({{{5, "NKTE"_b, "01"_b, {5}, "\x26\x24"_b}}});
    const std::string four = tmp.path("four.mpk");
    write_file(four, factory_pak() + second + factory_pak() + factory_pak());
    const std::string dash = tmp.path("-dash.mpk");
    write_file(dash, two_note_pak());

    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"-p, the letter no text shows", {"rm", "-p", "2", four, ""}, {"5", "MK"}},
        {"-p with its number in the word", {"rm", "-p2", four, ""}, {"5", "MK"}},
        {"--pak=N split at '='", {"rm", "--pak", "=", "2", four, ""}, {"5", "MK"}},
        {"--pak=N as one word", {"rm", "--pak=2", four, ""}, {"5", "MK"}},
        {"after --, an image named with a dash", {"rm", "--", dash, "S"}, {"SMSM"}},
        {"a value after '='", {"export", "--format", "=", "b"}, {"basic"}},
        {"a value begun after '='", {"export", "--format", "=", ""}, {"basic", "note", "raw"}},
        {"a value in the option's word", {"convert", "--to=f"}, {"--to=four-pak"}},
        {"--color's word only after '='", {"ls", "--color", ""}, {}},
        {"an option the command lacks takes no value",
         {"rm", "--format", image, ""},
         {"0", "3", "ALPHA\\ RACE", "SMSM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(candidates(c.words), c.offered);
    }
    // ruvo-check asks the program it is, under that name.
    EXPECT_EQ(candidates({"--ex"}, "_ruvo_check", RUVO_CHECK_BIN),
              std::vector<std::string>{"--extract"});
    EXPECT_EQ(candidates({"--pak", ""}, "_ruvo_check", RUVO_CHECK_BIN),
              (std::vector<std::string>{"1", "2", "3", "4"}));

    // A program typed from the home directory is run from there.
    ASSERT_EQ(mkdir(tmp.path("bin").c_str(), 0755), 0);
    ASSERT_EQ(symlink(RUVO_PAK_BIN, tmp.path("bin/ruvo-pak").c_str()), 0);
    const EnvList home = {{"HOME", tmp.dir()}};
    EXPECT_EQ(completion_candidates(COMPLETION_SCRIPT, tmp.dir(), {"~/bin/ruvo-pak", "im"},
                                    "_ruvo_pak", home),
              std::vector<std::string>{"import"});
    EXPECT_EQ(completion_candidates(COMPLETION_SCRIPT, tmp.dir(),
                                    {"~/bin/ruvo-pak", "rm", image, "S"}, "_ruvo_pak", home),
              std::vector<std::string>{"SMSM"});
}

// A program that cannot run (not there, or one that lists nothing) leaves
// the shell as it was: files are offered, and nothing is said.
TEST(Completion, OffersFilesWhenTheProgramCannotRun) {
    TempDir tmp;
    write_text(tmp.path("image.mpk"), "x");
    for (const std::string& program : {tmp.path("gone/ruvo-pak"), std::string("/bin/false")}) {
        SCOPED_TRACE(program);
        const std::vector<std::string> files = {"image.mpk"};
        for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
                 {"im"}, {"help", ""}, {"ls", "--pak", ""}, {"rm", "--force", "i"}, {"rm", "i"}}) {
            std::vector<std::string> typed = {program};
            typed.insert(typed.end(), words.begin(), words.end());
            EXPECT_EQ(completion_candidates(COMPLETION_SCRIPT, tmp.dir(), typed, "_ruvo_pak"),
                      files)
                << words.back();
        }
        EXPECT_EQ(completion_candidates(COMPLETION_SCRIPT, tmp.dir(), {program, "--pak", "i"},
                                        "_ruvo_check"),
                  files);
    }
}

// The program is run once in a shell for its tables, and not at all
// where files are offered; the notes of an image cost their one ls.
TEST(Completion, RunsTheProgramOnlyForWhatItLists) {
    TempDir tmp;
    const std::string image = tmp.path("pak.mpk");
    write_file(image, two_note_pak());
    const std::string log = tmp.path("runs");
    const std::string program = tmp.path("ruvo-pak");
    write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + log + "'\nexec '" + RUVO_PAK_BIN +
                            "' \"$@\"\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);

    // Each completion, then a line "=" in the log.
    const auto runs = [&](const std::vector<std::vector<std::string>>& lines) {
        std::string script = "source \"$0\"; ";
        for (const std::vector<std::string>& words : lines) {
            script += "COMP_WORDS=('" + program + "'";
            for (const std::string& word : words) {
                script += " '" + word + "'";
            }
            script +=
                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _ruvo_pak; echo = >>'" + log + "'; ";
        }
        std::remove(log.c_str());
        const RunResult result =
            run_program("/bin/bash", {"--norc", "--noprofile", "-c", script, COMPLETION_SCRIPT});
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::vector<std::string>> each(1);
        for (const std::string& line : read_lines(log)) {
            if (line == "=") {
                each.emplace_back();
            } else {
                each.back().push_back(line);
            }
        }
        each.pop_back();
        return each;
    };
    using Runs = std::vector<std::vector<std::string>>;
    const std::string ls = "ls --tsv -- " + image;
    EXPECT_EQ(runs({{"rm", "--"},
                    {"ls", "--pak", ""},
                    {"im"},
                    {"import", image, ""},
                    {"rm", image, ""},
                    {"rm", "--force", image, ""}}),
              (Runs{{"--list-words"}, {}, {}, {}, {ls}, {ls}}));
    EXPECT_EQ(runs({{"import", "--force", ""}, {"import", image, ""}, {"rm", image, ""}}),
              (Runs{{"--list-words"}, {}, {ls}}));
    EXPECT_EQ(runs({{"split", image, ""}, {"rm", image, "S"}}), (Runs{{}, {ls}}));
}

// Every table reaches the completion with nothing else written for it:
// each command's options, and the words of each value, as
// `ruvo-pak --list-options WORD` lists the table.
struct TableCase {
    std::string name;
    std::string word;  // "" for ruvo-check
};

void PrintTo(const TableCase& c, std::ostream* os) {
    *os << c.name;
}

class CompletionOfTable : public testing::TestWithParam<TableCase> {
   protected:
    // What is offered for `words` typed after the command.
    std::vector<std::string> offered(std::vector<std::string> words) const {
        const TableCase& c = GetParam();
        if (c.word.empty()) {
            return candidates(words, "_ruvo_check", RUVO_CHECK_BIN);
        }
        words.insert(words.begin(), c.word);
        return candidates(words);
    }
    std::vector<ListedOption> rows() const {
        const TableCase& c = GetParam();
        return listed_options(RUVO_PAK_BIN, c.word.empty() ? "ruvo-check" : c.word);
    }
};

std::vector<std::string> words_of(const std::string& text, const std::string& prefix = "") {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(prefix + word);
    }
    std::sort(words.begin(), words.end());
    return words;
}

TEST_P(CompletionOfTable, OffersEveryOptionOfTheTable) {
    // Each long form and each short one the help shows (-h and -V offered
    // as --help and --version), and --srm-layout, which every command
    // takes.
    std::set<std::string> expected = {"--srm-layout"};
    for (const ListedOption& row : rows()) {
        expected.insert(row.name);
        if (!row.letter.empty() && row.letter != "-h" && row.letter != "-V") {
            expected.insert(row.letter);
        }
    }
    EXPECT_EQ(offered({"-"}), std::vector<std::string>(expected.begin(), expected.end()));
}

TEST_P(CompletionOfTable, OffersTheWordsOfEachValue) {
    std::vector<ListedOption> listed = rows();
    listed.push_back({"--srm-layout", "", "value", "current pre-2015"});
    for (const ListedOption& row : listed) {
        if (row.words.empty()) {
            continue;
        }
        SCOPED_TRACE(row.name);
        const std::vector<std::string> words = words_of(row.words);
        if (row.value == "value") {
            EXPECT_EQ(offered({row.name, ""}), words);
        } else {
            // --NAME WORD would be an operand.
            EXPECT_EQ(offered({row.name, ""}), std::vector<std::string>{});
        }
        EXPECT_EQ(offered({row.name, "=", ""}), words);
        EXPECT_EQ(offered({row.name + "="}), words_of(row.words, row.name + "="));
    }
}

// The commands that take notes: an option and its value, in every form
// the table gives, are no operand, so the notes of the image after them
// are offered.
class CompletionOfNoteCommand : public CompletionOfTable {};

TEST_P(CompletionOfNoteCommand, PassesOverEachOptionToTheNotes) {
    TempDir tmp;
    const std::string image = tmp.path("pak.mpk");
    write_file(image, two_note_pak());
    const std::vector<std::string> notes = {"0", "3", "ALPHA\\ RACE", "SMSM"};
    for (const ListedOption& row : rows()) {
        for (const std::string& form : {row.name, row.letter}) {
            if (form.empty() || form == "--help" || form == "-h") {
                continue;
            }
            SCOPED_TRACE(form);
            std::vector<std::string> words = {form};
            if (row.value == "value") {
                words.push_back(row.words.empty() ? "x" : words_of(row.words).front());
            }
            words.insert(words.end(), {image, ""});
            EXPECT_EQ(offered(words), notes);
        }
    }
}

std::vector<TableCase> table_cases() {
    std::vector<TableCase> cases;
    for (const std::string& word : listed_commands(RUVO_PAK_BIN)) {
        cases.push_back({word, word});
    }
    cases.push_back({"ruvo_check", ""});
    return cases;
}

// The commands whose operands after the image are notes.
std::vector<TableCase> note_cases() {
    std::vector<TableCase> cases;
    for (const TableCase& c : table_cases()) {
        if (c.word == "export" || c.word == "rm" || c.word == "rename" || c.word == "comment" ||
            c.word == "cp") {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Commands, CompletionOfTable, testing::ValuesIn(table_cases()),
                         case_name<TableCase>);
INSTANTIATE_TEST_SUITE_P(Commands, CompletionOfNoteCommand, testing::ValuesIn(note_cases()),
                         case_name<TableCase>);

// The commands the help lists are those offered, with help.
TEST(Completion, OffersEveryCommandOfTheTable) {
    std::vector<std::string> commands = listed_commands(RUVO_PAK_BIN);
    ASSERT_GE(commands.size(), 16u);
    commands.push_back("help");
    commands.push_back("--help");
    commands.push_back("--version");
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(candidates({""}), commands);
}

}  // namespace
