// ruvo-check run as a user would: reports, exit statuses and --extract.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "mempak/mempak.h"
#include "tests/mempak_fixtures.h"

namespace {

const std::string CHECK = RUVO_CHECK_BIN;

// Just enough of a JSON reader to say whether a text is one valid value.
struct JsonReader {
    // A reference, so the text must outlive the reader.
    const std::string& text;
    size_t at = 0;

    void space() {
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) {
            ++at;
        }
    }
    // On a mismatch the position stays put, which lets value() try one word after another. A text
    // that ends early, such as "tru", is a mismatch too.
    bool literal(const char* word) {
        const size_t length = std::strlen(word);
        if (text.compare(at, length, word) != 0) {
            return false;
        }
        at += length;
        return true;
    }
    // Starts on the opening quote and, on success, leaves the position just past the closing one.
    // A text that ends before that quote is no string.
    bool string() {
        if (at >= text.size() || text[at] != '"') {
            return false;
        }
        for (++at; at < text.size(); ++at) {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                ++at;
                return true;
            }
            // JSON wants control characters escaped, so a raw one in a report, from a file name
            // for instance, fails the line.
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                ++at;
                if (at >= text.size() || std::strchr("\"\\/bfnrtu", text[at]) == nullptr) {
                    return false;
                }
            }
        }
        return false;
    }
    bool number() {
        const size_t start = at;
        while (at < text.size() && std::strchr("-+0123456789.eE", text[at]) != nullptr) {
            ++at;
        }
        // An empty run is no number. This is also how value() turns down a character that starts
        // nothing, such as the ] in [1,].
        return at > start;
    }
    // Reads one value of any kind from the current position, calling itself for the members of
    // arrays and objects. After a false the position means nothing, so callers give up at once.
    bool value() {
        space();
        if (at >= text.size()) {
            return false;
        }
        bool ok = false;
        const char c = text[at];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++at;
            space();
            // The empty container is settled here because the loop below demands a member before
            // it looks for the close.
            if (at < text.size() && text[at] == close) {
                ++at;
                return true;
            }
            for (;;) {
                space();
                // An object's member needs a key and a colon first. The comma operator skips the
                // space between them, and at++ steps past the colon; an array goes straight to its
                // value.
                if (c == '{' && !(string() && (space(), at < text.size() && text[at++] == ':'))) {
                    return false;
                }
                if (!value()) {
                    return false;
                }
                space();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                    // Back to the top, where another member is required: a trailing comma is
                    // therefore an error.
                    continue;
                }
                // Whatever follows a member, if not a comma, must be the bracket that matches the
                // opening one, so [1} fails.
                ok = at < text.size() && text[at++] == close;
                break;
            }
        } else if (c == '"') {
            ok = string();
        } else if (c == 't' || c == 'f' || c == 'n') {
            ok = literal("true") || literal("false") || literal("null");
        } else {
            ok = number();
        }
        return ok;
    }
};

// One whole object and nothing more: the reader must end at the line's end, so "{} x" is refused
// although its first value is sound.
bool is_json_object(const std::string& line) {
    JsonReader reader{line};
    const bool ok = !line.empty() && line[0] == '{' && reader.value();
    reader.space();
    return ok && reader.at == line.size();
}

// A line counts once its newline is found; text after the last newline is dropped. "a\nb" gives
// just "a", so a report without its newline shows up as a missing line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// GoogleTest builds a new fixture for each test, so every test has its own directory and cannot
// see another's files.
struct CheckCli : ::testing::Test {
    TempDir tmp;
    // Returns the full path, which serves both as the program's argument and as the name expected
    // in its messages.
    std::string file(const std::string& name, const Bytes& content) {
        write_file(tmp.path(name), content);
        return tmp.path(name);
    }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        DIR* dir = opendir(tmp.dir().c_str());
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.push_back(entry->d_name);
            }
        }
        closedir(dir);
        // readdir gives names in no set order; sorting lets the tests compare with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The table expected for pak_with_notes(), shared by the raw, DexDrive and damaged cases. The
// notes take 1 + 4 + 12 = 17 pages, which leaves 106 of 123.
const char NOTES_TABLE[] =
    "  slot  game  pub  name                  pages\n"
    "     0  NALE  01   ALPHA RACE               1\n"
    "     3  NBQP  8P   BETA QUEST.A             4\n"
    "     7  NG6J  01   GAMMA-64!               12\n"
    "  free pages: 106 of 123\n";

TEST_F(CheckCli, ReportsReadAtAGlance) {
    const std::string notes = file("notes.mpk", pak_with_notes());
    const std::string dex = file("notes.n64", as_dexdrive(pak_with_notes()));
    const std::string blank = file("blank.mpk", blank_pak());
    const RunResult result = run_program(CHECK, {notes, dex, blank});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The whole output is compared, so the order of the arguments, the spacing and the line ends
    // all count.
    EXPECT_EQ(result.out, notes + ": ok\n" + NOTES_TABLE + dex +
                              ": ok\n  DexDrive image: upload only the pak that --extract "
                              "writes\n" +
                              NOTES_TABLE + blank + ": ok\n  no notes\n  free pages: 123 of 123\n");
}

