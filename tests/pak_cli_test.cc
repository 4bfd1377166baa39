// ruvo-pak and ruvo-check run as a user would: verdicts, reports, JSON,
// repair, extract, help and usage, and the exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/finding_codes.h"
#include "tests/mempak_fixtures.h"
#include "tests/mpkmeta_reader.h"
#include "version.h"

namespace {

using nlohmann::json;

// Runs the two built programs on image files written to a temporary directory, then checks exit
// status, both output streams and the files left behind. Most tests follow one path: build image
// bytes, write them with the fixture's file(), run a command through pak(), and compare the text
// or the parsed JSON. The statuses asserted throughout are 0 for success, 1 for an image that is
// judged bad or refused, and 2 for wrong usage or failed input and output. Many outputs are
// compared whole, so a change of wording in the programs has to be made here too.
const std::string PAK_BIN = RUVO_PAK_BIN;
const std::string CHECK_BIN = RUVO_CHECK_LINK;

// These two endings include the newline because they are matched against the whole first line,
// which first_line() returns with its newline.
const char CAN_MEND[] = "; ruvo-pak repair can mend it\n";
const char CANNOT_MEND[] = "; ruvo-pak repair cannot mend it\n";
const char ADVICE_START[] =
    "  this usually means the pak was absent, loose, or not handed to the PC";

// A text shorter than `start` simply compares unequal, because compare() clips the length it is
// given. No size check is needed here, unlike in ends_with().
bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// The size check has to come first: the sizes are unsigned, so for a shorter text the subtraction
// would wrap to a huge position and compare() would throw.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Only text that ends in a newline counts as a line, and a last piece without one is dropped.
// "a\nb" gives just "a", so a test that looks at back() also notices a missing final newline.
// Empty output gives an empty vector, which is why callers assert the size before they index.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::string first_line(const std::string& text) {
    // Without a newline find() gives npos, and npos + 1 wraps to 0, so the result is empty. An
    // unfinished verdict line thus fails the checks instead of passing as a line.
    return text.substr(0, text.find('\n') + 1);
}

// GoogleTest makes a new fixture object for each test, so each has a TempDir of its own and files
// of the same name in two tests do not meet.
struct PakCli : ::testing::Test {
    TempDir tmp;
    // Returns the full path, which is what the programs get as argument and what their messages
    // are expected to repeat.
    std::string file(const std::string& name, const Bytes& content) {
        write_file(tmp.path(name), content);
        return tmp.path(name);
    }
    RunResult pak(const std::vector<std::string>& args) { return run_program(PAK_BIN, args); }
    // The codes of the findings that JSON gives for pak `index`.
    std::vector<std::string> codes(const std::string& path, size_t index = 0) {
        // Takes one image file only: each file gives a JSON value on a line of its own, and
        // parse() throws on a second value. The exit status is not looked at, since a damaged pak
        // exits with 1 and still reports. `index` counts from 0, while the program's --pak counts
        // from 1. The report is const, so [] cannot add a missing key and every key used here has
        // to be present.
        const json report = json::parse(pak({"check", "--json", path}).out);
        std::vector<std::string> found;
        for (const json& finding : report["paks"][index]["findings"]) {
            found.push_back(finding["code"]);
        }
        return found;
    }
};

Bytes two_note_dexdrive_signature() {
    // The damage is set on the row as a function and left to build_pak() to apply, so the notes
    // stay those of the sound two-note pak and only the ID differs.
    PakRow row = two_note_row();
    row.damage = give_dexdrive_id;
    return build_pak(row);
}

// Slot 2 holds a game code and no publisher: the console clears it.
Bytes pak_with_one_code_note() {
    // The chain 5, 6 matters to the four-pak repair test, which expects exactly these two index
    // entries to be freed again.
    return build_pak({{{2, "NALE"_b, Bytes(2, 0), {5, 6}, "\x1A"_b}}});
}

// Slots 0 and 1 both start on page 5.
Bytes pak_with_shared_first_page() {
    PakRow row = two_note_row();
    // The note table starts at 0x300 with 32 bytes an entry, so this is 0x300 + 0x60 + 7 = 0x367,
    // the low byte of slot 3's first page. It changes from 6 to 5, the page where slot 0 starts.
    // The index is left alone, so the fault lies in the note table only.
    row.damage = [](Bytes& pak) { pak[0x300 + 3 * 32 + 7] = 5; };
    return build_pak(row);
}

// One page for slot 0 and two for slot 3 leave 123 - 3 = 120 free. The indents are those of a
// single pak; the four-pak report shifts the same lines two spaces further.
const char TWO_NOTES[] =
    "  slot  game      pub   pages  name\n"
    "     0  NALE      01        1  ALPHA RACE\n"
    "        Super Smash Bros. [Nintendo All-Star! Dairantou Smash Brothers (J)]\n"
    "     3  3BADD1E5  FADE      2  SMSM\n"
    "  free pages: 120 of 123\n";

TEST_F(PakCli, SoundImagesReadAtAGlance) {
    const std::string raw = file("saves.mpk", two_note_pak());
    const std::string dex =
        file("saves.n64", dexdrive(two_note_pak(), {"first save", "", "", "\x1B[2Jwiped"}));
    const std::string blank = file("blank.mpk", factory_pak());
    // All three images go through one run, so this also fixes that reports follow each other in
    // the order of the arguments with nothing between them.
    const RunResult result = pak({"check", raw, dex, blank});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The second comment holds an ESC sequence that would clear a terminal; it has to arrive as
    // the visible characters \033. The empty comments give no comment line at all.
    EXPECT_EQ(result.out,
              raw + ": ok\n  raw pak\n" + TWO_NOTES + dex +
                  ": ok\n"
                  "  DexDrive image: upload only a pak that 'ruvo-pak extract' writes\n"
                  "  slot  game      pub   pages  name\n"
                  "     0  NALE      01        1  ALPHA RACE\n"
                  "        Super Smash Bros. [Nintendo All-Star! Dairantou Smash Brothers (J)]\n"
                  "        comment: first save\n"
                  "     3  3BADD1E5  FADE      2  SMSM\n"
                  "        comment: \\033[2Jwiped\n"
                  "  free pages: 120 of 123\n" +
                  blank + ": ok\n  raw pak\n  no notes\n  free pages: 123 of 123\n");
}

