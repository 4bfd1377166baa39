// The note commands of ruvo-pak run as a user would: ls, export, import,
// rm, rename, format, convert and repair --salvage, with the files they
// leave, their output and their exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "tests/mempak_fixtures.h"
#include "tests/mpkmeta_reader.h"

namespace {

using nlohmann::json;

const std::string PAK_BIN = RUVO_PAK_BIN;

// The entry of a note file: NKTE 01, CA FE, status 0x02, reserved 0x5A,
// no extension, name "MK GHOST".
Bytes kart_entry() {
    Bytes entry = "NKTE01\xCA\xFE\x02\x5A"_b;
    entry += Bytes(6, 0);
    entry += "\x26\x24\x0F\x20\x21\x28\x2C\x2D"_b + Bytes(8, 0);
    return entry;
}

Bytes page_bytes(int count, int seed) {
    Bytes pages;
    for (int i = 0; i < count * 256; ++i) {
        pages.push_back(static_cast<uint8_t>((seed + i * 13) & 0xFF));
    }
    return pages;
}

// The note files of these tests, each of `pages` patterned pages.
Bytes note_v1(const Bytes& entry, const std::string& comment, uint32_t time, int pages) {
    return note_file({NoteLayout::V1, entry, page_bytes(pages, 7), comment, time});
}

Bytes note_v0(const Bytes& entry, const Bytes& comment, int pages) {
    return note_file({NoteLayout::V0, entry, page_bytes(pages, 3), text_of(comment)});
}

Bytes basic_note(const Bytes& entry, int pages) {
    return note_file({NoteLayout::BASIC, entry, page_bytes(pages, 11)});
}

// A note file with the time stamp cleared, to compare two of them.
Bytes without_time(Bytes note) {
    put_bytes(note, 0x0B, Bytes(4, 0));
    return note;
}

// The line of a repair that removes slot 3 of two_note_pak, whose page 5
// was linked into slot 3's chain: rescue reads no note whole that shares
// pages with another, and the line says so.
std::string slot_3_salvaged_partial(const std::string& saved) {
    return "  slot 3: salvaged 2 readable pages to " + saved +
           ", partial: rescue reads 2 of 2 pages (its chain shares pages with that of slot 0)\n";
}

struct NotesCli : ::testing::Test {
    TempDir tmp;
    std::string file(const std::string& name, const Bytes& content) {
        write_file(tmp.path(name), content);
        return tmp.path(name);
    }
    RunResult pak(const std::vector<std::string>& args) { return run_program(PAK_BIN, args); }
    json check_json(const std::string& path) {
        return json::parse(pak({"check", "--json", path}).out);
    }
};

TEST_F(NotesCli, FormatWritesTheReformatBytesWithANewIdEachTime) {
    const std::string one = tmp.path("one.mpk");
    const std::string two = tmp.path("two.mpk");
    const RunResult first = pak({"format", one});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(pak({"format", two}).status, 0);
    const Bytes a = read_file(one);
    const Bytes b = read_file(two);
    ASSERT_EQ(a.size(), PAK);

    // Index and backup as the reformat writes them, the notes zero.
    const Bytes index = "\x01\x71"_b + Bytes(8, 0) + [] {
        Bytes free;
        for (int i = 0; i < 123; ++i) {
            free += "\x00\x03"_b;
        }
        return free;
    }();
    EXPECT_EQ(hex_of(bytes_at(a, 0x100, 256)), hex_of(index));
    EXPECT_EQ(hex_of(bytes_at(a, 0x200, 256)), hex_of(index));
    EXPECT_EQ(bytes_at(a, 0x300), Bytes(PAK - 0x300, 0));
    // Block 0: the trace of the console's bank probe, 0x81 and zeros.
    EXPECT_EQ(hex_of(bytes_at(a, 0, 0x20)), "81" + std::string(62, '0'));

    // Four equal ID copies: repaired FFFFFFFF, device 0001, one bank,
    // version 0, checksums that add up.
    const Bytes id = bytes_at(a, 0x20, 32);
    for (size_t copy : {0x60, 0x80, 0xC0}) {
        EXPECT_EQ(bytes_at(a, copy, 32), id);
    }
    EXPECT_EQ(hex_of(bytes_at(id, 0, 4)), "FFFFFFFF");
    EXPECT_EQ(hex_of(bytes_at(id, 0x18, 4)), "00010100");
    Bytes sealed = id;
    seal_id(sealed);
    EXPECT_EQ(sealed, id);
    EXPECT_EQ(first.out, one + ": blank pak of 1 bank, 123 free pages, serial " +
                             hex_of(bytes_at(id, 8, 16)) + "\n");

    // Another pak: another random field and serial, all else the same.
    EXPECT_NE(bytes_at(a, 0x24, 20), bytes_at(b, 0x24, 20));
    EXPECT_EQ(bytes_at(a, 0x100), bytes_at(b, 0x100));
    EXPECT_EQ(check_json(one)["verdict"], "ok");

    // Never over an existing file without --force.
    const RunResult again = pak({"format", one});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(read_file(one), a);
    EXPECT_EQ(pak({"format", "--force", one}).status, 0);
    EXPECT_NE(bytes_at(read_file(one), 0x24, 20), bytes_at(a, 0x24, 20));
}

TEST_F(NotesCli, FormatOfABankedPakIsSound) {
    const std::string path = tmp.path("big.pak");
    ASSERT_EQ(pak({"format", "--banks", "4", path}).status, 0);
    const Bytes big = read_file(path);
    EXPECT_EQ(big.size(), 4 * PAK);
    // The bank probe's trace: 0x84 and zeros in bank 0, 0x80|b and 0xFF
    // in bank b.
    EXPECT_EQ(hex_of(bytes_at(big, 0, 0x20)), "84" + std::string(62, '0'));
    for (size_t bank = 1; bank < 4; ++bank) {
        EXPECT_EQ(hex_of(bytes_at(big, bank * PAK, 0x20)),
                  "8" + std::to_string(bank) + std::string(62, 'F'));
    }
    const json report = check_json(path);
    EXPECT_EQ(report["verdict"], "ok");
    EXPECT_EQ(report["paks"][0]["free_pages"], 117 + 3 * 127);
    EXPECT_EQ(pak({"format", "--banks", "63", tmp.path("x")}).status, 2);
    EXPECT_EQ(pak({"format", "--banks", "0", tmp.path("x")}).status, 2);
}

TEST_F(NotesCli, ImportsEachKindOfNoteFileAndExportsItAgain) {
    // Exported again as a .note of version 1, each comes out as the file
    // of version 1 built by hand, but for its time stamp; a comment of
    // version 0 is Latin-1, and comes out as UTF-8.
    struct Case {
        const char* what;
        Bytes file;
        std::string comment;
    };
    const Case cases[] = {
        {"version 1 with a comment",
         note_v1(kart_entry(), "Ghost 1'02\"33 on Luigi Raceway", 100, 3),
         "Ghost 1'02\"33 on Luigi Raceway"},
        {"version 0", note_v0(kart_entry(), "caf\xE9"_b, 3), "caf\u00e9"},
        {"basic", basic_note(kart_entry(), 3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = file("pak.mpk", factory_pak());
        const std::string note = file("in.note", c.file);
        const RunResult imported = pak({"import", image, note});
        ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
        EXPECT_EQ(imported.out, image + ": imported " + note + " into slot 0: MK GHOST, 3 pages\n" +
                                    image + ": ok, 120 free pages, 15 free slots\n");

        const std::string out = tmp.path("out.note");
        unlink(out.c_str());
        const RunResult exported = pak({"export", "-o", out, image, "MK GHOST"});
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.out, out + ": slot 0, MK GHOST, 3 pages\n");
        const Bytes pages = bytes_at(c.file, c.file.size() - 3 * 256);
        EXPECT_EQ(hex_of(without_time(read_file(out))),
                  hex_of(without_time(note_v1(kart_entry(), c.comment, 0, 0) + pages)));
    }
}

TEST_F(NotesCli, RoundTripsThroughABlankPak) {
    // Export, import into a blank pak, export again: the note files are
    // the same but for the time stamp.
    Bytes source = build_pak({{{4, "NSME"_b, "01"_b, {9, 5, 30}, "\x2C\x26\x16\x14"_b, 0x82}}});
    const std::string image = file("source.mpk", source);
    ASSERT_EQ(pak({"export", "--all", "--dir", tmp.dir(), image}).status, 0);
    const Bytes first = read_file(tmp.path("NSME-01-SM64.note"));

    const std::string blank = file("blank.mpk", factory_pak());
    ASSERT_EQ(pak({"import", blank, tmp.path("NSME-01-SM64.note")}).status, 0);
    ASSERT_EQ(pak({"export", "-o", tmp.path("again.note"), blank, "0"}).status, 0);
    EXPECT_EQ(hex_of(without_time(read_file(tmp.path("again.note")))), hex_of(without_time(first)));

    // The pages in chain order 9, 5, 30, now on 5, 6, 7; the entry but
    // its first page.
    const Bytes moved = read_file(blank);
    EXPECT_EQ(bytes_at(moved, 5 * 256, 3 * 256), bytes_at(source, 9 * 256, 256) +
                                                     bytes_at(source, 5 * 256, 256) +
                                                     bytes_at(source, 30 * 256, 256));
    EXPECT_EQ(bytes_at(moved, 0x300, 6), bytes_at(source, 0x380, 6));
    EXPECT_EQ(bytes_at(moved, 0x308, 24), bytes_at(source, 0x388, 24));
    EXPECT_EQ(hex_of(bytes_at(moved, 0x306, 2)), "0005");
}

TEST_F(NotesCli, RefusalsLeaveTheImageAsItWas) {
    PakRow every_slot;
    for (int slot = 0; slot < 16; ++slot) {
        every_slot.notes.push_back(
            {slot, "NZZE"_b, "01"_b, {5 + slot}, Bytes{static_cast<uint8_t>(0x1A + slot)}});
    }
    const Bytes full = build_pak(every_slot);
    Bytes damaged = two_note_pak();
    set_index_entries(damaged, {{5, 0x0006}});  // into the chain of slot 3
    Bytes cut = note_v1(kart_entry(), "x", 0, 2);
    cut.resize(cut.size() - 10);
    struct Case {
        const char* what;
        Bytes image;
        std::vector<Bytes> notes;
        std::vector<std::string> options;
        std::string says;  // after "IMAGE: " or "NOTEFILE: "
        bool about_note_file;
    };
    const Case cases[] = {
        {"no note file",
         factory_pak(),
         {Bytes(300, 'x')},
         {},
         "cannot import: no note file: neither \"MPKNote\" at byte 1 nor CA FE in an entry; "
         "nothing changed\n",
         true},
        {"cut short",
         factory_pak(),
         {cut},
         {},
         "cannot import: a .note of version 1 cut short: 502 bytes of pages, not a whole number "
         "of 256; nothing changed\n",
         true},
        {"no page",
         factory_pak(),
         {note_v1(kart_entry(), "", 0, 0)},
         {},
         "cannot import: a .note of version 1 that holds no page; nothing changed\n",
         true},
        {"too large",
         factory_pak(),
         {basic_note(kart_entry(), 124)},
         {},
         "cannot import: MK GHOST needs 124 pages and 1 slot; the pak has 123 free pages and 16 "
         "free slots; removing notes would not make room: the pak has 123 pages for notes; "
         "nothing changed\n",
         false},
        {"no free slot",
         full,
         {basic_note(kart_entry(), 1)},
         {},
         "cannot import: MK GHOST needs 1 page and 1 slot; the pak has 107 free pages and 0 free "
         "slots; removing slot 0 (A: 1 page) would make room; nothing changed\n",
         false},
        {"all or nothing",
         factory_pak(),
         {basic_note(kart_entry(), 100),
          basic_note("NOTE01\xCA\xFE"_b + Bytes(8, 0) + Bytes(16, 0x1A), 30)},
         {},
         "cannot import: 2 notes need 130 pages and 2 slots; the pak has 123 free pages and 16 "
         "free slots; removing notes would not make room: the pak has 123 pages for notes; "
         "nothing changed\n",
         false},
        {"the same note",
         factory_pak(),
         {basic_note(kart_entry(), 1)},
         {"twice"},
         "cannot import: MK GHOST: the pak already holds this note in slot 0 (same codes, name "
         "and extension): give --replace to replace it; nothing changed\n",
         false},
        {"a damaged image",
         damaged,
         {basic_note(kart_entry(), 1)},
         {},
         "cannot import: damaged: slot 3: another index entry points to its first page, page 6: "
         "the console deletes the note; nothing changed: run 'ruvo-pak repair' on it first\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = file("pak.mpk", c.image);
        std::vector<std::string> args = {"import", image};
        for (size_t i = 0; i < c.notes.size(); ++i) {
            args.push_back(file("note" + std::to_string(i), c.notes[i]));
        }
        if (!c.options.empty()) {  // the note on the pak already
            ASSERT_EQ(pak(args).status, 0);
        }
        const Bytes before = read_file(image);
        const RunResult result = pak(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, (c.about_note_file ? args[2] : image) + ": " + c.says);
        EXPECT_EQ(read_file(image), before);
    }
}

TEST_F(NotesCli, ImportTidiesTheIndexAsTheConsoleFirst) {
    // two_note_pak uses pages 5-7; the entry of page 20 belongs to no note
    // and points to the free page 8. The pak is ok: the console frees the
    // entry at start-up, and then puts a new note on page 8.
    Bytes stray = two_note_pak();
    set_index_entries(stray, {{20, 0x0008}});
    const std::string image = file("pak.mpk", stray);
    ASSERT_EQ(check_json(image)["verdict"], "ok");
    const std::string note = file("in.note", basic_note(kart_entry(), 1));
    const RunResult result = pak({"import", image, note});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, image +
                              ": freed 1 index entry of no note first, as the console does at "
                              "start-up\n" +
                              image + ": imported " + note + " into slot 1: MK GHOST, 1 page\n" +
                              image + ": ok, 119 free pages, 13 free slots\n");
    Bytes want = stray;
    set_index_entries(want, {{20, 0x0003}, {8, 0x0001}});
    const Bytes after = read_file(image);
    EXPECT_EQ(hex_of(bytes_at(after, 0x100, 0x200)), hex_of(bytes_at(want, 0x100, 0x200)));
    EXPECT_EQ(hex_of(bytes_at(after, 0x326, 2)), "0008");
}

TEST_F(NotesCli, ReplaceTakesThePlaceOfTheSameNote) {
    const std::string image = file("pak.mpk", factory_pak());
    ASSERT_EQ(pak({"import", image, file("a", basic_note(kart_entry(), 4))}).status, 0);
    const RunResult result =
        pak({"import", "--replace", image, file("b", basic_note(kart_entry(), 2))});
    ASSERT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), image + ": replaced the note in slot 0");
    const json report = check_json(image);
    EXPECT_EQ(report["paks"][0]["notes"].size(), 1u);
    EXPECT_EQ(report["paks"][0]["notes"][0]["pages"], 2);
    EXPECT_EQ(report["paks"][0]["free_pages"], 121);
}

