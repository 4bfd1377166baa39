// RetroArch saves (.srm) through ruvo-pak as a user runs it: a file of each
// layout laid out in the test from mempak-format.md, its cartridge saves
// patterned so that any change shows, every command on it, and after every
// change each byte outside the changed pak compared with the file before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "tests/mempak_fixtures.h"

namespace {

using nlohmann::json;

const std::string PAK_BIN = RUVO_PAK_BIN;
// 0x48800 bytes in hex. Four paks take 4 * 0x8000 = 0x20000 of them and the cartridge's saves the
// other 0x28800, in either layout.
constexpr size_t SRM_SIZE = 296960;
constexpr size_t PAK = 0x8000;

// A layout as mempak-format.md gives it: where the four paks start, and
// the cartridge's saves around them.
struct Region {
    size_t offset;
    size_t size;
};
// The cartridge regions stand in file order and, with the 0x20000 bytes from `paks` on, must cover
// the file without gap or overlap. SetUp patterns only what is listed here, so a byte left out
// would stay zero. The tests also tell the two layouts apart by `paks`, which therefore has to
// differ between them.
struct Layout {
    const char* name;
    const char* option;  // the --srm-layout word
    size_t paks;
    std::vector<Region> cartridge;
    // Compared whole with the report's container_text, so it must match the program's wording to
    // the letter.
    const char* text;
};

const Layout LAYOUTS[] = {
    {"current",
     "current",
     0x00800,
     {{0x00000, 0x800}, {0x20800, 0x8000}, {0x28800, 0x20000}},
     "RetroArch save (current layout)"},
    {"pre2015",
     "pre-2015",
     0x00200,
     {{0x00000, 0x200}, {0x20200, 0x8000}, {0x28200, 0x20000}, {0x48200, 0x600}},
     "RetroArch save (pre-2015 layout)"},
};

// gtest puts the name into the test's own, so each layout's name must be unique and hold only
// letters, digits and underscores.
std::string case_name_of(const testing::TestParamInfo<Layout>& info) {
    return info.param.name;
}

// A pak of two notes whose slot 3 has its publisher code zero: the console
// clears that entry (damaged, repairable).
Bytes one_code_zero_pak() {
    PakRow row = two_note_row();
    row.notes[1].publisher = Bytes(2, 0);  // slot 3: a game code and no publisher
    return build_pak(row);
}

struct SrmCli : ::testing::TestWithParam<Layout> {
    TempDir tmp;
    Bytes paks[4];
    Bytes save;

    void SetUp() override {
        const Layout& layout = GetParam();
        paks[0] = two_note_pak();
        paks[1] = factory_pak();
        paks[2] = Bytes(PAK, 0);  // never used
        paks[3] = two_note_pak();
        save = Bytes(SRM_SIZE, 0);
        // Every cartridge byte differs from its neighbours and from zero.
        for (const Region& region : layout.cartridge) {
            for (size_t i = 0; i < region.size; ++i) {
                save[region.offset + i] =
                    static_cast<uint8_t>(0x80 | ((region.offset + i) * 7 % 127));
            }
        }
        for (size_t pak = 0; pak < 4; ++pak) {
            put_bytes(save, layout.paks + pak * PAK, paks[pak]);
        }
    }

    std::string file(const std::string& name, const Bytes& content) {
        write_file(tmp.path(name), content);
        return tmp.path(name);
    }
    RunResult pak(const std::vector<std::string>& args) { return run_program(PAK_BIN, args); }