// An MPKMeta block after the pak: one comment, for the note whose first
// page's low byte is 5 and whose game code's last three bytes are "ALE".
// Its check byte by hand (05 ^ 'A' ^ 'L' ^ 'E' ^ A5 = E8), its hash by the
// test's own reader of the format.
Bytes mpkmeta_block(const std::string& comment) {
    // Lays down the 16-byte head: 8 bytes of name with its zero, 4 hash bytes left at zero for
    // now, 3 zero bytes, and the entry count 1 in byte 15.
    Bytes block = "MPKMeta\0"_b;
    block += Bytes(4, 0) + Bytes(3, 0) + Bytes(1, 0x01);
    // The literal is split because a hex escape takes every hex digit that follows: in "\x05ALE"
    // the A would be read as part of the number. The suffix still applies to the joined literal.
    block +=
        "\xE8\x05"
        "ALE"_b;
    // The length is big-endian and counts UTF-8 bytes, not characters. The comment of the test
    // below has 9 bytes of katakana, a space and 4 bytes of escape sequence, 14 in all, stored as
    // 00 0E.
    block.push_back(static_cast<uint8_t>(comment.size() >> 8));
    block.push_back(static_cast<uint8_t>(comment.size() & 0xFF));
    // The hash comes last because it covers the comment as well; it reads its own four bytes as
    // zero, so the placeholder does not disturb it.
    return test_mpkmeta::with_hash(block + bytes_of(comment));
}

TEST_F(PakCli, MpkMetaCommentsShowAndStayThroughARepair) {
    const Bytes block = mpkmeta_block("ゼルダ \x1B[2J");
    const std::string meta = file("meta.mpk", two_note_pak() + block);
    const RunResult result = pak({"check", meta});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              meta +
                  ": ok\n"
                  "  raw pak with MPKMeta comments: upload only a pak that 'ruvo-pak "
                  "extract' writes\n"
                  "  slot  game      pub   pages  name\n"
                  "     0  NALE      01        1  ALPHA RACE\n"
                  "        Super Smash Bros. [Nintendo All-Star! Dairantou Smash Brothers (J)]\n"
                  "        comment: ゼルダ \\033[2J\n"
                  "     3  3BADD1E5  FADE      2  SMSM\n"
                  "  free pages: 120 of 123\n");
    // JSON carries the comment's own bytes, so the parsed value has the real ESC where the text
    // report shows \033.
    EXPECT_EQ(json::parse(pak({"check", "--json", meta}).out)["paks"][0]["notes"][0]["comment"],
              "ゼルダ \x1B[2J");

    Bytes damaged = two_note_pak();
    // Slot 2 gets a game code but a zero publisher, damage that repair can mend, on page 8, which
    // the two sound notes leave free. This makes repair really write a changed pak, not a plain
    // copy.
    put_note(damaged, 2, "NXYE"_b, Bytes(2, 0), {8}, "\x1A"_b);
    const std::string in = file("damaged.mpk", damaged + block);
    const RunResult repaired = pak({"repair", in, tmp.path("fixed.mpk")});
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    const Bytes written = read_file(tmp.path("fixed.mpk"));
    // The size has to hold before the block is cut out at byte 32768. The block was sound already,
    // so it must come through unchanged byte for byte.
    ASSERT_EQ(written.size(), PAK + block.size());
    EXPECT_EQ(bytes_at(written, PAK), block);
    const RunResult extracted = pak({"extract", tmp.path("fixed.mpk"), tmp.path("up.mpk")});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    // Extract leaves the block off: what it writes is the first 32768 bytes of the repaired file
    // and nothing more.
    EXPECT_EQ(read_file(tmp.path("up.mpk")), bytes_at(written, 0, PAK));

    // A block its editor would drop (its hash wrong) is written right by the
    // repair, its comment kept.
    Bytes wrong = block;
    // One flipped bit in the first hash byte leaves the entry and its own check byte valid, so
    // only the hash is wrong.
    wrong[8] ^= 0x01;
    const std::string unsound = file("unsound.mpk", damaged + wrong);
    const RunResult mended = pak({"repair", unsound, tmp.path("mended.mpk")});
    EXPECT_EQ(mended.status, 0) << mended.err;
    EXPECT_NE(mended.out.find("  repaired: the MPKMeta block's check bytes and hash, as the "
                              "block's format defines them\n"),
              std::string::npos)
        << mended.out;
    // Comparing with the untouched block proves that the program's hash agrees with the one
    // computed by the tests' separate reader.
    EXPECT_EQ(bytes_at(read_file(tmp.path("mended.mpk")), PAK), block);
}

// A file cut short, or with bytes added, is no image; check names the
// kind its bytes show it was meant to be and the sizes (mempak-format.md),
// on its line and in the JSON's reason alike, and says only the size of a
// file that shows nothing.
TEST_F(PakCli, CheckSaysWhichFileACutImageWasMeantToBe) {
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
        int rescued;  // the notes rescue gets out whole, which check names
    };
    // A whole DexDrive image is 0x1040 + 32768 = 36928 bytes. Cut at 20000 it still holds 15840
    // bytes of pak, and the notes sit on pages 5 to 7, which end at byte 2048, so both can be
    // rescued. The same holds for the raw pak cut at 32000.
    const Case cases[] = {
        {"cut.n64", bytes_at(dexdrive(two_note_pak(), {"first save"}), 0, 20000),
         "a DexDrive image cut short at 20000 of its 36928 bytes", 2},
        {"cut.mpk", bytes_at(two_note_pak(), 0, 32000),
         "a raw pak cut short at 32000 of its 32768 bytes", 2},
        {"long.mpk", two_note_pak() + "\n"_b,
         "a raw pak with 1 byte after it that is no MPKMeta block", 2},
        {"other.bin", Bytes(20000, 'x'), "20000 bytes is not the size of any MemPak image", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.file);
        const RunResult checked = pak({"check", path});
        EXPECT_EQ(checked.status, 1);
        // The advice line stands only where there is something to rescue, and it repeats the path
        // so that the command can be copied as it is.
        const std::string advice =
            c.rescued == 0 ? ""
                           : "  'ruvo-pak rescue " + path + "' gets out the " +
                                 std::to_string(c.rescued) + " notes that can still be read\n";
        EXPECT_EQ(checked.out, path + ": not a MemPak image: " + c.reason + "\n" + advice);
        EXPECT_EQ(checked.err, "");
        const RunResult as_json = pak({"check", "--json", path});
        EXPECT_EQ(as_json.status, 1);
        const json report = json::parse(as_json.out);
        EXPECT_EQ(report["verdict"], "not-an-image");
        EXPECT_EQ(report["container"], "none");
        EXPECT_EQ(report["reason"], c.reason);
        EXPECT_EQ(report["summary"], std::string("not a MemPak image: ") + c.reason);
        // The count the text's last line names, where it names one.
        if (c.rescued == 0) {
            // With nothing to rescue the key is left out; a value of 0 would fail here.
            EXPECT_FALSE(report.contains("rescue_whole_notes")) << as_json.out;
        } else {
            EXPECT_EQ(report["rescue_whole_notes"], c.rescued) << as_json.out;
        }
    }
}

// One row of the verdict table. `start` and `end` are matched at the two ends of the first line,
// so the wording between them may change without breaking the test.
struct VerdictCase {
    const char* name;
    Bytes image;
    const char* start;  // of the verdict after "FILE: "
    const char* end;    // of the verdict line
    bool advice;        // the failed-read advice follows
    int status;
    const char* code;  // a finding JSON must give, or ""
};