TEST_F(NotesCli, RmFreesWhatTheConsoleFreesAndCheckAgrees) {
    // two_note_pak: slot 0 ALPHA RACE on page 5, slot 3 (3BADD1E5 FADE
    // SMSM) on pages 6 and 7.
    const Bytes before = two_note_pak();
    const std::string image = file("pak.mpk", before);
    const RunResult result = pak({"rm", image, "SMSM"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, image + ": removed slot 3: SMSM, 2 pages\n" + image +
                              ": ok, 122 free pages, 15 free slots\n");
    Bytes want = before;
    set_index_entries(want, {{6, 0x0003}, {7, 0x0003}});
    put_bytes(want, 0x360, Bytes(32, 0));
    EXPECT_EQ(hex_of(read_file(image)), hex_of(want));

    const json report = check_json(image);
    EXPECT_EQ(report["verdict"], "ok");
    EXPECT_TRUE(report["paks"][0]["findings"].empty());
    ASSERT_EQ(report["paks"][0]["notes"].size(), 1u);
    EXPECT_EQ(report["paks"][0]["notes"][0]["name"], "ALPHA RACE");

    const RunResult missing = pak({"rm", image, "SMSM"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, image +
                               ": no note 'SMSM': give a slot number or a name as 'ruvo-pak ls' "
                               "shows\n");
}

TEST_F(NotesCli, RmOfSeveralNotesIsAllOrNothing) {
    const std::string image = file("pak.mpk", two_note_pak());
    const Bytes before = read_file(image);
    EXPECT_EQ(pak({"rm", image, "0", "NOSUCH"}).status, 1);
    EXPECT_EQ(read_file(image), before);
    const RunResult both = pak({"rm", "-o", tmp.path("out.mpk"), image, "0", "3", "alpha race"});
    ASSERT_EQ(both.status, 0) << both.out;
    EXPECT_EQ(read_file(image), before);
    EXPECT_EQ(check_json(tmp.path("out.mpk"))["paks"][0]["free_slots"], 16);
}

TEST_F(NotesCli, RenameMapsUtf8OrSaysWhichCharacterFails) {
    const std::string image = file("pak.mpk", two_note_pak());
    const Bytes before = read_file(image);
    struct Refusal {
        std::vector<std::string> args;
        std::string says;
    };
    const Refusal refusals[] = {
        {{"0", "Caf\u00e9"}, "the name holds a character with no N64 code: \u00e9"},
        {{"0", "ABCDEFGHIJKLMNOPQ"},
         "the name is 17 characters long; a note name holds at most 16"},
        {{"--ext", "TOOLONG", "0", "A"},
         "the extension is 7 characters long; a note extension holds at most 4"},
    };
    for (const Refusal& r : refusals) {
        std::vector<std::string> args = {"rename"};
        args.insert(args.end(), r.args.begin(), r.args.end() - 2);
        args.push_back(image);
        args.insert(args.end(), r.args.end() - 2, r.args.end());
        const RunResult result = pak(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, image + ": cannot rename: " + r.says + "; nothing changed\n");
        EXPECT_EQ(read_file(image), before);
    }

    const RunResult renamed =
        pak({"rename", "--ext", "a", image, "ALPHA RACE", "\u30de\u30ea\u30aa 64"});
    ASSERT_EQ(renamed.status, 0) << renamed.out;
    EXPECT_EQ(renamed.out.substr(0, renamed.out.find('\n')),
              image + ": renamed slot 0: ALPHA RACE is now \u30de\u30ea\u30aa 64.A");
    // Katakana ma ri o, a space, 6 4; extension A.
    EXPECT_EQ(hex_of(bytes_at(read_file(image), 0x30C, 4 + 16)),
              "1A000000"
              "6E77540F16140000"
              "0000000000000000");
}

// The console changes a pak as its start-up leaves it, and so does every
// change: here the ID at 0x20 fails its checksum (its last byte changed)
// and the index backup is stale (page 40 marked in it alone). Before the
// rename, the spare at 0x60 is written over 0x20 and the backup from the
// index, and each is said.
TEST_F(NotesCli, ChangesStartFromThePakAsTheStartUpLeavesIt) {
    const Bytes sound = two_note_pak();
    Bytes tidy = sound;
    tidy[0x3F] = static_cast<uint8_t>(tidy[0x3F] ^ 0x5A);
    tidy[0x200 + 2 * 40 + 1] = 0x01;
    tidy[0x201] = static_cast<uint8_t>(tidy[0x201] - 2);  // 0x0003 became 0x0001
    const std::string image = file("pak.mpk", tidy);
    ASSERT_EQ(check_json(image)["verdict"], "ok");
    const RunResult result = pak({"rename", image, "0", "RACE"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out.substr(0, result.out.rfind(image + ": renamed")),
              image +
                  ": first, as the console does at start-up: ID at 0x20: the ID copy at 0x60 "
                  "written to the other copies: the ID at 0x20 fails its checksum\n" +
                  image +
                  ": first, as the console does at start-up: index of bank 0 at 0x200: "
                  "rewritten, the backup differed from the index\n");
    const Bytes after = read_file(image);
    EXPECT_EQ(hex_of(bytes_at(after, 0, 0x300)), hex_of(bytes_at(sound, 0, 0x300)));
    EXPECT_EQ(check_json(image)["paks"][0]["findings"].size(), 0u);
}

TEST_F(NotesCli, LsShowsEachNoteAndTheFreeSpace) {
    const std::string image = file("pak.mpk", two_note_pak());
    const RunResult text = pak({"ls", image});
    ASSERT_EQ(text.status, 0);
    EXPECT_EQ(
        text.out,
        image +
            ": raw pak, ok\n"
            "  slot  game      pub   media       region          name                   pages  "
            "comment\n"
            "     0  NALE      01    cartridge   North America   ALPHA RACE                 1\n"
            "        Super Smash Bros. [Nintendo All-Star! Dairantou Smash Brothers (J)]\n"
            "     3  3BADD1E5  FADE  -           -               SMSM                       2\n"
            "  free: 120 of 123 pages, 14 of 16 slots\n");

    const RunResult tsv = pak({"ls", "--tsv", image});
    EXPECT_EQ(tsv.out,
              "1\t0\tALPHA RACE\tNALE\t01\tcartridge\tNorth America\t1\t\tSuper Smash Bros. "
              "[Nintendo All-Star! Dairantou Smash Brothers (J)]\n"
              "1\t3\tSMSM\t3BADD1E5\tFADE\t-\t-\t2\t\t\n");

    Bytes second = build_pak({{{2, "NKTJ"_b, "01"_b, {5, 6}, "\x26\x24"_b}}});
    const std::string four =
        file("four.mpk", two_note_pak() + second + Bytes(PAK, 0) + factory_pak());
    const RunResult paks = pak({"ls", "--pak", "2", four});
    EXPECT_EQ(
        paks.out,
        four +
            ": four-pak file, ok\n"
            "  pak 2:\n"
            "    slot  game      pub   media       region          name                   pages  "
            "comment\n"
            "       2  NKTJ      01    cartridge   Japan           MK                         2\n"
            "          Mario Kart 64\n"
            "    free: 121 of 123 pages, 15 of 16 slots\n");
    const RunResult all = pak({"ls", four});
    EXPECT_NE(all.out.find("  pak 3: blank\n"), std::string::npos) << all.out;

    const json listed = json::parse(pak({"ls", "--json", image}).out);
    EXPECT_EQ(listed["paks"][0]["notes"][1]["game_hex"], "3BADD1E5");
    EXPECT_EQ(listed["paks"][0]["notes"][1]["publisher"], "FADE");
    EXPECT_EQ(listed["paks"][0]["notes"][0]["region"], "North America");
    EXPECT_EQ(listed["paks"][0]["free_slots"], 14);
}

// The title of each game code, as data/n64-titles.tsv lists it by the
// code's first three characters, whatever the region letter.
struct TitleCase {
    std::string name;
    std::string game;   // the code's four bytes
    std::string title;  // "" for none
};

class Titles : public NotesCli, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(Titles, ShowBesideTheCodeWhereTheListKnowsIt) {
    const TitleCase& c = GetParam();
    Bytes image_bytes = build_pak({{{1, bytes_of(c.game), "01"_b, {5}, "\x1A\x1B\x1C"_b}}});
    const std::string image = file("pak.mpk", image_bytes);

    const json listed = json::parse(pak({"ls", "--json", image}).out);
    const json checked = json::parse(pak({"check", "--json", image}).out);
    for (const json* report : {&listed, &checked}) {
        const json& title = (*report)["paks"][0]["notes"][0]["title"];
        if (c.title.empty()) {
            EXPECT_TRUE(title.is_null()) << title;
        } else {
            EXPECT_EQ(title, c.title);
        }
    }

    const std::string under_code = c.title.empty() ? "" : "        " + c.title + "\n";
    const RunResult ls = pak({"ls", image});
    EXPECT_NE(ls.out.find("ABC                        1\n" + under_code + "  free: "),
              std::string::npos)
        << ls.out;
    const RunResult check = pak({"check", image});
    EXPECT_NE(check.out.find("  ABC\n" + under_code + "  free pages: "), std::string::npos)
        << check.out;
    const RunResult tsv = pak({"ls", "--tsv", image});
    EXPECT_EQ(tsv.out.substr(tsv.out.rfind('\t', tsv.out.size() - 2) + 1), c.title + "\n");
    EXPECT_EQ(tsv.out.substr(0, 8), "1\t1\tABC\t") << tsv.out;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Titles,
    ::testing::Values(TitleCase{"InTheList", "NKTE", "Mario Kart 64"},
                      TitleCase{"OtherRegionSameGame", "NKTP", "Mario Kart 64"},
                      TitleCase{"TwoTitlesForOneId", "NHGE",
                                "F-1 Pole Position 64 / Human Grand Prix - New Generation"},
                      TitleCase{"FirstLineOfTheList", "CDZJ", "Dezaemon 3D"},
                      TitleCase{"LastLineOfTheList", "NZSJ",
                                "Legend of Zelda: Majora's Mask [Zelda no Densetsu - Mujura no "
                                "Kamen (J)]"},
                      TitleCase{"BeforeTheFirstLine", "0AAE", ""},
                      TitleCase{"AfterTheLastLine", "ZZZE", ""},
                      TitleCase{"NotInTheList", "NQQE", ""},
                      TitleCase{"LowercaseIsAnotherCode", "nkte", ""},
                      TitleCase{"CodeThatIsNoText", "\x3B\xAD\xD1\xE5", ""}),
    case_name<TitleCase>);

// One rule for a code as text in every command: printable ASCII is text
// (ls's help), so export names the file after the code as ls shows it.
TEST_F(NotesCli, LsAndExportShowAGameCodeAlike) {
    Bytes image = build_pak({{{0, "NK-E"_b, "01"_b, {5}, "\x1A"_b}}});
    const std::string path = file("pak.mpk", image);
    const RunResult listed = pak({"ls", "--tsv", path});
    EXPECT_EQ(listed.out, "1\t0\tA\tNK-E\t01\tcartridge\tNorth America\t1\t\t\n");
    const RunResult exported = pak({"export", "--all", "--dir", tmp.dir(), path});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"NK-E-01-A.note", "pak.mpk"}));
}

