// ruvo-pak rescue run as a user would, on the table of broken files: the
// .note of every note that can be read whole, byte for byte what the
// independent reader takes from the sound pak, a partial raw note of each
// other one, the lines, the JSON, the statuses; and repair's salvage
// through the same reader.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/harness.h"
#include "tests/mpkmeta_reader.h"
#include "tests/rescue_cases.h"

namespace {

using namespace rescue_cases;
using nlohmann::json;

// RUVO_PAK_BIN has to be defined when this is compiled. The tests reach the program through a
// process of its own, so they judge it by its exit status, its two output streams and the files it
// leaves behind.
const std::string PAK_BIN = RUVO_PAK_BIN;

// Status, out and err come back apart, which lets a test ask for an empty err beside a full out.
RunResult pak(const std::vector<std::string>& args) {
    return run_program(PAK_BIN, args);
}

// Gives the names without their directory, sorted. A directory that cannot be opened gives an
// empty list, the same as an empty one, so tests that need the directory to be absent ask
// file_exists instead.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    // readdir promises no order, and some tests compare the whole list.
    std::sort(names.begin(), names.end());
    return names;
}

// The size is compared first because text.size() - end.size() is unsigned: for a text shorter than
// end it would wrap round to a huge position.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The time of a .note (bytes 0x0B-0x0E) set to zero.
Bytes timeless(Bytes note) {
    // A file under 16 bytes goes back unchanged: it has no complete header to blank, and it then
    // simply fails the comparison with the expected note.
    if (note.size() > 0x0F) {
        put_bytes(note, 0x0B, Bytes(4, 0));
    }
    return note;
}

// gtest builds a new fixture for each row of broken_cases(), so the notes of one row are not
// counted in another.
class RescueCli : public testing::TestWithParam<BrokenCase> {
   protected:
    TempDir tmp;
};

// Checks both directions: each .note written must equal an expected whole note, and each expected
// note must be written. Partial files are held only to a size of whole pages and to an upper
// count; their content is checked in the tests below.
TEST_P(RescueCli, WritesEveryWholeNoteAsExportWouldAndTheRestAsPartial) {
    const BrokenCase& row = GetParam();
    write_file(tmp.path("broken"), row.make());
    // Neither out nor out/notes exists yet, so rescue has to make both levels of the path.
    const RunResult run = pak({"rescue", "--dir", tmp.path("out/notes"), tmp.path("broken")});
    // One partial note is enough for status 1, even when other notes were written whole.
    EXPECT_EQ(run.status, row.partial.empty() ? 0 : 1) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    std::vector<Bytes> expected;
    for (const NoteId& id : row.whole) {
        // Only slot 0 of pak 1 can carry a comment in the table; any other note is expected with
        // an empty one.
        const std::string comment = id.pak == 1 && id.slot == 0 ? row.comment0 : "";
        // The expected file is built from the sound pak by the tests' own reader, not from the
        // broken input, so rescue's reading is not measured against itself.
        expected.push_back(note_file(read_sound_note(row.sound(id.pak), id.slot), comment));
    }
    size_t notes = 0;
    size_t partials = 0;
    for (const std::string& name : files_in(tmp.path("out/notes"))) {
        const Bytes bytes = read_file(tmp.path("out/notes/" + name));
        if (ends_with(name, ".partial.rawnote")) {
            ++partials;
            // A raw partial note is made of whole 256-byte pages; a page cut short must not be in
            // it.
            EXPECT_EQ(bytes.size() % 256, 0u) << name;
            continue;
        }
        // A name with neither ending stops the test here, so no unexpected file passes uncounted.
        ASSERT_TRUE(ends_with(name, ".note")) << name;
        ++notes;
        // The time in the written note depends on the run, so it is blanked before the search; the
        // expected notes hold zeros there.
        const auto found = std::find(expected.begin(), expected.end(), timeless(bytes));
        EXPECT_NE(found, expected.end()) << name << " is no whole note of the sound pak";
        if (found != expected.end()) {
            // Each match is used up. Two equal files would need two equal expected notes, and what
            // remains after the loop is what rescue failed to write.
            expected.erase(found);
        }
    }
    EXPECT_TRUE(expected.empty()) << expected.size() << " whole notes not written";
    EXPECT_EQ(notes, row.whole.size());
    // At most, not exactly: a note of which no page could be read gets a line in the output but no
    // file, as JsonObjectPerImage shows with its null file.
    EXPECT_LE(partials, row.partial.size());
    // One line a note, then the totals.
    const size_t lines = static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
    // Notes without a file are counted here too; the 1 is for the line of totals.
    EXPECT_EQ(lines, row.whole.size() + row.partial.size() + 1) << run.out;
    EXPECT_NE(run.out.find("total: " + std::to_string(row.whole.size())), std::string::npos)
        << run.out;
}