TEST_F(PakCli, EachVerdictHasItsLineAndStatus) {
    Bytes backup_index = two_note_pak();
    // Byte 0x101 is the stored low byte of the primary index's sum, so flipping a bit makes the
    // sum wrong and leaves the entries as they were. The backup at 0x200 still matches.
    backup_index[0x101] ^= 0x01;  // a bad primary index, a good backup
    // A pak read through its backup index is still "ok" with status 0, and only the JSON finding
    // tells of it. The images of all FF and all zero bytes are the two rows that expect the advice
    // about a failed read.
    const VerdictCase cases[] = {
        {"sound", two_note_pak(), "ok", "\n", false, 0, ""},
        {"backup_index", backup_index, "ok", "\n", false, 0, "INDEX_BACKUP_USED"},
        {"dexdrive_signature", two_note_dexdrive_signature(), "damaged: ", CAN_MEND, false, 1,
         "ID_DEXDRIVE"},
        {"one_code_zero", pak_with_one_code_note(), "damaged: ", CAN_MEND, false, 1,
         "NOTE_ONE_CODE_ZERO"},
        {"shared_first_page", pak_with_shared_first_page(), "damaged: ", CANNOT_MEND, false, 1,
         "NOTES_SHARE_FIRST_PAGE"},
        {"all_ff", Bytes(PAK, 0xFF), "damaged: ", CANNOT_MEND, true, 1, "READ_FAILED"},
        {"all_zero", Bytes(PAK, 0), "damaged: ", CANNOT_MEND, true, 1, "READ_FAILED"},
        {"not_an_image", Bytes(5000, 'j'), "not a MemPak image: ", "\n", false, 1, ""},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.image);
        const RunResult result = pak({"check", path});
        EXPECT_EQ(result.status, c.status);
        const std::string line = first_line(result.out);
        EXPECT_TRUE(starts_with(line, path + ": " + c.start)) << line;
        EXPECT_TRUE(ends_with(line, c.end)) << line;
        // Checked in both directions: the advice must be there for a failed read and must be
        // missing for other verdicts.
        EXPECT_EQ(result.out.find(ADVICE_START) != std::string::npos, c.advice) << result.out;
        if (c.code[0] != '\0') {
            // The codes are not in the text checked above, so the program runs a second time with
            // --json. A row with an empty code makes no claim about findings.
            const std::vector<std::string> found = codes(path);
            EXPECT_NE(std::find(found.begin(), found.end(), c.code), found.end())
                << testing::PrintToString(found);
        }
    }
}

TEST_F(PakCli, FourPakFileNamesEachPakAndPicksOne) {
    const Bytes fourth = two_note_dexdrive_signature();
    // The four paks are a sound one, one of all zeros, a formatted empty one and a damaged one. On
    // its own a file of zeros counts as a failed read, but inside a four-pak file it is reported
    // as blank and does no harm to the verdict.
    const std::string four =
        file("four.mpk", two_note_pak() + Bytes(PAK, 0) + factory_pak() + fourth);
    const RunResult all = pak({"check", four});
    EXPECT_EQ(all.status, 1);
    const std::vector<std::string> lines = lines_of(all.out);
    // Twelve lines are the least there can be: the verdict, the nine of `head`, the line of pak 4
    // and at least one line about it. The indexing below relies on this.
    ASSERT_GE(lines.size(), 12u) << all.out;
    EXPECT_TRUE(starts_with(lines[0], four + ": damaged: pak 4: ")) << lines[0];
    EXPECT_TRUE(ends_with(all.out.substr(0, all.out.find('\n') + 1), CAN_MEND));
    const std::vector<std::string> head = {
        "  four-pak file: upload only a pak that 'ruvo-pak extract' writes",
        "  pak 1: ok",
        "    slot  game      pub   pages  name",
        "       0  NALE      01        1  ALPHA RACE",
        "          Super Smash Bros. [Nintendo All-Star! Dairantou Smash Brothers (J)]",
        "       3  3BADD1E5  FADE      2  SMSM",
        "    free pages: 120 of 123",
        "  pak 2: blank",
        "  pak 3: blank",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 10), head);
    EXPECT_TRUE(starts_with(lines[10], "  pak 4: damaged: ")) << lines[10];

    // With --pak only the chosen pak is judged, so the same file that gave status 1 now gives 0.
    // The notes are back at the indent of a single pak.
    const RunResult first = pak({"check", "--pak", "1", four});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, four +
                             ": ok\n"
                             "  pak 1 of the four-pak file: upload only a pak that 'ruvo-pak "
                             "extract' writes\n" +
                             TWO_NOTES);
    // This uses the --pak=N form, where the run above gives the number as a separate argument. The
    // verdict does not say "pak 4:" here, since just one pak is looked at.
    const RunResult fourth_only = pak({"check", "--pak=4", four});
    EXPECT_EQ(fourth_only.status, 1);
    EXPECT_TRUE(starts_with(fourth_only.out, four + ": damaged: the ID")) << fourth_only.out;

    // A pak number that is valid but too high is a usage error with status 2, not a verdict on the
    // file, so nothing goes to standard output.
    const RunResult beyond = pak({"check", "--pak", "5", four});
    EXPECT_EQ(beyond.status, 2);
    EXPECT_EQ(beyond.out, "");
    EXPECT_EQ(beyond.err,
              "ruvo-pak: cannot use '" + four + "': it holds 4 paks, so there is no pak 5\n");
}