    Bytes pak_of(const Bytes& bytes, int number) const {
        return bytes_at(bytes, GetParam().paks + static_cast<size_t>(number - 1) * PAK, PAK);
    }
    // Every byte of `after` but those of pak `number` is as in `before`.
    void expect_only_pak_changed(const Bytes& before, const Bytes& after, int number) const {
        ASSERT_EQ(after.size(), SRM_SIZE);
        const size_t start = GetParam().paks + static_cast<size_t>(number - 1) * PAK;
        EXPECT_EQ(bytes_at(after, 0, start), bytes_at(before, 0, start)) << "before pak " << number;
        EXPECT_EQ(bytes_at(after, start + PAK), bytes_at(before, start + PAK))
            << "after pak " << number;
    }
};

TEST_P(SrmCli, CheckJudgesAllFourAndANeverUsedPakIsBlank) {
    const std::string path = file("game.srm", save);
    const RunResult run = pak({"check", "--json", path});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const json report = json::parse(run.out);
    EXPECT_EQ(report["verdict"], "ok");
    EXPECT_EQ(report["container"], "srm");
    EXPECT_EQ(report["container_text"], GetParam().text);
    ASSERT_EQ(report["paks"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // Offsets are reported from the start of the whole file, not from the first pak.
        EXPECT_EQ(report["paks"][i]["offset"], GetParam().paks + i * PAK) << i;
        EXPECT_EQ(report["paks"][i]["verdict"], "ok") << i;
    }
    EXPECT_EQ(report["paks"][2]["blank"], true);
    EXPECT_EQ(report["paks"][0]["notes"].size(), 2u);

    // The text names the layout and how to upload a pak of it.
    const RunResult text = pak({"check", path});
    EXPECT_NE(text.out.find(std::string("  ") + GetParam().text +
                            ": upload only a pak that 'ruvo-pak extract --pak N' writes\n"),
              std::string::npos)
        << text.out;
}

// A save cut by its last 2048 bytes is 9 banks long, but no pak of 9
// banks: its start holds no valid ID and its paks' IDs stand where the
// layout keeps them. It is the save cut short, whose paks rescue reads; a
// pak of 9 banks stays one, sound or with every ID copy broken.
TEST_P(SrmCli, ASaveCutToNineBanksIsThatSaveCutShort) {
    const std::string path = file("cut.srm", bytes_at(save, 0, 9 * PAK));
    const RunResult checked = pak({"check", path});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out, path +
                               ": not a MemPak image: a RetroArch save cut short at 294912 of its "
                               "296960 bytes\n  'ruvo-pak rescue " +
                               path + "' gets out the 4 notes that can still be read\n");
    const RunResult rescued = pak({"rescue", "--dir", tmp.path("d"), path});
    EXPECT_EQ(rescued.status, 0) << rescued.out << rescued.err;
    EXPECT_NE(rescued.out.find(tmp.path("d/pak4-")), std::string::npos) << rescued.out;
    EXPECT_EQ(pak({"repair", path, tmp.path("r.mpk")}).status, 1);
    EXPECT_FALSE(file_exists(tmp.path("r.mpk")));

    Bytes nine = formatted_banked_pak(9);
    const std::string sound = file("nine.mpk", nine);
    const RunResult ok = pak({"check", sound});
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(ok.out.rfind(sound + ": ok\n  9-bank pak", 0), 0u) << ok.out;
    for (const size_t copy : {0x20, 0x60, 0x80, 0xC0}) {
        nine[copy + 0x1C] = static_cast<uint8_t>(nine[copy + 0x1C] ^ 0xFF);  // its checksum broken
    }
    const std::string broken = file("broken.mpk", nine);
    const RunResult damaged = pak({"check", broken});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out.rfind(broken + ": damaged: no copy of the ID is valid", 0), 0u)
        << damaged.out;
    EXPECT_NE(damaged.out.find("\n  9-bank pak"), std::string::npos) << damaged.out;
}