INSTANTIATE_TEST_SUITE_P(Broken, RescueCli, testing::ValuesIn(broken_cases()),
                         [](const testing::TestParamInfo<BrokenCase>& param) {
                             // gtest takes only letters, digits and underscores in these names,
                             // and no name twice, so a new row needs a name that keeps to that.
                             return std::string(param.param.name);
                         });

class RescueRun : public testing::Test {
   protected:
    TempDir tmp;
};

// Compares the whole output, so a change to the wording, the order by slot or the plural of "page"
// shows up here.
TEST_F(RescueRun, LinesSayWhatWasReadAndWhy) {
    // The cut is at byte 25956. C1 starts at page 100, bytes 25600 to 25855, which is still whole;
    // page 101 keeps just 100 of its 256 bytes and does not count. That makes 1 of 4 pages.
    write_file(tmp.path("cut.mpk"), bytes_at(pak_a(), 0, 101 * 256 + 100));
    const RunResult run = pak({"rescue", "--dir", tmp.path("d"), tmp.path("cut.mpk")});
    EXPECT_EQ(run.status, 1);
    const std::string image = tmp.path("cut.mpk");
    const std::string dir = tmp.path("d");
    EXPECT_EQ(run.out,
              image + ": pak 1, slot 0, A1: whole, 3 of 3 pages: " + dir + "/NKTE-01-A1.note\n" +
                  image + ": pak 1, slot 1, B1: whole, 3 of 3 pages: " + dir +
                  "/NSME-01-B1.note\n" + image +
                  ": pak 1, slot 2, C1: partial, 1 of 4 pages (pages 2-4 could not be read: its "
                  "chain runs past the end of the file): " +
                  dir + "/NZLE-01-C1.partial.rawnote\n" + image +
                  ": pak 1, slot 3, D1: whole, 1 of 1 page: " + dir +
                  "/3BADD1E5-FADE-D1.note\n"
                  "total: 3 notes whole, 1 partial, 4 files written\n");
    // The partial file is page 100 and nothing else: no header before it, and no filler for the
    // three lost pages.
    EXPECT_EQ(read_file(dir + "/NZLE-01-C1.partial.rawnote"), bytes_at(pak_a(), 100 * 256, 256));
}

