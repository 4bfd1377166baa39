// split and join as a user runs them: RetroArch saves of each layout laid
// out in the test from the facts of mempak-format.md ("Cartridge saves,
// and the files other emulators and devices keep"), the files each target
// keeps expected byte for byte from the same facts, and join of them giving
// the save back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mempak/container.h"
#include "mempak/targets.h"
#include "tests/mempak_fixtures.h"

namespace {

// RUVO_PAK_BIN has to be defined when this is compiled; it names the program that the tests start
// as a separate process.
const std::string PAK_BIN = RUVO_PAK_BIN;
// 0x48800 in hex. In both layouts below the parts fill the file exactly: in the current one
// FlashRAM starts at 0x28800 and its 0x20000 bytes end at 0x48800.
constexpr size_t SRM_SIZE = 296960;
constexpr size_t PAK = 0x8000;

// Where a layout keeps each part, as the document gives it.
struct Layout {
    // Also the word given on the command line, so it must stay a value that --srm-layout accepts.
    const char* word;  // --srm-layout
    size_t paks;
    // The first 0x200 bytes of the EEPROM are at offset 0 in both layouts, so only the rest needs
    // a field.
    size_t eeprom_rest;  // the EEPROM's bytes 0x200-0x7FF
    size_t sram;
    size_t flash;
};
// The EEPROM lies in one piece, 0 to 0x7FF, and the four paks follow, ending at 0x800 + 4 * 0x8000
// = 0x20800, where SRAM starts.
const Layout CURRENT = {"current", 0x800, 0x200, 0x20800, 0x28800};
// The paks start right after the first 0x200 bytes of EEPROM, so SRAM and FlashRAM sit 0x600 lower
// than in the current layout. The remaining 0x600 bytes of EEPROM close the file at 0x48200.
const Layout PRE_2015 = {"pre-2015", 0x200, 0x48200, 0x20200, 0x28200};

// A save in these tests uses one of these; the parts for the others stay 0xFF.
enum Cart { EEPROM_4K, EEPROM_16K, SRAM, FLASH };

// Repeatable filler that differs by seed, so a part put in the wrong place shows. With seed 1,
// byte 0 is 1, byte 1 is 14, and byte 20 is 261 % 255 = 6. The i / 251 term keeps the bytes from
// repeating every 255: byte 255 is 2, not 1 again.
Bytes pattern(size_t size, unsigned seed) {
    Bytes bytes(size, 0);
    for (size_t i = 0; i < size; ++i) {
        // The remainder is at most 254. That matters because a part that is 0xFF throughout counts
        // as never used and would not be written.
        bytes[i] = static_cast<uint8_t>((i * 13 + seed + i / 251) % 255);  // never 0xFF
    }
    return bytes;
}

struct SaveCase {
    const char* name;
    // Points at one of the two constants above, so rows share a layout and do not own it.
    const Layout* layout;
    Cart cart;
    bool paks_used;  // pak 1 and pak 3 hold notes; else all four never used
};

// Each layout meets each of the four cartridge saves once. Later tests pick rows by position,
// SAVES[0] and SAVES[2], so new rows belong at the end.
const SaveCase SAVES[] = {
    {"CurrentEeprom4kPaks", &CURRENT, EEPROM_4K, true},
    {"CurrentEeprom16k", &CURRENT, EEPROM_16K, false},
    {"CurrentSramPaks", &CURRENT, SRAM, true},
    {"CurrentFlash", &CURRENT, FLASH, false},
    {"Pre2015Eeprom4k", &PRE_2015, EEPROM_4K, false},
    {"Pre2015Eeprom16kPaks", &PRE_2015, EEPROM_16K, true},
    {"Pre2015SramPaks", &PRE_2015, SRAM, true},
    {"Pre2015FlashPaks", &PRE_2015, FLASH, true},
};

// The save as the game left it, in BUS order.
Bytes cart_bytes(Cart cart) {
    switch (cart) {
        case EEPROM_4K:
            return pattern(512, 1);
        case EEPROM_16K:
            return pattern(2048, 2);
        case SRAM:
            return pattern(32768, 3);
        case FLASH:
            return pattern(131072, 4);
    }
    return ""_b;
}

// Ports count from 0 here, while names and messages count paks from 1: port 0 is pak 1 and port 2
// is pak 3. Those two get different contents, so a swap of them is noticed; ports 1 and 3 are
// zeros, which means never used.
Bytes paks_of(const SaveCase& c, size_t port) {
    if (!c.paks_used || port == 1 || port == 3) {
        return Bytes(PAK, 0);
    }
    return port == 0 ? two_note_pak() : factory_pak();
}

// Unused parts 0xFF, unused paks 0x00; SRAM and FlashRAM kept LE32.
Bytes srm_of(const SaveCase& c) {
    const Layout& at = *c.layout;
    Bytes save(SRM_SIZE, 0xFF);
    for (size_t port = 0; port < 4; ++port) {
        // In the current layout pak 3, port 2, goes to 0x800 + 2 * 0x8000 = 0x10800.
        put_bytes(save, at.paks + port * PAK, paks_of(c, port));
    }
    const Bytes bus = cart_bytes(c.cart);
    switch (c.cart) {
        case EEPROM_16K:
            // The 1536 bytes from 0x200 on. They follow the first 512 directly in the current
            // layout, but lie at 0x48200 in the old one.
            put_bytes(save, at.eeprom_rest, bytes_at(bus, 0x200));
            // The first 0x200 bytes have the same place for both sizes of EEPROM, so the larger
            // one goes on into the case of the smaller.
            [[fallthrough]];
        case EEPROM_4K:
            put_bytes(save, 0, bytes_at(bus, 0, 0x200));
            break;
        case SRAM:
            put_bytes(save, at.sram, reversed_in_fours(bus));
            break;
        case FLASH:
            put_bytes(save, at.flash, reversed_in_fours(bus));
            break;
    }
    return save;
}

// What each target keeps, from the document's table of files.
std::map<std::string, Bytes> expected_files(const std::string& target, const SaveCase& c) {
    std::map<std::string, Bytes> files;
    const Bytes bus = cart_bytes(c.cart);
    // ares and flash carts keep SRAM and FlashRAM as the game sees them. The other targets keep
    // them reversed in groups of four, as the .srm does.
    const bool bus_order = target == "ares" || target == "flashcart";
    const char* sram = target == "ares" ? "game.ram" : "game.sra";
    const char* flash = target == "ares" ? "game.flash" : "game.fla";
    switch (c.cart) {
        case EEPROM_4K:
        case EEPROM_16K:
            // EEPROM has one byte order everywhere, so bus needs no reversal for any target.
            files[target == "ares" ? "game.eeprom" : "game.eep"] = bus;
            break;
        case SRAM:
            files[sram] = bus_order ? bus : reversed_in_fours(bus);
            break;
        case FLASH:
            files[flash] = bus_order ? bus : reversed_in_fours(bus);
            break;
    }
    // Paks never used give no file, and a flash cart gets none even when they are used.
    if (!c.paks_used || target == "flashcart") {
        return files;
    }
    if (target == "mupen64plus") {
        // One file for all four ports: unused paks 2 and 4 are kept as zeros so that pak 3 stays
        // at its offset 0x10000.
        files["game.mpk"] = paks_of(c, 0) + paks_of(c, 1) + paks_of(c, 2) + paks_of(c, 3);
        return files;
    }
    // These targets keep a file for each pak, and only paks 1 and 3 hold anything. ares leaves the
    // number out for the first: game.pak, then game.3.pak.
    const std::map<std::string, std::vector<std::string>> pak_names = {
        {"project64", {"game_Cont_1.mpk", "game_Cont_3.mpk"}},
        {"ares", {"game.pak", "game.3.pak"}},
        {"mister", {"game_1.cpk", "game_3.cpk"}},
    };
    // at() throws for a target without a row, so a new target in TARGET_WORDS needs its names here
    // unless it is handled above.
    files[pak_names.at(target)[0]] = paks_of(c, 0);
    files[pak_names.at(target)[1]] = paks_of(c, 2);
    return files;
}

const char* const TARGET_WORDS[] = {"mupen64plus", "project64", "ares", "mister", "flashcart"};

struct SplitJoin : ::testing::TestWithParam<SaveCase> {
    TempDir tmp;
    RunResult pak(const std::vector<std::string>& args) { return run_program(PAK_BIN, args); }
};

// For each target in turn: split the save into a directory, compare every file and the list of
// names, then give those same files to join and compare the result with the save.
TEST_P(SplitJoin, EachTargetGetsItsFilesAndJoinGivesTheSaveBack) {
    const SaveCase& c = GetParam();
    const Bytes save = srm_of(c);
    const std::string path = tmp.path("game.srm");
    write_file(path, save);
    // Copied into a std::string because the path of the joined save is made with target + ".srm".
    for (const std::string target : TARGET_WORDS) {
        const std::string dir = tmp.path(target);
        // With no pak ever used, the bytes do not tell the layout.
        const RunResult split =
            pak({"split", "--for", target, "--srm-layout", c.layout->word, "--dir", dir, path});
        ASSERT_EQ(split.status, 0) << target << split.out << split.err;
        const std::map<std::string, Bytes> expected = expected_files(target, c);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : expected) {
            names.push_back(name);
            EXPECT_EQ(read_file(dir + "/" + name), bytes) << target << " " << name;
        }
        // Catches a file too many, which the comparisons by name in the loop above would not see.
        EXPECT_EQ(names_in(dir), names) << target;

        // OUT comes first and then the files to join. The layout is repeated, because the split
        // files do not tell it and join would otherwise write the current one.
        std::vector<std::string> join = {"join",         "--for",        target,
                                         "--srm-layout", c.layout->word, tmp.path(target + ".srm")};
        for (const std::string& name : names) {
            join.push_back(dir + "/" + name);
        }
        const RunResult joined = pak(join);
        ASSERT_EQ(joined.status, 0) << target << joined.out << joined.err;
        // Parts that had no file must come back as they were: paks as 0x00 and cartridge saves as
        // 0xFF. So the original save is the expected result for every target that keeps paks.
        Bytes back = save;
        if (target == "flashcart") {  // it keeps no pak
            for (size_t port = 0; port < 4; ++port) {
                // Notes in paks 1 and 3 are lost on the way through a flash cart, and join fills
                // all four paks with zeros.
                put_bytes(back, c.layout->paks + port * PAK, Bytes(PAK, 0));
            }
        }
        // Compared inside EXPECT_TRUE, so a mismatch names the target instead of printing some
        // 300000 bytes.
        EXPECT_TRUE(read_file(tmp.path(target + ".srm")) == back) << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Saves, SplitJoin, ::testing::ValuesIn(SAVES), case_name<SaveCase>);

struct SplitCli : ::testing::Test {
    TempDir tmp;
    RunResult pak(const std::vector<std::string>& args) { return run_program(PAK_BIN, args); }
    // Writes the bytes under tmp and returns the full path, ready to be an argument.
    std::string file(const std::string& name, const Bytes& bytes) {
        write_file(tmp.path(name), bytes);
        return tmp.path(name);
    }
};

// Split says what it leaves out, and why.
TEST_F(SplitCli, SaysWhatItWritesAndWhatItLeavesOut) {
    const std::string path = file("game.srm", srm_of(SAVES[0]));  // 4 Kbit EEPROM, paks 1 and 3
    const std::string dir = tmp.path("out");
    const RunResult run = pak({"split", "--for", "project64", "--dir", dir, path});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The reasons differ by kind: an unused cartridge save is all 0xFF, an unused pak all 0x00.
    EXPECT_EQ(run.out, path + ": SRAM not written: every byte 0xFF, never used\n" + path +
                           ": FlashRAM not written: every byte 0xFF, never used\n" + path +
                           ": pak 2 not written: every byte 0x00, never used\n" + path +
                           ": pak 4 not written: every byte 0x00, never used\n" + dir +
                           "/game.eep: EEPROM (4 Kbit), 512 bytes, as Project64 keeps it\n" + dir +
                           "/game_Cont_1.mpk: pak 1, 32768 bytes, as Project64 keeps it\n" + dir +
                           "/game_Cont_3.mpk: pak 3, 32768 bytes, as Project64 keeps it\n");
    const RunResult cart = pak({"split", "--for", "flashcart", "--dir", tmp.path("cart"), path});
    // Pak 1 holds notes here, so the reason is the target and not that the pak was never used.
    EXPECT_NE(cart.out.find(path + ": pak 1 not written: a flash cart keeps the cartridge's save "
                                   "alone\n"),
              std::string::npos)
        << cart.out;
}

// All or none: one file in the way, and no file is written.
TEST_F(SplitCli, AFileInTheWayStopsEveryFileWithoutForce) {
    const std::string path = file("game.srm", srm_of(SAVES[2]));  // SRAM, paks 1 and 3
    const std::string dir = tmp.path("out");
    ASSERT_EQ(pak({"split", "--for", "mister", "--dir", dir, path}).status, 0);
    const Bytes old = "an older pak"_b;
    write_file(dir + "/game_3.cpk", old);
    std::remove((dir + "/game.sra").c_str());
    std::remove((dir + "/game_1.cpk").c_str());
    const RunResult refused = pak({"split", "--for", "mister", "--dir", dir, path});
    EXPECT_EQ(refused.status, 2);
    // If the two free names had been written before the refusal, they would be listed here.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"game_3.cpk"});
    EXPECT_EQ(read_file(dir + "/game_3.cpk"), old);
    const RunResult forced = pak({"split", "--for", "mister", "--force", "--dir", dir, path});
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_EQ(read_file(dir + "/game_3.cpk"), factory_pak());
}

TEST_F(SplitCli, AFileOfPaksAloneOrOfAnUntoldLayoutIsNotSplit) {
    const std::string dir = tmp.path("out");
    const std::string raw = file("pak.mpk", two_note_pak());
    // A pak alone is refused with status 1 and the output points to extract, which does handle
    // such a file.
    const RunResult alone = pak({"split", "--dir", dir, raw});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.out, raw +
                             ": cannot split: a raw pak keeps paks alone, no cartridge save "
                             "('ruvo-pak extract' writes a pak of it); nothing written\n");
    // No pak ever used: where SRAM sits depends on the layout.
    Bytes untold(SRM_SIZE, 0xFF);
    // Zeros from 0x200 to 0x207FF cover the paks of both layouts, which start at 0x200 or at
    // 0x800. Read as current, the zeros before 0x800 belong to the EEPROM; read as pre-2015, those
    // from 0x20200 on belong to SRAM. Neither reading is ruled out.
    put_bytes(untold, 0x200, Bytes(0x20600, 0));
    const std::string srm = file("untold.srm", untold);
    const RunResult refused = pak({"split", "--dir", dir, srm});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("give --srm-layout current"), std::string::npos) << refused.out;
    // Covers both refusals so far: neither made the directory.
    EXPECT_FALSE(file_exists(dir));
    // With the layout named, SRAM starts at 0x20200 and is part zeros, part 0xFF. That counts as
    // used, so there is something to write.
    const RunResult told = pak({"split", "--srm-layout", "pre-2015", "--dir", dir, srm});
    EXPECT_EQ(told.status, 0) << told.out;
    // Told, a save whose every part is 0xFF or 0x00 holds nothing to split.
    Bytes unused(SRM_SIZE, 0xFF);
    put_bytes(unused, 0x800, Bytes(4 * PAK, 0));
    const std::string none = file("none.srm", unused);
    const RunResult nothing = pak({"split", "--srm-layout", "current", "--dir", dir, none});
    EXPECT_EQ(nothing.status, 1) << nothing.out;
    // The last line starts at the last mention of the path; lines about the parts left out may
    // come before it.
    EXPECT_EQ(nothing.out.substr(nothing.out.rfind(none)),
              none + ": cannot split: no part holds a save; nothing written\n");
}