TEST_P(SrmCli, LsAndExtractTakeThePakByNumber) {
    const std::string path = file("game.srm", save);
    const json listed = json::parse(pak({"ls", "--json", "--pak", "4", path}).out);
    ASSERT_EQ(listed["paks"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["paks"][0]["pak"], 4);
    EXPECT_EQ(listed["paks"][0]["notes"].size(), 2u) << listed.dump();

    const RunResult run = pak({"extract", "--pak", "4", path, tmp.path("four.mpk")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(tmp.path("four.mpk")), paks[3]);
    EXPECT_EQ(read_file(path), save);

    // A pak number out of range is a usage error, status 2, as opposed to the status 1 given for
    // damaged or refused images.
    const RunResult none = pak({"ls", "--pak", "5", path});
    EXPECT_EQ(none.status, 2);
}

TEST_P(SrmCli, EveryChangeKeepsEveryByteOutsideItsPak) {
    const std::string note = tmp.path("alpha.note");
    ASSERT_EQ(pak({"export", "--pak", "1", "-o", note, file("source.srm", save), "0"}).status, 0);

    struct Change {
        const char* what;
        int number;
        std::vector<std::string> args;  // IMAGE is added before the rest
        std::vector<std::string> rest;
    };
    const std::vector<Change> changes = {
        {"import", 2, {"import", "--pak", "2"}, {note}},
        {"rm", 4, {"rm", "--pak", "4"}, {"3"}},
        {"rename", 1, {"rename", "--pak", "1"}, {"0", "BETA"}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string path = file(std::string(change.what) + ".srm", save);
        std::vector<std::string> args = change.args;
        args.push_back(path);
        args.insert(args.end(), change.rest.begin(), change.rest.end());
        const RunResult run = pak(args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const Bytes after = read_file(path);
        expect_only_pak_changed(save, after, change.number);
        EXPECT_NE(pak_of(after, change.number), paks[change.number - 1]);
        EXPECT_EQ(pak({"check", path}).status, 0);
    }
    // The imported note is the exported one, in pak 2.
    const std::string imported = tmp.path("import.srm");
    const RunResult back =
        pak({"export", "--pak", "2", "-o", tmp.path("back.note"), imported, "0"});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(bytes_at(read_file(tmp.path("back.note")), 0x0F),
              bytes_at(read_file(note), 0x0F));  // but the time stamp
}

TEST_P(SrmCli, RepairMendsOnlyTheDamagedPak) {
    Bytes damaged = save;
    put_bytes(damaged, GetParam().paks + 3 * PAK, one_code_zero_pak());
    const std::string in = file("damaged.srm", damaged);
    const RunResult check = pak({"check", in});
    EXPECT_EQ(check.status, 1) << check.out;

    const std::string out = tmp.path("mended.srm");
    const RunResult run = pak({"repair", "--discard", in, out});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Bytes mended = read_file(out);
    expect_only_pak_changed(damaged, mended, 4);
    // The entry of slot 3 is cleared.
    EXPECT_EQ(bytes_at(pak_of(mended, 4), 0x300 + 3 * 32, 32), Bytes(32, 0));
    EXPECT_EQ(pak({"check", out}).status, 0);
    EXPECT_EQ(read_file(in), damaged);
}

TEST_P(SrmCli, ConvertIntoPutsAPakInAndKeepsTheRest) {
    const std::string path = file("game.srm", save);
    const Bytes raw = two_note_pak();
    // With --into, the save is the target and --pak says which of its paks is replaced; the raw
    // image comes last. Pak 3 was blank before, so its whole content afterwards has to come from
    // `raw`.
    const RunResult run = pak({"convert", "--into", path, "--pak", "3", file("pak.mpk", raw)});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Bytes after = read_file(path);
    expect_only_pak_changed(save, after, 3);
    EXPECT_EQ(pak_of(after, 3), raw);
}

TEST_P(SrmCli, ConvertToRawTakesOnePak) {
    const std::string path = file("game.srm", save);
    const RunResult run = pak({"convert", "--to", "raw", "--pak", "1", path, tmp.path("one.mpk")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(read_file(tmp.path("one.mpk")), paks[0]);
    // An .srm is not turned into an .srm again: the command ends with status 1, and its reason
    // goes to standard output.
    const RunResult again = pak({"convert", "--to", "srm", path, tmp.path("again.srm")});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.out.find("it is already a RetroArch save"), std::string::npos) << again.out;
}

// A save whose paks show no valid ID in either layout: the layout must be
// said, and then it is taken.
// Where no pak ID tells the layout, the bytes still may: a game keeps one
// kind of cartridge save, and a pak never used is all zero. A save of
// this layout whose game keeps an EEPROM agrees with it alone, and is
// read and changed so without --srm-layout.
TEST_P(SrmCli, AnUntoldLayoutIsTakenWhereTheBytesAgreeWithItAlone) {
    Bytes untold = Bytes(SRM_SIZE, 0);
    for (const Region& region : GetParam().cartridge) {
        if (region.offset == 0 || region.offset == 0x48200) {  // the EEPROM, in its parts
            put_bytes(untold, region.offset, bytes_at(save, region.offset, region.size));
        }
    }
    const std::string path = file("untold.srm", untold);
    const RunResult check = pak({"check", "--json", path});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(json::parse(check.out)["container_text"], GetParam().text);

    const std::string raw = file("pak.mpk", two_note_pak());
    const RunResult into = pak({"convert", "--into", path, "--pak", "2", raw});
    ASSERT_EQ(into.status, 0) << into.out << into.err;
    const Bytes after = read_file(path);
    expect_only_pak_changed(untold, after, 2);
    EXPECT_EQ(pak_of(after, 2), two_note_pak());
    // Now the bytes tell the layout by the pak's ID.
    EXPECT_EQ(json::parse(pak({"check", "--json", path}).out)["container_text"], GetParam().text);
}

// Bytes that agree with neither layout (every cartridge save with data)
// are refused, with or without --srm-layout, saying where they disagree.
TEST_P(SrmCli, AnUntoldLayoutTheBytesAgreeWithNeitherIsRefused) {
    Bytes untold = Bytes(SRM_SIZE, 0);
    for (const Region& region : GetParam().cartridge) {
        put_bytes(untold, region.offset, bytes_at(save, region.offset, region.size));
    }
    const std::string path = file("untold.srm", untold);
    const RunResult check = pak({"check", path});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("a RetroArch save whose bytes agree with neither layout: in the "
                             "current layout (paks at 0x800, --srm-layout current) "),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("; in the pre-2015 layout (paks at 0x200, --srm-layout pre-2015) "),
              std::string::npos)
        << check.out;

    const std::string raw = file("pak.mpk", two_note_pak());
    const std::string said = std::string("--srm-layout=") + GetParam().option;
    const RunResult told = pak({"check", said, path});
    EXPECT_EQ(told.status, 1);
    const RunResult into = pak({"convert", said, "--into", path, "--pak", "2", raw});
    EXPECT_EQ(into.status, 1);
    const std::string disagree =
        path +
        ": cannot convert: not a MemPak image: a RetroArch save whose bytes disagree with "
        "the " +
        (GetParam().paks == 0x800 ? "current layout (paks at 0x800, --srm-layout current)"
                                  : "pre-2015 layout (paks at 0x200, --srm-layout pre-2015)") +
        ": its EEPROM (0x0-0x" + (GetParam().paks == 0x800 ? "7FF)" : "1FF, 0x48200-0x487FF)") +
        " and its SRAM (0x" + (GetParam().paks == 0x800 ? "20800-0x287FF" : "20200-0x281FF") +
        ") would both hold data, where a game keeps one of them; nothing changed\n";
    EXPECT_EQ(into.out, disagree);
    EXPECT_EQ(read_file(path), untold);
}

// Where the bytes show a layout, --srm-layout saying the other is refused by
// every command: a change made where the option says the paks sit would
// land on the cartridge's saves.
TEST_P(SrmCli, ALayoutOptionAgainstTheBytesIsRefused) {
    const Layout& other = LAYOUTS[GetParam().paks == LAYOUTS[0].paks ? 1 : 0];
    const std::string note = tmp.path("alpha.note");
    ASSERT_EQ(pak({"export", "--pak", "1", "-o", note, file("source.srm", save), "0"}).status, 0);
    const std::string raw = file("pak.mpk", two_note_pak());
    const std::string wrong = std::string("--srm-layout=") + other.option;
    const auto layout = [](size_t first) {
        return first == 0x800 ? std::string("current layout (paks at 0x800)")
                              : std::string("pre-2015 layout (paks at 0x200)");
    };
    const std::string shown = "a RetroArch save whose bytes show the " + layout(GetParam().paks) +
                              ", not the " + layout(other.paks) + " --srm-layout " + other.option +
                              " says";
    struct Command {
        const char* name;
        std::vector<std::string> args;  // IMAGE is the file "game.srm"
    };
    const std::string path = tmp.path("game.srm");
    const std::string out = tmp.path("out.srm");
    const std::vector<Command> commands = {
        {"check", {"check", wrong, path}},
        {"ls", {"ls", wrong, path}},
        {"map", {"map", wrong, path}},
        {"extract", {"extract", wrong, "--pak", "1", path, tmp.path("one.mpk")}},
        {"export", {"export", wrong, "--pak", "1", "-o", tmp.path("x.note"), path, "0"}},
        {"import", {"import", wrong, "--pak", "2", path, note}},
        {"rm", {"rm", wrong, "--pak", "4", path, "3"}},
        {"rename", {"rename", wrong, "--pak", "1", path, "0", "BETA"}},
        {"repair", {"repair", wrong, "--discard", path, out}},
        {"convert_into", {"convert", wrong, "--into", path, "--pak", "1", raw}},
        {"convert_to", {"convert", wrong, "--to", "raw", "--pak", "1", path, out}},
        {"cp", {"cp", wrong, "--from-pak", "1", path, "0", tmp.path("dst.mpk")}},
    };
    write_file(tmp.path("dst.mpk"), factory_pak());
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        write_file(path, save);
        const RunResult run = pak(command.args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(shown), std::string::npos) << run.out << run.err;
        EXPECT_EQ(read_file(path), save);
        EXPECT_FALSE(file_exists(out));
        EXPECT_FALSE(file_exists(tmp.path("one.mpk")));
        EXPECT_FALSE(file_exists(tmp.path("x.note")));
    }
    EXPECT_EQ(read_file(tmp.path("dst.mpk")), factory_pak());
    // Said as the bytes show it, the option is taken.
    const std::string right = std::string("--srm-layout=") + GetParam().option;
    write_file(path, save);
    EXPECT_EQ(pak({"check", right, path}).status, 0);
}

// A save whose paks are all zero in both layouts (a game that never used a
// pak, the commonest .srm) holds four blank paks whichever its layout is:
// it is read without asking, and only a change needs the layout said.
TEST_P(SrmCli, PaksZeroInBothLayoutsAreFourBlankPaks) {
    // A 4-kbit EEPROM (0x200 bytes, outside both layouts' paks), the
    // other cartridge saves zero: the bytes agree with both layouts.
    Bytes unused = Bytes(SRM_SIZE, 0);
    put_bytes(unused, 0, bytes_at(save, 0, 0x200));
    const std::string path = file("unused.srm", unused);
    const RunResult check = pak({"check", "--json", path});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const json report = json::parse(check.out);
    EXPECT_EQ(report["verdict"], "ok");
    EXPECT_EQ(report["container_text"], "RetroArch save (layout untold: no pak ever used)");
    ASSERT_EQ(report["paks"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(report["paks"][i]["blank"], true) << i;
        EXPECT_EQ(report["paks"][i]["verdict"], "ok") << i;
    }
    const RunResult listed = pak({"ls", path});
    EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
    EXPECT_EQ(listed.out, path +
                              ": RetroArch save (layout untold: no pak ever used), ok\n"
                              "  pak 1: blank\n  pak 2: blank\n  pak 3: blank\n  pak 4: blank\n");

    const std::string raw = file("pak.mpk", two_note_pak());
    const RunResult refused = pak({"convert", "--into", path, "--pak", "2", raw});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, path +
                               ": cannot change it: a RetroArch save whose paks were never used, "
                               "so its bytes do not tell where they sit; nothing changed: give "
                               "--srm-layout current (paks at 0x800: mupen64plus-next, and "
                               "parallel-n64 since February 2015) or --srm-layout pre-2015 "
                               "(paks at 0x200: both cores before)\n");
    EXPECT_EQ(read_file(path), unused);
    // Nor is a change to another file made at a layout no one said.
    const RunResult out = pak({"rm", "-o", tmp.path("out.srm"), path, "0"});
    EXPECT_EQ(out.status, 1) << out.out;
    EXPECT_FALSE(file_exists(tmp.path("out.srm")));

    const RunResult into =
        pak({"convert", "--srm-layout", GetParam().option, "--into", path, "--pak", "2", raw});
    ASSERT_EQ(into.status, 0) << into.out << into.err;
    const Bytes after = read_file(path);
    expect_only_pak_changed(unused, after, 2);
    EXPECT_EQ(pak_of(after, 2), two_note_pak());
    EXPECT_EQ(json::parse(pak({"check", "--json", path}).out)["container_text"], GetParam().text);
}

// With a 64DD disk loaded the core appends the disk: 70924480 bytes in
// all, a RetroArch save whose paks sit where they do without it. The file
// is made sparse, a mark in the disk's first and last bytes.
TEST_P(SrmCli, ASaveWithA64ddDiskIsOneAndKeepsTheDisk) {
    constexpr size_t WITH_DISK = 70924480;
    const std::string path = file("disk.srm", save);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(WITH_DISK)), 0);
    {
        std::FILE* stream = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(stream, nullptr);
        std::fseek(stream, static_cast<long>(SRM_SIZE), SEEK_SET);
        std::fputs("DISK", stream);
        std::fseek(stream, static_cast<long>(WITH_DISK - 4), SEEK_SET);
        std::fputs("LAST", stream);
        std::fclose(stream);
    }
    const RunResult check = pak({"check", "--json", path});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const json report = json::parse(check.out);
    EXPECT_EQ(report["container"], "srm");
    EXPECT_EQ(report["container_text"], std::string(GetParam().text) + " with a 64DD disk");
    ASSERT_EQ(report["paks"].size(), 4u);
    EXPECT_EQ(report["paks"][0]["notes"].size(), 2u);

    const Bytes before = read_file(path);
    const std::string raw = file("pak.mpk", factory_pak());
    const RunResult into = pak({"convert", "--into", path, "--pak", "1", raw});
    ASSERT_EQ(into.status, 0) << into.out << into.err;
    const Bytes after = read_file(path);
    ASSERT_EQ(after.size(), WITH_DISK);
    EXPECT_EQ(pak_of(after, 1), factory_pak());
    const size_t start = GetParam().paks;
    ASSERT_EQ(before.size(), WITH_DISK);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + start, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + start + PAK, after.end(), before.begin() + start + PAK))
        << "the bytes after pak 1, the disk among them, changed";
    EXPECT_EQ(bytes_at(after, SRM_SIZE, 4), "DISK"_b);
    EXPECT_EQ(bytes_at(after, WITH_DISK - 4), "LAST"_b);
    // split writes the game's saves, and says the disk is none of them.
    const RunResult split = pak({"split", "--dir", tmp.path("out"), path});
    EXPECT_EQ(split.status, 0) << split.out << split.err;
    EXPECT_NE(split.out.find(path + ": the 64DD disk after the save not written: it is no save "
                                    "of the game's\n"),
              std::string::npos)
        << split.out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, SrmCli, ::testing::ValuesIn(LAYOUTS), case_name_of);