// A code is any bytes: as text it may start with a dot or a dash, or hold
// a slash. Export never writes a hidden file, a name taken for an option,
// or a file outside DIR; each name changes in its first character alone,
// and a file of each name can be imported back.
TEST_F(NotesCli, ExportNamesNoHiddenFileAndNoPathFromACode) {
    Bytes image = build_pak({{{0, "../."_b, "01"_b, {5}, "\x1A"_b},
                              {1, ".AB/"_b, "01"_b, {6}, "\x1B"_b},
                              {2, "-x/y"_b, "/."_b, {7}, "\x1C"_b},
                              {3, "..AB"_b, "01"_b, {8}, "\x1D"_b}}});
    const std::string path = file("pak.mpk", image);
    const std::string dir = tmp.path("out");
    const RunResult exported = pak({"export", "--all", "--dir", dir, path});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, dir + "/_._.-01-A.note: slot 0, A, 1 page\n" + dir +
                                "/_AB_-01-B.note: slot 1, B, 1 page\n" + dir +
                                "/_x_y-_.-C.note: slot 2, C, 1 page\n" + dir +
                                "/_.AB-01-D.note: slot 3, D, 1 page\n");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"_.AB-01-D.note", "_._.-01-A.note",
                                                       "_AB_-01-B.note", "_x_y-_.-C.note"}));
    EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"out", "pak.mpk"}));
    const std::string blank = file("blank.mpk", factory_pak());
    const RunResult imported = pak({"import", blank, dir + "/_._.-01-A.note",
                                    dir + "/_AB_-01-B.note", dir + "/_x_y-_.-C.note"});
    EXPECT_EQ(imported.status, 0) << imported.out << imported.err;
}

