// The repair and the edits against what the console's own pak code left
// of the same paks (tests/console-cases, with its README): every byte but
// the ones that come from the console's random source when it rebuilds an
// ID, the random field (+4..+7) of each ID copy and the checksums
// (+0x1C..+0x1F) that follow from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mempak/edit.h"
#include "mempak/judge.h"
#include "mempak/notes.h"
#include "tests/harness.h"

namespace {

const std::string CASES = CONSOLE_CASES_DIR;
const std::string PAK_BIN = RUVO_PAK_BIN;

constexpr size_t BANK = 32768;
constexpr size_t ID_COPIES[] = {0x20, 0x60, 0x80, 0xC0};

Bytes case_file(const std::string& name) {
    const Bytes bytes = read_file(CASES + "/" + name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

int banks_of(const Bytes& pak) {
    return static_cast<int>(pak.size() / BANK);
}

PakSlice slice_of(const Bytes& pak) {
    PakSlice slice;
    slice.banks = banks_of(pak);
    return slice;
}

// The bytes the console's random source decides: +4..+7 and +0x1C..+0x1F
// of each ID copy, where it rebuilt the ID.
bool from_random(size_t at) {
    for (size_t copy : ID_COPIES) {
        if ((at >= copy + 4 && at < copy + 8) || (at >= copy + 0x1C && at < copy + 0x20)) {
            return true;
        }
    }
    return false;
}

// Every difference but those, as "0xOFFSET: ours XX, the console's YY".
std::vector<std::string> differences(const Bytes& ours, const Bytes& console, bool rebuilt) {
    std::vector<std::string> found;
    if (ours.size() != console.size()) {
        found.push_back("size " + std::to_string(ours.size()) + ", the console's " +
                        std::to_string(console.size()));
        return found;
    }
    for (size_t at = 0; at < ours.size() && found.size() < 8; ++at) {
        if (ours[at] != console[at] && !(rebuilt && from_random(at))) {
            char line[64];
            std::snprintf(line, sizeof line, "0x%zX: ours %02X, the console's %02X", at,
                          static_cast<uint8_t>(ours[at]), static_cast<uint8_t>(console[at]));
            found.push_back(line);
        }
    }
    return found;
}

// --- start-up and repair ---

struct RepairCase {
    const char* name;
    bool rebuilds_id;
};

const RepairCase REPAIR_CASES[] = {
    {"dexdrive-id", true},
    {"no-valid-id", true},
    {"no-valid-id-2-banks", true},
    {"device-bit-clear", true},
    {"shared-first-page-stray", false},
};

class ConsoleRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(ConsoleRepair, LeavesWhatTheConsoleLeaves) {
    const RepairCase& c = GetParam();
    const Bytes in = case_file(std::string(c.name) + ".in.mpk");
    const Bytes console = case_file(std::string(c.name) + ".console.mpk");
    const Bytes pak = in;
    const RepairResult result = repair_pak(pak.data(), slice_of(in), 0x5EED1234);
    ASSERT_FALSE(result.refused) << result.reason;
    EXPECT_EQ(differences(result.pak, console, c.rebuilds_id), std::vector<std::string>{});
    const Bytes again = result.pak;
    EXPECT_EQ(pak_verdict(check_pak(result.pak.data(), slice_of(again), nullptr)), VERDICT_OK);
}

TEST_P(ConsoleRepair, ThroughTheCommandLine) {
    const RepairCase& c = GetParam();
    TempDir tmp;
    const std::string in = tmp.path("in.mpk");
    const std::string out = tmp.path("out.mpk");
    write_file(in, case_file(std::string(c.name) + ".in.mpk"));
    const RunResult result = run_program(PAK_BIN, {"repair", in, out});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(
        differences(read_file(out), case_file(std::string(c.name) + ".console.mpk"), c.rebuilds_id),
        std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleRepair, testing::ValuesIn(REPAIR_CASES),
                         [](const testing::TestParamInfo<RepairCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 ch = ch == '-' ? '_' : ch;
                             }
                             return name;
                         });

// The random field the console drew is the only value of its own: given
// the same, the repair leaves every byte the console left.
TEST(ConsoleRepairWithItsRandomField, LeavesEveryByte) {
    for (const char* name :
         {"dexdrive-id", "no-valid-id", "no-valid-id-2-banks", "device-bit-clear"}) {
        SCOPED_TRACE(name);
        const Bytes in = case_file(std::string(name) + ".in.mpk");
        const Bytes pak = in;
        const RepairResult result = repair_pak(pak.data(), slice_of(in), 0x0C0FFEE0);
        EXPECT_EQ(differences(result.pak, case_file(std::string(name) + ".console.mpk"), false),
                  std::vector<std::string>{});
    }
}

// --- edits: the start-up, then the delete of NKTE/01 "AB" in slot 0 ---

const char* const EDIT_CASES[] = {"rm-after-backup-id", "rm-with-orphans",
                                  "rm-2-banks-stale-backup"};

TEST(ConsoleEdit, DeleteStartsFromThePakAsTheStartUpLeavesIt) {
    for (const char* name : EDIT_CASES) {
        SCOPED_TRACE(name);
        const Bytes in = case_file(std::string(name) + ".in.mpk");
        Bytes pak = repair_pak(in.data(), slice_of(in), 0x5EED1234).pak;
        const PakBytes bytes{pak.data(), PakLayout{banks_of(in)}};
        ASSERT_EQ(find_notes(bytes, "AB"), std::vector<int>{0});
        std::string error;
        ASSERT_TRUE(delete_note(bytes, 0, error)) << error;
        EXPECT_EQ(differences(pak, case_file(std::string(name) + ".console.mpk"), false),
                  std::vector<std::string>{});
    }
}

TEST(ConsoleEdit, RmThroughTheCommandLine) {
    for (const char* name : EDIT_CASES) {
        SCOPED_TRACE(name);
        TempDir tmp;
        const std::string in = tmp.path("in.mpk");
        const std::string out = tmp.path("out.mpk");
        const Bytes before = case_file(std::string(name) + ".in.mpk");
        write_file(in, before);
        const RunResult result = run_program(PAK_BIN, {"rm", "-o", out, in, "AB"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(differences(read_file(out), case_file(std::string(name) + ".console.mpk"), false),
                  std::vector<std::string>{});
        EXPECT_EQ(read_file(in), before);
    }
}

// --- the bases: the console leaves them as they are ---

TEST(ConsoleBases, NeedNothing) {
    for (const char* name : {"base1.mpk", "base2.mpk"}) {
        SCOPED_TRACE(name);
        const Bytes base = case_file(name);
        const Bytes pak = base;
        const PakReport report = check_pak(pak.data(), slice_of(base), nullptr);
        EXPECT_EQ(pak_verdict(report), VERDICT_OK);
        EXPECT_TRUE(report.findings.empty());
        EXPECT_EQ(report.notes.size(), 3u);
        const RepairResult result = repair_pak(pak.data(), slice_of(base), 0x5EED1234);
        EXPECT_TRUE(result.changes.empty());
        EXPECT_EQ(result.pak, base);
    }
}

// The blank pak the bases were made from, laid out from the base by hand:
// its notes' pages and entries cleared, every data entry of both index
// copies free (0x0003) with its checksum byte, the rest as it stands.
Bytes blank_of(const Bytes& base) {
    Bytes blank = base;
    const int banks = banks_of(base);
    const size_t isp = 3 + 2 * static_cast<size_t>(banks);
    put_bytes(blank, (1 + 2 * static_cast<size_t>(banks)) * 256, Bytes(512, 0));
    for (int bank = 0; bank < banks; ++bank) {
        const size_t first = bank == 0 ? isp : 1;
        for (size_t page = first; page < 128; ++page) {
            put_bytes(blank, static_cast<size_t>(bank) * BANK + page * 256, Bytes(256, 0));
        }
        for (size_t table :
             {static_cast<size_t>(1 + bank) * 256, static_cast<size_t>(1 + banks + bank) * 256}) {
            unsigned sum = 0;
            for (size_t entry = first; entry < 128; ++entry) {
                blank[table + 2 * entry] = '\0';
                blank[table + 2 * entry + 1] = '\x03';
                sum += 3;
            }
            blank[table + 1] = static_cast<uint8_t>(sum & 0xFF);
        }
    }
    return blank;
}

TEST(ConsoleImport, OfTheThreeNotesGivesTheBases) {
    std::vector<NoteData> notes;
    for (const char* name : {"a.basicnote", "b.basicnote", "c.basicnote"}) {
        const Bytes file = case_file(name);
        const ParsedNoteFile parsed = parse_note_file(file.data(), file.size());
        ASSERT_EQ(parsed.error, NOTE_FILE_OK) << name << ": " << parsed.reason;
        notes.push_back(parsed.note);
    }
    for (const char* name : {"base1.mpk", "base2.mpk"}) {
        SCOPED_TRACE(name);
        const Bytes base = case_file(name);
        Bytes pak = blank_of(base);
        const ImportResult result =
            import_notes(PakBytes{pak.data(), PakLayout{banks_of(base)}}, notes, false);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.slots, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(differences(pak, base, false), std::vector<std::string>{});
    }
}

}  // namespace