TEST_F(PakCli, ExitStatusIsTheWorstOfAllFiles) {
    const std::string good = file("good.mpk", factory_pak());
    const std::string bad = file("bad.mpk", Bytes(PAK, 0));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    // The order of severity is 2, then 1, then 0, wherever the file stands in the list. The
    // directory row shows it: the bad pak after it would give 1, but 2 stays.
    const Case cases[] = {
        {"one_good", {"check", good}, 0},
        {"good_then_bad", {"check", good, bad}, 1},
        {"bad_then_good", {"check", bad, good}, 1},
        {"missing_file", {"check", good, tmp.path("missing")}, 2},
        {"directory", {"check", tmp.dir(), bad}, 2},
        {"no_file", {"check"}, 2},
        {"pak_zero", {"check", "--pak", "0", good}, 2},
        {"pak_word", {"check", "--pak", "two", good}, 2},
        {"bad_option", {"check", "--bogus", good}, 2},
        {"force_on_check", {"check", "--force", good}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = pak(c.args);
        EXPECT_EQ(result.status, c.status);
        // Standard error is used exactly when the status is 2. A damaged pak is a result, not an
        // error, and leaves it empty.
        EXPECT_EQ(result.err.empty(), c.status != 2) << result.err;
    }
    // An unreadable file does not stop the others.
    const RunResult mixed = pak({"check", tmp.path("missing"), good});
    EXPECT_EQ(mixed.err,
              "ruvo-pak: cannot read '" + tmp.path("missing") + "': No such file or directory\n");
    EXPECT_TRUE(starts_with(mixed.out, good + ": ok\n"));
}

TEST_F(PakCli, JsonGivesTheFactsToScripts) {
    const std::string dex =
        file("saves.n64", dexdrive(two_note_dexdrive_signature(), {"first\x1B[2J\nsecond"}));
    const std::string failed = file("failed.mpk", Bytes(PAK, 0xFF));
    const std::string other = file("short.bin", "abc"_b);
    const std::string four =
        file("four.mpk", two_note_pak() + Bytes(PAK, 0) + Bytes(PAK, 0) + Bytes(PAK, 0));
    // The five files cover five kinds of report in one run. The status is 2 because one of them is
    // missing, yet that one gets its JSON line as well, so line n always belongs to argument n.
    const RunResult result =
        pak({"check", "--json", dex, failed, other, tmp.path("missing"), four});
    EXPECT_EQ(result.status, 2);
    const std::vector<std::string> lines = lines_of(result.out);
    // The first comment holds a newline. Were it written raw, there would be more than five lines
    // here.
    ASSERT_EQ(lines.size(), 5u) << result.out;
    std::vector<json> reports;
    for (const std::string& line : lines) {
        reports.push_back(json::parse(line));  // throws on anything but one valid value
        // The byte has to be unsigned: as a signed char, UTF-8 bytes from 0x80 up would be
        // negative and fail the comparison.
        for (unsigned char byte : line) {
            EXPECT_GE(byte, 0x20) << "a raw control character in " << line;
        }
    }

    const json& d = reports[0];
    EXPECT_EQ(d["file"], dex);
    EXPECT_EQ(d["verdict"], "damaged");
    EXPECT_EQ(d["repairable"], true);
    EXPECT_EQ(d["container"], "dexdrive");
    ASSERT_EQ(d["paks"].size(), 1u);
    const json& p = d["paks"][0];
    EXPECT_EQ(p["offset"], 0x1040);
    EXPECT_EQ(p["failed_read"], false);
    EXPECT_EQ(p["free_pages"], 120);
    EXPECT_EQ(p["findings"][0]["code"], "ID_DEXDRIVE");
    EXPECT_EQ(p["findings"][0]["level"], expected_level("ID_DEXDRIVE"));
    EXPECT_TRUE(p["findings"][0]["text"].is_string());
    // The whole object is compared, so a key added to or dropped from the report fails the test,
    // while the order of keys does not matter. A game without a known title has null there, not an
    // empty string.
    const json note = {{"slot", 3},           {"game", "3BADD1E5"},      {"game_hex", "3BADD1E5"},
                       {"publisher", "FADE"}, {"publisher_hex", "FADE"}, {"name", "SMSM"},
                       {"extension", ""},     {"comment", ""},           {"title", nullptr},
                       {"status", 2},         {"first_page", 6},         {"pages", 2}};
    // The array lists the notes in use and is not indexed by slot: its second element is slot 3.
    EXPECT_EQ(p["notes"][1], note);
    // The hex field gives the code's four bytes even where `game` shows them as text: N, A, L, E
    // are 4E 41 4C 45.
    EXPECT_EQ(p["notes"][0]["game_hex"], "4E414C45");
    EXPECT_EQ(p["notes"][0]["title"],
              "Super Smash Bros. [Nintendo All-Star! Dairantou Smash Brothers (J)]");
    EXPECT_EQ(p["notes"][0]["publisher"], "01");
    EXPECT_EQ(p["notes"][0]["comment"], "first\x1B[2J\nsecond");

    EXPECT_EQ(reports[1]["verdict"], "damaged");
    EXPECT_EQ(reports[1]["repairable"], false);
    EXPECT_EQ(reports[1]["paks"][0]["failed_read"], true);
    EXPECT_EQ(reports[2]["verdict"], "not-an-image");
    EXPECT_EQ(reports[2]["container"], "none");
    // A file that is no image still has the key, with an empty array, so a script can loop over it
    // without a check.
    EXPECT_EQ(reports[2]["paks"], json::array());
    EXPECT_EQ(reports[3]["verdict"], "unreadable");
    EXPECT_EQ(reports[3]["error"], "No such file or directory");
    // Three paks of zeros are blank and do not spoil the verdict of the file.
    EXPECT_EQ(reports[4]["verdict"], "ok");
    EXPECT_EQ(reports[4]["container"], "four-pak");
    ASSERT_EQ(reports[4]["paks"].size(), 4u);
    EXPECT_EQ(reports[4]["paks"][1]["blank"], true);
    // "pak" counts from 1, as --pak does, while the array counts from 0. The offset of the fourth
    // is 3 * 32768 = 98304.
    EXPECT_EQ(reports[4]["paks"][3]["pak"], 4);
    EXPECT_EQ(reports[4]["paks"][3]["offset"], 3 * 32768);

    const RunResult one = pak({"check", "--json", "--pak", "1", four});
    const json picked = json::parse(one.out);
    ASSERT_EQ(picked["paks"].size(), 1u);
    EXPECT_EQ(picked["paks"][0]["pak"], 1);
}

TEST_F(PakCli, FileNamesReachTheTerminalEscaped) {
    struct Case {
        const char* name;
        std::string file_name;
        std::string shown;  // in text
        std::string json;   // the JSON string's value
    };
    // Text uses C escapes for control bytes, for bytes that are not valid UTF-8, and for the
    // backslash itself, so an escape can't be mistaken for part of the name. JSON keeps the name
    // as it is, but each invalid byte becomes U+FFFD, EF BF BD. The C1 control C2 9B is valid
    // UTF-8 and still escaped in text, as \302\233. Its literal is split before "2J" because 2 is
    // a hex digit and would join the escape. The last row has no zero byte, as a file name cannot
    // hold one.
    const Case cases[] = {
        {"newline_forging_a_line", "a.mpk\nb.mpk: ok", "a.mpk\\nb.mpk: ok", "a.mpk\nb.mpk: ok"},
        {"terminal_title", "\x1B]0;owned\x07.mpk", "\\033]0;owned\\a.mpk", "\x1B]0;owned\x07.mpk"},
        {"invalid_utf8", "caf\xE9\xFF.mpk", "caf\\351\\377.mpk", "caf\xEF\xBF\xBD\xEF\xBF\xBD.mpk"},
        {"c1_control",
         "x\xC2\x9B"
         "2J.mpk",
         "x\\302\\2332J.mpk",
         "x\xC2\x9B"
         "2J.mpk"},
        {"backslash", "back\\slash.mpk", "back\\\\slash.mpk", "back\\slash.mpk"},
        {"utf8_kept", "セーブ.mpk", "セーブ.mpk", "セーブ.mpk"},
        {"every_control",
         "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15"
         "\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F",
         "\\001\\002\\003\\004\\005\\006\\a\\b\\t\\n\\v\\f\\r\\016\\017\\020\\021\\022\\023"
         "\\024\\025\\026\\027\\030\\031\\032\\033\\034\\035\\036\\037\\177",
         "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13\x14\x15"
         "\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.file_name, factory_pak());
        const RunResult text = pak({"check", path});
        // A raw newline in the name would end the first line early, so this comparison also fails
        // if a name can forge a second line.
        EXPECT_EQ(first_line(text.out), tmp.dir() + "/" + c.shown + ": ok\n");
        const RunResult script = pak({"check", "--json", path});
        ASSERT_EQ(lines_of(script.out).size(), 1u) << script.out;
        EXPECT_EQ(json::parse(script.out)["file"], tmp.dir() + "/" + c.json);
        // The newline that ends the line is left out of the check. The assertion above guarantees
        // that there is one, so size() - 1 cannot wrap.
        for (unsigned char byte : script.out.substr(0, script.out.size() - 1)) {
            EXPECT_GE(byte, 0x20) << "a raw control character in JSON";
        }
        // The suffix makes a path that does not exist, which sends the same name through the error
        // message; it must be escaped there in the same way.
        const RunResult missing = pak({"check", path + "-gone"});
        EXPECT_EQ(missing.err, "ruvo-pak: cannot read '" + tmp.dir() + "/" + c.shown +
                                   "-gone': No such file or directory\n");
    }
}

// 32768 random bytes (a cartridge save taken for a pak) hold no pak
// structure: no MemPak image, which repair does not make an empty pak of
// and which no command changes.
TEST_F(PakCli, NoiseIsNoImageAndNothingMendsIt) {
    const Bytes noise = noise_bytes(7, 32768);
    const std::string in = file("game.sra", noise);
    const RunResult check = pak({"check", in});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, in + ": not a MemPak image: it holds no pak structure\n");
    const json report = json::parse(pak({"check", "--json", in}).out);
    EXPECT_EQ(report["verdict"], "not-an-image");
    EXPECT_EQ(report["reason"], "it holds no pak structure");

    const std::string out = tmp.path("fixed.mpk");
    const RunResult repair = pak({"repair", in, out});
    EXPECT_EQ(repair.status, 1) << repair.out << repair.err;
    EXPECT_NE(repair.out.find("not a MemPak image: it holds no pak structure"), std::string::npos)
        << repair.out;
    // No file may appear, because a formatted empty pak in OUT would look like a successful
    // repair.
    EXPECT_FALSE(file_exists(out));
    EXPECT_EQ(pak({"rm", in, "0"}).status, 1);
    // Read back after both repair and rm have been refused, so it covers the two of them.
    EXPECT_EQ(read_file(in), noise);
}

TEST_F(PakCli, RepairMendsADexDriveDumpAndKeepsItsHeader) {
    const Bytes before = dexdrive(two_note_dexdrive_signature(), {"first save", "", "", "boss"});
    const std::string in = file("dump.n64", before);
    const std::string out = tmp.path("fixed.n64");
    const RunResult result = pak({"repair", in, out});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(in), before) << "IN was changed";

    // The console refuses the DexDrive checksum and rebuilds the ID from
    // the zero copy at 0xC0, in all four copies, with a random field of its
    // own; its bank probe sets byte 0 of block 0 to 0x81. Nothing else
    // changes.
    const Bytes after = read_file(out);
    ASSERT_EQ(after.size(), before.size());
    Bytes expected = before;
    // The random field differs from run to run, so it is taken from the output: it follows the 4
    // repaired bytes at 0x20, hence 0x24. Writing it into all four expected copies then also
    // proves that they carry the same value.
    const Bytes random = bytes_at(after, DEX_HEADER + 0x24, 4);
    for (size_t at : {0x20, 0x60, 0x80, 0xC0}) {
        put_bytes(expected, DEX_HEADER + at, rebuilt_dexdrive_id(random));
    }
    expected[DEX_HEADER] = '\x81';
    // The expected bytes began as a copy of the input, header included, so this shows that the
    // comments survive. Comparing hex strings makes a failure readable.
    EXPECT_EQ(hex_of(after), hex_of(expected));

    const std::vector<std::string> lines = lines_of(result.out);
    // At least three lines: the damage, one repair or more, and the result. The loop below covers
    // just the ones between, and its i + 1 form does not wrap as size() - 1 would on an empty
    // list.
    ASSERT_GE(lines.size(), 3u) << result.out;
    EXPECT_TRUE(starts_with(lines.front(), in + ": damaged: ")) << lines.front();
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(starts_with(lines[i], "  repaired: ")) << lines[i];
    }
    EXPECT_EQ(lines.back(), out + ": ok");

    // Repaired once, nothing is left to repair: the copy is the same bytes.
    const RunResult again = pak({"repair", out, tmp.path("again.n64")});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out,
              out + ": nothing to repair; " + tmp.path("again.n64") + " is a copy of it\n");
    EXPECT_EQ(hex_of(read_file(tmp.path("again.n64"))), hex_of(after));
    // The list is sorted, as names_in() gives it, and holds the input and the two outputs only.
    const std::vector<std::string> expected_entries = {"again.n64", "dump.n64", "fixed.n64"};
    EXPECT_EQ(names_in(tmp.dir()), expected_entries) << "a temporary file was left behind";
}