// A Project64 file shorter than its chip reads as the chip, 0xFF after it.
TEST_F(SplitCli, JoinPadsAShortProject64FileWith0xFF) {
    // 1000 of the 32768 bytes of SRAM. The pattern holds no 0xFF, so where the padding begins is
    // plain.
    const Bytes written = pattern(1000, 9);
    const std::string sra = file("game.sra", written);
    const RunResult run = pak({"join", "--for", "project64", tmp.path("out.srm"), sra});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    Bytes expected(SRM_SIZE, 0xFF);
    // No pak was given to join, so all four are zeros. The offsets are those of the current
    // layout, which join uses when none is named.
    put_bytes(expected, 0x800, Bytes(4 * PAK, 0));
    put_bytes(expected, 0x20800, written);  // the .srm keeps SRAM as Project64 does
    EXPECT_TRUE(read_file(tmp.path("out.srm")) == expected);
    // Mupen64Plus' file is the chip's size, always.
    const RunResult exact = pak({"join", tmp.path("m.srm"), sra});
    EXPECT_EQ(exact.status, 1);
    EXPECT_EQ(exact.out, sra +
                             ": cannot join: is 1000 bytes: SRAM is 32768 bytes; nothing "
                             "written\n");
    EXPECT_FALSE(file_exists(tmp.path("m.srm")));
}

