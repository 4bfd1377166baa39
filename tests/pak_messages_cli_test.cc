// ruvo-pak's refusals and hints where the message itself is what helps:
// a note sought in the wrong pak of a file of several, a note file that is
// a pak image, a dump that read nothing, a missing directory. One row a
// case, run as a user runs the tool: the exact output, errors and status.
#include <gtest/gtest.h>

#include "tests/mempak_fixtures.h"

namespace {

const std::string PAK_BIN = RUVO_PAK_BIN;
constexpr size_t PAK = 0x8000;
constexpr size_t SRM_SIZE = 296960;
constexpr size_t SRM_NEXT_PAKS = 0x800;  // mupen64plus-next: the paks after the EEPROM

struct MessageCase {
    std::string name;
    // The arguments; "@" stands for the test's directory and a slash. The
    // files there: pak.mpk (two_note_pak: slot 0 ALPHA RACE, slot 3 SMSM),
    // four.mpk (pak 1 formatted and empty, 2 and 4 two_note_pak, 3 never
    // used), empty-first.mpk (pak 1 never used, 2 formatted and empty,
    // 3 two_note_pak, 4 never used),
    // game.srm (mupen64plus-next layout, pak 2 two_note_pak, the others
    // never used), read-nothing.mpk (32768 bytes of 0xFF).
    std::vector<std::string> args;
    int status;
    std::string out;  // "@" as in args
    std::string err;
};

struct MessagesCli : ::testing::TestWithParam<MessageCase> {
    TempDir tmp;
    std::string at(const std::string& text) const {
        std::string result;
        for (char c : text) {
            result += c == '@' ? tmp.dir() + "/" : std::string(1, c);
        }
        return result;
    }
};

TEST_P(MessagesCli, SayWhatToDo) {
    const MessageCase& c = GetParam();
    const Bytes never_used(PAK, 0);
    write_file(tmp.path("pak.mpk"), two_note_pak());
    write_file(tmp.path("four.mpk"),
               formatted_pak() + two_note_pak() + never_used + two_note_pak());
    write_file(tmp.path("empty-first.mpk"),
               never_used + formatted_pak() + two_note_pak() + never_used);
    Bytes srm(SRM_SIZE, 0);
    put_bytes(srm, SRM_NEXT_PAKS + PAK, two_note_pak());
    write_file(tmp.path("game.srm"), srm);
    write_file(tmp.path("read-nothing.mpk"), Bytes(PAK, 0xFF));
    const std::vector<std::string> files = {"pak.mpk", "four.mpk", "empty-first.mpk", "game.srm"};
    std::vector<Bytes> before;
    for (const std::string& name : files) {
        before.push_back(read_file(tmp.path(name)));
    }

    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(at(arg));
    }
    const RunResult result = run_program(PAK_BIN, args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, at(c.out));
    EXPECT_EQ(result.err, at(c.err));
    if (c.status != 0) {
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(read_file(tmp.path(files[i])), before[i]) << files[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MessagesCli,
    ::testing::Values(
        // A note sought in one pak of several and held by another.
        MessageCase{"RmOfANoteInAnotherPak",
                    {"rm", "@four.mpk", "SMSM"},
                    1,
                    "@four.mpk: no note 'SMSM' in pak 1: paks 2 and 4 hold it: give --pak 2 or "
                    "--pak 4\n",
                    ""},
        MessageCase{"RmOfASrmNoteInPak2",
                    {"rm", "@game.srm", "alpha race"},
                    1,
                    "@game.srm: no note 'alpha race' in pak 1 (blank, never used): pak 2 holds "
                    "it: give --pak 2\n",
                    ""},
        MessageCase{"RmGivenTheRightPak",
                    {"rm", "-o", "@out.srm", "--pak", "2", "@game.srm", "SMSM"},
                    0,
                    "@out.srm: removed slot 3: SMSM, 2 pages\n"
                    "@out.srm: ok, 122 free pages, 15 free slots\n",
                    ""},
        MessageCase{"ExportFromANeverUsedPak",
                    {"export", "--pak", "3", "@four.mpk", "SMSM"},
                    1,
                    "@four.mpk: no note 'SMSM' in pak 3 (blank, never used): paks 2 and 4 hold "
                    "it: give --pak 2 or --pak 4\n",
                    ""},
        MessageCase{"RenameInAFileWhosePak1WasNeverUsed",
                    {"rename", "@empty-first.mpk", "SMSM", "NEW"},
                    1,
                    "@empty-first.mpk: no note 'SMSM' in pak 1 (blank, never used): pak 3 holds "
                    "it: give --pak 3\n",
                    ""},
        MessageCase{"CommentOfANoteInAnotherPak",
                    {"comment", "--pak", "2", "@empty-first.mpk", "name:SMSM"},
                    1,
                    "@empty-first.mpk: no note 'name:SMSM' in pak 2: pak 3 holds it: give --pak "
                    "3\n",
                    ""},
        MessageCase{"CpSourceIsPickedByFromPak",
                    {"cp", "@four.mpk", "SMSM", "@pak.mpk"},
                    1,
                    "@four.mpk: no note 'SMSM' in pak 1: paks 2 and 4 hold it: give --from-pak 2 "
                    "or --from-pak 4\n",
                    ""},
        // A slot number names a slot of the chosen pak only.
        MessageCase{"SlotNumberIsNotSoughtInOtherPaks",
                    {"rm", "@four.mpk", "3"},
                    1,
                    "@four.mpk: no note '3': give a slot number or a name as 'ruvo-pak ls' "
                    "shows\n",
                    ""},
        MessageCase{"NameNoPakHolds",
                    {"rm", "@four.mpk", "NOSUCH"},
                    1,
                    "@four.mpk: no note 'NOSUCH': give a slot number or a name as 'ruvo-pak ls' "
                    "shows\n",
                    ""},
        // import.
        MessageCase{"ImportOfAFourPakFile",
                    {"import", "@pak.mpk", "@four.mpk"},
                    1,
                    "@four.mpk: cannot import: it is a pak image, a four-pak file, not a "
                    "note file: copy its notes with 'ruvo-pak cp @four.mpk NOTE... @pak.mpk'; "
                    "nothing changed\n",
                    ""},
        MessageCase{"ImportOfARawPakImage",
                    {"import", "-o", "@out.mpk", "@four.mpk", "@pak.mpk"},
                    1,
                    "@pak.mpk: cannot import: it is a pak image, a raw pak, not a note file: copy "
                    "its notes with 'ruvo-pak cp @pak.mpk NOTE... @four.mpk'; nothing changed\n",
                    ""},
        MessageCase{"ImportOfARetroArchSave",
                    {"import", "@pak.mpk", "@game.srm"},
                    1,
                    "@game.srm: cannot import: it is a pak image, a RetroArch save "
                    "(current layout), not a note file: copy its notes with 'ruvo-pak cp "
                    "@game.srm NOTE... @pak.mpk'; nothing changed\n",
                    ""},
        // ls of a dump that read nothing gives check's hint.
        MessageCase{"LsOfADumpThatReadNothing",
                    {"ls", "@read-nothing.mpk"},
                    0,
                    "@read-nothing.mpk: raw pak, damaged: the dump holds no MemPak structure at "
                    "all: it read nothing; ruvo-pak repair cannot mend it\n"
                    "  this usually means the pak was absent, loose, or not handed to the PC: "
                    "reseat it and dump it again\n",
                    ""},
        // Nor is a dump that read nothing sent to repair, which cannot mend
        // it: not by a change, a convert or an extract.
        MessageCase{"RmInADumpThatReadNothing",
                    {"rm", "@read-nothing.mpk", "0"},
                    1,
                    "@read-nothing.mpk: cannot rm: damaged: the dump holds no MemPak "
                    "structure at all: it read nothing; nothing changed: ruvo-pak repair cannot "
                    "mend it\n",
                    ""},
        MessageCase{"ConvertOfADumpThatReadNothing",
                    {"convert", "--to", "dexdrive", "@read-nothing.mpk", "@out.n64"},
                    0,
                    "@read-nothing.mpk: damaged: the dump holds no MemPak structure at all: it "
                    "read nothing; converted as it stands, every byte kept: ruvo-pak repair "
                    "cannot mend it\n"
                    "@out.n64: DexDrive image from the raw pak @read-nothing.mpk: damaged: the "
                    "dump holds no MemPak structure at all: it read nothing; ruvo-pak repair "
                    "cannot mend it\n",
                    ""},
        MessageCase{"ExtractOfADumpThatReadNothing",
                    {"extract", "@read-nothing.mpk", "@out.mpk"},
                    1,
                    "@read-nothing.mpk: damaged: the dump holds no MemPak structure at all: it "
                    "read nothing; nothing written: ruvo-pak repair cannot mend it; give --as-is "
                    "to take it as it stands\n",
                    ""},
        // A file written into a directory that is not there.
        MessageCase{"FormatIntoAMissingDirectory",
                    {"format", "@nodir/x.mpk"},
                    2,
                    "",
                    "ruvo-pak: cannot write '@nodir/x.mpk': the directory '@nodir' does not "
                    "exist\n"},
        MessageCase{"ExportIntoAMissingDirectory",
                    {"export", "-o", "@no/such/dir/a.note", "@pak.mpk", "0"},
                    2,
                    "",
                    "ruvo-pak: cannot write '@no/such/dir/a.note': the directory '@no/such/dir' "
                    "does not exist\n"}),
    case_name<MessageCase>);

}  // namespace