TEST_F(PakCli, RepairOfAFourPakFileTouchesOnlyTheDamagedPak) {
    const Bytes first = two_note_pak();
    const Bytes damaged = pak_with_one_code_note();
    const Bytes before = first + Bytes(PAK, 0) + damaged + factory_pak();
    const std::string in = file("four.mpk", before);
    const std::string out = tmp.path("fixed.mpk");
    const RunResult result = pak({"repair", in, out});
    EXPECT_EQ(result.status, 0) << result.err;

    // The console clears the entry (32 zero bytes) and frees its pages;
    // the data pages keep their bytes.
    Bytes mended = damaged;
    // Slot 2 starts at 0x300 + 2 * 32 = 0x340. Index value 3 means a free page, so setting entries
    // 5 and 6 to it undoes the note's chain.
    put_bytes(mended, 0x300 + 2 * 32, Bytes(32, 0));
    set_index_entries(mended, {{5, 3}, {6, 3}});
    const Bytes written = read_file(out);
    ASSERT_EQ(written.size(), 4 * PAK);
    // Paks 1 and 2 are compared in one piece. Pak 2 is all zeros and has to stay so: a blank pak
    // is not formatted along the way.
    EXPECT_EQ(bytes_at(written, 0, 2 * PAK), bytes_at(before, 0, 2 * PAK));
    EXPECT_EQ(hex_of(bytes_at(written, 2 * PAK, PAK)), hex_of(mended));
    EXPECT_EQ(bytes_at(written, 3 * PAK), bytes_at(before, 3 * PAK));

    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_GE(lines.size(), 3u) << result.out;
    EXPECT_TRUE(starts_with(lines.front(), in + ": damaged: pak 3: ")) << lines.front();
    // Every line between the first and the last has to name the pak it speaks of, as the file
    // holds four.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(starts_with(lines[i], "  pak 3: ")) << lines[i];
    }
    EXPECT_EQ(lines.back(), out + ": ok");
}

