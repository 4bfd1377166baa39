// The one table of ruvo-pak's options (pak/options.h) against the four
// places a user meets them: each command's help (its usage and option
// lines), the bash completion's lists, and the man page's SYNOPSIS and
// OPTIONS. Each is read as the user reads it: the help from the built
// program, the completion by bash, the man page's source as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "pak/options.h"
#include "tests/harness.h"

namespace {

using Words = std::set<std::string>;

struct Case {
    std::string name;
    std::string word;  // "" for ruvo-check
    std::string letters;
};

std::vector<Case> table_cases() {
    std::vector<Case> cases;
    for (size_t i = 0; i < COMMAND_OPTIONS_COUNT; ++i) {
        const CommandOptions& row = COMMAND_OPTIONS[i];
        cases.push_back({row.word[0] != '\0' ? row.word : "ruvo_check", row.word, row.letters});
    }
    return cases;
}

const OptionRow& row_of(char letter) {
    const OptionRow* row = find_option(letter);
    EXPECT_NE(row, nullptr) << "no row for letter " << letter;
    static const OptionRow none{'?', "?", OPTION_NO_VALUE, false, false};
    return row != nullptr ? *row : none;
}

// What the table says the command takes: every long form, and the short
// forms the texts show.
Words table_options(const Case& c, bool with_help) {
    Words words;
    for (char letter : c.letters) {
        const OptionRow& row = row_of(letter);
        if (!with_help && (letter == 'h' || letter == 'V')) {
            continue;
        }
        words.insert(std::string("--") + row.name);
        if (row.short_shown) {
            words.insert(std::string("-") + letter);
        }
    }
    return words;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The options a piece of text names: words that start with '-', split at
// spaces, brackets and bars, cut at '=' (--color[=WHEN]).
Words options_in(std::string text) {
    for (char& c : text) {
        if (c == '[' || c == ']' || c == '|' || c == ',' || c == '"' || c == '(' || c == ')') {
            c = ' ';
        }
    }
    Words words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        word = word.substr(0, word.find('='));
        if (word.size() > 1 && word[0] == '-' && word != "--" && word.back() != '.') {
            words.insert(word);
        }
    }
    return words;
}

// The man page's text with roff's escapes of the characters that matter
// taken away: "\-" is "-", font changes are nothing.
std::string plain_roff(std::string text) {
    for (const char* escape : {"\\fI", "\\fR", "\\fB", "\\&"}) {
        for (size_t at; (at = text.find(escape)) != std::string::npos;) {
            text.erase(at, std::string(escape).size());
        }
    }
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) {
        text.erase(at, 1);
    }
    return text;
}

// A man page line without its macro (".B ", ".RB ", ...).
std::string roff_text(const std::string& line) {
    if (!line.empty() && line[0] == '.') {
        const size_t space = line.find(' ');
        return space == std::string::npos ? "" : line.substr(space + 1);
    }
    return line;
}