// convert --to srm: the layout --srm-layout says (the current one when
// none), IN as pak 1 where mempak-format.md puts a layout's paks (0x800,
// or 0x200 in the older one), three fresh paks after it, and every byte
// of the cartridge's saves 0xFF, as the core formats them unused.
struct ToSrm {
    const char* name;
    std::vector<std::string> option;
    size_t paks;
    const char* text;
    const char* token;  // its srm_layout in check --json
};

void PrintTo(const ToSrm& c, std::ostream* out) {
    *out << c.name;
}

class SrmConvertTo : public testing::TestWithParam<ToSrm> {};

TEST_P(SrmConvertTo, WritesTheLayoutAsked) {
    TempDir tmp;
    const Bytes raw = two_note_pak();
    write_file(tmp.path("in.mpk"), raw);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), GetParam().option.begin(), GetParam().option.end());
    args.push_back("--to");
    args.push_back("srm");
    args.push_back(tmp.path("in.mpk"));
    args.push_back(tmp.path("out.srm"));
    const RunResult run = run_program(PAK_BIN, args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, tmp.path("out.srm") + ": " + GetParam().text + ", pak 1 from the raw pak " +
                           tmp.path("in.mpk") + ": ok\n");
    const size_t paks = GetParam().paks;
    const Bytes out = read_file(tmp.path("out.srm"));
    ASSERT_EQ(out.size(), SRM_SIZE);
    EXPECT_EQ(bytes_at(out, 0, paks), Bytes(paks, 0xFF));
    EXPECT_EQ(bytes_at(out, paks, PAK), raw);
    EXPECT_EQ(bytes_at(out, paks + 4 * PAK), Bytes(SRM_SIZE - paks - 4 * PAK, 0xFF));
    // Split finds the paks alone in it: no cartridge file of an unused part.
    const RunResult split =
        run_program(PAK_BIN, {"split", "--dir", tmp.path("out"), tmp.path("out.srm")});
    ASSERT_EQ(split.status, 0) << split.out << split.err;
    EXPECT_EQ(names_in(tmp.path("out")), std::vector<std::string>{"out.mpk"});
    const json report =
        json::parse(run_program(PAK_BIN, {"check", "--json", tmp.path("out.srm")}).out);
    EXPECT_EQ(report["verdict"], "ok");
    EXPECT_EQ(report["container_text"], GetParam().text);
    EXPECT_EQ(report["srm_layout"], GetParam().token);
    ASSERT_EQ(report["paks"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(report["paks"][i]["offset"], paks + i * PAK) << i;
    }
    EXPECT_EQ(report["paks"][0]["notes"].size(), 2u);
    EXPECT_EQ(report["paks"][1]["blank"], true);
}