TEST_F(PakCli, RepairRefusesWhatItCannotMendAndWritesNothing) {
    struct Case {
        const char* name;
        Bytes image;
        std::string why;  // after "IN: "
    };
    // The rows cover a dump to be made again, a pak whose damage has no mend, and a file that is
    // no image. The last two give only the start of the message, so the words after it are free.
    const Case cases[] = {
        {"read_nothing", Bytes(PAK, 0xFF),
         "cannot repair: the dump read nothing: dump the pak again"},
        {"shared_first_page", pak_with_shared_first_page(), "cannot repair: "},
        {"not_an_image", Bytes(100, 'x'), "not a MemPak image: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = file(c.name, c.image);
        const RunResult result = pak({"repair", in, tmp.path("out")});
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(starts_with(result.out, in + ": " + c.why)) << result.out;
        // One line says it all: there must be no "repaired:" line for work that was then thrown
        // away.
        EXPECT_EQ(lines_of(result.out).size(), 1u) << result.out;
        EXPECT_FALSE(file_exists(tmp.path("out")));
    }
    // Only the three inputs may be left, in sorted order; neither "out" nor a temporary file
    // belongs here.
    const std::vector<std::string> expected = {"not_an_image", "read_nothing", "shared_first_page"};
    EXPECT_EQ(names_in(tmp.dir()), expected) << "a temporary file was left behind";
}

// `repair IN OUT && ruvo up OUT` must upload what IN should be, never an
// older OUT: with nothing to repair OUT is IN's image as it is, in IN's
// container, and an existing OUT is still replaced only with --force.
TEST_F(PakCli, RepairOfASoundImageWritesOutAsACopy) {
    const Bytes sound_dexdrive = dexdrive(two_note_pak(), {"hello"});
    const std::string in = file("sound.n64", sound_dexdrive);
    const std::string existing = file("existing.n64", "precious"_b);
    const RunResult fresh = pak({"repair", in, tmp.path("new.n64")});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(fresh.out, in + ": nothing to repair; " + tmp.path("new.n64") + " is a copy of it\n");
    EXPECT_EQ(hex_of(read_file(tmp.path("new.n64"))), hex_of(sound_dexdrive));

    // An OUT that exists is status 2 with nothing on standard output, so `&&` stops before the old
    // file is uploaded.
    const RunResult kept = pak({"repair", in, existing});
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.out, "");
    EXPECT_EQ(kept.err,
              "ruvo-pak: cannot write '" + existing + "': it exists; give --force to replace it\n");
    EXPECT_EQ(read_text(existing), "precious");
    const RunResult forced = pak({"repair", "--force", in, existing});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, in + ": nothing to repair; " + existing + " is a copy of it\n");
    EXPECT_EQ(hex_of(read_file(existing)), hex_of(sound_dexdrive));

    // With "-" the image itself goes to standard output, so the report moves to standard error.
    // Any report text mixed into the image would fail the byte comparison.
    const RunResult piped = pak({"repair", in, "-"});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(hex_of(bytes_of(piped.out)), hex_of(sound_dexdrive));
    EXPECT_EQ(piped.err, in + ": nothing to repair; standard output has a copy of it\n");

    const std::string damaged = file("damaged.mpk", two_note_dexdrive_signature());
    // Giving the same path as IN and OUT is refused even with --force, and the read below shows
    // that the only copy of the damaged pak is untouched.
    const RunResult onto_itself = pak({"repair", "--force", damaged, damaged});
    EXPECT_EQ(onto_itself.status, 2);
    EXPECT_EQ(read_file(damaged), two_note_dexdrive_signature());
}