std::vector<std::string> man_lines() {
    return lines_of(plain_roff(read_file(MAN_PAGE_SOURCE)));
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class OptionsTable : public testing::TestWithParam<Case> {};

TEST_P(OptionsTable, HelpNamesEveryOptionAndNoOther) {
    const Case& c = GetParam();
    const RunResult help = c.word.empty() ? run_program(RUVO_CHECK_BIN, {"--help"})
                                          : run_program(RUVO_PAK_BIN, {"help", c.word});
    ASSERT_EQ(help.status, 0) << help.err;
    Words usage;
    Words explained;
    for (const std::string& line : lines_of(help.out)) {
        if (line.rfind("usage: ", 0) == 0 || line.rfind("       ruvo-", 0) == 0) {
            const Words named = options_in(line);
            usage.insert(named.begin(), named.end());
        } else if (line.rfind("  -", 0) == 0) {
            // "  --pak N    what it does", "  -o, --output OUT": the names
            // before the first double space after them.
            std::string names = line.substr(2);
            const size_t gap = names.find("  ");
            names = names.substr(0, gap);
            for (const std::string& word : options_in(names)) {
                explained.insert(word);
            }
        }
    }
    Words named = usage;
    named.insert(explained.begin(), explained.end());
    EXPECT_EQ(named, table_options(c, true));
    // The usage names each option in one of its forms (--help and
    // --version apart: the option lines show them).
    for (char letter : c.letters) {
        const OptionRow& row = row_of(letter);
        EXPECT_TRUE(letter == 'h' || letter == 'V' || usage.count(std::string("--") + row.name) ||
                    (row.short_shown && usage.count(std::string("-") + letter)))
            << "the usage lacks --" << row.name;
    }
    // Every option but --help and --version has a line of its own.
    for (const std::string& option : table_options(c, false)) {
        EXPECT_EQ(explained.count(option), 1u) << option << " has no option line";
    }
}

TEST_P(OptionsTable, CompletionOffersEveryOptionAndNoOther) {
    const Case& c = GetParam();
    const std::string list =
        c.word.empty() ? "COMP_WORDS=(ruvo-check -); COMP_CWORD=1; _ruvo_check; printf '%s\\n' "
                         "\"${COMPREPLY[@]}\""
                       : "_ruvo_pak_options " + c.word + " | tr ' ' '\\n'";
    const RunResult offered = run_program(
        "/bin/bash", {"--norc", "--noprofile", "-c", "source \"$0\"; " + list, COMPLETION_SCRIPT});
    ASSERT_EQ(offered.status, 0) << offered.err;
    Words words;
    for (const std::string& line : lines_of(offered.out)) {
        if (!line.empty()) {
            words.insert(line);
        }
    }
    // -h and -V are offered as --help and --version.
    Words expected = table_options(c, true);
    expected.erase("-h");
    expected.erase("-V");
    EXPECT_EQ(words, expected);
}

// ruvo-pak's commands alone: ruvo-check's completion knows --pak, its one
// value, by itself.
class CommandOptionsTable : public OptionsTable {};

std::vector<Case> command_cases() {
    std::vector<Case> cases = table_cases();
    cases.erase(
        std::remove_if(cases.begin(), cases.end(), [](const Case& c) { return c.word.empty(); }),
        cases.end());
    return cases;
}

TEST_P(CommandOptionsTable, CompletionKnowsWhichOptionsTakeAValue) {
    const Case& c = GetParam();
    for (const std::string& option : table_options(c, true)) {
        char letter = option[1];
        if (option[1] == '-') {
            for (size_t i = 0; i < OPTION_ROW_COUNT; ++i) {
                if (option.substr(2) == OPTION_ROWS[i].name) {
                    letter = OPTION_ROWS[i].letter;
                }
            }
        }
        const RunResult asked = run_program(
            "/bin/bash",
            {"--norc", "--noprofile", "-c",
             "source \"$0\"; _ruvo_pak_takes_value " + c.word + " " + option, COMPLETION_SCRIPT});
        EXPECT_EQ(asked.status == 0, row_of(letter).value == OPTION_VALUE) << option;
    }
}

TEST_P(OptionsTable, ManPageSynopsisNamesEveryOptionAndNoOther) {
    const Case& c = GetParam();
    const std::string start = c.word.empty() ? "ruvo-check" : "ruvo-pak " + c.word;
    Words named;
    bool inside = false;
    bool synopsis = false;
    int blocks = 0;
    for (const std::string& line : man_lines()) {
        if (line.rfind(".SH", 0) == 0) {
            synopsis = line == ".SH SYNOPSIS";
            inside = false;
        }
        if (!synopsis) {
            continue;
        }
        if (line.rfind(".B ", 0) == 0) {
            const std::string text = roff_text(line);
            const bool starts = text == start || text.rfind(start + " ", 0) == 0;
            if (starts) {
                ++blocks;
            }
            inside = starts || (inside && line.rfind(".B ruvo-", 0) != 0);
        }
        if (line == ".br" || line == ".PP") {
            inside = false;
        }
        if (inside) {
            const Words words = options_in(roff_text(line));
            named.insert(words.begin(), words.end());
        }
    }
    EXPECT_GE(blocks, 1) << "no SYNOPSIS line for " << start;
    // Each option in one of its forms (-o OUT, not --output too), and no
    // other.
    const Words forms = table_options(c, false);
    for (const std::string& word : named) {
        EXPECT_EQ(forms.count(word), 1u) << word << " is no option of " << start;
    }
    for (char letter : c.letters) {
        const OptionRow& row = row_of(letter);
        if (letter != 'h' && letter != 'V') {
            EXPECT_TRUE(named.count(std::string("--") + row.name) ||
                        (row.short_shown && named.count(std::string("-") + letter)))
                << "the SYNOPSIS of " << start << " lacks --" << row.name;
        }
    }
}

// The OPTIONS section: each option's paragraph begins with the commands
// that take it ("check, ls, map: ...; export: ..."), the heads of its
// clauses.
TEST(OptionsTableManPage, EachOptionNamesTheCommandsThatTakeIt) {
    std::vector<std::pair<Words, Words>> paragraphs;  // options of the tag, commands of the text
    bool in_options = false;
    bool tag_next = false;
    std::string text;
    const auto close = [&]() {
        if (paragraphs.empty()) {
            return;
        }
        std::istringstream clauses(text);
        for (std::string clause; std::getline(clauses, clause, ';');) {
            const size_t colon = clause.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::istringstream words(clause.substr(0, colon));
            for (std::string word; words >> word;) {
                word.erase(std::remove(word.begin(), word.end(), ','), word.end());
                paragraphs.back().second.insert(word);
            }
        }
        text.clear();
    };
    for (const std::string& line : man_lines()) {
        if (line.rfind(".SH", 0) == 0) {
            if (in_options) {
                close();
            }
            in_options = line == ".SH OPTIONS";
            continue;
        }
        if (!in_options) {
            continue;
        }
        if (line == ".TP") {
            close();
            tag_next = true;
        } else if (tag_next) {
            paragraphs.push_back({options_in(roff_text(line)), {}});
            tag_next = false;
        } else {
            text += " " + roff_text(line);
        }
    }
    for (size_t i = 0; i < OPTION_ROW_COUNT; ++i) {
        const OptionRow& row = OPTION_ROWS[i];
        if (row.letter == 'h' || row.letter == 'V') {
            continue;  // every command's
        }
        const std::string option = std::string("--") + row.name;
        Words takers;
        bool alias_only = true;
        for (size_t j = 0; j < COMMAND_OPTIONS_COUNT; ++j) {
            const CommandOptions& command = COMMAND_OPTIONS[j];
            if (std::string(command.letters).find(row.letter) == std::string::npos) {
                continue;
            }
            if (command.word[0] != '\0') {
                takers.insert(command.word);
                alias_only = false;
            }
        }
        if (alias_only) {
            takers.insert("ruvo-check");
        }
        const auto paragraph =
            std::find_if(paragraphs.begin(), paragraphs.end(),
                         [&](const std::pair<Words, Words>& p) { return p.first.count(option); });
        ASSERT_NE(paragraph, paragraphs.end()) << option << " has no paragraph in OPTIONS";
        if (row.letter == OPTION_EVERY_COMMAND) {
            continue;  // every command's, as its paragraph says
        }
        Words named;
        for (const std::string& word : paragraph->second) {
            if (word == "ruvo-check" || command_option_letters(word.c_str()) != nullptr) {
                named.insert(word);
            }
        }
        EXPECT_EQ(named, takers) << option;
    }
}

// The table's commands are the program's and the completion's.
TEST(OptionsTableCommands, AreTheCommandsTheProgramAndTheCompletionKnow) {
    Words table;
    for (size_t i = 0; i < COMMAND_OPTIONS_COUNT; ++i) {
        if (COMMAND_OPTIONS[i].word[0] != '\0') {
            table.insert(COMMAND_OPTIONS[i].word);
        }
    }
    const RunResult help = run_program(RUVO_PAK_BIN, {"--help"});
    ASSERT_EQ(help.status, 0);
    Words listed;
    bool inside = false;
    for (const std::string& line : lines_of(help.out)) {
        if (line == "Commands:") {
            inside = true;
        } else if (line.empty()) {
            inside = false;
        } else if (inside) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            listed.insert(word);
        }
    }
    EXPECT_EQ(listed, table);
    const RunResult completion = run_program(
        "/bin/bash", {"--norc", "--noprofile", "-c",
                      "source \"$0\"; printf '%s\\n' $_ruvo_pak_commands", COMPLETION_SCRIPT});
    Words completed;
    for (const std::string& line : lines_of(completion.out)) {
        if (!line.empty() && line != "help") {
            completed.insert(line);
        }
    }
    EXPECT_EQ(completed, table);
}

INSTANTIATE_TEST_SUITE_P(Commands, OptionsTable, testing::ValuesIn(table_cases()), case_name<Case>);
INSTANTIATE_TEST_SUITE_P(Commands, CommandOptionsTable, testing::ValuesIn(command_cases()),
                         case_name<Case>);

}  // namespace
