// Files that keep their paks with every 4-byte group reversed (LE32), as
// a user runs ruvo-pak on them: the MiSTer save of before 2024 in each of
// its size classes (the cartridge's save, then the paks), and a single pak
// so kept, laid out in the test from mempak-format.md. The commands read
// and change the paks in the console's order; the file keeps its own, and
// its cartridge part, byte for byte.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/mempak_fixtures.h"

namespace {

using nlohmann::json;

const std::string PAK_BIN = RUVO_PAK_BIN;
constexpr size_t PAK = 0x8000;

Bytes patterned(size_t size, unsigned seed) {
    Bytes bytes(size, 0);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(0x80 | ((i * 7 + seed) % 127));
    }
    return bytes;
}

struct SavCase {
    const char* name;
    size_t cart;  // the cartridge's save before the paks
    int paks;
    const char* text;
};

const SavCase SAVS[] = {
    {"NoCartTwoPaks", 0, 2, "MiSTer save of before 2024 (no cartridge save, 2 paks)"},
    {"Eeprom4kOnePak", 512, 1, "MiSTer save of before 2024 (a 4 Kbit EEPROM, 1 pak)"},
    {"Eeprom16kThreePaks", 2048, 3, "MiSTer save of before 2024 (a 16 Kbit EEPROM, 3 paks)"},
    {"SramTwoPaks", 32768, 2, "MiSTer save of before 2024 (SRAM, 2 paks)"},
    {"FlashFourPaks", 131072, 4, "MiSTer save of before 2024 (FlashRAM, 4 paks)"},
};

// Pak 1 holds two notes, pak 2 is freshly formatted, the rest never used.
Bytes console_pak(int number) {
    return number == 1 ? two_note_pak() : number == 2 ? factory_pak() : Bytes(PAK, 0);
}

struct OldMister : ::testing::TestWithParam<SavCase> {
    TempDir tmp;
    Bytes cart;
    Bytes sav;

    void SetUp() override {
        cart = patterned(GetParam().cart, 5);
        sav = cart;
        for (int pak = 1; pak <= GetParam().paks; ++pak) {
            sav += reversed_in_fours(console_pak(pak));
        }
    }
    RunResult pak(const std::vector<std::string>& args) { return run_program(PAK_BIN, args); }
    std::string file(const std::string& name, const Bytes& bytes) {
        write_file(tmp.path(name), bytes);
        return tmp.path(name);
    }
};

TEST_P(OldMister, ItsPaksAreListedInTheConsolesOrder) {
    const std::string path = file("game.sav", sav);
    const RunResult run = pak({"check", "--json", path});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const json report = json::parse(run.out);
    EXPECT_EQ(report["container"], "old-mister");
    EXPECT_EQ(report["container_text"], GetParam().text);
    ASSERT_EQ(report["paks"].size(), static_cast<size_t>(GetParam().paks));
    EXPECT_EQ(report["paks"][0]["offset"], GetParam().cart);
    EXPECT_EQ(report["paks"][0]["notes"].size(), 2u);
    const RunResult extract = pak({"extract", "--pak", "1", path, tmp.path("pak1.mpk")});
    ASSERT_EQ(extract.status, 0) << extract.out << extract.err;
    EXPECT_EQ(read_file(tmp.path("pak1.mpk")), two_note_pak());
}

// A change is the one the same command makes of the pak alone; the file
// keeps it reversed, and every other byte.
TEST_P(OldMister, AnEditChangesItsPakAndKeepsTheRest) {
    const std::string path = file("game.sav", sav);
    const std::string raw = file("alone.mpk", two_note_pak());
    const json listed = json::parse(pak({"ls", "--json", raw}).out);
    const std::string slot = std::to_string(listed["paks"][0]["notes"][0]["slot"].get<int>());
    ASSERT_EQ(pak({"rm", raw, slot}).status, 0);
    const RunResult run = pak({"rm", "--pak", "1", path, slot});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Bytes after = read_file(path);
    ASSERT_EQ(after.size(), sav.size());
    EXPECT_TRUE(bytes_at(after, 0, GetParam().cart) == cart) << "the cartridge's save changed";
    EXPECT_TRUE(bytes_at(after, GetParam().cart, PAK) == reversed_in_fours(read_file(raw)));
    EXPECT_TRUE(bytes_at(after, GetParam().cart + PAK) == bytes_at(sav, GetParam().cart + PAK));
    EXPECT_EQ(pak({"check", path}).status, 0);
}