// Bytes after a sound MPKMeta block are none of the block's (its hash
// ends with its last entry): a change keeps them after the block it
// writes, or, where no note keeps a comment and so no block follows the
// pak, drops them only with --force and says so; without it, it is
// refused and IMAGE stays as it was.
struct AfterBlockCase {
    std::string name;
    std::vector<std::string> args;  // "IMAGE", "SRC", "OUT" stand for the files
    int status;
    Bytes block;      // the block the file then ends with, before the bytes after it
    bool kept;        // the bytes after the block are kept
    std::string out;  // a line standard output holds, "IMAGE"/"OUT" replaced; "" for none
};

// The format document's worked example: one comment "Hello" for the note
// whose entry has first page 0x05 and game code NKTE.
const Bytes HELLO_BLOCK = "MPKMeta\0\xF6\xBC\x3D\x79\0\0\0\x01"_b + "\xFA\x05KTE\0\x05Hello"_b;
const Bytes AFTER_BLOCK = "\0\xFFnot a block\n"_b;
const std::string DROPPED =
    "the 14 bytes after the MPKMeta block (no note has a comment left, so no block is written "
    "for them to follow)";

class AfterBlock : public NotesCli, public ::testing::WithParamInterface<AfterBlockCase> {};

TEST_P(AfterBlock, AreKeptOrTheChangeSaysSo) {
    const AfterBlockCase& c = GetParam();
    Bytes pak_bytes = build_pak({{{0, "NKTE"_b, "01"_b, {5}, "\x1A\x1B\x1C"_b}}});
    const Bytes before = pak_bytes + HELLO_BLOCK + AFTER_BLOCK;
    const std::string image = file("pak.mpk", before);
    const std::string src = file("src.mpk", two_note_pak());
    file("in.note", basic_note(kart_entry(), 1));
    const std::string out = tmp.path("out.mpk");
    ASSERT_EQ(pak({"check", image}).status, 0);  // sound, the bytes after the block and all
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "IMAGE"  ? image
                       : arg == "SRC"  ? src
                       : arg == "OUT"  ? out
                       : arg == "NOTE" ? tmp.path("in.note")
                                       : arg);
    }
    const std::vector<std::string> names = names_in(tmp.dir());
    const RunResult result = pak(args);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    std::string line = c.out;
    for (const auto& [word, path] : {std::make_pair("IMAGE", image), std::make_pair("OUT", out)}) {
        if (const size_t at = line.find(word); at != std::string::npos) {
            line.replace(at, std::strlen(word), path);
        }
    }
    if (c.status != 0) {
        EXPECT_EQ(result.out, line + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(image), before);
        EXPECT_EQ(names_in(tmp.dir()), names);  // no OUT, no temporary left
        return;
    }
    const bool to_out = std::find(c.args.begin(), c.args.end(), "OUT") != c.args.end();
    const Bytes written = read_file(to_out ? out : image);
    if (!line.empty()) {
        EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << result.out;
    } else {
        EXPECT_EQ(result.out.find("dropped"), std::string::npos) << result.out;
    }
    const Bytes tail = c.block + (c.kept ? AFTER_BLOCK : Bytes());
    ASSERT_GE(written.size(), PAK);
    EXPECT_EQ(hex_of(bytes_at(written, PAK)), hex_of(tail));
    EXPECT_EQ(pak({"check", to_out ? out : image}).status, 0);
}