// Notes of pak 1 keep their plain name, while those of later paks get a prefix with the pak's
// number. A chain without an entry has no game code to be named by, so its first page serves
// instead.
TEST_F(RescueRun, NamesSayWhichPakAndLostChainsByTheirFirstPage) {
    Bytes pak3 = sound_pak(1, notes_a(), 3);
    // Clears the 32-byte entry of slot 1 in pak 3 only. The index still links its three pages from
    // page 10 on, which is how rescue can find a chain that no entry points to.
    put_bytes(pak3, note_at(1, 1), Bytes(32, 0));
    // Four paks of 32768 bytes in a row make a four-pak file. The last is all zeros and must add
    // no file.
    write_file(tmp.path("four.mpk"),
               sound_pak(1, notes_a(), 1) + sound_pak(1, notes_a(), 2) + pak3 + Bytes(32768, 0));
    const RunResult run = pak({"rescue", "--dir", tmp.path("d"), tmp.path("four.mpk")});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> names = files_in(tmp.path("d"));
    EXPECT_NE(std::find(names.begin(), names.end(), "pak2-NKTE-01-A2.note"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "pak3-page-10.partial.rawnote"), names.end());
    // Each page was read, 3 of 3, yet the note counts as partial: without its entry a .note cannot
    // be made whole.
    EXPECT_NE(run.out.find("pak 3, page 10 (no entry): partial, 3 of 3 pages (no note entry "
                           "points to this chain (an entry lost))"),
              std::string::npos)
        << run.out;
    // Four files from each of the first three paks; in pak 3 they are three notes and the lost
    // chain.
    EXPECT_EQ(names.size(), 12u);
}

TEST_F(RescueRun, RandomBytesHoldNoPakStructure) {
    // Exactly the size of a pak, so the size alone does not decide; the content has to be found
    // without structure.
    write_file(tmp.path("noise"), noise(32768, 77));
    const RunResult run = pak({"rescue", "--dir", tmp.path("d"), tmp.path("noise")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, tmp.path("noise") +
                           ": no note found: it holds no pak structure\n"
                           "total: 0 notes whole, 0 partial, 0 files written\n");
    // With nothing to write, the directory is not made either.
    EXPECT_FALSE(file_exists(tmp.path("d")));
}

// Shows that a rescued .note is a complete file: import accepts it into a fresh pak, check finds
// that pak sound, and export gives the same bytes again.
TEST_F(RescueRun, RescuedNoteImportsBackIntoABlankPak) {
    Bytes broken = pak_a();
    put16(broken, note_at(1, 1) + 6, 5);  // slots 0 and 1 on one first page: beyond repair
    write_file(tmp.path("broken.mpk"), broken);
    // Status 1 is expected here, because slots 0 and 1 dispute page 5; C1 and D1 are untouched by
    // that and come out whole.
    ASSERT_EQ(pak({"rescue", "--dir", tmp.path("d"), tmp.path("broken.mpk")}).status, 1);
    ASSERT_EQ(pak({"format", tmp.path("blank.mpk")}).status, 0);
    const RunResult import = pak({"import", tmp.path("blank.mpk"), tmp.path("d/NZLE-01-C1.note"),
                                  tmp.path("d/3BADD1E5-FADE-D1.note")});
    EXPECT_EQ(import.status, 0) << import.out << import.err;
    const RunResult check = pak({"check", tmp.path("blank.mpk")});
    EXPECT_EQ(check.status, 0);
    // Only the first line is compared; what check prints after it is left open.
    EXPECT_EQ(check.out.substr(0, check.out.find('\n')), tmp.path("blank.mpk") + ": ok");
    // What it imported is what export gives back.
    ASSERT_EQ(pak({"export", "--dir", tmp.path("e"), tmp.path("blank.mpk"), "C1"}).status, 0);
    EXPECT_EQ(timeless(read_file(tmp.path("e/NZLE-01-C1.note"))),
              note_file(read_sound_note(pak_a(), 2), ""));
}

// A name already taken refuses the whole batch with status 2 before a file appears. With --force
// the same command writes the four notes and replaces the old file.
TEST_F(RescueRun, AllOrNoneAndNoFileReplacedWithoutForce) {
    write_file(tmp.path("a.mpk"), pak_a());
    ASSERT_EQ(mkdir(tmp.path("d").c_str(), 0755), 0);
    write_text(tmp.path("d/NSME-01-B1.note"), "mine");
    const RunResult refused = pak({"rescue", "--dir", tmp.path("d"), tmp.path("a.mpk")});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("NSME-01-B1.note"), std::string::npos) << refused.err;
    // B1 alone is in the way, but A1, C1 and D1 must be held back as well.
    EXPECT_EQ(files_in(tmp.path("d")), std::vector<std::string>{"NSME-01-B1.note"});
    EXPECT_EQ(read_text(tmp.path("d/NSME-01-B1.note")), "mine");
    const RunResult forced = pak({"rescue", "--force", "--dir", tmp.path("d"), tmp.path("a.mpk")});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(files_in(tmp.path("d")).size(), 4u);
    EXPECT_EQ(timeless(read_file(tmp.path("d/NSME-01-B1.note"))),
              note_file(read_sound_note(pak_a(), 1), ""));
}