// convert --into puts a pak in its place, reversed as the file keeps it.
TEST_P(OldMister, ConvertIntoPutsAPakInItsPlace) {
    const std::string path = file("game.sav", sav);
    const std::string raw = file("in.mpk", factory_pak());
    const RunResult run = pak({"convert", "--into", path, "--pak", "1", raw});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const Bytes after = read_file(path);
    ASSERT_EQ(after.size(), sav.size());
    EXPECT_TRUE(bytes_at(after, 0, GetParam().cart) == cart) << "the cartridge's save changed";
    EXPECT_TRUE(bytes_at(after, GetParam().cart, PAK) == reversed_in_fours(factory_pak()));
    EXPECT_TRUE(bytes_at(after, GetParam().cart + PAK) == bytes_at(sav, GetParam().cart + PAK));
}

// split takes it apart: the cartridge's save as Mupen64Plus keeps it (the
// file's own bytes), the paks in the console's order.
TEST_P(OldMister, SplitGivesItsPartsToMister) {
    const std::string path = file("game.sav", sav);
    const std::string dir = tmp.path("out");
    const RunResult run = pak({"split", "--for", "mister", "--dir", dir, path});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::vector<std::string> names;
    if (GetParam().cart != 0) {
        const char* name = GetParam().cart <= 2048    ? "game.eep"
                           : GetParam().cart == 32768 ? "game.sra"
                                                      : "game.fla";
        names.push_back(name);
        EXPECT_TRUE(read_file(dir + "/" + name) == cart) << name;
    }
    names.push_back("game_1.cpk");
    if (GetParam().paks >= 2) {
        names.push_back("game_2.cpk");
        EXPECT_EQ(read_file(dir + "/game_2.cpk"), factory_pak());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names_in(dir), names);
    EXPECT_EQ(read_file(dir + "/game_1.cpk"), two_note_pak());
}

INSTANTIATE_TEST_SUITE_P(SizeClasses, OldMister, ::testing::ValuesIn(SAVS), case_name<SavCase>);

TEST(ReversedPak, IsToldSaidAndConvertedToTheConsolesOrder) {
    TempDir tmp;
    write_file(tmp.path("le.mpk"), reversed_in_fours(two_note_pak()));
    const RunResult check = run_program(PAK_BIN, {"check", "--json", tmp.path("le.mpk")});
    EXPECT_EQ(check.status, 0) << check.out;
    const json report = json::parse(check.out);
    EXPECT_EQ(report["container"], "reversed-pak");
    EXPECT_EQ(report["container_text"], "pak with every 4-byte group reversed");
    EXPECT_EQ(report["paks"][0]["notes"].size(), 2u);
    const RunResult convert =
        run_program(PAK_BIN, {"convert", "--to", "raw", tmp.path("le.mpk"), tmp.path("raw.mpk")});
    ASSERT_EQ(convert.status, 0) << convert.out << convert.err;
    EXPECT_EQ(convert.out, tmp.path("raw.mpk") +
                               ": raw pak from the pak with every 4-byte group reversed " +
                               tmp.path("le.mpk") + ": ok\n");
    EXPECT_EQ(read_file(tmp.path("raw.mpk")), two_note_pak());
    // A pak in the console's order stays a raw pak.
    write_file(tmp.path("bus.mpk"), two_note_pak());
    EXPECT_EQ(json::parse(
                  run_program(PAK_BIN, {"check", "--json", tmp.path("bus.mpk")}).out)["container"],
              "raw");
}

// Bytes that neither reading makes a pak are no reversed pak: judged as
// they stand, and never called one.
TEST(ReversedPak, BytesNeitherReadingMakesAPakAreNotOne) {
    TempDir tmp;
    write_file(tmp.path("noise.mpk"), patterned(PAK, 3));
    const RunResult check = run_program(PAK_BIN, {"check", "--json", tmp.path("noise.mpk")});
    EXPECT_EQ(check.status, 1);
    const json report = json::parse(check.out);
    EXPECT_NE(report["container"], "reversed-pak");
    EXPECT_NE(report["verdict"], "ok");
    // Nor is a file of several paks none of which reads reversed.
    write_file(tmp.path("four.mpk"), two_note_pak() + factory_pak() + Bytes(2 * PAK, 0));
    EXPECT_EQ(json::parse(
                  run_program(PAK_BIN, {"check", "--json", tmp.path("four.mpk")}).out)["container"],
              "four-pak");
}

// ares keeps a pak of any number of banks as GAME.pak: a banked pak.
TEST(AresPak, ABankedSavePakIsABankedPak) {
    TempDir tmp;
    write_file(tmp.path("save.pak"), formatted_banked_pak(4));
    const RunResult check = run_program(PAK_BIN, {"check", "--json", tmp.path("save.pak")});
    EXPECT_EQ(check.status, 0) << check.out;
    const json report = json::parse(check.out);
    EXPECT_EQ(report["container"], "banked");
    EXPECT_EQ(report["container_text"], "4-bank pak");
    EXPECT_EQ(report["paks"][0]["banks"], 4);
}

}  // namespace
