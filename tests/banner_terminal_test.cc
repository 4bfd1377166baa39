// The banner as a user's terminal gets it: on a pseudo-terminal whose
// locale is UTF-8, the glyphs of code page 437 as UTF-8 characters, one
// row a line; everywhere else the bytes as they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "mempak/mempak.h"
#include "tests/harness.h"

namespace {

const std::string SIM = RUVO_SIM_BIN;

// What a code page 437 console draws for each byte, sixteen a row, written
// out from the code page's chart.
const char* const CP437_CHART[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",   // 0x00
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",   // 0x10
    " !\"#$%&'()*+,-./",  // 0x20
    "0123456789:;<=>?",   // 0x30
    "@ABCDEFGHIJKLMNO",   // 0x40
    "PQRSTUVWXYZ[\\]^_",  // 0x50
    "`abcdefghijklmno",   // 0x60
    "pqrstuvwxyz{|}~⌂",   // 0x70
    "ÇüéâäàåçêëèïîìÄÅ",   // 0x80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",   // 0x90
    "áíóúñÑªº¿⌐¬½¼¡«»",   // 0xA0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",   // 0xB0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",   // 0xC0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",   // 0xD0
    "αßΓπΣσµτΦΘΩδ∞φε∩",   // 0xE0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",   // 0xF0 (the last is the no-break space)
};

// The UTF-8 text of one character at the start of `text`: its length.
size_t char_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The chart's character for `byte`, as UTF-8.
std::string glyph(uint8_t byte) {
    const char* row = CP437_CHART[byte >> 4];
    size_t at = 0;
    for (int col = 0; col < (byte & 0xF); ++col) {
        at += char_length(static_cast<unsigned char>(row[at]));
    }
    return std::string(row + at, char_length(static_cast<unsigned char>(row[at])));
}

// The characters of a UTF-8 text, one string each; a malformed byte fails.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        const size_t length = char_length(static_cast<unsigned char>(text[at]));
        EXPECT_LE(at + length, text.size()) << "a character cut short at " << at;
        for (size_t i = 1; i < length && at + i < text.size(); ++i) {
            EXPECT_EQ(static_cast<unsigned char>(text[at + i]) & 0xC0, 0x80)
                << "not UTF-8 at " << at;
        }
        out.push_back(text.substr(at, length));
        at += length;
    }
    return out;
}

struct TerminalRun {
    int status = -1;
    std::string screen;  // what the terminal was sent, untranslated
};

// Runs ruvo-sim with `args` on a pty of its own (standard input, output and
// error all the terminal, output not translated), with only `env`.
TerminalRun run_on_terminal(const std::vector<std::string>& args, const EnvList& env) {
    TerminalRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    EXPECT_EQ(grantpt(master), 0);
    EXPECT_EQ(unlockpt(master), 0);
    const std::string slave_name = ptsname(master);
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) {
        env_text.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : env_text) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = {SIM};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& entry : argv_text) {
        argv.push_back(entry.data());
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int tty = open(slave_name.c_str(), O_RDWR);
        ioctl(tty, TIOCSCTTY, 0);
        termios mode{};
        tcgetattr(tty, &mode);
        mode.c_oflag &= static_cast<tcflag_t>(~OPOST);  // "\n" stays "\n"
        tcsetattr(tty, TCSANOW, &mode);
        const struct winsize size = {25, 80, 0, 0};
        ioctl(tty, TIOCSWINSZ, &size);
        dup2(tty, STDIN_FILENO);
        dup2(tty, STDOUT_FILENO);
        dup2(tty, STDERR_FILENO);
        execve(SIM.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // Everything until the terminal's last holder is gone (EIO).
    for (;;) {
        struct pollfd ready = {master, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) {
            ADD_FAILURE() << "the tool went quiet";
            break;
        }
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        run.screen.append(buffer, static_cast<size_t>(got));
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    close(master);
    return run;
}

// The rows a UTF-8 terminal should get for the banner's first `rows` rows.
std::vector<std::string> expected_rows(int rows) {
    const std::string screen = banner_rows(rows);
    std::vector<std::string> out;
    for (int row = 0; row < rows; ++row) {
        std::string text;
        for (int col = 0; col < 80; ++col) {
            text += glyph(static_cast<uint8_t>(screen[static_cast<size_t>(row * 80 + col)]));
        }
        out.push_back(text);
    }
    return out;
}

// The lines of a text, each without its "\n"; what follows the last one
// is the rest.
std::vector<std::string> lines_of(const std::string& text, size_t count, std::string& rest) {
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() < count) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    rest = text.substr(at);
    return out;
}

TEST(BannerOnATerminal, TheChartIsWholeAndTheBlocksAreWhereTheyBelong) {
    for (const char* row : CP437_CHART) {
        EXPECT_EQ(characters(row).size(), 16u) << row;
    }
    EXPECT_EQ(glyph(0xDB), "█");
    EXPECT_EQ(glyph(0xDC), "▄");
    EXPECT_EQ(glyph(0xDD), "▌");
    EXPECT_EQ(glyph(0xDF), "▀");
    EXPECT_EQ(glyph('A'), "A");
}

struct LocaleCase {
    const char* name;
    EnvList env;
    std::vector<std::string> args;
    int rows;
    const char* tail;  // after the banner
    int status;
};

// A failure names the case, not its bytes.
void PrintTo(const LocaleCase& c, std::ostream* out) {
    *out << c.name;
}

struct Utf8Terminal : ::testing::TestWithParam<LocaleCase> {};

TEST_P(Utf8Terminal, ShowsTheGlyphsOneRowALine) {
    const LocaleCase& c = GetParam();
    const TerminalRun run = run_on_terminal(c.args, c.env);
    EXPECT_EQ(run.status, c.status);
    std::string rest;
    const std::vector<std::string> rows = lines_of(run.screen, static_cast<size_t>(c.rows), rest);
    ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows)) << run.screen;
    const std::vector<std::string> expected = expected_rows(c.rows);
    for (int row = 0; row < c.rows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(characters(rows[static_cast<size_t>(row)]).size(), 80u);
        EXPECT_EQ(rows[static_cast<size_t>(row)], expected[static_cast<size_t>(row)]);
    }
    // Two rows as the eye reads them.
    EXPECT_EQ(rows[0], std::string(35, ' ') + "▄▄▄▄" + std::string(41, ' '));
    if (c.rows == 18) {
        EXPECT_EQ(rows[17], "Syntax: ruvo [up▌dp] <output file>" + std::string(46, ' '));
    }
    EXPECT_EQ(rest, c.tail);
}