// convert carries the pak and its comments, where the container keeps
// them, and no other bytes: the bytes after a sound MPKMeta block are said
// to be left behind, whether to a new file or into a four-pak file.
TEST_F(NotesCli, ConvertSaysTheBytesAfterTheBlockAreNotKept) {
    Bytes pak_bytes = build_pak({{{0, "NKTE"_b, "01"_b, {5}, "\x1A\x1B\x1C"_b}}});
    const std::string image = file("pak.mpk", pak_bytes + HELLO_BLOCK + AFTER_BLOCK);
    const std::string plain = file("plain.mpk", pak_bytes + HELLO_BLOCK);
    const std::string left =
        ": the 14 bytes after the MPKMeta block are not kept: a DexDrive image has no place "
        "for them\n";
    const std::string out = tmp.path("out.n64");
    const RunResult converted = pak({"convert", "--to", "dexdrive", image, out});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_NE(converted.out.find(image + left), std::string::npos) << converted.out;
    const Bytes written = read_file(out);
    ASSERT_EQ(written.size(), 0x1040 + PAK);
    EXPECT_EQ(bytes_at(written, 0x40, 6), "Hello\0"_b);  // slot 0's comment
    EXPECT_EQ(bytes_at(written, 0x1040), pak_bytes);

    const std::string plain_out = tmp.path("plain.n64");
    const RunResult without = pak({"convert", "--to", "dexdrive", plain, plain_out});
    EXPECT_EQ(without.status, 0) << without.err;
    EXPECT_EQ(without.out.find("after the MPKMeta block"), std::string::npos) << without.out;

    const std::string four =
        file("four.mpk", factory_pak() + factory_pak() + factory_pak() + factory_pak());
    const RunResult into = pak({"convert", "--into", four, "--pak", "2", image});
    EXPECT_EQ(into.status, 0) << into.out << into.err;
    EXPECT_NE(into.out.find(image + ": the 14 bytes after the MPKMeta block are not kept: a "
                                    "four-pak file has no place for them\n"),
              std::string::npos)
        << into.out;
    EXPECT_EQ(bytes_at(read_file(four), PAK, PAK), pak_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    NotesCli, AfterBlock,
    ::testing::Values(
        // A new note without a comment: the same entries, the block written
        // again as it was, the bytes after it.
        AfterBlockCase{"ImportKeepsThem", {"import", "IMAGE", "NOTE"}, 0, HELLO_BLOCK, true, ""},
        AfterBlockCase{"CpIntoKeepsThem", {"cp", "SRC", "0", "IMAGE"}, 0, HELLO_BLOCK, true, ""},
        // The block kept byte for byte: the notes and comments are the same.
        AfterBlockCase{
            "RenameKeepsThem", {"rename", "IMAGE", "0", "XYZ"}, 0, HELLO_BLOCK, true, ""},
        // A new comment: a new block (check byte FA by hand, the hash by the
        // test's reader), then the bytes.
        AfterBlockCase{
            "CommentKeepsThem",
            {"comment", "IMAGE", "0", "Hi"},
            0,
            test_mpkmeta::with_hash("MPKMeta\0\0\0\0\0\0\0\0\x01"_b + "\xFA\x05KTE\0\x02Hi"_b),
            true,
            ""},
        AfterBlockCase{"ImportToOutKeepsThem",
                       {"import", "-o", "OUT", "IMAGE", "NOTE"},
                       0,
                       HELLO_BLOCK,
                       true,
                       ""},
        // No comment left, no block: refused without --force.
        AfterBlockCase{"RmIsRefused",
                       {"rm", "IMAGE", "0"},
                       1,
                       Bytes(),
                       false,
                       "IMAGE: the change would drop " + DROPPED +
                           "; nothing changed: give --force to change it anyway"},
        AfterBlockCase{"ClearingTheCommentIsRefused",
                       {"comment", "IMAGE", "0", ""},
                       1,
                       Bytes(),
                       false,
                       "IMAGE: the change would drop " + DROPPED +
                           "; nothing changed: give --force to change it anyway"},
        AfterBlockCase{"RmToOutIsRefused",
                       {"rm", "-o", "OUT", "IMAGE", "0"},
                       1,
                       Bytes(),
                       false,
                       "IMAGE: the change would drop " + DROPPED +
                           "; nothing changed: give --force to change it anyway"},
        AfterBlockCase{"RmWithForceDropsThemAndSaysSo",
                       {"rm", "--force", "IMAGE", "0"},
                       0,
                       Bytes(),
                       false,
                       "IMAGE: dropped " + DROPPED},
        AfterBlockCase{"RmToOutWithForceDropsThemAndSaysSo",
                       {"rm", "--force", "-o", "OUT", "IMAGE", "0"},
                       0,
                       Bytes(),
                       false,
                       "OUT: dropped " + DROPPED}),
    case_name<AfterBlockCase>);

TEST_F(NotesCli, ImportGoesIntoAFormattedPakOfAFourPakFile) {
    const std::string four =
        file("four.mpk", two_note_pak() + Bytes(PAK, 0) + factory_pak() + factory_pak());
    const std::string note = file("in.note", basic_note(kart_entry(), 1));
    const Bytes before = read_file(four);

    // Pak 2 was never used: refused, nothing changed, with advice that works.
    const RunResult never = pak({"import", "--pak", "2", four, note});
    EXPECT_EQ(never.status, 1);
    EXPECT_NE(never.out.find("pak 2: the pak is blank, never used"), std::string::npos)
        << never.out;
    EXPECT_EQ(read_file(four), before);
    const std::string fresh = file("fresh.mpk", factory_pak());
    ASSERT_EQ(pak({"convert", "--into", four, "--pak", "2", fresh}).status, 0);

    // Paks 2 and 3 are formatted and hold no note: they take one, and the
    // other paks keep every byte.
    for (const char* number : {"2", "3"}) {
        const Bytes was = read_file(four);
        const RunResult in = pak({"import", "--pak", number, four, note});
        EXPECT_EQ(in.status, 0) << number << ": " << in.out;
        const Bytes now = read_file(four);
        const size_t changed = static_cast<size_t>(number[0] - '1') * PAK;
        EXPECT_EQ(bytes_at(now, 0, changed), bytes_at(was, 0, changed));
        EXPECT_EQ(bytes_at(now, changed + PAK), bytes_at(was, changed + PAK));
        EXPECT_EQ(bytes_at(now, changed + 0x300, 4), "NKTE"_b) << number;
    }
    EXPECT_EQ(pak({"check", "--pak", "3", four}).status, 0);
}

TEST_F(NotesCli, CommentsGoWhereTheContainerKeepsThem) {
    const Bytes note = note_v1(kart_entry(), "best lap", 5, 1);
    // A DexDrive image: the comment slot of the note's slot.
    const std::string dex = file("pak.n64", dexdrive(two_note_pak(), {"first", "", "", "fourth"}));
    ASSERT_EQ(pak({"import", dex, file("in.note", note)}).status, 0);
    const Bytes image = read_file(dex);
    EXPECT_EQ(bytes_at(image, 0x40 + 256, 9), "best lap\0"_b);  // slot 1
    EXPECT_EQ(bytes_at(image, 0x40, 6), "first\0"_b);
    EXPECT_EQ(bytes_at(image, 0x40 + 3 * 256, 7), "fourth\0"_b);
    EXPECT_EQ(bytes_at(image, DEX_HEADER), bytes_at(read_file(dex), DEX_HEADER));

    // A note without a comment takes an empty slot's old comment away; an
    // empty slot that nothing takes keeps its old comment.
    const std::string stale =
        file("stale.n64", dexdrive(two_note_pak(), {"", "gone note", "", "", "kept"}));
    ASSERT_EQ(pak({"import", stale, file("plain", basic_note(kart_entry(), 1))}).status, 0);
    EXPECT_EQ(check_json(stale)["paks"][0]["notes"][1]["comment"], "");
    EXPECT_EQ(bytes_at(read_file(stale), 0x40 + 256, 256), Bytes(256, 0));
    EXPECT_EQ(bytes_at(read_file(stale), 0x40 + 4 * 256, 5), "kept\0"_b);

    // Exported again, the note carries the comment of its DexDrive slot.
    ASSERT_EQ(pak({"export", "-o", tmp.path("out.note"), dex, "1"}).status, 0);
    EXPECT_EQ(hex_of(without_time(read_file(tmp.path("out.note")))), hex_of(without_time(note)));

    // A DexDrive image whose header is all zero stays so: no comment.
    const std::string zeroed = file("zero.n64", Bytes(DEX_HEADER, 0) + factory_pak());
    const RunResult kept_zero = pak({"import", zeroed, tmp.path("in.note")});
    ASSERT_EQ(kept_zero.status, 0) << kept_zero.out;
    EXPECT_NE(
        kept_zero.out.find(zeroed + ": the comment of slot 0 is not kept: the DexDrive header is "
                                    "all zero\n"),
        std::string::npos)
        << kept_zero.out;
    EXPECT_EQ(bytes_at(read_file(zeroed), 0, DEX_HEADER), Bytes(DEX_HEADER, 0));

    // A raw pak: an MPKMeta block after it; rm takes the comment away again.
    const std::string raw = file("pak.mpk", factory_pak());
    ASSERT_EQ(pak({"import", raw, tmp.path("in.note")}).status, 0);
    const Bytes with_block = read_file(raw);
    // The check byte by hand: 05 ^ 'K' ^ 'T' ^ 'E' ^ A5 = FA; the hash by the
    // test's own reader of the format.
    const Bytes block = test_mpkmeta::with_hash(
        "MPKMeta\0\0\0\0\0\0\0\0\x01"
        "\xFA\x05KTE\0\x08"
        "best lap"_b);
    EXPECT_EQ(hex_of(bytes_at(with_block, PAK)), hex_of(block));
    const test_mpkmeta::Read read = test_mpkmeta::read(bytes_at(with_block, PAK));
    EXPECT_TRUE(read.sound);
    EXPECT_EQ(read.comments, (std::map<std::string, std::string>{{"\x05KTE", "best lap"}}));
    EXPECT_EQ(check_json(raw)["paks"][0]["notes"][0]["comment"], "best lap");

    // A block its editor would drop (its hash wrong) is shown with a warning,
    // and a change that keeps the comments writes it right.
    Bytes wrong = with_block;
    wrong[PAK + 8] ^= 0x01;
    write_file(raw, wrong);
    const RunResult warned = pak({"check", raw});
    EXPECT_EQ(warned.status, 0);
    EXPECT_NE(warned.out.find("  warning: the MPKMeta block's check bytes or hash are wrong, so "
                              "an editor that checks them would drop its comments; any change "
                              "rewrites it right\n"),
              std::string::npos)
        << warned.out;
    ASSERT_EQ(pak({"rename", raw, "0", "LAP"}).status, 0);
    EXPECT_TRUE(test_mpkmeta::read(bytes_at(read_file(raw), PAK)).sound);
    EXPECT_EQ(check_json(raw)["paks"][0]["notes"][0]["comment"], "best lap");

    // A comment longer than the container keeps is cut, and said: a
    // DexDrive slot keeps 255 characters.
    const std::string long_dex = file("long.n64", dexdrive(factory_pak(), {}));
    const RunResult cut =
        pak({"import", long_dex,
             file("long.note", note_v1(kart_entry(), std::string(300, 'c'), 5, 1))});
    ASSERT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(
        cut.out.find(long_dex + ": the comment of slot 0 is cut to 255 of its 300 characters: a "
                                "DexDrive comment is printable ASCII, at most 255 characters\n"),
        std::string::npos)
        << cut.out;
    EXPECT_EQ(bytes_at(read_file(long_dex), 0x40, 256), Bytes(255, 'c') + Bytes(1, 0));
    write_file(raw, with_block);
    ASSERT_EQ(pak({"rm", raw, "0"}).status, 0);
    EXPECT_EQ(read_file(raw).size(), PAK);
}

TEST_F(NotesCli, ConvertKeepsThePakBytesBothWays) {
    const Bytes pak_bytes = two_note_pak();
    const std::string raw = file("pak.mpk", pak_bytes);
    const std::string dex = tmp.path("pak.n64");
    ASSERT_EQ(pak({"convert", "--to", "dexdrive", raw, dex}).status, 0);
    const Bytes dex_bytes = read_file(dex);
    ASSERT_EQ(dex_bytes.size(), DEX_HEADER + PAK);
    EXPECT_EQ(bytes_at(dex_bytes, 0, 12), "123-456-STD\0"_b);
    EXPECT_EQ(hex_of(bytes_at(dex_bytes, 0x10, 4)), "00000100");
    EXPECT_TRUE(bytes_at(dex_bytes, DEX_HEADER) == pak_bytes);

    const std::string back = tmp.path("back.mpk");
    ASSERT_EQ(pak({"convert", "--to", "raw", dex, back}).status, 0);
    EXPECT_TRUE(read_file(back) == pak_bytes);

    const std::string four = tmp.path("four.mpk");
    ASSERT_EQ(pak({"convert", "--to", "four-pak", dex, four}).status, 0);
    const Bytes four_bytes = read_file(four);
    ASSERT_EQ(four_bytes.size(), 4 * PAK);
    EXPECT_TRUE(bytes_at(four_bytes, 0, PAK) == pak_bytes);
    const json report = check_json(four);
    EXPECT_EQ(report["container"], "four-pak");
    EXPECT_EQ(report["verdict"], "ok");
    const std::string one = tmp.path("one.mpk");
    ASSERT_EQ(pak({"convert", "--pak", "1", "--to", "raw", four, one}).status, 0);
    EXPECT_TRUE(read_file(one) == pak_bytes);

    // Never over an existing file without --force; never the same kind.
    EXPECT_EQ(pak({"convert", "--to", "raw", dex, back}).status, 2);
    EXPECT_EQ(pak({"convert", "--to", "raw", raw, tmp.path("new.mpk")}).status, 1);
}

TEST_F(NotesCli, ConvertKeepsCommentsBetweenDexDriveAndRaw) {
    const std::string dex = file("pak.n64", dexdrive(two_note_pak(), {"alpha", "", "", "smsm"}));
    const std::string raw = tmp.path("pak.mpk");
    ASSERT_EQ(pak({"convert", "--to", "raw", dex, raw}).status, 0);
    const json notes = check_json(raw)["paks"][0]["notes"];
    EXPECT_EQ(notes[0]["comment"], "alpha");
    EXPECT_EQ(notes[1]["comment"], "smsm");
    const std::string again = tmp.path("again.n64");
    ASSERT_EQ(pak({"convert", "--to", "dexdrive", raw, again}).status, 0);
    EXPECT_EQ(bytes_at(read_file(again), 0x40, 6), "alpha\0"_b);
    EXPECT_EQ(bytes_at(read_file(again), 0x40 + 3 * 256, 5), "smsm\0"_b);
}

TEST_F(NotesCli, ConvertIntoKeepsTheOtherPaksByteForByte) {
    Bytes four;
    for (int i = 0; i < 4; ++i) {
        Bytes one = factory_pak();
        one[0x500] = static_cast<uint8_t>(0x40 + i);  // data no note owns, kept all the same
        four += one;
    }
    put_bytes(four, 2 * PAK, Bytes(PAK, 0));  // pak 3 never used
    const std::string target = file("four.mpk", four);
    const std::string in = file("pak.mpk", two_note_pak());
    const RunResult result = pak({"convert", "--into", target, "--pak", "2", in});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const Bytes after = read_file(target);
    EXPECT_TRUE(bytes_at(after, 0, PAK) == bytes_at(four, 0, PAK));
    EXPECT_TRUE(bytes_at(after, PAK, PAK) == two_note_pak());
    EXPECT_TRUE(bytes_at(after, 2 * PAK) == bytes_at(four, 2 * PAK));

    EXPECT_EQ(pak({"convert", "--into", target, in}).status, 2);            // no --pak
    EXPECT_EQ(pak({"convert", "--into", in, "--pak", "1", in}).status, 1);  // no four-pak file
}

TEST_F(NotesCli, ExportNeverOverwritesAndIsAllOrNothing) {
    const std::string image = file("pak.mpk", two_note_pak());
    const std::string taken = file("3BADD1E5-FADE-SMSM.note", "mine"_b);
    const RunResult result = pak({"export", "--all", "--dir", tmp.dir(), image});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(read_text(taken), "mine");
    EXPECT_FALSE(file_exists(tmp.path("NALE-01-ALPHA_RACE.note")));

    const RunResult forced =
        pak({"export", "--all", "--force", "--format", "basic", "--dir", tmp.dir(), image});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(read_file(tmp.path("3BADD1E5-FADE-SMSM.basicnote")).size(), 32u + 2 * 256);

    // A name that no --force can take is found before any file is
    // replaced.
    const std::string first = file("NALE-01-ALPHA_RACE.note", "mine too"_b);
    const std::string blocked = tmp.path("3BADD1E5-FADE-SMSM.note");
    unlink(blocked.c_str());
    mkdir(blocked.c_str(), 0755);
    const RunResult refused = pak({"export", "--all", "--force", "--dir", tmp.dir(), image});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "ruvo-pak: cannot write '" + blocked +
                               "': it is a directory, and only a regular file is replaced\n");
    EXPECT_EQ(read_text(first), "mine too");
    rmdir(blocked.c_str());
    EXPECT_EQ(pak({"export", "-o", tmp.path("x"), image, "0", "3"}).status, 2);  // -o takes one

    // Not even with --force over the image itself, under any of its names.
    const Bytes kept = read_file(image);
    const std::string link = tmp.path("link.mpk");
    ASSERT_EQ(symlink(image.c_str(), link.c_str()), 0);
    for (const std::string& out : {image, link}) {
        const RunResult over = pak({"export", "--force", "-o", out, image, "0"});
        EXPECT_EQ(over.status, 2);
        EXPECT_EQ(over.err, "ruvo-pak: cannot write '" + out +
                                "': it is IMAGE, which is never changed; name another file\n");
        EXPECT_TRUE(read_file(image) == kept);
    }
}