TEST_F(PakCli, ExtractWritesARawPakAndRefusesADamagedOne) {
    const Bytes sound = two_note_pak();
    struct Case {
        const char* name;
        Bytes image;
        std::vector<std::string> options;
        std::string from;  // in the report line
    };
    // Each row holds the same sound pak in another container, so one expected result serves them
    // all: the 32768 bytes of that pak alone.
    const Case cases[] = {
        {"dexdrive", dexdrive(sound, {"hello"}), {}, "the DexDrive image"},
        {"four_pak",
         factory_pak() + sound + Bytes(2 * PAK, 0),
         {"--pak", "2"},
         "pak 2 of the four-pak file"},
        {"raw", sound, {}, "the raw pak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = file(std::string(c.name) + ".in", c.image);
        const std::string out = tmp.path(std::string(c.name) + ".mpk");
        // The options go between the command and the paths; for the four-pak row this builds
        // extract --pak 2 IN OUT.
        std::vector<std::string> args = {"extract"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {in, out});
        const RunResult result = pak(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, out + ": 32768 bytes from " + c.from + " " + in + ": ok\n");
        EXPECT_EQ(read_file(out), sound);
    }

    const Bytes broken = two_note_dexdrive_signature();
    const std::string in = file("broken.n64", dexdrive(broken, {}));
    const std::string out = tmp.path("broken.mpk");
    // Extract does not mend: it reports the damage, exits with 1 and leaves no OUT. With --as-is
    // below, the same call writes the damaged bytes exactly as they are.
    const RunResult refused = pak({"extract", in, out});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(starts_with(refused.out, in + ": damaged: ")) << refused.out;
    EXPECT_TRUE(ends_with(refused.out,
                          "; nothing written: mend it with 'ruvo-pak repair' first, "
                          "or give --as-is\n"))
        << refused.out;
    EXPECT_FALSE(file_exists(out));
    const RunResult as_is = pak({"extract", "--as-is", in, out});
    EXPECT_EQ(as_is.status, 0) << as_is.err;
    EXPECT_EQ(read_file(out), broken);

    // A blank pak is harmless to check but still refused here, because an unused pak of zeros is
    // not a formatted one.
    const std::string four = file("blank.four", sound + Bytes(3 * PAK, 0));
    const RunResult blank = pak({"extract", "--pak", "3", four, tmp.path("blank.mpk")});
    EXPECT_EQ(blank.status, 1);
    EXPECT_EQ(blank.out, four +
                             ": pak 3: no sound pak on its own: it is blank, never used; nothing "
                             "written: give --as-is to extract it anyway\n");
    EXPECT_FALSE(file_exists(tmp.path("blank.mpk")));
    // `in` is the DexDrive image, which holds a single pak, so asking for pak 2 is an error of use
    // with status 2.
    const RunResult beyond = pak({"extract", "--pak", "2", in, tmp.path("x.mpk")});
    EXPECT_EQ(beyond.status, 2);
    EXPECT_FALSE(file_exists(tmp.path("x.mpk")));
}

TEST_F(PakCli, ABankedPakIsJudgedWholeAndNeverCutToOneBank) {
    const std::string banked = file("big.pak", formatted_banked_pak(4));
    const RunResult result = pak({"check", banked});
    EXPECT_EQ(result.status, 0) << result.out;
    // 117 data pages in bank 0 (11 hold the file system), 127 in each other.
    EXPECT_EQ(result.out, banked +
                              ": ok\n  4-bank pak: 'ruvo up' writes 1-bank paks, 32768 bytes; "
                              "this one cannot be uploaded\n  no notes\n"
                              "  free pages: 498 of 498\n");
    // The image is sound, so the refusal is about size alone: its first bank by itself would have
    // an ID and an index that speak of four banks.
    const RunResult cut = pak({"extract", banked, tmp.path("one.mpk")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, banked +
                           ": a 4-bank pak does not fit in 32768 bytes; nothing written: give "
                           "--as-is to take its first bank anyway\n");
    EXPECT_FALSE(file_exists(tmp.path("one.mpk")));
}

TEST_F(PakCli, RuvoCheckIsCheckUnderItsOldName) {
    const std::string sound = file("saves.mpk", two_note_pak());
    const std::string failed = file("failed.mpk", Bytes(PAK, 0xFF));
    const RunResult as_check = run_program(CHECK_BIN, {sound, failed});
    // Both programs get the same arguments, so their standard output must be equal to the last
    // byte; only their error messages carry different program names.
    const RunResult as_pak = pak({"check", sound, failed});
    EXPECT_EQ(as_check.status, 1);
    EXPECT_EQ(as_check.out, as_pak.out);
    const RunResult json_run = run_program(CHECK_BIN, {"--json", sound});
    EXPECT_EQ(json::parse(json_run.out)["verdict"], "ok");

    // --extract as documented, with the refusal of a pak that read nothing.
    const std::string dex = file("saves.n64", dexdrive(two_note_pak(), {}));
    const RunResult extracted = run_program(CHECK_BIN, {"--extract", dex, tmp.path("up.mpk")});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(read_file(tmp.path("up.mpk")), two_note_pak());
    const RunResult refused = run_program(CHECK_BIN, {"--extract", failed, tmp.path("ff.mpk")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(file_exists(tmp.path("ff.mpk")));
    // The file was written by the first extract above, so this run meets an existing OUT. The
    // failed extract in between used another path and left nothing.
    const RunResult kept = run_program(CHECK_BIN, {"--extract", dex, tmp.path("up.mpk")});
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.err, "ruvo-check: cannot write '" + tmp.path("up.mpk") +
                            "': it exists; give --force to replace it\n");
    const RunResult forced =
        run_program(CHECK_BIN, {"--extract", "--force", sound, tmp.path("up.mpk")});
    EXPECT_EQ(forced.status, 0) << forced.err;

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // These are errors that belong to the option form of this program, where extract is a flag and
    // not a command of its own.
    const Case usage[] = {
        {"force_without_extract", {"--force", sound}, "ruvo-check: --force goes with --extract\n"},
        {"json_with_extract",
         {"--json", "--extract", sound, tmp.path("o")},
         "ruvo-check: --json does not go with --extract\n"},
        {"extract_one_file", {"--extract", sound}, "ruvo-check: --extract takes IN and OUT\n"},
        {"no_file", {}, "ruvo-check: no file to check\n"},
        {"bad_option", {"--bogus"}, "ruvo-check: unrecognized option '--bogus'\n"},
    };
    for (const Case& c : usage) {
        SCOPED_TRACE(c.name);
        const RunResult result = run_program(CHECK_BIN, c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err + "Try 'ruvo-check --help'.\n");
    }
    const RunResult help = run_program(CHECK_BIN, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(starts_with(help.out, "usage: ruvo-check [--json] [--pak N] FILE...\n"))
        << help.out;
    EXPECT_NE(help.out.find("--extract [--pak N] [--force] [--as-is] IN OUT"), std::string::npos);
    // RUVO_VERSION has to be a string literal, since it is joined with its neighbours at compile
    // time.
    EXPECT_EQ(run_program(CHECK_BIN, {"--version"}).out,
              "ruvo-check " RUVO_VERSION "\nLicense MIT: the ruvo authors\n");
}

TEST_F(PakCli, HelpAndUsageErrors) {
    const RunResult help = pak({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(starts_with(help.out, "usage: ruvo-pak COMMAND [OPTIONS] ARGS\n")) << help.out;
    for (const char* word : {"check", "repair", "extract"}) {
        SCOPED_TRACE(word);
        // The newline and two spaces before the word, and the space after it, make sure that it is
        // an entry in the command list and not a word in a sentence.
        EXPECT_NE(help.out.find(std::string("\n  ") + word + " "), std::string::npos);
        const RunResult page = pak({"help", word});
        EXPECT_EQ(page.status, 0);
        EXPECT_TRUE(starts_with(page.out, std::string("usage: ruvo-pak ") + word + " "))
            << page.out;
        // Both ways to ask for a command's help must give the same page.
        EXPECT_EQ(pak({word, "--help"}).out, page.out);
    }
    EXPECT_EQ(pak({"--version"}).out, "ruvo-pak " RUVO_VERSION "\nLicense MIT: the ruvo authors\n");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
        // Rows that leave this out get the general help; a row for a known command names its own
        // page.
        const char* help = "--help";  // a command's own errors point to its help
    };
    // A suggestion comes only for a near miss: "chek" lacks one letter, "exprot" has two swapped,
    // and "rp" is one letter from both rm and cp, so both are offered. "mend" is close to nothing
    // and gets none. In "-qz" only the first bad letter is reported. The file "x" does not exist,
    // yet no row expects a complaint about it: the arguments are checked before any file is
    // opened.
    const Case cases[] = {
        {"no_command", {}, "ruvo-pak: no command given\n"},
        {"unknown_command", {"mend", "x"}, "ruvo-pak: no command 'mend'\n"},
        {"mistyped_command", {"chek", "x"}, "ruvo-pak: no command 'chek': did you mean 'check'?\n"},
        {"mistyped_two_ways",
         {"rp", "x"},
         "ruvo-pak: no command 'rp': did you mean 'rm' or 'cp'?\n"},
        {"mistyped_long",
         {"exprot", "x"},
         "ruvo-pak: no command 'exprot': did you mean 'export'?\n"},
        {"unknown_command_escaped", {"\x1B[2J"}, "ruvo-pak: no command '\\033[2J'\n"},
        {"unknown_option", {"--bogus"}, "ruvo-pak: unrecognized option '--bogus'\n"},
        {"help_unknown", {"help", "mend"}, "ruvo-pak: help: no command 'mend'\n"},
        {"help_mistyped",
         {"help", "repiar"},
         "ruvo-pak: help: no command 'repiar': did you mean 'repair'?\n"},
        {"help_two", {"help", "check", "repair"}, "ruvo-pak: help: give one command\n"},
        {"check_option",
         {"check", "--bogus", "x"},
         "ruvo-pak: check: unrecognized option '--bogus'\n",
         "help check"},
        {"check_short_option",
         {"check", "-q", "x"},
         "ruvo-pak: check: invalid option -- 'q'\n",
         "help check"},
        {"check_short_option_in_a_group",
         {"check", "-qz", "x"},
         "ruvo-pak: check: invalid option -- 'q'\n",
         "help check"},
        {"check_short_option_after_a_long_one",
         {"check", "--pak=1", "-qz", "x"},
         "ruvo-pak: check: invalid option -- 'q'\n",
         "help check"},
        {"check_long_option_with_a_value_it_takes_none",
         {"check", "x", "--json=yes"},
         "ruvo-pak: check: unrecognized option '--json=yes'\n",
         "help check"},
        {"pak_missing",
         {"check", "x", "--pak"},
         "ruvo-pak: check: option '--pak' needs an argument\n",
         "help check"},
        {"repair_one_file", {"repair", "x"}, "ruvo-pak: repair: give IN and OUT\n", "help repair"},
        {"extract_three",
         {"extract", "a", "b", "c"},
         "ruvo-pak: extract: give IN and OUT, or --dir DIR and IN...\n",
         "help extract"},
        {"extract_pak_word",
         {"extract", "--pak", "one", "a", "b"},
         "ruvo-pak: extract: --pak takes a pak number from 1\n",
         "help extract"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = pak(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err + "Try 'ruvo-pak " + c.help + "'.\n");
    }
}

// `help codes` lists every finding's code and level in the rules' order,
// one a line, and the man page's FINDING CODES section says the same.
TEST_F(PakCli, HelpCodesListsEveryCodeAsTheManPageDoes) {
    const RunResult help = pak({"help", "codes"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    std::vector<std::string> listed;
    size_t at = help.out.find("\n\n");
    ASSERT_NE(at, std::string::npos) << help.out;
    // The list starts after the first blank line, so both newlines are skipped. There is no
    // increment in the loop head because each round moves `at` itself, past the newline that ended
    // the line.
    for (at += 2; at < help.out.size();) {
        const size_t end = help.out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = help.out.substr(at, end - at);
        // A line has three columns with runs of spaces between them: the code, the level and the
        // meaning. The code ends at the first space, the level starts at the next other character,
        // and the meaning must not be empty. Only the first two columns are kept, joined by one
        // space.
        const size_t space = line.find(' ');
        const size_t level = line.find_first_not_of(' ', space);
        const size_t meaning = line.find_first_not_of(' ', line.find(' ', level));
        ASSERT_NE(meaning, std::string::npos) << line;
        listed.push_back(line.substr(0, space) + " " +
                         line.substr(level, line.find(' ', level) - level));
        at = end + 1;
    }
    std::vector<std::string> expected;
    for (const ExpectedCode& row : EXPECTED_CODES) {
        expected.push_back(std::string(row.code) + " " + row.level);
    }
    // The vectors are compared in order, so a code that is listed in the wrong place fails as a
    // missing one does.
    EXPECT_EQ(listed, expected);

    // The man page: ".SH FINDING CODES", then ".TP" and ".BR CODE \" (level)\"" a code.
    const std::string page = read_text(RUVO_PAK_MAN_PAGE);
    const size_t section = page.find("\n.SH FINDING CODES\n");
    ASSERT_NE(section, std::string::npos);
    // If this is the page's last section, find() gives npos, and the loop then runs until its own
    // search gives npos too.
    const size_t next = page.find("\n.SH ", section + 1);
    std::vector<std::string> documented;
    for (size_t tp = page.find("\n.TP\n.BR ", section); tp < next;
         tp = page.find("\n.TP\n.BR ", tp + 1)) {
        // "\n.TP\n.BR " is 9 characters long, so this is where the code begins.
        const size_t start = tp + 9;
        const std::string line = page.substr(start, page.find('\n', start) - start);
        // The four characters looked for are space, quote, space and parenthesis. The code is what
        // stands before them, and the level runs from open + 4 up to the closing parenthesis and
        // quote.
        const size_t open = line.find(" \" (");
        ASSERT_NE(open, std::string::npos) << line;
        documented.push_back(line.substr(0, open) + " " +
                             line.substr(open + 4, line.find(")\"") - open - 4));
    }
    EXPECT_EQ(documented, expected);
}

TEST_F(PakCli, StandardOutputThatCannotBeWrittenIsAnError) {
    const std::string sound = file("sound.mpk", two_note_pak());
    const std::string damaged = file("damaged.mpk", two_note_dexdrive_signature());
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
    };
    // The cases that write a file each use an OUT of their own; a shared one would already exist
    // for the next case and fail for that reason instead.
    const Case cases[] = {
        {"help", PAK_BIN, {"--help"}},
        {"version", PAK_BIN, {"--version"}},
        {"help_command", PAK_BIN, {"help", "check"}},
        {"check", PAK_BIN, {"check", sound}},
        {"check_json", PAK_BIN, {"check", "--json", sound}},
        {"check_damaged", PAK_BIN, {"check", damaged}},
        {"repair_nothing", PAK_BIN, {"repair", sound, tmp.path("unused")}},
        {"repair", PAK_BIN, {"repair", damaged, tmp.path("repaired.mpk")}},
        {"extract", PAK_BIN, {"extract", sound, tmp.path("extracted.mpk")}},
        {"extract_to_stdout", PAK_BIN, {"extract", sound, "-"}},
        {"format_to_stdout", PAK_BIN, {"format", "-"}},
        {"ruvo_check", CHECK_BIN, {sound}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell serves only to redirect the output. After -c the first extra argument becomes
        // $0, the program, and the others become "$@", with their quoting kept. Opening /dev/full
        // succeeds and each write to it fails with "No space left on device". Because of exec the
        // program takes the shell's place, so the status seen is its own.
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", c.program};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = run_program("/bin/sh", args);
        // The failed write outranks the verdict: a sound pak that would give 0 and a damaged one
        // that would give 1 both end with 2.
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(
            ends_with(result.err, ": cannot write to standard output: No space left on device\n"))
            << result.err;
        // The first and the last place of the message are the same only if it occurs once. Were it
        // absent, both would be npos and equal, but the check above has already ruled that out.
        EXPECT_EQ(result.err.find("cannot write to standard output"),
                  result.err.rfind("cannot write to standard output"))
            << "said more than once: " << result.err;
    }
}

}  // namespace