const ToSrm TO_SRM[] = {
    {"unsaid", {}, 0x800, "RetroArch save (current layout)", "current"},
    {"current", {"--srm-layout", "current"}, 0x800, "RetroArch save (current layout)", "current"},
    {"next", {"--srm-layout", "next"}, 0x800, "RetroArch save (current layout)", "current"},
    {"pre2015",
     {"--srm-layout", "pre-2015"},
     0x200,
     "RetroArch save (pre-2015 layout)",
     "pre-2015"},
};

INSTANTIATE_TEST_SUITE_P(Layouts, SrmConvertTo, ::testing::ValuesIn(TO_SRM),
                         [](const testing::TestParamInfo<ToSrm>& param) {
                             return std::string(param.param.name);
                         });

// The guess that wrote a pak over a cartridge save: a save of the current
// layout (paks at 0x800) whose 16-kbit EEPROM holds data and whose paks
// were never used, given the older layout (paks at 0x200, where this
// file's EEPROM goes on). Every command that would write into it refuses,
// saying where the bytes disagree, and leaves every byte, the EEPROM's
// among them; check does not call it sound. Unsaid, the bytes agree with
// the current layout alone, and a change keeps the EEPROM.
TEST(SrmGuess, AWrongLayoutIsRefusedAndTheEepromKept) {
    TempDir tmp;
    Bytes save(SRM_SIZE, 0);
    for (size_t i = 0; i < 0x800; ++i) {
        save[i] = static_cast<uint8_t>(0x80 | (i * 7 % 127));
    }
    const std::string path = tmp.path("game.srm");
    const std::string raw = tmp.path("pak.mpk");
    write_file(raw, two_note_pak());
    const std::string note = tmp.path("alpha.note");
    ASSERT_EQ(run_program(PAK_BIN, {"export", "-o", note, raw, "0"}).status, 0);
    const std::string wrong = "--srm-layout=pre-2015";
    const std::string out = tmp.path("out.srm");
    struct Command {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Command> commands = {
        {"check", {"check", wrong, path}},
        {"convert_into", {"convert", wrong, "--into", path, "--pak", "1", raw}},
        {"import", {"import", wrong, "--pak", "1", path, note}},
        {"import_to_out", {"import", wrong, "--pak", "1", "-o", out, path, note}},
        {"repair", {"repair", wrong, "--discard", path, out}},
        {"cp", {"cp", wrong, "--pak", "1", raw, "0", path}},
        {"rm", {"rm", wrong, "--pak", "1", path, "0"}},
        {"rename", {"rename", wrong, "--pak", "1", path, "0", "BETA"}},
        {"comment", {"comment", wrong, "--pak", "1", path, "0", "mine"}},
    };
    const std::string where =
        "a RetroArch save whose bytes disagree with the pre-2015 layout (paks at 0x200, "
        "--srm-layout pre-2015): where it keeps pak 1 (0x200-0x81FF) there is neither a pak nor "
        "the zeros of a pak never used";
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        write_file(path, save);
        const RunResult run = run_program(PAK_BIN, command.args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find(where), std::string::npos) << run.out << run.err;
        EXPECT_EQ(read_file(path), save);
        EXPECT_FALSE(file_exists(out));
    }

    write_file(path, save);
    const RunResult into = run_program(PAK_BIN, {"convert", "--into", path, "--pak", "1", raw});
    ASSERT_EQ(into.status, 0) << into.out << into.err;
    const Bytes after = read_file(path);
    EXPECT_EQ(bytes_at(after, 0, 0x800), bytes_at(save, 0, 0x800));
    EXPECT_EQ(bytes_at(after, 0x800, PAK), two_note_pak());
    EXPECT_EQ(bytes_at(after, 0x800 + PAK), bytes_at(save, 0x800 + PAK));
}