// Each case breaks one rule only, and the message must name the file at fault. All cases share one
// OUT, so a file written by any of them would be noticed at once.
TEST_F(SplitCli, JoinRefusesAWrongPartAndWritesNothing) {
    const std::string out = tmp.path("out.srm");
    const std::string eep = file("game.eep", pattern(512, 1));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string said;  // standard output
    };
    // 2048 bytes is a valid EEPROM size, so the only thing wrong with this file is that eep gives
    // the part already.
    const std::string other = file("other.eep", pattern(2048, 2));
    const std::string big = file("big.eep", pattern(1000, 2));
    const std::string note = file("game.note", pattern(64, 2));
    // Its name is right for ares; what is wrong is the size, 4 banks of 32768 bytes making 131072.
    const std::string banked = file("game.pak", formatted_banked_pak(4));
    const Case cases[] = {
        {"two of one part",
         {"join", out, eep, other},
         other + ": cannot join: " + eep + " gives EEPROM already; nothing written\n"},
        {"a wrong size",
         {"join", out, big},
         big + ": cannot join: is 1000 bytes: EEPROM is 512 or 2048 bytes; nothing written\n"},
        {"a name of no part",
         {"join", "--for", "mister", out, note},
         note + ": cannot join: not a file mister keeps: its name ends in none of .eep, .sra, "
                ".fla, _1.cpk, _2.cpk, _3.cpk, _4.cpk; nothing written\n"},
        {"a pak of banks",
         {"join", "--for", "ares", out, banked},
         banked + ": cannot join: is 131072 bytes: a pak of 4 banks, and a RetroArch save keeps "
                  "paks of one, 32768 bytes; nothing written\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = pak(c.args);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, c.said) << c.name;
        EXPECT_FALSE(file_exists(out)) << c.name;
    }
    // An existing OUT is replaced only with --force.
    write_text(out, "old");
    // Status 2 marks an OUT in the way, unlike the status 1 of a part that is refused.
    EXPECT_EQ(pak({"join", out, eep}).status, 2);
    EXPECT_EQ(read_text(out), "old");
    const RunResult forced = pak({"join", "--force", out, eep});
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_EQ(forced.out, out +
                              ": RetroArch save (current layout) from the files of Mupen64Plus "
                              "(standalone): EEPROM\n");
    // The EEPROM's first 512 bytes are at the start of the save, so this shows that the forced run
    // really replaced the old text.
    EXPECT_EQ(bytes_at(read_file(out), 0, 512), pattern(512, 1));
}