// Several files named with no directory at all go into the current one:
// the second of them shares the first one's directory.
TEST_F(NotesCli, SeveralNotesGoIntoTheCurrentDirectory) {
    file("pak.mpk", two_note_pak());
    const std::vector<std::vector<std::string>> runs = {
        {"export", "--all", "pak.mpk"},
        {"export", "pak.mpk", "0", "3"},
        {"rescue", "--force", "pak.mpk"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        std::vector<std::string> argv = {"-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"", PAK_BIN,
                                         tmp.dir()};
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult result = run_program("/bin/sh", argv);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(tmp.path("NALE-01-ALPHA_RACE.note")).size(), 0x10u + 32 + 256);
        EXPECT_EQ(read_file(tmp.path("3BADD1E5-FADE-SMSM.note")).size(), 0x10u + 32 + 2 * 256);
        unlink(tmp.path("NALE-01-ALPHA_RACE.note").c_str());
        unlink(tmp.path("3BADD1E5-FADE-SMSM.note").c_str());
    }
}

TEST_F(NotesCli, ChangesInPlaceWriteThroughALinkAndKeepTheMode) {
    const std::string image = file("pak.mpk", two_note_pak());
    chmod(image.c_str(), 0640);
    const std::string link = tmp.path("link.mpk");
    ASSERT_EQ(symlink(image.c_str(), link.c_str()), 0);
    ASSERT_EQ(pak({"rm", link, "0"}).status, 0);
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(image.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(check_json(image)["paks"][0]["notes"].size(), 1u);
}

TEST_F(NotesCli, RepairSalvagesTheNotesItRemoves) {
    Bytes damaged = two_note_pak();
    set_index_entries(damaged, {{5, 0x0006}});  // slot 3 loses its note at start-up
    const std::string in = file("in.mpk", damaged);
    const std::string dir = tmp.path("saved");
    mkdir(dir.c_str(), 0755);

    // A repair that writes no OUT keeps nothing in DIR either.
    const std::string taken = file("taken.mpk", "mine"_b);
    const RunResult refused = pak({"repair", "--salvage", dir, in, taken});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err,
              "ruvo-pak: cannot write '" + taken + "': it exists; give --force to replace it\n");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{});
    EXPECT_EQ(read_text(taken), "mine");

    const RunResult result = pak({"repair", "--salvage", dir, in, tmp.path("out.mpk")});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string saved = dir + "/3BADD1E5-FADE-SMSM.note";
    // Slot 0's chain runs into slot 3's pages.
    EXPECT_NE(result.out.find(slot_3_salvaged_partial(saved)), std::string::npos) << result.out;
    const Bytes note = read_file(saved);
    EXPECT_EQ(bytes_at(note, 0, 8), "\x01MPKNote"_b);
    EXPECT_EQ(bytes_at(note, 0x10 + 32), bytes_at(damaged, 6 * 256, 2 * 256));

    // The salvaged note goes back onto the repaired pak.
    const RunResult back = pak({"import", tmp.path("out.mpk"), saved});
    EXPECT_EQ(back.status, 0) << back.out;
}