const LocaleCase UTF8_CASES[] = {
    {"usage_with_LANG", {{"LANG", "C.UTF-8"}}, {}, 18, "", 1},
    {"usage_with_LC_CTYPE", {{"LANG", "C"}, {"LC_CTYPE", "C.UTF-8"}}, {}, 18, "", 1},
    {"usage_with_LC_ALL", {{"LANG", "C"}, {"LC_ALL", "C.UTF-8"}}, {}, 18, "", 1},
    {"invalid_mode", {{"LANG", "C.UTF-8"}}, {"xx", "file"}, 14, "Error: Invalid option used.\n", 0},
};

INSTANTIATE_TEST_SUITE_P(Locales, Utf8Terminal, ::testing::ValuesIn(UTF8_CASES),
                         case_name<LocaleCase>);

// A terminal whose locale is not UTF-8 gets the bytes a code page 437
// console shows, as does a pipe whatever the locale.
struct BytesAsTheyAre : ::testing::TestWithParam<LocaleCase> {};

TEST_P(BytesAsTheyAre, OnTheTerminal) {
    const LocaleCase& c = GetParam();
    const TerminalRun run = run_on_terminal(c.args, c.env);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.screen, banner_rows(c.rows) + c.tail);
}

TEST_P(BytesAsTheyAre, ThroughAPipeEvenWithAUtf8Locale) {
    const LocaleCase& c = GetParam();
    EnvList env = c.env;
    env.emplace_back("LC_ALL", "C.UTF-8");
    const RunResult result = run_program(SIM, c.args, env);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out,
              banner_rows(c.rows) + (c.args.empty() ? "" : "Error: Invalid option used.\n"));
}

const LocaleCase BYTE_CASES[] = {
    {"usage_C", {{"LANG", "C"}}, {}, 18, "", 1},
    {"usage_no_locale", {}, {}, 18, "", 1},
    {"usage_POSIX_over_UTF8", {{"LANG", "C.UTF-8"}, {"LC_ALL", "POSIX"}}, {}, 18, "", 1},
    {"invalid_mode_C", {{"LANG", "C"}}, {"xx", "file"}, 14, "Error: Invalid option used.\n", 0},
};

INSTANTIATE_TEST_SUITE_P(Locales, BytesAsTheyAre, ::testing::ValuesIn(BYTE_CASES),
                         case_name<LocaleCase>);

// ruvo-sim's notice of a pak in memory comes before the transfer's text, on
// a line of its own, and not in the middle of the progress line.
TEST(BlankPakNotice, ComesBeforeTheTransferOnTheTerminal) {
    TempDir tmp;
    const std::string image = tmp.path("in.mpk");
    Bytes blank(MEMPAK_BYTES, 0);
    format_blank_pak(blank.data());
    write_file(image, blank);

    const TerminalRun run = run_on_terminal({"up", image}, {{"LANG", "C"}});

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.screen, banner_rows(14) +
                              "Note: the virtual pak is a blank one in memory and nothing is kept "
                              "(set RUVO_SIM_PAK=FILE to keep one)\n" +
                              UPLOAD_TAIL);
}

}  // namespace