TEST_F(SplitCli, AnUnknownTargetIsAUsageError) {
    // x.srm was not created, yet the error speaks of --for alone: the word is checked before the
    // file matters.
    const RunResult run = pak({"split", "--for", "dexdrive", "x.srm"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "ruvo-pak: split: --for is mupen64plus, project64, ares, mister or flashcart\n"
              "Try 'ruvo-pak help split'.\n");
}

// The TARGET words the user reads are the table's, in its order: the man
// page's list under split, split's help, and the completion's.
TEST(TargetWords, AreTheTablesInTheManPageTheHelpAndTheCompletion) {
    std::vector<std::string> table;
    for (size_t i = 0; i < TARGET_COUNT; ++i) {
        table.push_back(TARGETS[i].word);
    }
    std::ifstream man(MAN_PAGE_SOURCE);
    std::vector<std::string> listed;
    std::string line;
    bool in_split = false;
    bool inside = false;
    bool tag = false;
    while (std::getline(man, line)) {
        // Stays true once the heading is met, so the first .RS after ".B split" opens the list and
        // the next .RE closes it.
        in_split = in_split || line == ".B split";
        if (in_split && line == ".RS") {
            inside = true;
        } else if (inside && line == ".RE") {
            break;
        } else if (inside && line == ".TP") {
            // In man source the line after .TP is the tag of the entry, so the next line read is
            // the one with the word.
            tag = true;
        } else if (tag) {
            // Takes what follows the last space, dropping the macro before it. On a line without a
            // space rfind gives npos, and npos + 1 is 0, so the line is kept whole.
            listed.push_back(line.substr(line.rfind(' ') + 1));
            tag = false;
        }
    }
    EXPECT_EQ(listed, table) << "the TARGET words under split in ruvo-pak(1)";

    const RunResult help = run_program(PAK_BIN, {"help", "split"});
    std::vector<std::string> helped;
    // Two spaces, the word, then at least two more before the description. Lines indented further
    // or without that gap do not match.
    const std::regex row("^  ([a-z0-9]+)  +.*");
    std::istringstream lines(help.out);
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, row)) {
            helped.push_back(match[1]);
        }
    }
    EXPECT_EQ(helped, table) << "the TARGET words of 'ruvo-pak help split'";

    // The completion is run in an empty directory, so no file name can turn up among the words.
    TempDir empty;
    // The completion is compared in sorted order; only the man page and the help must keep the
    // order of the table.
    std::vector<std::string> sorted = table;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(completion_candidates(COMPLETION_SCRIPT, empty.dir(), {PAK_BIN, "split", "--for", ""},
                                    "_ruvo_pak"),
              sorted)
        << "the completion of --for";
}