TEST_F(CheckCli, BadImagesSayWhatIsWrongAndWhatToDo) {
    const std::string failed = file("failed.mpk", Bytes(MEMPAK_BYTES, '\xFF'));
    const std::string other = file("photo.jpg", Bytes(5000, 'j'));
    Bytes broken = pak_with_notes();
    // Flipping this bit turns the stored checksum 0x09 into 0x19 while the entries still add up to
    // 0x09. The backup is left alone, hence the warning below that it differs.
    broken[0x101] ^= 0x10;  // index checksum
    // One changed bit spoils the checksums of the block at 0x20. The report gives that as a
    // warning; the verdict comes from the index, and the notes are still listed.
    broken[0x21] ^= 0x01;   // primary ID block
    const std::string damaged = file("damaged.mpk", broken);

    const RunResult result = run_program(CHECK, {failed, other, damaged});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              failed +
                  ": damaged: every byte is 0xFF\n"
                  "  this usually means the pak was absent, loose, or not handed to the PC: "
                  "reseat the pak and run the dump again\n" +
                  other +
                  ": not a MemPak image: 5000 bytes; a raw image is 32768 bytes or a multiple "
                  "of it, a DexDrive image 36928 bytes\n" +
                  damaged +
                  ": damaged: the index table's checksum is 0x19, its entries add up to 0x09\n"
                  "  warning: the primary ID block at 0x20 has bad checksums\n"
                  "  warning: the index table's backup differs from the table\n" +
                  NOTES_TABLE);
}