TEST_F(RescueRun, SeveralImagesAndTheirErrors) {
    write_file(tmp.path("a.mpk"), pak_a());
    // The 100 bytes after the pak harm no note, so the status is still 0.
    write_file(tmp.path("b.mpk"), pak_a() + noise(100, 2));
    const RunResult run =
        pak({"rescue", "--dir", tmp.path("d"), tmp.path("a.mpk"), tmp.path("b.mpk")});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(files_in(tmp.path("d")).size(), 8u);  // the second's names numbered
    // Both images hold the same four notes. The names are kept apart within one run by a number,
    // so A1 of the second image becomes A1-2 instead of replacing the first.
    EXPECT_TRUE(file_exists(tmp.path("d/NKTE-01-A1-2.note")));

    // An image that cannot be read ends the run with status 2, and the notes of the readable a.mpk
    // are not written either: directory e is not made.
    const RunResult missing =
        pak({"rescue", "--dir", tmp.path("e"), tmp.path("a.mpk"), tmp.path("none")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("none"), std::string::npos);
    EXPECT_FALSE(file_exists(tmp.path("e")));
    EXPECT_EQ(pak({"rescue"}).status, 2);
}

// The batch keeps a few of its temporaries open, not every one: a run
// that writes many more files than the limit of open files allows is
// written whole (it was refused, for a limit it would not have reached).
TEST_F(RescueRun, ABatchOfMoreFilesThanTheLimitOfOpenFilesIsWritten) {
    std::string images;
    // 20 images of 4 notes make 80 files, well over the 32 open files allowed below.
    for (int i = 0; i < 20; ++i) {
        write_file(tmp.path(std::to_string(i) + ".mpk"), pak_a());
        images += " \"" + tmp.path(std::to_string(i) + ".mpk") + "\"";
    }
    // The shell lowers the limit and then execs the program, which inherits it and whose status
    // becomes the result. PAK_BIN arrives as $0 and the directory as $1; the image paths stand in
    // the script itself, each in double quotes.
    const RunResult run = run_program(
        "/bin/sh",
        {"-c", "ulimit -n 32 && exec \"$0\" rescue --dir \"$1\"" + images, PAK_BIN, tmp.path("d")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(files_in(tmp.path("d")).size(), 80u);
    EXPECT_TRUE(ends_with(run.out, "total: 80 notes whole, 0 partial, 80 files written\n"))
        << run.out;
    // The twentieth image's C1, the last of its name, still has its full content.
    EXPECT_EQ(timeless(read_file(tmp.path("d/NZLE-01-C1-20.note"))),
              note_file(read_sound_note(pak_a(), 2), ""));
}

// A raw pak with more after it than any image holds is read from its
// first bytes.
TEST_F(RescueRun, APakWithMegabytesAfterIt) {
    write_file(tmp.path("long.mpk"), pak_a() + noise(3 * 1024 * 1024, 6));
    const RunResult run = pak({"rescue", "--dir", tmp.path("d"), tmp.path("long.mpk")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(files_in(tmp.path("d")).size(), 4u);
    EXPECT_EQ(timeless(read_file(tmp.path("d/NZLE-01-C1.note"))),
              note_file(read_sound_note(pak_a(), 2), ""));
}

// The comment an MPKMeta block after the pak keeps goes into the .note.
TEST_F(RescueRun, WholeNotesKeepTheirMpkMetaComment) {
    // Slots 2 and 3 now dispute page 100, so the run has partial notes beside slot 0, whose
    // comment is under test.
    Bytes broken = pak_a();
    put16(broken, note_at(1, 3) + 6, 100);  // slots 2 and 3 on one first page
    // Works out as 0xFA. It is taken over the same 0x05, K, T and E that the literal below holds,
    // so a change to one has to be made in the other.
    const uint8_t check = static_cast<uint8_t>(0x05 ^ 'K' ^ 'T' ^ 'E' ^ 0xA5);
    Bytes block = "MPKMeta\0"_b + Bytes(7, 0) + Bytes(1, 0x01);
    block += Bytes(1, check) + "\x05KTE\x00\x05hello"_b;
    write_file(tmp.path("meta.mpk"), broken + test_mpkmeta::with_hash(block));
    const RunResult run = pak({"rescue", "--dir", tmp.path("d"), tmp.path("meta.mpk")});
    // Status 1 comes from the two disputed slots, not from the MPKMeta block.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(timeless(read_file(tmp.path("d/NKTE-01-A1.note"))),
              note_file(read_sound_note(pak_a(), 0), "hello"));
    // Neither claimant of the shared first page is preferred: both are written as partial.
    EXPECT_TRUE(file_exists(tmp.path("d/NZLE-01-C1.partial.rawnote")));
    EXPECT_TRUE(file_exists(tmp.path("d/3BADD1E5-FADE-D1.partial.rawnote")));
}

TEST_F(RescueRun, JsonObjectPerImage) {
    // Cut exactly where page 100 begins, so C1 has its entry and its chain but not one readable
    // page.
    write_file(tmp.path("cut.mpk"), bytes_at(pak_a(), 0, 100 * 256));
    write_file(tmp.path("noise"), noise(32768, 5));
    const RunResult run =
        pak({"rescue", "--json", "--dir", tmp.path("d"), tmp.path("cut.mpk"), tmp.path("noise")});
    EXPECT_EQ(run.status, 1);
    // Each image has its object on one line, so the first newline parts them; the parser skips the
    // one after the second.
    const size_t newline = run.out.find('\n');
    const json first = json::parse(run.out.substr(0, newline));
    const json second = json::parse(run.out.substr(newline + 1));
    EXPECT_EQ(first["image"], tmp.path("cut.mpk"));
    EXPECT_EQ(first["container"], "raw");
    EXPECT_EQ(first["whole"], 3);
    EXPECT_EQ(first["partial"], 1);
    const json& cut = first["notes"][2];
    EXPECT_EQ(cut["slot"], 2);
    EXPECT_EQ(cut["whole"], false);
    EXPECT_EQ(cut["why"], "past-end");
    EXPECT_EQ(cut["pages_read"], 0);
    EXPECT_EQ(cut["pages"], 4);
    // No page was read, so no file was written, and the JSON says null instead of a path.
    EXPECT_TRUE(cut["file"].is_null());
    EXPECT_EQ(first["notes"][0]["file"], tmp.path("d") + "/NKTE-01-A1.note");
    EXPECT_EQ(second["structure"], false);
    EXPECT_TRUE(second["notes"].empty());
}

// check, and the refusals of export, extract, cp and repair, name rescue
// for a file beyond the console's repair that holds notes it gets out.
TEST_F(RescueRun, RefusalsOfAFileBeyondRepairNameRescue) {
    Bytes same = pak_a();
    put16(same, note_at(1, 1) + 6, 5);  // two notes on one first page: no repair for it
    const std::string beyond = tmp.path("beyond.mpk");
    write_file(beyond, same);
    const std::string cut = tmp.path("cut.mpk");
    // Short of the 32768 bytes of a pak, but the pages of all four notes lie before byte 30000. So
    // the count is 4 although the file is no complete image.
    write_file(cut, bytes_at(pak_a(), 0, 30000));
    ASSERT_EQ(pak({"format", tmp.path("blank.mpk")}).status, 0);
    // Slots 0 and 1 dispute page 5, which leaves C1 and D1: two notes.
    const std::string advice_beyond =
        "'ruvo-pak rescue " + beyond + "' gets out the 2 notes that can still be read";
    const std::string advice_cut =
        "'ruvo-pak rescue " + cut + "' gets out the 4 notes that can still be read";
    const struct {
        std::vector<std::string> args;
        std::string advice;
    } cases[] = {
        {{"check", beyond}, "\n  " + advice_beyond + "\n"},
        {{"check", cut}, "\n  " + advice_cut + "\n"},
        {{"export", "--all", "--dir", tmp.path("e"), beyond},
         "\n" + beyond + ": " + advice_beyond + "\n"},
        {{"export", "--all", "--dir", tmp.path("e"), cut}, "\n" + cut + ": " + advice_cut + "\n"},
        {{"extract", beyond, tmp.path("x.mpk")}, "\n" + beyond + ": " + advice_beyond + "\n"},
        {{"extract", cut, tmp.path("x.mpk")}, "\n" + cut + ": " + advice_cut + "\n"},
        {{"cp", beyond, "0", tmp.path("blank.mpk")}, "\n" + beyond + ": " + advice_beyond + "\n"},
        {{"repair", beyond, tmp.path("r.mpk")}, "\n" + beyond + ": " + advice_beyond + "\n"},
        {{"repair", cut, tmp.path("r.mpk")}, "\n" + cut + ": " + advice_cut + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const RunResult run = pak(c.args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(ends_with(run.out, c.advice)) << run.out;
    }
    // A file that is sound, or that repair can mend, names no rescue.
    write_file(tmp.path("a.mpk"), pak_a());
    EXPECT_EQ(pak({"check", tmp.path("a.mpk")}).out.find("rescue"), std::string::npos);
    Bytes mendable = pak_a();
    // Flips one bit in the sum of the primary index. The backup copy is intact, so repair can mend
    // the file.
    mendable[0x101] = static_cast<uint8_t>(mendable[0x101] ^ 1);
    write_file(tmp.path("m.mpk"), mendable);
    EXPECT_EQ(pak({"check", tmp.path("m.mpk")}).out.find("rescue"), std::string::npos);
    // Nor does a file of noise, of which rescue gets nothing.
    write_file(tmp.path("noise"), noise(32768, 8));
    EXPECT_EQ(pak({"check", tmp.path("noise")}).out.find("rescue"), std::string::npos);
    // check --json gives the count where the text names rescue, and only there.
    const struct {
        std::string path;
        int whole;  // 0: no field
    } counted[] = {{beyond, 2},
                   {cut, 4},
                   {tmp.path("a.mpk"), 0},
                   {tmp.path("m.mpk"), 0},
                   {tmp.path("noise"), 0}};
    for (const auto& c : counted) {
        SCOPED_TRACE(c.path);
        const RunResult run = pak({"check", "--json", c.path});
        const json report = json::parse(run.out);
        if (c.whole == 0) {
            // For 0 the field must be absent; a field holding 0 would fail.
            EXPECT_FALSE(report.contains("rescue_whole_notes")) << run.out;
        } else {
            EXPECT_EQ(report["rescue_whole_notes"], c.whole) << run.out;
            EXPECT_EQ(report["verdict"], c.path == cut ? "not-an-image" : "damaged");
        }
    }
}

// repair's salvage reads the notes the repair removes through rescue's
// reader: one whose chain the console's index copy cuts, whole in the
// other copy, is salvaged whole; one it reads only in part says so.
TEST_F(RescueRun, RepairSalvagesWholeWhatRescueReadsWhole) {
    std::vector<uint16_t> ten;
    // Pages 5 to 14, ten in all, so that the cut chain of one page is plainly different from the
    // whole one.
    for (uint16_t page = 5; page < 15; ++page) {
        ten.push_back(page);
    }
    const Bytes sound = sound_pak(1, {{0, "NKTE", "01", ten}, {1, "NSME", "01", {40, 41}}}, 4);
    Bytes cut = sound;
    put16(cut, 0x100 + 2 * 5, 0x0003);  // the primary's chain ends after its first page
    // Without a new sum the primary would be rejected for its checksum. Sealed, it is accepted as
    // valid and its wrong link counts.
    seal_index(cut, 1, 0, false);
    cut[0x201] = static_cast<uint8_t>(cut[0x201] ^ 0x01);  // the backup holds it, its sum wrong
    write_file(tmp.path("in.mpk"), cut);
    const RunResult run =
        pak({"repair", "--salvage", tmp.path("saved"), tmp.path("in.mpk"), tmp.path("out.mpk")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string saved = tmp.path("saved/NKTE-01-A4.note");
    EXPECT_NE(run.out.find("  slot 0: salvaged 10 readable pages to " + saved + "\n"),
              std::string::npos)
        << run.out;
    // Compared with the sound pak, because the input's primary index no longer describes the whole
    // note.
    EXPECT_EQ(timeless(read_file(saved)), note_file(read_sound_note(sound, 0), ""));
    // The repaired pak must have room for the salvaged note and still pass check once it is back
    // in.
    ASSERT_EQ(pak({"import", tmp.path("out.mpk"), saved}).status, 0);
    EXPECT_EQ(pak({"check", tmp.path("out.mpk")}).status, 0);

    // The table's row of the same kind.
    write_file(tmp.path("row.mpk"), broken_cases()[6].make());
    // Guards the index 6: if a row is added or moved in the table, this fails by name instead of
    // testing another kind of damage.
    ASSERT_EQ(std::string(broken_cases()[6].name), "ChainCutInPrimaryWholeInBackup");
    const RunResult row =
        pak({"repair", "--salvage", tmp.path("row"), tmp.path("row.mpk"), tmp.path("row-out.mpk")});
    ASSERT_EQ(row.status, 0) << row.out << row.err;
    EXPECT_NE(row.out.find("  slot 2: salvaged 4 readable pages to " +
                           tmp.path("row/NZLE-01-C1.note") + "\n"),
              std::string::npos)
        << row.out;
    EXPECT_EQ(timeless(read_file(tmp.path("row/NZLE-01-C1.note"))),
              note_file(read_sound_note(pak_a(), 2), ""));

    // Broken in both copies: what can be read, and the line says partial.
    Bytes broken = pak_a();
    // The entry of page 101 sits at 0x1CA. C1 began 100, 101, so its chain now stops after two
    // pages.
    put16(broken, 0x100 + 2 * 101, 0x0003);
    seal_index(broken, 1, 0, false);
    // Copied after sealing, so the backup has the same broken link under a correct sum and offers
    // no better chain.
    put_bytes(broken, 0x200, bytes_at(broken, 0x100, 256));
    write_file(tmp.path("broken.mpk"), broken);
    const RunResult partial =
        pak({"repair", "--salvage", tmp.path("b"), tmp.path("broken.mpk"), tmp.path("b-out.mpk")});
    ASSERT_EQ(partial.status, 0) << partial.out << partial.err;
    // "2 of 2" counts the pages the chain still reaches, not the four C1 had. The repair itself
    // succeeds with status 0, and the file is named .note although its content is partial.
    EXPECT_NE(
        partial.out.find("  slot 2: salvaged 2 readable pages to " + tmp.path("b/NZLE-01-C1.note") +
                         ", partial: rescue reads 2 of 2 pages (its "
                         "chain ends at the index entry 0x0003, no link nor end mark, in "
                         "every index copy)\n"),
        std::string::npos)
        << partial.out;
}

}  // namespace