// convert's help tells each kind it writes, and the names of --dir, from
// the kinds' rows: laid out as the help has always been.
TEST(ToWords, ConvertsHelpTellsEachKindFromItsRow) {
    const RunResult help = run_program(PAK_BIN, {"help", "convert"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string kinds =
        "  raw       the 32768 bytes of the pak (or all banks of a banked pak), with\n"
        "            the notes' comments in an MPKMeta block after it\n"
        "  dexdrive  a DexDrive image: its header \"123-456-STD\" with each note's\n"
        "            comment (printable ASCII, others '?', at most 255 characters:\n"
        "            what changed is said), then the pak\n"
        "  four-pak  an emulator's four-controller file: the pak as pak 1, and\n"
        "            three freshly formatted paks (it keeps no comments)\n"
        "  srm       a RetroArch save (.srm) of the current layout (or the one\n"
        "            --srm-layout names): the pak as pak 1, three freshly formatted\n"
        "            paks, and the cartridge's EEPROM, SRAM and FlashRAM saves 0xFF,\n"
        "            unused, as the core formats them (it keeps no comments)\n"
        "\n"
        "With --dir, each IN is written into DIR (made when it does not exist) as\n"
        "STEM.mpk, or .n64 for a DexDrive image, .srm for a RetroArch save, STEM its\n"
        "file name without extension; two INs of one STEM are refused. Every file is\n"
        "written and synced before any takes its name; an IN refused is said and left\n"
        "out.\n";
    // The text is searched with what comes before and after it, so a line added at either end
    // fails as well as one changed inside.
    EXPECT_NE(help.out.find("container, every byte of the pak kept:\n\n" + kinds + "\nWith --into"),
              std::string::npos)
        << help.out;
}

// The kinds `convert --to` writes are the container table's rows that
// build one: in convert's usage and its error, the man page's --to
// paragraph and the completion of --to.
TEST(ToWords, AreTheContainerTablesInEveryText) {
    std::set<std::string> table;
    for (size_t i = 0; i < CONTAINER_TYPE_COUNT; ++i) {
        // A row without build is a kind that can be read but not written, so --to must not offer
        // it.
        if (CONTAINER_TYPES[i].build != nullptr) {
            table.insert(CONTAINER_TYPES[i].token);
        }
    }
    const auto words = [](const std::string& text) {
        std::set<std::string> found;
        const std::regex word("[a-z0-9-]+");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
             it != std::sregex_iterator(); ++it) {
            // These three are the ordinary words around the kinds in the texts searched; any other
            // word found counts as a kind.
            if (it->str() != "or" && it->str() != "is" && it->str() != "convert") {
                found.insert(it->str());
            }
        }
        return found;
    };
    // Held in a named string because match keeps iterators into the text it searched.
    const std::string help = run_program(PAK_BIN, {"help", "convert"}).out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(help, match, std::regex("--to ([a-z0-9|-]+) IN OUT")));
    EXPECT_EQ(words(match[1].str()), table) << "convert's usage";
    // zip is no kind, which makes the program print the list it accepts.
    const RunResult error = run_program(PAK_BIN, {"convert", "--to", "zip", "a", "b"});
    ASSERT_TRUE(std::regex_search(error.err, match, std::regex("--to is ([^\\n]*)")));
    EXPECT_EQ(words(match[1].str()), table) << "convert's error";

    std::ifstream man(MAN_PAGE_SOURCE);
    std::string line;
    std::string paragraph;
    // Collects from the line after the --to tag up to the next .TP. The lines are joined with
    // nothing between them, so the words are kept apart only by what the man source itself puts
    // there.
    for (bool inside = false; std::getline(man, line);) {
        if (line.rfind(".BI \\-\\-to ", 0) == 0) {
            inside = true;
        } else if (inside && line == ".TP") {
            break;
        } else if (inside && line != "convert:") {
            // Drops the macro at the start of the line, up to the first space.
            paragraph += line.substr(line.find(' ') + 1);
        }
    }
    // Man source writes a hyphen as \-, so "four\-pak" has to become "four-pak" before it can
    // equal the table's token.
    std::string plain = std::regex_replace(paragraph, std::regex("\\\\-"), "-");
    plain = std::regex_replace(plain, std::regex("\""), " ");
    EXPECT_EQ(words(plain), table) << "the man page's --to: " << plain;

    TempDir empty;
    const std::vector<std::string> completed = completion_candidates(
        COMPLETION_SCRIPT, empty.dir(), {PAK_BIN, "convert", "--to", ""}, "_ruvo_pak");
    EXPECT_EQ(std::set<std::string>(completed.begin(), completed.end()), table)
        << "the completion of --to";
}

}  // namespace

// extract's help names every kind of file it takes a pak out of, each
// as check calls it; a reversed pak and an old MiSTer save were missing
// from the list once typed by hand.
TEST(ToWords, ExtractsHelpNamesEveryKindItReads) {
    const RunResult help = run_program(PAK_BIN, {"help", "extract"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::string joined = help.out;
    // The help is wrapped, so a kind's name may run across a line end; with the newlines made
    // spaces it is found all the same.
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    for (const char* kind :
         {"a raw pak", "a banked pak", "a four-pak file", "a DexDrive image", "a RetroArch save",
          "a pak with every 4-byte group reversed", "a MiSTer save of before 2024"}) {
        EXPECT_NE(joined.find(kind), std::string::npos) << kind << " in\n" << help.out;
    }
    // The start with ")" ties this sentence to the end of the list of kinds.
    EXPECT_NE(joined.find(") to OUT as the raw 32768 bytes that 'ruvo up' writes to a MemPak."),
              std::string::npos)
        << help.out;
}