TEST_F(CheckCli, ExitStatusIsTheWorstOfAllFiles) {
    const std::string good = file("good.mpk", blank_pak());
    const std::string bad = file("bad.mpk", Bytes(MEMPAK_BYTES, '\0'));
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // 0 is a sound file, 1 a bad image, 2 a file that cannot be read or a wrong command line. Both
    // orders of good and bad are run, so a later good file must not lower the status. The
    // directory stands before the bad image for the same reason: 2 must not drop to 1.
    const Case cases[] = {
        {{good}, 0},
        {{good, bad}, 1},
        {{bad, good}, 1},
        {{good, tmp.path("missing")}, 2},
        {{tmp.dir(), bad}, 2},
        {{}, 2},
        {{"--bogus", good}, 2},
        {{"--force", good}, 2},
        {{"--extract", good}, 2},
        {{"--json", "--extract", good, tmp.path("o")}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult result = run_program(CHECK, c.args);
        EXPECT_EQ(result.status, c.status);
        if (c.status == 2) {
            EXPECT_NE(result.err, "");
        }
    }
    const std::string locked = file("locked.mpk", blank_pak());
    chmod(locked.c_str(), 0);
    // Mode 0 does not stop root from reading, so this run must go without root's rights.
    const RunResult denied = run_unprivileged(CHECK, {locked});
    EXPECT_EQ(denied.status, 2);
    EXPECT_EQ(denied.err, "ruvo-check: cant read '" + locked + "': Permission denied\n");

    // An unreadable file does not stop the others.
    const RunResult mixed = run_program(CHECK, {tmp.path("missing"), good});
    EXPECT_EQ(mixed.err,
              "ruvo-check: cant read '" + tmp.path("missing") + "': No such file or directory\n");
    // The 4 is the length of ": ok", so this compares just the start of the report.
    EXPECT_EQ(mixed.out.substr(0, good.size() + 4), good + ": ok");
}

TEST_F(CheckCli, JsonCarriesTheSameFacts) {
    // The quotes and the backslash in the name must come out escaped, or the line would not be
    // valid JSON.
    const std::string notes = file("notes \"quoted\"\\.mpk", pak_with_notes());
    const std::string failed = file("failed.mpk", Bytes(MEMPAK_BYTES, '\0'));
    const std::string other = file("short.bin", "abc");
    const std::string dex = file("saves.n64", as_dexdrive(blank_pak()));
    const std::string banks = file("banks.mpk", blank_pak() + blank_pak());
    const RunResult result =
        run_program(CHECK, {"--json", notes, failed, other, tmp.path("missing"), dex, banks});
    // The missing file sets the status, though the other five are still reported.
    EXPECT_EQ(result.status, 2);
    const auto lines = split_lines(result.out);
    // With --json the unreadable file gets a line too. An assertion, because the loop below
    // indexes lines by case.
    ASSERT_EQ(lines.size(), 6u) << result.out;
    for (const std::string& line : lines) {
        EXPECT_TRUE(is_json_object(line)) << line;
    }
    // One list per argument, in the order given. Each part is searched for on its own, so the
    // fields may come in any order and new ones may be added.
    const std::vector<std::vector<std::string>> wanted = {
        {"\"file\":\"" + tmp.path("notes \\\"quoted\\\"\\\\.mpk") + "\"", "\"verdict\":\"ok\"",
         "\"container\":\"raw\"", "\"problems\":[]",
         "{\"slot\":3,\"game\":\"NBQP\",\"publisher\":\"8P\",\"name\":\"BETA "
         "QUEST\",\"extension\":\"A\",\"first_page\":6,\"pages\":4}",
         "\"used_pages\":17", "\"free_pages\":106", "\"index_checksum_ok\":true",
         "{\"offset\":192,\"valid\":true}"},
        {"\"verdict\":\"damaged\"", "\"failed_read\":true",
         "\"problems\":[\"every byte is 0x00\"]"},
        {"\"verdict\":\"not an image\"", "\"container\":\"none\""},
        {"\"verdict\":\"unreadable\"", "\"error\":\"No such file or directory\""},
        {"\"verdict\":\"ok\"", "\"container\":\"dexdrive\"", "\"banks\":1", "\"notes\":[]"},
        {"\"verdict\":\"ok\"", "\"container\":\"raw-banks\"", "\"banks\":2",
         "\"warnings\":[\"the ID block gives 1 bank, the file holds 2\"]"},
    };
    for (size_t i = 0; i < wanted.size(); ++i) {
        for (const std::string& part : wanted[i]) {
            EXPECT_NE(lines[i].find(part), std::string::npos) << part << "\nin " << lines[i];
        }
    }
}

TEST_F(CheckCli, ExtractWritesTheRawPak) {
    const Bytes pak = pak_with_notes();
    struct Case {
        const char* name;
        Bytes image;
        const char* from;
    };
    // The notes are in bank 1 and the added banks are blank, so taking the wrong bank would give
    // different bytes. The raw image must come out as an exact copy.
    const Case cases[] = {
        {"dexdrive", as_dexdrive(pak), "the DexDrive image"},
        {"banks", pak + blank_pak() + blank_pak(), "bank 1 of the 3-bank image"},
        {"raw", pak, "the raw image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = file(std::string(c.name) + ".in", c.image);
        const std::string out = tmp.path(std::string(c.name) + ".mpk");
        const RunResult result = run_program(CHECK, {"--extract", in, out});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, out + ": the pak of " + c.from + " " + in + ", 32768 bytes: ok\n");
        EXPECT_EQ(read_file(out), pak);
    }
    // Three inputs and three outputs, in sorted order.
    const std::vector<std::string> expected = {"banks.in",     "banks.mpk", "dexdrive.in",
                                               "dexdrive.mpk", "raw.in",    "raw.mpk"};
    EXPECT_EQ(entries(), expected) << "a temporary file was left behind";
}

TEST_F(CheckCli, ExtractNeverOverwritesUnlessForced) {
    const std::string in = file("in.n64", as_dexdrive(pak_with_notes()));
    const std::string out = file("out.mpk", "precious");

    const RunResult refused = run_program(CHECK, {"--extract", in, out});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "ruvo-check: cant write '" + out + "': it exists; give --force to overwrite it\n");
    // The refusal must come before anything is written to the output.
    EXPECT_EQ(read_file(out), "precious");

    const RunResult forced = run_program(CHECK, {"--extract", "--force", in, out});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(read_file(out), pak_with_notes());

    const std::string junk = file("junk.bin", "not a pak");
    // An input that is no image gives 1, the verdict on the file; failing to write the output
    // gives 2, as above and below. No output file may be made in either case.
    const RunResult not_image = run_program(CHECK, {"--extract", junk, tmp.path("new.mpk")});
    EXPECT_EQ(not_image.status, 1);
    EXPECT_FALSE(file_exists(tmp.path("new.mpk")));

    const RunResult bad_dir =
        run_program(CHECK, {"--extract", in, tmp.path("no/such/dir/out.mpk")});
    EXPECT_EQ(bad_dir.status, 2);
    const std::vector<std::string> expected = {"in.n64", "junk.bin", "out.mpk"};
    EXPECT_EQ(entries(), expected) << "a temporary file was left behind";
}

TEST_F(CheckCli, HelpSaysHowToUseIt) {
    const RunResult result = run_program(CHECK, {"--help"});
    EXPECT_EQ(result.status, 0);
    // rfind with position 0 looks at the very start alone, so this asks whether the help begins
    // with the usage line.
    EXPECT_EQ(result.out.rfind("usage: ruvo-check [--json] FILE...\n", 0), 0u);
    EXPECT_NE(result.out.find("--extract [--force] IN OUT"), std::string::npos);
    EXPECT_NE(result.out.find("Exit status"), std::string::npos);
}

}  // namespace