// A note with one code zero is no note to the console: its start-up
// clears the entry (pak-rules 4, step 3b), and import refuses such an
// entry. The repair keeps its readable pages, alone, and says why, rather
// than write a .note that import would refuse.
struct OneCodeZeroCase {
    std::string name;
    Bytes game;
    Bytes publisher;
    std::string file;  // the name of the salvaged file
    std::string code;  // the code that is zero
};

class OneCodeZero : public NotesCli, public ::testing::WithParamInterface<OneCodeZeroCase> {};

TEST_P(OneCodeZero, RepairSalvagesThePagesAloneAndSaysWhy) {
    const OneCodeZeroCase& c = GetParam();
    Bytes damaged = build_pak(
        {{{0, "NKTE"_b, "01"_b, {5}, "\x1A"_b}, {1, c.game, c.publisher, {6, 7}, "\x1D\x1E"_b}}});
    const std::string in = file("in.mpk", damaged);
    const std::string dir = tmp.path("saved");
    const std::string out = tmp.path("out.mpk");

    const RunResult result = pak({"repair", "--salvage", dir, in, out});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string saved = dir + "/" + c.file;
    EXPECT_NE(result.out.find("  slot 1: salvaged 2 readable pages to " + saved +
                              ", the pages alone: its " + c.code +
                              " code is zero, and the console keeps no note without both "
                              "codes, so import cannot take it back\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{c.file});
    EXPECT_EQ(read_file(saved), bytes_at(damaged, 6 * 256, 2 * 256));  // pages 6 and 7, in order

    // The repaired pak holds the note the console keeps, and no trace of
    // the other; the salvaged pages are no note file import could take.
    const json repaired = check_json(out);
    ASSERT_EQ(repaired["paks"][0]["notes"].size(), 1u);
    EXPECT_EQ(repaired["paks"][0]["notes"][0]["game"], "NKTE");
    const Bytes before = read_file(out);
    const RunResult back = pak({"import", out, saved});
    EXPECT_EQ(back.status, 1) << back.out << back.err;
    EXPECT_EQ(read_file(out), before);
    // Nor does export write one: the slot holds no note.
    const RunResult exported = pak({"export", "-o", tmp.path("x.note"), in, "slot:1"});
    EXPECT_EQ(exported.status, 1);
    EXPECT_EQ(exported.out, in + ": no note 'slot:1': give a slot number or a name as 'ruvo-pak "
                                 "ls' shows\n");
    EXPECT_FALSE(file_exists(tmp.path("x.note")));
}

INSTANTIATE_TEST_SUITE_P(NotesCli, OneCodeZero,
                         ::testing::Values(OneCodeZeroCase{"PublisherZero", "NSME"_b, Bytes(2, 0),
                                                           "NSME-0000-DE.rawnote", "publisher"},
                                           OneCodeZeroCase{"GameZero", Bytes(4, 0), "01"_b,
                                                           "00000000-01-DE.rawnote", "game"}),
                         case_name<OneCodeZeroCase>);

TEST_F(NotesCli, RepairKeepsTheRemovedNotesBesideOutByDefault) {
    // What export writes of slot 3 while the pak is whole...
    const std::string whole = file("whole.mpk", two_note_pak());
    ASSERT_EQ(pak({"export", "-o", tmp.path("before.note"), whole, "3"}).status, 0);
    const Bytes before = read_file(tmp.path("before.note"));
    // ...is what the repair keeps of it once the console would remove it.
    Bytes damaged = two_note_pak();
    set_index_entries(damaged, {{5, 0x0006}});  // slot 0's chain runs into slot 3's
    const std::string in = file("in.mpk", damaged);
    const std::string out = tmp.path("out.mpk");
    const RunResult result = pak({"repair", in, out});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string dir = out + ".salvaged";
    const std::string saved = dir + "/3BADD1E5-FADE-SMSM.note";
    EXPECT_NE(result.out.find(slot_3_salvaged_partial(saved)), std::string::npos) << result.out;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"3BADD1E5-FADE-SMSM.note"});
    EXPECT_EQ(hex_of(without_time(read_file(saved))), hex_of(without_time(before)));

    // --discard keeps none, and says so; no directory is made.
    const std::string dropped = tmp.path("dropped.mpk");
    const RunResult discard = pak({"repair", "--discard", in, dropped});
    ASSERT_EQ(discard.status, 0) << discard.err;
    EXPECT_NE(discard.out.find("  slot 3: not salvaged (--discard)\n"), std::string::npos)
        << discard.out;
    EXPECT_FALSE(file_exists(dropped + ".salvaged"));
    EXPECT_EQ(pak({"repair", "--discard", "--salvage", dir, in, tmp.path("x.mpk")}).status, 2);

    // --salvage makes a missing directory with its parents.
    const std::string deep = tmp.path("a/b/c");
    ASSERT_EQ(pak({"repair", "--salvage", deep, in, tmp.path("deep.mpk")}).status, 0);
    EXPECT_EQ(names_in(deep), std::vector<std::string>{"3BADD1E5-FADE-SMSM.note"});

    // A salvage never takes OUT's name: OUT is the name the note would get.
    const std::string same_dir = tmp.path("here");
    mkdir(same_dir.c_str(), 0755);
    const std::string clash = same_dir + "/3BADD1E5-FADE-SMSM.note";
    const RunResult clashed = pak({"repair", "--salvage", same_dir, in, clash});
    ASSERT_EQ(clashed.status, 0) << clashed.err;
    EXPECT_EQ(read_file(clash).size(), PAK) << "OUT is the repaired pak";
    EXPECT_EQ(hex_of(without_time(read_file(same_dir + "/3BADD1E5-FADE-SMSM-2.note"))),
              hex_of(without_time(before)));
}

TEST_F(NotesCli, ExportOfADamagedImageWritesWhatTheConsoleKeeps) {
    Bytes damaged = two_note_pak();
    set_index_entries(damaged, {{5, 0x0006}});  // the console removes slot 3, keeps slot 0
    const std::string in = file("in.mpk", damaged);
    const std::string dir = tmp.path("new/notes");
    const RunResult all = pak({"export", "--all", "--dir", dir, in});
    EXPECT_EQ(all.status, 1) << all.err;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"NALE-01-ALPHA_RACE.note"});
    EXPECT_NE(all.out.find(in + ": slot 3 not exported: the console removes its note: "),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find(dir + "/NALE-01-ALPHA_RACE.note: slot 0, ALPHA RACE, "),
              std::string::npos)
        << all.out;
    // The kept note as the console keeps it: its chain as repaired.
    const std::string repaired = tmp.path("repaired.mpk");
    ASSERT_EQ(pak({"repair", "--discard", in, repaired}).status, 0);
    ASSERT_EQ(pak({"export", "-o", tmp.path("kept.note"), repaired, "0"}).status, 0);
    EXPECT_EQ(hex_of(without_time(read_file(dir + "/NALE-01-ALPHA_RACE.note"))),
              hex_of(without_time(read_file(tmp.path("kept.note")))));
    // One that is kept, asked for alone: written, status 0.
    EXPECT_EQ(pak({"export", "-o", tmp.path("one.note"), in, "0"}).status, 0);
    EXPECT_EQ(pak({"export", "-o", tmp.path("gone.note"), in, "3"}).status, 1);
    EXPECT_FALSE(file_exists(tmp.path("gone.note")));
}