TEST(SrmConvert, ABadLayoutWordIsAUsageError) {
    const RunResult run = run_program(PAK_BIN, {"check", "--srm-layout", "sideways", "x.srm"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "ruvo-pak: check: --srm-layout is current or pre-2015\nTry 'ruvo-pak help check'.\n");
}

// The word of before named the 0x200 layout after a core that writes the
// current one today: refused, saying so, and nothing read.
TEST(SrmConvert, TheWordParallelIsRefusedSayingWhatItMeant) {
    TempDir tmp;
    const std::string path = tmp.path("game.srm");
    Bytes save(SRM_SIZE, 0xFF);
    put_bytes(save, 0x200, two_note_pak());
    write_file(path, save);
    for (const char* word : {"check", "ls", "convert"}) {
        const RunResult run = run_program(PAK_BIN, {word, "--srm-layout", "parallel", path});
        EXPECT_EQ(run.status, 2) << word;
        EXPECT_EQ(run.out, "") << word;
        EXPECT_EQ(run.err, std::string("ruvo-pak: ") + word +
                               ": --srm-layout parallel is no more: it meant the pre-2015 layout "
                               "(paks at 0x200), and parallel-n64 has written the current layout "
                               "(paks at 0x800) since February 2015: give --srm-layout current "
                               "for a save of today's parallel-n64, pre-2015 for one of before\n"
                               "Try 'ruvo-pak help " +
                               word + "'.\n")
            << word;
    }
    EXPECT_EQ(read_file(path), save);
    // `next`, the word of before for the current layout, is still taken.
    write_file(path, Bytes(0x800, 0xFF) + two_note_pak() + Bytes(3 * PAK, 0) +
                         Bytes(SRM_SIZE - 0x800 - 4 * PAK, 0xFF));
    const RunResult next = run_program(PAK_BIN, {"check", "--json", "--srm-layout", "next", path});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_EQ(json::parse(next.out)["srm_layout"], "current");
}

// The judge says what kept a save's paks from being found; ruvo-pak says
// it with the option that settles it, in the report, its JSON and split.
TEST(SrmConvert, AnUnfoundLayoutIsToldWithTheOptionThatSettlesIt) {
    TempDir tmp;
    const std::string neither = tmp.path("neither.srm");
    write_file(neither, Bytes(SRM_SIZE, 'x'));
    const std::string reason =
        "a RetroArch save whose bytes agree with neither layout: in the current layout (paks at "
        "0x800, --srm-layout current) where it keeps pak 1 (0x800-0x87FF) there is neither a pak "
        "nor the zeros of a pak never used; in the pre-2015 layout (paks at 0x200, --srm-layout "
        "pre-2015) where it keeps pak 1 (0x200-0x81FF) there is neither a pak nor the zeros of a "
        "pak never used";
    const RunResult check = run_program(PAK_BIN, {"check", neither});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.out, neither + ": not a MemPak image: " + reason + "\n");
    const RunResult as_json = run_program(PAK_BIN, {"check", "--json", neither});
    EXPECT_EQ(as_json.status, 1);
    EXPECT_EQ(json::parse(as_json.out)["reason"], reason);

    // No pak ever used: the paks are read, but split cannot tell where
    // the cartridge's saves sit.
    const std::string unused = tmp.path("unused.srm");
    write_file(unused, Bytes(SRM_SIZE, '\0'));
    const RunResult split = run_program(PAK_BIN, {"split", "--dir", tmp.path("out"), unused});
    EXPECT_EQ(split.status, 1);
    EXPECT_EQ(split.out, unused +
                             ": cannot split: a RetroArch save whose paks were never used, so its "
                             "bytes do not tell where its cartridge's saves sit: give --srm-layout "
                             "current (paks at 0x800: mupen64plus-next, and parallel-n64 since "
                             "February 2015) or --srm-layout pre-2015 (paks at 0x200: both cores "
                             "before); nothing written\n");
    EXPECT_FALSE(file_exists(tmp.path("out")));
}

}  // namespace
