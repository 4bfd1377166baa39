// Each command's table of options (its own file; `ruvo-pak --list-options
// WORD` lists it) against the places a user reads them: each command's
// help (its usage and option lines) and the man page's SYNOPSIS and
// OPTIONS. Each is read as the user reads it: the help from the built
// program, the man page's source as written. The completion reads the
// tables from the program itself (pak_completion_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <map>
#include "tests/harness.h"

namespace {

using Words = std::set<std::string>;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

using Row = ListedOption;

struct Case {
    std::string name;
    std::string word;  // "" for ruvo-check
};

std::vector<Row> rows_of(const std::string& word) {
    return listed_options(RUVO_PAK_BIN, word.empty() ? "ruvo-check" : word);
}

// The commands ruvo-pak's help lists, and ruvo-check.
std::vector<Case> table_cases() {
    std::vector<Case> cases;
    for (const std::string& word : listed_commands(RUVO_PAK_BIN)) {
        cases.push_back({word, word});
    }
    cases.push_back({"ruvo_check", ""});
    return cases;
}

bool every_commands(const Row& row) {
    return row.name == "--help" || row.name == "--version";
}

// What the table says the command takes: every long form, and the short
// forms the texts show.
Words table_options(const std::vector<Row>& rows, bool with_help) {
    Words words;
    for (const Row& row : rows) {
        if (!with_help && every_commands(row)) {
            continue;
        }
        words.insert(row.name);
        if (!row.letter.empty()) {
            words.insert(row.letter);
        }
    }
    return words;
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
    return lines_of(plain_roff(read_text(MAN_PAGE_SOURCE)));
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
    const std::vector<Row> rows = rows_of(c.word);
    EXPECT_EQ(named, table_options(rows, true));
    // The usage names each option in one of its forms (--help and
    // --version apart: the option lines show them).
    for (const Row& row : rows) {
        EXPECT_TRUE(every_commands(row) || usage.count(row.name) ||
                    (!row.letter.empty() && usage.count(row.letter)))
            << "the usage lacks " << row.name;
    }
    // Every option but --help and --version has a line of its own.
    for (const std::string& option : table_options(rows, false)) {
        EXPECT_EQ(explained.count(option), 1u) << option << " has no option line";
    }
}

// The option lines of a help, as a reader scans them: every option's
// words start at one column, on its own line or under names too long to
// leave room.
TEST_P(OptionsTable, HelpLinesUpEachOptionsWords) {
    const Case& c = GetParam();
    const RunResult help = c.word.empty() ? run_program(RUVO_CHECK_BIN, {"--help"})
                                          : run_program(RUVO_PAK_BIN, {"help", c.word});
    ASSERT_EQ(help.status, 0) << help.err;
    std::vector<std::string> block;
    for (const std::string& line : lines_of(help.out)) {
        if (line.rfind("  -", 0) == 0) {
            block.push_back(line);
        } else if (!block.empty() && line.empty()) {
            break;
        } else if (!block.empty()) {
            block.push_back(line);
        }
    }
    ASSERT_FALSE(block.empty());
    size_t column = 0;
    for (const std::string& line : block) {
        if (line.rfind("  -", 0) != 0) {
            column = line.find_first_not_of(' ');
            break;
        }
        const size_t gap = line.find("  ", 2);
        if (gap != std::string::npos) {
            column = line.find_first_not_of(' ', gap);
            break;
        }
    }
    ASSERT_GT(column, 3u);
    bool alone = false;  // the line before was names too long for their words
    for (const std::string& line : block) {
        const bool names = line.rfind("  -", 0) == 0;
        if (names) {
            EXPECT_FALSE(alone) << line << ": the option before has no words";
            const bool words_here =
                line.size() > column && line[column - 1] == ' ' && line[column] != ' ';
            // Names alone on their line only when they leave no room.
            alone = !words_here;
            EXPECT_TRUE(words_here ||
                        (line.size() + 1 > column && line.find("  ", 2) == std::string::npos &&
                         line.back() != ' '))
                << line;
        } else {
            EXPECT_EQ(line.find_first_not_of(' '), column) << line;
            alone = false;
        }
    }
    EXPECT_FALSE(alone) << "the last option has no words";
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
    const std::vector<Row> rows = rows_of(c.word);
    const Words forms = table_options(rows, false);
    for (const std::string& word : named) {
        EXPECT_EQ(forms.count(word), 1u) << word << " is no option of " << start;
    }
    for (const Row& row : rows) {
        if (!every_commands(row)) {
            EXPECT_TRUE(named.count(row.name) || (!row.letter.empty() && named.count(row.letter)))
                << "the SYNOPSIS of " << start << " lacks " << row.name;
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
    // Each option, and the commands whose tables take it.
    std::map<std::string, Words> takers;
    const std::vector<std::string> commands = listed_commands(RUVO_PAK_BIN);
    for (const Case& c : table_cases()) {
        for (const Row& row : rows_of(c.word)) {
            if (!every_commands(row)) {
                takers[row.name].insert(c.word.empty() ? "ruvo-check" : c.word);
            }
        }
    }
    // --srm-layout is every command's, as its paragraph says.
    takers["--srm-layout"];
    for (auto& [option, taken_by] : takers) {
        if (taken_by.size() > 1) {
            taken_by.erase("ruvo-check");  // named in a paragraph only when it alone takes it
        }
        const auto paragraph =
            std::find_if(paragraphs.begin(), paragraphs.end(),
                         [&](const std::pair<Words, Words>& p) { return p.first.count(option); });
        ASSERT_NE(paragraph, paragraphs.end()) << option << " has no paragraph in OPTIONS";
        if (option == "--srm-layout") {
            continue;
        }
        Words named;
        for (const std::string& word : paragraph->second) {
            if (word == "ruvo-check" ||
                std::find(commands.begin(), commands.end(), word) != commands.end()) {
                named.insert(word);
            }
        }
        EXPECT_EQ(named, taken_by) << option;
    }
}

// The commands the help lists each have a table.
TEST(OptionsTableCommands, AreTheCommandsTheProgramKnows) {
    const std::vector<std::string> commands = listed_commands(RUVO_PAK_BIN);
    EXPECT_GE(commands.size(), 16u);
    for (const std::string& word : commands) {
        EXPECT_EQ(run_program(RUVO_PAK_BIN, {"--list-options", word}).status, 0) << word;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, OptionsTable, testing::ValuesIn(table_cases()), case_name<Case>);

}  // namespace