TEST_F(NotesCli, ConvertOfADamagedImageKeepsItsBytes) {
    Bytes dex_id = two_note_pak();
    give_dexdrive_id(dex_id);  // the commonest dump there is
    const std::string in = file("in.mpk", dex_id);
    const std::string out = tmp.path("out.n64");
    const RunResult result = pak({"convert", "--to", "dexdrive", in, out});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(in + ": damaged: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("'ruvo-pak repair' mends it"), std::string::npos) << result.out;
    EXPECT_EQ(bytes_at(read_file(out), DEX_HEADER), dex_id);
    EXPECT_EQ(
        pak({"convert", "--to", "raw", file("none.bin", Bytes(1000, 'x')), tmp.path("r")}).status,
        1);
}

TEST_F(NotesCli, UsageErrorsSayWhatIsWrongAndExitTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"import", "--bogus", "a", "b"}, "import: unrecognized option '--bogus'"},
        {{"import", "a"}, "import: give IMAGE and NOTEFILE..."},
        {{"rm", "-o"}, "rm: option '-o' needs an argument"},
        {{"rename", "--pak", "0", "a", "b", "c"}, "rename: --pak takes a pak number from 1"},
        {{"rename", "a", "b"}, "rename: give IMAGE, NOTE and NAME"},
        {{"export", "--format", "xml", "a", "0"}, "export: --format is note, basic or raw"},
        {{"export", "a"}, "export: give NOTE..., or --all"},
        {{"export", "--all", "a.mpk", "b/a.n64"},
         "export: 'a.mpk' and 'b/a.n64' would both write 'a/'; nothing written: give them apart"},
        {{"format"}, "format: give OUT"},
        {{"convert", "--to", "zip", "a", "b"}, "convert: --to is raw, dexdrive, four-pak or srm"},
        {{"convert", "--into", "f", "a"},
         "convert: --into needs --pak N, the pak of FILE to replace"},
        {{"ls"}, "ls: give IMAGE..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const RunResult result = pak(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "ruvo-pak: " + c.error + "\nTry 'ruvo-pak help " + c.args[0] + "'.\n");
    }
}

}  // namespace

namespace {

// export --all of several IMAGEs: each one's notes in a directory of DIR
// named after it, the same bytes as an export of that image alone; an
// image with no notes is said and left out, the others written.
TEST_F(NotesCli, ExportAllOfSeveralImagesWritesADirectoryForEach) {
    const std::string first = file("first.mpk", two_note_pak());
    mkdir(tmp.path("dex").c_str(), 0755);
    const std::string second = file("dex/second.n64", dexdrive(two_note_pak(), {}));
    const std::string blank = file("blank.mpk", formatted_pak());
    const std::string out = tmp.path("out");

    const RunResult result =
        pak({"export", "--all", "--format", "basic", "--dir", out, first, blank, second});
    EXPECT_EQ(result.status, 1) << result.err;  // the blank pak holds no note
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              blank + ": no notes to export\n" +  //
                  out +
                  "/first/NALE-01-ALPHA_RACE.basicnote: slot 0, ALPHA RACE, "
                  "1 page\n" +
                  out + "/first/3BADD1E5-FADE-SMSM.basicnote: slot 3, SMSM, 2 pages\n" + out +
                  "/second/NALE-01-ALPHA_RACE.basicnote: slot 0, ALPHA RACE, "
                  "1 page\n" +
                  out + "/second/3BADD1E5-FADE-SMSM.basicnote: slot 3, SMSM, 2 pages\n");
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"first", "second"}));
    const std::vector<std::string> notes = {"3BADD1E5-FADE-SMSM.basicnote",
                                            "NALE-01-ALPHA_RACE.basicnote"};
    EXPECT_EQ(names_in(out + "/first"), notes);
    EXPECT_EQ(names_in(out + "/second"), notes);

    // The bytes: the entry (its first page written as CA FE) and the pages,
    // as the export of one image writes them.
    const std::string alone = tmp.path("alone");
    ASSERT_EQ(pak({"export", "--all", "--format", "basic", "--dir", alone, first}).status, 0);
    for (const std::string& name : notes) {
        EXPECT_EQ(read_file(out + "/first/" + name), read_file(alone + "/" + name)) << name;
        EXPECT_EQ(read_file(out + "/second/" + name), read_file(alone + "/" + name)) << name;
    }
    const Bytes alpha = read_file(alone + "/NALE-01-ALPHA_RACE.basicnote");
    ASSERT_EQ(alpha.size(), 32u + 256);
    EXPECT_EQ(bytes_at(alpha, 0, 4), "NALE"_b);
    EXPECT_EQ(bytes_at(alpha, 6, 2), "\xCA\xFE"_b);
    EXPECT_EQ(bytes_at(alpha, 32), bytes_at(two_note_pak(), 5 * 256, 256));

    // Again without --force: the first name taken refuses the whole call,
    // and nothing is replaced or added.
    unlink((out + "/second/" + notes[0]).c_str());
    const RunResult again =
        pak({"export", "--all", "--format", "basic", "--dir", out, first, second});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(names_in(out + "/second"), std::vector<std::string>{notes[1]});
}

// Two IMAGEs that would write one directory, or standard input among
// several, are a usage error before anything is read or written.
TEST_F(NotesCli, ExportOfSeveralImagesRefusesClashingNames) {
    const std::string first = file("first.mpk", two_note_pak());
    mkdir(tmp.path("other").c_str(), 0755);
    const std::string twin = file("other/first.n64", dexdrive(two_note_pak(), {}));
    const std::string out = tmp.path("out");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{first, twin},
         "export: '" + first + "' and '" + twin + "' would both write '" + out +
             "/first/'; nothing written: give them apart"},
        {{first, first},
         "export: '" + first + "' and '" + first + "' would both write '" + out +
             "/first/'; nothing written: give them apart"},
        {{first, "-"}, "export: '-' names no file to name the output after; give each input alone"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"export", "--all", "--dir", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult refused = pak(args);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "ruvo-pak: " + c.message + "\nTry 'ruvo-pak help export'.\n");
        EXPECT_FALSE(file_exists(out)) << c.message;
    }
}

}  // namespace

namespace {

// ls of several IMAGEs: one block each, in order, as ls of each alone
// prints it (headed by its name); --json one object a line; --tsv the
// file first; the status the worst of them.
TEST_F(NotesCli, LsOfSeveralImagesListsEachInTurn) {
    const std::string first = file("first.mpk", two_note_pak());
    const std::string blank = file("blank.mpk", formatted_pak());
    const std::string none = file("none.bin", "not a pak"_b);

    const RunResult both = pak({"ls", first, blank});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, pak({"ls", first}).out + pak({"ls", blank}).out);
    EXPECT_EQ(both.out.rfind(first + ": raw pak, ok\n", 0), 0u) << both.out;
    EXPECT_NE(both.out.find("\n" + blank + ": raw pak, ok\n  no notes\n"), std::string::npos);

    const RunResult listed = pak({"ls", "--json", first, none, blank});
    EXPECT_EQ(listed.status, 1);  // none.bin is no image
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> split;
        size_t at = 0;
        for (size_t end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
            split.push_back(listed.out.substr(at, end - at));
        }
        return split;
    }();
    ASSERT_EQ(lines.size(), 3u) << listed.out;
    EXPECT_EQ(json::parse(lines[0])["file"], first);
    EXPECT_EQ(json::parse(lines[0])["paks"][0]["notes"].size(), 2u);
    EXPECT_EQ(json::parse(lines[1])["file"], none);
    EXPECT_EQ(json::parse(lines[2])["file"], blank);
    EXPECT_EQ(json::parse(lines[2])["paks"][0]["notes"].size(), 0u);

    const RunResult tsv = pak({"ls", "--tsv", first, first});
    EXPECT_EQ(tsv.status, 0);
    const std::string alpha =
        first + "\t1\t0\tALPHA RACE\tNALE\t01\tcartridge\tNorth America\t1\t\t";
    const std::string smsm = first + "\t1\t3\tSMSM\t3BADD1E5\tFADE\t-\t-\t2\t\t\n";
    EXPECT_EQ(tsv.out.rfind(alpha, 0), 0u) << tsv.out;
    EXPECT_NE(tsv.out.find(smsm + alpha), std::string::npos) << tsv.out;
    EXPECT_EQ(pak({"ls", first, tmp.path("missing.mpk")}).status, 2);
}

}  // namespace
