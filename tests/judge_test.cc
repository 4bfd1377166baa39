// The console's verdict and repair, against images laid out by hand from
// the documented facts of how the N64 reads, accepts and repairs a pak.
#include "mempak/judge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mempak/mpkmeta.h"
#include "tests/finding_codes.h"
#include "tests/mempak_fixtures.h"

namespace {

constexpr uint32_t RANDOM = 0x12345678;

const uint8_t* raw(const Bytes& bytes) {
    return bytes.data();
}

Bytes hex(const std::string& text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

PakSlice slice_of(int banks, bool may_be_blank = false) {
    PakSlice slice;
    slice.banks = banks;
    slice.may_be_blank = may_be_blank;
    return slice;
}

PakReport judge_pak(const Bytes& pak, int banks = 1) {
    return check_pak(raw(pak), slice_of(banks), nullptr);
}

RepairResult repair(const Bytes& pak, int banks = 1) {
    return repair_pak(raw(pak), slice_of(banks), RANDOM);
}

std::vector<std::string> codes_of(const PakReport& report) {
    std::vector<std::string> codes;
    for (const Finding& finding : report.findings) {
        codes.push_back(finding.token());
    }
    return codes;
}

// N64 codes for names: "A" is 0x1A.
Bytes n64(const std::string& text) {
    Bytes codes;
    for (char c : text) {
        codes.push_back(static_cast<uint8_t>(c == ' ' ? 0x0F : 0x1A + (c - 'A')));
    }
    return codes;
}

constexpr uint32_t NKTJ = 0x4E4B544A;
constexpr uint32_t NSME = 0x4E534D45;
constexpr uint16_t P01 = 0x3031;

// The judge's paks, a row each (tests/mempak_fixtures.h): a base, then
// chains, links, entries and damage. A row is called for its pak, as a
// builder would be.
Bytes formatted() {
    return formatted_pak();
}

// Two notes: slot 0 on pages 5 and 6, slot 1 on page 7.
const PakRow two_notes = {
    .base = formatted,
    .chains = {{5, 6}, {7}},
    .entries = {{0, NKTJ, P01, 5, 0x02, n64("KART")}, {1, NSME, P01, 7, 0x02, n64("MARIO")}},
};

void put_id_everywhere(Bytes& pak, const Bytes& id) {
    for (size_t at : {0x20, 0x60, 0x80, 0xC0}) {
        put_bytes(pak, at, id);
    }
}

const PakRow dexdrive_pak = {
    .base = two_notes,
    .damage =
        [](Bytes& pak) {
            put_bytes(pak, 0x20, dexdrive_id());
            for (size_t at : {0x60, 0x80, 0xC0}) {
                put_bytes(pak, at, Bytes(32, 0));
            }
            // Junk in the system entries 1-4 of both index copies: not data,
            // not summed, kept by the console.
            for (size_t table : {0x100, 0x200}) {
                put_bytes(pak, table + 2, hex("12 34 FF FF 00 01 AB CD"));
            }
        },
};

const PakRow zero_index_sums = {
    .base = two_notes,
    .damage =
        [](Bytes& pak) {
            pak[0x101] = 0;
            pak[0x201] = 0;
        },
};

Bytes status_pak(uint8_t status) {
    return build_pak(
        {.base = two_notes, .damage = [status](Bytes& pak) { pak[note_at(1, 1) + 8] = status; }});
}

const PakRow cartridge_saves = {
    .base = formatted,
    .chains = {{5}, {6, 7}},
    .entries = {{0, 0x3BADD1E5, 0xFADE, 5, 0x02, n64("SMSM")},
                {1, 0xDEADBEEF, 0x1234, 6, 0x02, n64("BKSRAM")}},
};

const PakRow empty_slot_with_name = {
    .base = two_notes,
    .entries = {{4, 0, 0, 0x0009, 0x02, n64("LEFT OVER")}},
};

const PakRow first_page_zero = {
    .base = two_notes,
    .entries = {{2, NKTJ, 0x3032, 0x0000, 0x02, n64("ZERO")}},
};

const PakRow bad_primary_id = {
    .base = two_notes,
    .damage = [](Bytes& pak) { pak[0x24] ^= 0x40; },
};

const PakRow bad_primary_index = {
    .base = two_notes,
    // Page 100 "never written", checksum not updated.
    .damage = [](Bytes& pak) { pak[0x100 + 2 * 100 + 1] = 0x02; },
};

// An entry of page 20, in no note, pointing at page 6 of slot 0's chain.
const PakRow stray_into_chain = {
    .base = two_notes,
    .links = {{20, 6}},
};

const PakRow shared_first_page = {
    .base = two_notes,
    .entries = {{2, NSME, 0x3032, 5, 0x02, n64("TWIN")}},
};

// Block 0 as a dump may hold it: bytes 3i + 5.
Bytes block0_pattern() {
    Bytes block;
    for (int i = 0; i < 32; ++i) {
        block.push_back(static_cast<uint8_t>(3 * i + 5));
    }
    return block;
}

// Slot 2 a copy of slot 1 but for its name, slot 1's chain now pages 7
// and 8, and the free page 30's entry pointing to page 8.
const PakRow stray_into_shared_first_page = {
    .base = two_notes,
    .chains = {{7, 8}},
    .links = {{30, 8}},
    .entries = {{2, NSME, P01, 7, 0x02, n64("TWIN")}},
};

// A 2-bank pak: slot 0 on page 7 of bank 0 and page 1 of bank 1, slot 1 on
// page 4 of bank 1.
const PakRow two_banks_two_notes = {
    .base = [] { return formatted_pak(2); },
    .banks = 2,
    .chains = {{0x0007, 0x0101}, {0x0104}},
    .entries = {{0, NKTJ, P01, 0x0007, 0x02, n64("KART")},
                {1, NSME, P01, 0x0104, 0x02, n64("MARIO")}},
};

// What a real dump held: both index checksums 0, the four ID copies bad
// and its one note's publisher code zeroed; its index still reads as a
// table.
const PakRow lost_id_and_index_sums = {
    .base = formatted,
    .chains = {{5, 6}},
    .entries = {{0, NKTJ, 0x0000, 5, 0x02, n64("KART")}},
    .damage =
        [](Bytes& pak) {
            put_id_everywhere(pak, Bytes(32, 0));
            pak[0x101] = 0;
            pak[0x201] = 0;
        },
};

const PakRow no_valid_id = {
    .base = two_notes,
    .damage = [](Bytes& pak) { put_id_everywhere(pak, Bytes(32, 0)); },
};

const PakRow device_bit_clear = {
    .base = two_notes,
    .damage = [](Bytes& pak) { put_id_everywhere(pak, sealed_id(1, 0x0000)); },
};

const PakRow one_code_zero = {
    .base = two_notes,
    .chains = {{8, 9}},
    .entries = {{3, 0, P01, 8, 0x02, n64("HALF")}},
};

const PakRow broken_chain = {
    .base = two_notes,
    .chains = {{8, 9}},
    .links = {{9, 0x0000}},
    .entries = {{3, NKTJ, 0x3033, 8, 0x02, n64("CUT")}},
};

// Slot 3 on pages 8 and 6: page 6 has two entries pointing at it.
const PakRow cross_linked = {
    .base = two_notes,
    .links = {{8, 6}},
    .entries = {{3, NKTJ, 0x3033, 8, 0x02, n64("CROSS")}},
};

// Slot 3 starts on page 6, the second page of slot 0.
const PakRow starts_inside_another = {
    .base = two_notes,
    .entries = {{3, NKTJ, 0x3033, 6, 0x02, n64("INSIDE")}},
};

const PakRow looped = {
    .base = two_notes,
    .chains = {{8, 9}},
    .links = {{9, 8}},
    .entries = {{3, NKTJ, 0x3033, 8, 0x02, n64("LOOP")}},
};

const PakRow zero_page_note = {
    .base = two_notes,
    .entries = {{3, NKTJ, 0x3033, 0x0001, 0x02, n64("EMPTY")}},
};

const PakRow orphan_chain = {
    .base = two_notes,
    .chains = {{30, 31}},
};

const PakRow id_backups_differ = {
    .base = two_notes,
    .damage = [](Bytes& pak) { pak[0xC4] ^= 0x01; },
};

const PakRow stale_index_backup = {
    .base = two_notes,
    .damage = [](Bytes& pak) { put_link_in(pak, 0x200, 5, 40, 0x0001); },
};

const PakRow duplicate_notes = {
    .base = two_notes,
    .chains = {{8}},
    .entries = {{5, NSME, P01, 8, 0x02, n64("MARIO")}},
};

// What an old homebrew format writes, then a note: block 0 "81 01 02 .. 1F",
// the well-known ID in the four copies, and an index of "00 71" with every
// entry from 1 on 0x0003, system entries included (123 x 3 = 0x171).
Bytes homebrew_format() {
    Bytes pak(32768, 0);
    for (int i = 0; i < 32; ++i) {
        pak[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    }
    pak[0] = '\x81';
    put_id_everywhere(pak, documented_id());
    Bytes index = hex("00 71");
    for (int i = 1; i < 128; ++i) {
        index += hex("00 03");
    }
    put_bytes(pak, 0x100, index);
    put_bytes(pak, 0x200, index);
    return pak;
}

const PakRow homebrew_with_note = {
    .base = homebrew_format,
    .chains = {{5, 6}},
    .entries = {{0, NKTJ, P01, 5, 0x02, n64("KART")}},
};

// Both index copies fail their checksum, and the primary alone holds a
// stray end mark on page 9: the console reads the backup's entries.
const PakRow both_index_copies_bad_and_differ = {
    .base = two_notes,
    .damage =
        [](Bytes& pak) {
            put_link_in(pak, 0x100, 5, 9, 0x0001);
            pak[0x101] = static_cast<uint8_t>(pak[0x101] + 1);
            pak[0x201] = static_cast<uint8_t>(pak[0x201] + 1);
        },
};

// The primary fails its checksum and differs from the good backup in the
// bytes the checker copies through: byte 0 of entry 0 and entries 1-4.
const PakRow bad_primary_other_system_entries = {
    .base = two_notes,
    .damage =
        [](Bytes& pak) {
            put_bytes(pak, 0x100, hex("01 00 AB CD 00 05 00 01 12 34"));
            put_bytes(pak, 0x200, hex("7E"));
            put_bytes(pak, 0x202, hex("00 02 00 03 00 04 FF FF"));
        },
};

const PakRow system_entries_set = {
    .base = two_notes,
    .damage =
        [](Bytes& pak) {
            for (size_t table : {0x100, 0x200}) {
                put_bytes(pak, table, hex("7E 70 00 01 00 02 00 03 00 04"));
            }
        },
};

Bytes failed_read_uniform(char value) {
    return Bytes(32768, value);
}

// All 0xFF but an empty note table: no ID, no index, no note.
Bytes no_structure() {
    Bytes pak(32768, 0xFF);
    put_bytes(pak, 0x300, Bytes(0x200, 0));
    return pak;
}

// `pak` with the checksum of its index (and of the backup) made to hold,
// as mempak-format.md defines it: the low byte of the sum of bytes
// 0x0A-0xFF.
Bytes with_index_sum(Bytes pak) {
    for (size_t page : {0x100u, 0x200u}) {
        unsigned sum = 0;
        for (size_t i = 0x0A; i < 0x100; ++i) {
            sum += static_cast<uint8_t>(pak[page + i]);
        }
        pak[page + 1] = static_cast<uint8_t>(sum & 0xFF);
    }
    return pak;
}

const PakRow dexdrive_id_over_ff = {
    .base = no_structure,
    .damage = [](Bytes& pak) { put_bytes(pak, 0x20, dexdrive_id()); },
};

const PakRow banks_zero = {
    .base = two_notes,
    .damage = [](Bytes& pak) { put_id_everywhere(pak, sealed_id(0)); },
};

const PakRow banks_beyond = {
    .base = two_notes,
    .damage = [](Bytes& pak) { put_id_everywhere(pak, sealed_id(2)); },
};

// A 4-bank pak: data starts at page 11 of bank 0; a note runs from there
// into bank 1.
const PakRow four_banks = {
    .base = [] { return formatted_pak(4); },
    .banks = 4,
    .chains = {{0x000B, 0x0101, 0x0102}, {0x037F}},
    .entries = {{0, NKTJ, P01, 0x000B, 0x02, n64("BIG")},
                {1, NSME, P01, 0x037F, 0x02, n64("LAST")}},
};

const PakRow four_banks_stray_in_bank_2 = {
    .base = [] { return formatted_pak(4); },
    .banks = 4,
    .links = {{0x0205, 0x0001}},
};

// A chain that goes back from bank 1 into bank 0, which the console has
// already rebuilt when it gets there.
const PakRow four_banks_back_to_bank_0 = {
    .base = [] { return formatted_pak(4); },
    .banks = 4,
    .chains = {{0x000B, 0x0101, 0x000C}},
    .entries = {{0, NKTJ, P01, 0x000B, 0x02, n64("BACK")}},
};

// A 2-bank pak in a file of four banks.
Bytes four_banks_saying_two() {
    return formatted_pak(2) + Bytes(2 * 32768, 0);
}

// The level of each code is written once, in tests/finding_codes.h.
TEST(JudgeLevels, FollowTheRuleTable) {
    struct Case {
        std::function<Bytes()> make;
        int banks;
        const char* code;
    };
    const Case cases[] = {
        {dexdrive_pak, 1, "ID_DEXDRIVE"},         {no_valid_id, 1, "ID_NONE_VALID"},
        {bad_primary_id, 1, "ID_BACKUP_USED"},    {device_bit_clear, 1, "ID_DEVICE_BIT"},
        {banks_zero, 1, "ID_BANKS_ZERO"},         {banks_beyond, 1, "ID_BANKS_BEYOND_FILE"},
        {zero_index_sums, 1, "INDEX_BOTH_BAD"},   {one_code_zero, 1, "NOTE_ONE_CODE_ZERO"},
        {stray_into_chain, 1, "NOTE_STRAY_LINK"}, {shared_first_page, 1, "NOTES_SHARE_FIRST_PAGE"},
        {zero_page_note, 1, "NOTE_NO_PAGES"},     {orphan_chain, 1, "INDEX_ORPHANS"},
    };
    for (const Case& c : cases) {
        const PakReport report = judge_pak(c.make(), c.banks);
        bool found = false;
        for (const Finding& finding : report.findings) {
            if (std::string(finding.token()) == c.code) {
                found = true;
                EXPECT_STREQ(level_token(finding.level), expected_level(c.code)) << c.code;
            }
        }
        EXPECT_TRUE(found) << c.code;
    }
}

// --- repairs: the bytes the console writes ---

Bytes with(Bytes pak, const std::function<void(Bytes&)>& edit) {
    edit(pak);
    return pak;
}

// The ID the console rebuilds from an all-zero 0xC0 copy of a 1-bank pak:
// FFFFFFFF, the random field, a zero serial, device 0001, 1 bank, version
// 0, and the sums 0x69AB / 0xFFF2 - 0x69AB.
const char* const REBUILT_FROM_ZERO =
    "FFFFFFFF 12345678 00000000 00000000 00000000 00000000 0001 01 00 69AB 9647";

// The rules, one row an image: what check says of it (the codes in order,
// each at the level tests/finding_codes.h gives it, the verdict, whether
// repair can mend it, whether it is a failed read) and what repair writes
// (the bytes, the slots of the notes it removes). A row without one of the
// two is held to the other alone.
struct Says {
    std::vector<std::string> codes;  // in order
    Verdict verdict;
    bool repairable;
    bool failed_read;
};
struct Writes {
    std::function<Bytes()> expected;
    std::vector<int> removed_slots;
};
struct RuleCase {
    const char* name;
    std::function<Bytes()> make;
    int banks;
    std::optional<Says> says;
    std::optional<Writes> writes;
};

const RuleCase RULE_CASES[] = {
    {"Formatted", [] { return formatted_pak(); }, 1, Says{{}, VERDICT_OK, false, false},
     std::nullopt},
    {"TwoNotes", two_notes, 1, Says{{}, VERDICT_OK, false, false}, std::nullopt},
    // Row I4: to the console no copy is valid, so it rebuilds the ID from
    // the zero copy at 0xC0 (the DexDrive copy at 0x20 gives nothing to
    // it), and its bank probe sets byte 0 of block 0 to 0x81. A corrected
    // inverse FEF1 would be another library's repair, not the console's.
    // The junk system entries stay.
    {"DexDriveSignature", dexdrive_pak, 1, Says{{"ID_DEXDRIVE"}, VERDICT_DAMAGED, true, false},
     Writes{[] {
                return with(dexdrive_pak(), [](Bytes& pak) {
                    put_id_everywhere(pak, hex(REBUILT_FROM_ZERO));
                    pak[0] = '\x81';
                });
            },
            {}}},
    {"ZeroIndexChecksums", zero_index_sums, 1, Says{{"INDEX_BOTH_BAD"}, VERDICT_OK, false, false},
     Writes{two_notes, {}}},
    {"CartridgeSaveCodes", cartridge_saves, 1, Says{{}, VERDICT_OK, false, false}, std::nullopt},
    {"Status82", [] { return status_pak(0x82); }, 1, Says{{}, VERDICT_OK, false, false},
     std::nullopt},
    {"Status07", [] { return status_pak(0x07); }, 1, Says{{}, VERDICT_OK, false, false},
     std::nullopt},
    {"Status00", [] { return status_pak(0x00); }, 1,
     Says{{"NOTE_NOT_WRITTEN"}, VERDICT_OK, false, false}, std::nullopt},
    {"EmptySlotWithName", empty_slot_with_name, 1, Says{{}, VERDICT_OK, false, false},
     std::nullopt},
    {"FirstPageZero", first_page_zero, 1,
     Says{{"NOTE_BAD_FIRST_PAGE"}, VERDICT_DAMAGED, true, false}, Writes{two_notes, {2}}},
    {"BadPrimaryId", bad_primary_id, 1, Says{{"ID_BACKUP_USED"}, VERDICT_OK, false, false},
     Writes{two_notes, {}}},
    {"BadPrimaryIndex", bad_primary_index, 1, Says{{"INDEX_BACKUP_USED"}, VERDICT_OK, false, false},
     Writes{two_notes, {}}},
    {"StrayIntoWholeChain", stray_into_chain, 1,
     Says{{"NOTE_STRAY_LINK", "INDEX_ORPHANS"}, VERDICT_DAMAGED, true, false},
     Writes{two_notes, {}}},
    {"SharedFirstPage", shared_first_page, 1,
     Says{{"NOTES_SHARE_FIRST_PAGE"}, VERDICT_DAMAGED, false, false}, std::nullopt},
    {"NoValidId", no_valid_id, 1, Says{{"ID_NONE_VALID"}, VERDICT_DAMAGED, true, false},
     Writes{[] {
                return with(two_notes(), [](Bytes& pak) {
                    put_id_everywhere(pak, hex(REBUILT_FROM_ZERO));
                    pak[0] = '\x81';
                });
            },
            {}}},
    {"DeviceBitClear", device_bit_clear, 1, Says{{"ID_DEVICE_BIT"}, VERDICT_OK, false, false},
     Writes{[] {
                // Rebuilt from the chosen copy: serial 00 x 8, FF x 8 and version FF
                // kept, device 0001; sums 0x6AA6 / 0x954C; the probe's 0x81.
                return with(two_notes(), [](Bytes& pak) {
                    put_id_everywhere(pak,
                                      hex("FFFFFFFF 12345678 00000000 00000000 FFFFFFFF FFFFFFFF "
                                          "0001 01 FF 6AA6 954C"));
                    pak[0] = '\x81';
                });
            },
            {}}},
    {"OneCodeZero", one_code_zero, 1,
     Says{{"NOTE_ONE_CODE_ZERO", "INDEX_ORPHANS"}, VERDICT_DAMAGED, true, false},
     Writes{[] {
                return with(one_code_zero(), [](Bytes& pak) {
                    put_bytes(pak, note_at(1, 3), Bytes(32, 0));
                    put_link(pak, 1, 8, 3);
                    put_link(pak, 1, 9, 3);
                });
            },
            {3}}},
    {"BrokenChain", broken_chain, 1,
     Says{{"NOTE_BROKEN_CHAIN", "INDEX_ORPHANS"}, VERDICT_DAMAGED, true, false}, std::nullopt},
    {"CrossLinked", cross_linked, 1,
     Says{
         {"NOTE_CROSS_LINKED", "NOTE_CROSS_LINKED", "INDEX_ORPHANS"}, VERDICT_DAMAGED, true, false},
     Writes{[] {
                return with(cross_linked(), [](Bytes& pak) {
                    put_bytes(pak, note_at(1, 0), Bytes(32, 0));
                    put_bytes(pak, note_at(1, 3), Bytes(32, 0));
                    put_link(pak, 1, 5, 3);
                    put_link(pak, 1, 6, 3);
                    put_link(pak, 1, 8, 3);
                });
            },
            {0, 3}}},
    {"StartsInsideAnother", starts_inside_another, 1,
     Says{{"NOTE_FIRST_PAGE_LINKED"}, VERDICT_DAMAGED, true, false}, std::nullopt},
    {"Looped", looped, 1,
     Says{{"NOTE_FIRST_PAGE_LINKED", "INDEX_ORPHANS"}, VERDICT_DAMAGED, true, false},
     Writes{[] {
                return with(looped(), [](Bytes& pak) {
                    put_bytes(pak, note_at(1, 3), Bytes(32, 0));
                    put_link(pak, 1, 8, 3);
                    put_link(pak, 1, 9, 3);
                });
            },
            {3}}},
    {"ZeroPageNote", zero_page_note, 1, Says{{"NOTE_NO_PAGES"}, VERDICT_OK, false, false},
     std::nullopt},
    {"OrphanChain", orphan_chain, 1, Says{{"INDEX_ORPHANS"}, VERDICT_OK, false, false},
     Writes{[] {
                return with(orphan_chain(), [](Bytes& pak) {
                    put_link(pak, 1, 30, 3);
                    put_link(pak, 1, 31, 3);
                });
            },
            {}}},
    {"IdBackupsDiffer", id_backups_differ, 1, Says{{"ID_BACKUPS_DIFFER"}, VERDICT_OK, false, false},
     std::nullopt},
    {"StaleIndexBackup", stale_index_backup, 1,
     Says{{"INDEX_BACKUP_STALE"}, VERDICT_OK, false, false}, Writes{two_notes, {}}},
    {"DuplicateNotes", duplicate_notes, 1, Says{{"NOTE_DUPLICATE"}, VERDICT_OK, false, false},
     std::nullopt},
    {"SystemEntriesSet", system_entries_set, 1, Says{{}, VERDICT_OK, false, false}, std::nullopt},
    {"HomebrewFormat", homebrew_with_note, 1, Says{{}, VERDICT_OK, false, false}, std::nullopt},
    {"IdSumAboveFFF2",
     [] {
         // Words FEF7 + 0001 + 0100 = FFF8; its complement FFF2 - FFF8 wraps to FFFA.
         Bytes pak = two_notes();
         put_id_everywhere(pak, hex("FEF70000 00000000 00000000 00000000 00000000 00000000 "
                                    "0001 01 00 FFF8 FFFA"));
         return pak;
     },
     1, Says{{}, VERDICT_OK, false, false}, std::nullopt},
    {"BothIndexCopiesBadAndDiffer", both_index_copies_bad_and_differ, 1,
     Says{{"INDEX_BOTH_BAD"}, VERDICT_OK, false, false}, Writes{two_notes, {}}},
    {"AllZero", [] { return failed_read_uniform('\0'); }, 1,
     Says{{"READ_FAILED"}, VERDICT_DAMAGED, false, true}, std::nullopt},
    {"AllFF", [] { return failed_read_uniform('\xFF'); }, 1,
     Says{{"READ_FAILED"}, VERDICT_DAMAGED, false, true}, std::nullopt},
    {"NoStructure", no_structure, 1, Says{{"READ_FAILED"}, VERDICT_DAMAGED, false, true},
     std::nullopt},
    // 32768 random bytes (a cartridge save taken for a pak): no ID, no
    // index, no note whose chain runs whole. Not even an index checksum
    // that holds makes a table of noise.
    {"Noise", [] { return noise_bytes(1, 32768); }, 1,
     Says{{"NO_PAK_STRUCTURE"}, VERDICT_NOT_IMAGE, false, false}, std::nullopt},
    {"NoiseWithAnIndexSum", [] { return with_index_sum(noise_bytes(2, 32768)); }, 1,
     Says{{"NO_PAK_STRUCTURE"}, VERDICT_NOT_IMAGE, false, false}, std::nullopt},
    {"DexDriveIdIsNoFailedRead", dexdrive_id_over_ff, 1,
     Says{{"ID_DEXDRIVE", "INDEX_BOTH_BAD", "INDEX_ORPHANS"}, VERDICT_DAMAGED, true, false},
     std::nullopt},
    {"IndexSumZeroIdsBadCodeZeroIsNoFailedRead", lost_id_and_index_sums, 1,
     Says{{"ID_NONE_VALID", "INDEX_BOTH_BAD", "NOTE_ONE_CODE_ZERO", "INDEX_ORPHANS"},
          VERDICT_DAMAGED,
          true,
          false},
     std::nullopt},
    {"StrayIntoSharedFirstPage", stray_into_shared_first_page, 1,
     Says{
         {"NOTE_CROSS_LINKED", "NOTE_CROSS_LINKED", "INDEX_ORPHANS"}, VERDICT_DAMAGED, true, false},
     std::nullopt},
    {"BanksZero", banks_zero, 1, Says{{"ID_BANKS_ZERO"}, VERDICT_DAMAGED, false, false},
     std::nullopt},
    {"BanksBeyondFile", banks_beyond, 1,
     Says{{"ID_BANKS_BEYOND_FILE"}, VERDICT_DAMAGED, false, false}, std::nullopt},
    {"FourBanks", four_banks, 4, Says{{}, VERDICT_OK, false, false}, std::nullopt},
    {"FourBanksStray", four_banks_stray_in_bank_2, 4,
     Says{{"INDEX_ORPHANS"}, VERDICT_OK, false, false},
     Writes{[] { return formatted_pak(4); }, {}}},
    {"FourBanksBackToBank0", four_banks_back_to_bank_0, 4,
     Says{{"NOTE_CUT_BY_REBUILD", "INDEX_ORPHANS"}, VERDICT_DAMAGED, true, false},
     Writes{[] {
                return with(four_banks_back_to_bank_0(), [](Bytes& pak) {
                    put_bytes(pak, note_at(4, 0), Bytes(32, 0));
                    put_link(pak, 4, 0x000B, 3);
                    put_link(pak, 4, 0x0101, 3);
                    put_link(pak, 4, 0x000C, 3);
                });
            },
            {0}}},
    {"FourBanksSayingTwo", four_banks_saying_two, 4,
     Says{{"ID_BANKS_UNUSED"}, VERDICT_OK, false, false}, std::nullopt},
    {"TwoBanksSayingOne", [] { return two_notes() + Bytes(32768, 0); }, 2,
     Says{{"ID_BANKS_UNUSED"}, VERDICT_OK, false, false}, std::nullopt},
    {"DexDriveSignatureProbeTraceKeepsBlock0",
     [] { return with(dexdrive_pak(), [](Bytes& pak) { put_bytes(pak, 0, block0_pattern()); }); },
     1, std::nullopt,
     Writes{[] {
                return with(dexdrive_pak(), [](Bytes& pak) {
                    put_id_everywhere(pak, hex(REBUILT_FROM_ZERO));
                    put_bytes(pak, 0, hex("81") + bytes_at(block0_pattern(), 1));
                });
            },
            {}}},
    {"IndexSumZeroIdsBadCodeZero", lost_id_and_index_sums, 1, std::nullopt,
     Writes{[] {
                return with(formatted_pak(), [](Bytes& pak) {
                    put_id_everywhere(pak, hex(REBUILT_FROM_ZERO));
                    pak[0] = '\x81';
                    put_bytes(pak, 5 * 256, bytes_at(lost_id_and_index_sums(), 5 * 256, 512));
                });
            },
            {0}}},
    {"LaterValidBackupsRewritten",
     [] {
         return with(two_notes(), [](Bytes& pak) {
             pak[0x20] = 0;
             pak[0x60] = 0;
             Bytes other = sealed_id(1, 0x0101);
             put_bytes(pak, 0xC0, other);
         });
     },
     1, std::nullopt, Writes{two_notes, {}}},
    {"StrayChainOntoFirstPage",
     [] {
         return with(two_notes(), [](Bytes& pak) {
             put_link(pak, 1, 20, 21);
             put_link(pak, 1, 21, 5);
         });
     },
     1, std::nullopt, Writes{two_notes, {}}},
    {"StrayIntoABrokenChainDeletesIt",
     [] { return with(stray_into_chain(), [](Bytes& pak) { put_link(pak, 1, 6, 0x0002); }); }, 1,
     std::nullopt,
     Writes{[] {
                return with(two_notes(), [](Bytes& pak) {
                    put_bytes(pak, note_at(1, 0), Bytes(32, 0));
                    put_link(pak, 1, 5, 3);
                    put_link(pak, 1, 6, 3);
                });
            },
            {0}}},
    // Row I5 on two banks: the probe leaves bank 0's block 0 as 0x82 and
    // its own bytes 1-31, bank 1's as 0x81 and its bytes 1-31 inverted.
    // The ID says 2 banks: sums 0x6AAB / 0x9547.
    {"NoValidIdTwoBanksProbeTrace",
     [] {
         return with(formatted_pak(2), [](Bytes& pak) {
             put_id_everywhere(pak, Bytes(32, 0));
             put_bytes(pak, 0, block0_pattern());
             put_bytes(pak, 32768,
                       hex("00112233 44556677 8899AABB CCDDEEFF "
                           "00FF00FF 00FF00FF 0F0F0F0F F0F0F0F0"));
         });
     },
     2, std::nullopt,
     Writes{[] {
                return with(formatted_pak(2), [](Bytes& pak) {
                    put_id_everywhere(pak,
                                      hex("FFFFFFFF 12345678 00000000 00000000 00000000 00000000 "
                                          "0001 02 00 6AAB 9547"));
                    put_bytes(pak, 0, hex("82") + bytes_at(block0_pattern(), 1));
                    put_bytes(pak, 32768,
                              hex("81EEDDCC BBAA9988 77665544 33221100 "
                                  "FF00FF00 FF00FF00 F0F0F0F0 0F0F0F0F"));
                });
            },
            {}}},
    {"NoValidIdSerialFromC0",
     [] {
         return with(no_valid_id(), [](Bytes& pak) {
             put_bytes(pak, 0x20, Bytes(32, 0xFF));
             put_bytes(pak, 0xC0,
                       hex("01020304 05060708 A0A1A2A3 A4A5A6A7 A8A9AAAB ACADAEAF 0002 09 07 "
                           "0000 0000"));
         });
     },
     1, std::nullopt,
     Writes{[] {
                // Serial, device (bit 0 set) and version from 0xC0, the bank count
                // probed, the sums computed by hand: 0xA6F4, 0x58FE.
                return with(two_notes(), [](Bytes& pak) {
                    put_id_everywhere(pak,
                                      hex("FFFFFFFF 12345678 A0A1A2A3 A4A5A6A7 A8A9AAAB ACADAEAF "
                                          "0003 01 07 A6F4 58FE"));
                    pak[0] = '\x81';
                });
            },
            {}}},
    // Row I6 with a block 0 that holds bytes: only byte 0 changes.
    {"DeviceBitClearProbeTraceKeepsBlock0",
     [] {
         return with(device_bit_clear(), [](Bytes& pak) { put_bytes(pak, 0, block0_pattern()); });
     },
     1, std::nullopt,
     Writes{[] {
                return with(two_notes(), [](Bytes& pak) {
                    put_id_everywhere(pak,
                                      hex("FFFFFFFF 12345678 00000000 00000000 FFFFFFFF FFFFFFFF "
                                          "0001 01 FF 6AA6 954C"));
                    put_bytes(pak, 0, hex("81") + bytes_at(block0_pattern(), 1));
                });
            },
            {}}},
    // The end of section 5: slot 2 a copy of slot 1 (NSME on page 7) but
    // for its name, and page 7 given a second page 8; the free page 30
    // points to page 8. Kept by freeing the stray, the two notes would
    // share page 7: the console deletes both, and so does repair.
    {"StrayIntoSharedFirstPageDeletesBoth", stray_into_shared_first_page, 1, std::nullopt,
     Writes{[] {
                return with(two_notes(), [](Bytes& pak) {
                    put_bytes(pak, note_at(1, 1), Bytes(32, 0));
                    put_link(pak, 1, 7, 0x0003);
                    put_bytes(pak, 7 * 256, bytes_at(stray_into_shared_first_page(), 7 * 256, 512));
                });
            },
            {1, 2}}},
    // Section 5, edits: the console edits the pak as its start-up leaves
    // it; for a sound pak of two banks whose bank 1 backup is stale, that
    // is the backup written from its primary.
    {"TwoBanksStaleBackupOfBank1",
     [] {
         return with(two_banks_two_notes(),
                     [](Bytes& pak) { put_link_in(pak, backup_at(2, 1), 1, 0x0104, 0x0040); });
     },
     2, std::nullopt, Writes{two_banks_two_notes, {}}},
    {"BadPrimaryIndexKeepsTheBackupsSystemEntries", bad_primary_other_system_entries, 1,
     std::nullopt,
     Writes{[] {
                return with(bad_primary_other_system_entries(),
                            [](Bytes& pak) { put_bytes(pak, 0x100, bytes_at(pak, 0x200, 256)); });
            },
            {}}},
};

void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows that say `part` (check's answer, or repair's bytes).
template <typename Part>
std::vector<RuleCase> rows_that(std::optional<Part> RuleCase::*part) {
    std::vector<RuleCase> rows;
    for (const RuleCase& c : RULE_CASES) {
        if (c.*part) {
            rows.push_back(c);
        }
    }
    return rows;
}

class JudgeVerdict : public testing::TestWithParam<RuleCase> {};

TEST_P(JudgeVerdict, FollowsTheConsole) {
    const RuleCase& c = GetParam();
    const Says& says = *c.says;
    const PakReport report = judge_pak(c.make(), c.banks);
    EXPECT_EQ(codes_of(report), says.codes);
    EXPECT_EQ(pak_verdict(report), says.verdict);
    EXPECT_EQ(pak_repairable(report), says.repairable);
    EXPECT_EQ(report.failed_read, says.failed_read);
    for (const Finding& finding : report.findings) {
        EXPECT_FALSE(finding.text().empty()) << finding.token();
        EXPECT_EQ(finding.text().find('\n'), std::string::npos) << finding.token();
        const char* level = expected_level(finding.token());
        ASSERT_NE(level, nullptr) << finding.token();
        EXPECT_STREQ(level_token(finding.level), level) << finding.token();
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, JudgeVerdict, testing::ValuesIn(rows_that(&RuleCase::says)),
                         [](const testing::TestParamInfo<RuleCase>& param) {
                             return std::string(param.param.name);
                         });

class JudgeRepair : public testing::TestWithParam<RuleCase> {};

TEST_P(JudgeRepair, WritesWhatTheConsoleWrites) {
    const RuleCase& c = GetParam();
    const Writes& writes = *c.writes;
    const Bytes before = c.make();
    const RepairResult result = repair(before, c.banks);
    ASSERT_FALSE(result.refused) << result.reason;
    EXPECT_FALSE(result.changes.empty());
    const Bytes after = result.pak;
    const Bytes expected = writes.expected();
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i) {
        if (after[i] != expected[i]) {
            ADD_FAILURE() << "first difference at 0x" << std::hex << i;
            break;
        }
    }
    std::vector<int> removed;
    for (const RemovedNote& note : result.removed) {
        removed.push_back(note.note.slot);
        EXPECT_FALSE(note.why.empty());
    }
    EXPECT_EQ(removed, writes.removed_slots);

    // The result is sound, and needs nothing more.
    EXPECT_EQ(pak_verdict(judge_pak(after, c.banks)), VERDICT_OK);
    const RepairResult again = repair(after, c.banks);
    EXPECT_FALSE(again.refused);
    EXPECT_TRUE(again.changes.empty()) << again.changes.front();
    EXPECT_EQ(again.pak, after);
}

INSTANTIATE_TEST_SUITE_P(Rules, JudgeRepair, testing::ValuesIn(rows_that(&RuleCase::writes)),
                         [](const testing::TestParamInfo<RuleCase>& param) {
                             return std::string(param.param.name);
                         });

TEST(JudgeRepairRefuses, FailedReadsAndWhatTheConsoleCannotMend) {
    struct Case {
        std::function<Bytes()> make;
        const char* reason_part;
    };
    const Case cases[] = {
        {[] { return failed_read_uniform('\0'); }, "the dump read nothing: dump the pak again"},
        {[] { return failed_read_uniform('\xFF'); }, "the dump read nothing: dump the pak again"},
        {no_structure, "the dump read nothing: dump the pak again"},
        {shared_first_page, "slots 0 and 2 start on the same page 5:"},
        {banks_zero, "0 banks"},
        {banks_beyond, "2 banks"},
    };
    for (const Case& c : cases) {
        const RepairResult result = repair(c.make());
        EXPECT_TRUE(result.refused);
        EXPECT_NE(result.reason.find(c.reason_part), std::string::npos) << result.reason;
    }
}

TEST(JudgeRepairNeedsNothing, ForSoundImages) {
    const std::function<Bytes()> sound[] = {
        [] { return formatted_pak(); },
        two_notes,
        cartridge_saves,
        [] { return status_pak(0x00); },
        empty_slot_with_name,
        zero_page_note,
        id_backups_differ,  // the console never rewrites the spare ID copies
        duplicate_notes,
        system_entries_set,
        homebrew_with_note,
        four_banks,
        [] { return formatted_pak(16); },
    };
    for (const auto& make : sound) {
        const Bytes pak = make();
        const int banks = static_cast<int>(pak.size() / 32768);
        const RepairResult result = repair(pak, banks);
        EXPECT_FALSE(result.refused) << result.reason;
        EXPECT_TRUE(result.changes.empty()) << result.changes.front();
        EXPECT_EQ(result.pak, pak);
    }
}

TEST(JudgeRepair, RemovedNotesCarryTheirReadablePagesInChainOrder) {
    Bytes pak = two_notes();
    put_chain(pak, 1, {12, 10, 11});
    put_link(pak, 1, 11, 0x0000);  // the chain ends in no data page
    put_entry(pak, 1, 6, 0x3BADD1E5, 0xFADE, 12, 0x02, n64("BKBK"));
    const RepairResult result = repair(pak);
    ASSERT_EQ(result.removed.size(), 1u);
    const RemovedNote& removed = result.removed[0];
    EXPECT_EQ(removed.note.slot, 6);
    EXPECT_EQ(removed.note.game, "3BADD1E5");
    EXPECT_EQ(removed.note.publisher, "FADE");
    EXPECT_EQ(removed.note.name, "BKBK");
    EXPECT_EQ(removed.note.pages, 3);
    EXPECT_EQ(removed.pages, bytes_at(pak, 12 * 256, 256) + bytes_at(pak, 10 * 256, 256) +
                                 bytes_at(pak, 11 * 256, 256));
}

TEST(JudgeRepair, ANoteCutByTheRebuildIsRemovedWithItsWholeChain) {
    const Bytes pak = four_banks_back_to_bank_0();
    const RepairResult result = repair(pak, 4);
    ASSERT_EQ(result.removed.size(), 1u);
    EXPECT_EQ(result.removed[0].why, "its chain returns to a bank the console had already rebuilt");
    EXPECT_EQ(result.removed[0].pages, bytes_at(pak, 0x0B * 256, 256) +
                                           bytes_at(pak, 32768 + 0x01 * 256, 256) +
                                           bytes_at(pak, 0x0C * 256, 256));
}

TEST(JudgeRepair, ChangesSayWhatWhereAndWhy) {
    const RepairResult result = repair(first_page_zero());
    ASSERT_EQ(result.changes.size(), 1u);
    EXPECT_NE(result.changes[0].find("slot 2"), std::string::npos) << result.changes[0];
    EXPECT_NE(result.changes[0].find("0x340"), std::string::npos) << result.changes[0];
    EXPECT_NE(result.changes[0].find("0x0000"), std::string::npos) << result.changes[0];

    const RepairResult stray = repair(four_banks_stray_in_bank_2(), 4);
    ASSERT_EQ(stray.changes.size(), 1u);
    EXPECT_EQ(stray.changes[0],
              "index of bank 2 at 0x300 and 0x700: rewritten, 1 entry outside every kept note "
              "freed");
}

// --- the formatted fixture is the documented reformat, byte for byte ---

TEST(JudgeFixtures, MatchTheDocumentedBytes) {
    const Bytes pak = formatted_pak();
    Bytes index = hex("01 71") + Bytes(8, 0);
    for (int i = 0; i < 123; ++i) {
        index += hex("00 03");
    }
    EXPECT_EQ(bytes_at(pak, 0x100, 256), index);
    EXPECT_EQ(bytes_at(pak, 0x200, 256), index);
    EXPECT_EQ(bytes_at(documented_id(), 0x1C, 4), hex("66 25 99 CD"));
    EXPECT_EQ(sealed_id(1, 0xFFFF), documented_id());

    const Bytes banked = formatted_pak(4);
    Bytes other = hex("01 7D");
    for (int i = 0; i < 127; ++i) {
        other += hex("00 03");
    }
    for (int bank = 1; bank < 4; ++bank) {
        EXPECT_EQ(bytes_at(banked, index_at(4, bank), 256), other);
        EXPECT_EQ(bytes_at(banked, backup_at(4, bank), 256), other);
    }
    // Bank 0 of 4 banks: data from page 11, 117 free entries: 117 x 3 = 0x15F.
    EXPECT_EQ(bytes_at(banked, 0x100, 2), hex("01 5F"));
}

// --- notes as the console counts them ---

TEST(JudgeTexts, NameWhatTheConsoleDoes) {
    struct Case {
        Bytes pak;
        int banks;
        const char* text;
    };
    const Case cases[] = {
        {two_notes() + Bytes(32768, 0), 2,
         "the ID says 1 bank, the file holds 2: the console leaves the others unused"},
        {first_page_zero(), 1,
         "slot 2: its first page 0x0000 is no data page: the console clears the entry"},
        {dexdrive_pak(), 1,
         "the ID at 0x20 carries the DexDrive checksum 0101/FEFD, which the console refuses: it "
         "rebuilds the ID, which gives the pak a new identity"},
        {device_bit_clear(), 1,
         "the ID's device bit is clear: every game rebuilds the ID at start-up, with a new "
         "random field, and its bank probe leaves a trace in block 0"},
        {bad_primary_id(), 1,
         "the ID at 0x20 fails its checksum: the console uses the copy at 0x60 and writes it to "
         "the other copies"},
        {orphan_chain(), 1,
         "2 index entries of bank 0 belong to no kept note (page 30, page 31): the console "
         "frees them at start-up"},
        {with(two_notes(), [](Bytes& pak) { put_link(pak, 1, 41, 0x0001); }), 1,
         "1 index entry of bank 0 belongs to no kept note (page 41): the console frees it at "
         "start-up"},
        // Longer than a short line: said whole.
        {status_pak(0x00), 1,
         "slot 1: status 0x00 says no data was ever written: the console refuses to read the "
         "note until a game writes it"},
        {duplicate_notes(), 1,
         "slots 1 and 5 hold notes of the same game, publisher, name and extension: games find "
         "only the first"},
    };
    for (const Case& c : cases) {
        const PakReport report = judge_pak(c.pak, c.banks);
        ASSERT_EQ(report.findings.size(), 1u) << c.text;
        EXPECT_EQ(report.findings[0].text(), c.text);
    }
}

TEST(JudgeNotes, CountsPagesFreePagesAndSlots) {
    const PakReport report = judge_pak(empty_slot_with_name());
    ASSERT_EQ(report.notes.size(), 2u);
    EXPECT_EQ(report.notes[0].slot, 0);
    EXPECT_EQ(report.notes[0].game, "NKTJ");
    EXPECT_EQ(report.notes[0].publisher, "01");
    EXPECT_EQ(report.notes[0].name, "KART");
    EXPECT_EQ(report.notes[0].first_page, 5);
    EXPECT_EQ(report.notes[0].pages, 2);
    EXPECT_EQ(report.notes[1].pages, 1);
    EXPECT_EQ(report.free_pages, 120);
    EXPECT_EQ(report.data_pages, 123);
    EXPECT_EQ(report.free_slots, 14);
    EXPECT_EQ(report.banks, 1);
}

// A game asks for the free pages only once the console's start-up has
// freed every entry outside a kept note: two notes of 3 pages leave 120.
TEST(JudgeNotes, CountsFreePagesAsAGameSeesThemAfterStartUp) {
    const std::function<Bytes()> cases[] = {
        orphan_chain,
        zero_index_sums,
        bad_primary_index,
        [] { return with(two_notes(), [](Bytes& pak) { put_link(pak, 1, 40, 0x0002); }); },
        [] { return with(two_notes(), [](Bytes& pak) { put_link(pak, 1, 41, 0x0001); }); },
    };
    for (const auto& make : cases) {
        const PakReport report = judge_pak(make());
        EXPECT_EQ(pak_verdict(report), VERDICT_OK);
        EXPECT_EQ(report.notes.size(), 2u);
        EXPECT_EQ(report.free_pages, 120);
    }
}

// A 2-bank pak whose note runs through 30 pages of bank 1 and back to page
// 8 of bank 0, rebuilt before: the first start-up frees page 8, the next
// removes the note. Free pages are counted as the start-ups leave them
// once they change nothing more, as the console and the repair leave the
// pak: all 121 + 127, not the 218 the first start-up leaves.
TEST(JudgeNotes, CountsFreePagesOfANoteCutByTheRebuildAsFree) {
    Bytes pak = formatted_pak(2);
    std::vector<uint16_t> chain;
    for (uint16_t page = 1; page <= 30; ++page) {
        chain.push_back(static_cast<uint16_t>(0x0100 | page));
    }
    chain.push_back(0x0008);
    put_chain(pak, 2, chain);
    put_entry(pak, 2, 0, NKTJ, P01, 0x0101, 0x02, n64("BACK"));
    const PakReport report = judge_pak(pak, 2);
    EXPECT_EQ(pak_verdict(report), VERDICT_DAMAGED);
    EXPECT_EQ(report.data_pages, 248);
    EXPECT_EQ(report.free_pages, 248);
    EXPECT_EQ(judge_pak(repair(pak, 2).pak, 2).free_pages, 248);
}

TEST(JudgeNotes, ShowsCodesThatAreNoTextInHex) {
    const PakReport report = judge_pak(cartridge_saves());
    ASSERT_EQ(report.notes.size(), 2u);
    EXPECT_EQ(report.notes[0].game, "3BADD1E5");
    EXPECT_EQ(report.notes[0].publisher, "FADE");
    EXPECT_EQ(report.notes[1].game, "DEADBEEF");
    EXPECT_EQ(report.notes[1].publisher, "1234");
}

TEST(JudgeNotes, DecodesKatakanaAndEscapesCodesWithoutAGlyph) {
    Bytes pak = two_notes();
    put_entry(pak, 1, 1, NSME, P01, 7, 0x02, {0x50, 0x4F, 0x01, 0xC0});
    pak[note_at(1, 1) + 0x0C] = 0x1A;  // extension "A"
    const PakReport report = judge_pak(pak);
    EXPECT_TRUE(report.findings.empty());
    ASSERT_EQ(report.notes.size(), 2u);
    EXPECT_EQ(report.notes[1].name, "\u30A2\u30F3\\x01\\xC0");
    EXPECT_EQ(report.notes[1].extension, "A");
}

TEST(JudgeNotes, FourBanksCountEveryBank) {
    const PakReport report = judge_pak(four_banks(), 4);
    EXPECT_EQ(report.banks, 4);
    ASSERT_EQ(report.notes.size(), 2u);
    EXPECT_EQ(report.notes[0].pages, 3);
    EXPECT_EQ(report.notes[1].first_page, 0x037F);
    EXPECT_EQ(report.data_pages, 117 + 3 * 127);
    EXPECT_EQ(report.free_pages, 117 + 3 * 127 - 4);
}

// --- containers ---

// Every 4-byte group reversed: LE32 against the console's order.
Bytes le32(Bytes bytes) {
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        std::swap(bytes[at], bytes[at + 3]);
        std::swap(bytes[at + 1], bytes[at + 2]);
    }
    return bytes;
}

Bytes four_pak_file() {
    return two_notes() + Bytes(32768, 0) + formatted_pak() + homebrew_format();
}

TEST(JudgeContainer, TellsTheFilesApart) {
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        size_t paks;
        int banks;
        const char* token;
    };
    const Case cases[] = {
        {"raw", two_notes, 1, 1, "raw"},
        {"four-pak", four_pak_file, 4, 1, "four-pak"},
        {"banked by its ID", [] { return formatted_pak(4); }, 1, 4, "banked"},
        {"two banks", [] { return formatted_pak(2); }, 1, 2, "banked"},
        {"dexdrive", [] { return as_dexdrive(two_notes()); }, 1, 1, "dexdrive"},
        {"dexdrive zeroed", [] { return Bytes(0x1040, '\0') + two_notes(); }, 1, 1, "dexdrive"},
        {"too short", [] { return Bytes(1000, '\0'); }, 0, 0, "none"},
        {"empty", [] { return Bytes(); }, 0, 0, "none"},
        {"dexdrive size, no header", [] { return Bytes(0x1040, 'x') + two_notes(); }, 0, 0, "none"},
        // An MPKMeta block of 0x1040 bytes makes a file of a DexDrive image's size.
        {"raw pak and a long MPKMeta block",
         [] {
             Bytes meta =
                 "MPKMeta\0"_b + hex("DEADBEEF 000000 01") + hex("AA 07") + "SME"_b + hex("1029");
             return two_notes() + meta + Bytes(0x1040 - meta.size(), 'c');
         },
         1, 1, "raw"},
        {"more banks than any pak", [] { return Bytes(63 * 32768, '\0'); }, 0, 0, "none"},
        {"retroarch save", [] { return Bytes(0x800, 'e') + four_pak_file() + Bytes(0x28000, 's'); },
         4, 1, "srm"},
        // Its kind is known by its size, its paks are not.
        {"retroarch save, layout untold", [] { return Bytes(296960, 'x'); }, 0, 0, "srm"},
        // No pak ever used: four blank paks whichever the layout is.
        {"retroarch save, no pak used", [] { return Bytes(296960, '\0'); }, 4, 1, "srm"},
        // mempak-format.md: a pak kept LE32 reads as one only reversed.
        {"a pak reversed", [] { return le32(two_notes()); }, 1, 1, "reversed-pak"},
        // The MiSTer save of before 2024, in the sizes it shares with others.
        {"old mister, four paks and no cartridge save (a four-pak file's size)",
         [] { return le32(four_pak_file()); }, 4, 1, "old-mister"},
        {"old mister, SRAM and one pak (a 2-bank pak's size)",
         [] { return Bytes(32768, 's') + le32(formatted_pak()); }, 1, 1, "old-mister"},
        {"old mister, FlashRAM and four paks (an 8-bank pak's size)",
         [] { return Bytes(131072, 'f') + le32(four_pak_file()); }, 4, 1, "old-mister"},
        {"an 8-bank pak stays one", [] { return formatted_pak(8); }, 1, 8, "banked"},
        // A pak never used is all zero, SRAM never used 0xFF: zeros then a
        // pak are two paks.
        {"old mister, a pak never used first",
         [] { return Bytes(32768, '\0') + le32(formatted_pak()); }, 2, 1, "old-mister"},
        // Two size classes fit (SRAM and four paks, three never used, or
        // FlashRAM and one): a guess, so no MiSTer save.
        {"old mister, classes collide",
         [] { return Bytes(32768, 's') + Bytes(3 * 32768, '\0') + le32(formatted_pak()); }, 1, 5,
         "banked"},
    };
    for (const Case& c : cases) {
        const Bytes file = c.make();
        const Container container = identify_container(raw(file), file.size());
        EXPECT_STREQ(container_token(container.kind), c.token) << c.name;
        ASSERT_EQ(container.paks.size(), c.paks) << c.name;
        if (c.paks > 0) {
            EXPECT_EQ(container.paks[0].banks, c.banks) << c.name;
        } else {
            EXPECT_FALSE(container.not_image.empty()) << c.name;
        }
    }
}

// The rows are asked in the order of their ranks: each kind before those
// whose sizes it shares (a reversed pak and a MiSTer save before the raw,
// four-pak and banked paks they would pass for, a DexDrive image before a
// raw pak with a comment block of its size, the banked pak last). Each
// row is found again by its token.
TEST(JudgeContainer, AsksTheRowsInTheOrderOfTheirRanks) {
    std::vector<std::string> asked;
    for (const ContainerType& type : CONTAINER_TYPES) {
        asked.push_back(type.token);
        EXPECT_EQ(container_named(type.token), &type) << type.token;
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"reversed-pak", "old-mister", "dexdrive", "raw",
                                               "four-pak", "srm", "banked"}));
    EXPECT_EQ(asked.size(), CONTAINER_TYPE_COUNT);
    EXPECT_EQ(container_named("none"), nullptr);
    EXPECT_STREQ(container_token(nullptr), "none");
}

// mempak-format.md: the paks at 0x800 (mupen64plus-next) or 0x200
// (parallel-n64), told by where their IDs are valid; what the user says
// decides where the bytes do not.
// A save of the current layout whose game keeps a 16-kbit EEPROM (data in
// all of 0x000-0x7FF) and never used a pak.
Bytes next_16kbit_save() {
    Bytes save = Bytes(296960, 0);
    for (size_t i = 0; i < 0x800; ++i) {
        save[i] = static_cast<uint8_t>(0x40 + i % 61);
    }
    return save;
}

TEST(JudgeContainer, TellsTheLayoutOfARetroArchSave) {
    const auto save_at = [](size_t offset, const Bytes& paks) {
        Bytes save(296960, 'c');
        put_bytes(save, offset, paks);
        return save;
    };
    const Bytes one_used =
        Bytes(32768, 0) + Bytes(32768, 0) + two_notes() + Bytes(32768, 0);  // only pak 3 was used
    struct Case {
        const char* name;
        Bytes file;
        SrmLayout said;
        size_t first_pak;  // 0: untold, no paks
        SrmLayout layout;
    };
    const Case cases[] = {
        {"next", save_at(0x800, four_pak_file()), SRM_LAYOUT_UNTOLD, 0x800, SRM_LAYOUT_CURRENT},
        {"parallel", save_at(0x200, four_pak_file()), SRM_LAYOUT_UNTOLD, 0x200,
         SRM_LAYOUT_PRE_2015},
        {"next, only pak 3 used", save_at(0x800, one_used), SRM_LAYOUT_UNTOLD, 0x800,
         SRM_LAYOUT_CURRENT},
        {"parallel, only pak 3 used", save_at(0x200, one_used), SRM_LAYOUT_UNTOLD, 0x200,
         SRM_LAYOUT_PRE_2015},
        // Both layouts' paks all zero: blank either way, the layout untold.
        {"no pak used", Bytes(296960, 0), SRM_LAYOUT_UNTOLD, 0x800, SRM_LAYOUT_UNTOLD},
        {"no pak used, a 4-kbit EEPROM",
         [&] {
             Bytes save = Bytes(296960, 0);
             put_bytes(save, 0, Bytes(0x200, 'e'));
             return save;
         }(),
         SRM_LAYOUT_UNTOLD, 0x800, SRM_LAYOUT_UNTOLD},
        // No ID tells the layout; the bytes agree with one alone, which is
        // taken. A 16-kbit EEPROM of the current layout lies where the
        // other layout's pak 1 would be.
        {"no pak used, a 16-kbit EEPROM", next_16kbit_save(), SRM_LAYOUT_UNTOLD, 0x800,
         SRM_LAYOUT_CURRENT},
        {"no pak used, a 16-kbit EEPROM, said parallel", next_16kbit_save(), SRM_LAYOUT_PRE_2015, 0,
         SRM_LAYOUT_UNTOLD},
        // The older layout's EEPROM in its two parts: in the current layout
        // they would be an EEPROM and a FlashRAM both with data.
        {"no pak used, an older layout's 16-kbit EEPROM",
         [] {
             Bytes save = Bytes(296960, 0);
             put_bytes(save, 0, Bytes(0x200, 'e'));
             put_bytes(save, 0x48200, Bytes(0x600, 'f'));
             return save;
         }(),
         SRM_LAYOUT_UNTOLD, 0x200, SRM_LAYOUT_PRE_2015},
        // As the core writes it: a 4-kbit EEPROM padded with 0xFF to 0x800,
        // SRAM and FlashRAM never used (0xFF).
        {"no pak used, a 4-kbit EEPROM padded",
         [] {
             Bytes save = Bytes(296960, 0xFF);
             put_bytes(save, 0, Bytes(0x200, 'e'));
             put_bytes(save, 0x800, Bytes(4 * 32768, 0));
             return save;
         }(),
         SRM_LAYOUT_UNTOLD, 0x800, SRM_LAYOUT_CURRENT},
        // Every cartridge save with data: no game keeps three kinds.
        {"no pak used, every cartridge save used", save_at(0x200, Bytes(0x600 + 4 * 32768, 0)),
         SRM_LAYOUT_UNTOLD, 0, SRM_LAYOUT_UNTOLD},
        {"no pak used, every cartridge save used, said next",
         save_at(0x200, Bytes(0x600 + 4 * 32768, 0)), SRM_LAYOUT_CURRENT, 0, SRM_LAYOUT_UNTOLD},
        // The bytes show a layout: an option saying the other is refused.
        {"next, said parallel", save_at(0x800, four_pak_file()), SRM_LAYOUT_PRE_2015, 0,
         SRM_LAYOUT_UNTOLD},
        {"parallel, said next", save_at(0x200, four_pak_file()), SRM_LAYOUT_CURRENT, 0,
         SRM_LAYOUT_UNTOLD},
        {"next, said next", save_at(0x800, four_pak_file()), SRM_LAYOUT_CURRENT, 0x800,
         SRM_LAYOUT_CURRENT},
        {"no pak used, said next", Bytes(296960, 0), SRM_LAYOUT_CURRENT, 0x800, SRM_LAYOUT_CURRENT},
        {"no pak used, said parallel", Bytes(296960, 0), SRM_LAYOUT_PRE_2015, 0x200,
         SRM_LAYOUT_PRE_2015},
        {"both layouts show an ID",
         [] {
             Bytes save = Bytes(296960, 0);
             put_bytes(save, 0x200, two_notes());
             put_bytes(save, 0x800 + 32768, formatted_pak());
             return save;
         }(),
         SRM_LAYOUT_UNTOLD, 0, SRM_LAYOUT_UNTOLD},
    };
    for (const Case& c : cases) {
        ContainerHint hint;
        hint.srm_layout = c.said;
        const Container container = identify_container(raw(c.file), c.file.size(), hint);
        EXPECT_STREQ(container_token(container.kind), "srm") << c.name;
        EXPECT_EQ(container.srm_layout, c.layout) << c.name;
        if (c.first_pak == 0) {
            EXPECT_TRUE(container.paks.empty()) << c.name;
            // The doubt is the format's fact; the front ends name the
            // option that settles it (pak_srm_cli_test).
            EXPECT_NE(container.srm_doubt.doubt, LAYOUT_SETTLED) << c.name;
            EXPECT_NE(container.not_image.find(" layout"), std::string::npos) << c.name;
            EXPECT_EQ(container.not_image.find("--"), std::string::npos) << c.name;
            continue;
        }
        ASSERT_EQ(container.paks.size(), 4u) << c.name;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(container.paks[i].offset, c.first_pak + i * 32768) << c.name;
            EXPECT_EQ(container.paks[i].banks, 1) << c.name;
        }
        // A never-used pak is blank, not a failed read.
        const ImageReport report = check_image(raw(c.file), c.file.size(), hint);
        EXPECT_EQ(image_verdict(report), VERDICT_OK) << c.name;
    }
}

TEST(JudgeContainer, FourPakFileWithBlankPaksIsSound) {
    const Bytes file = four_pak_file();
    const ImageReport report = check_image(raw(file), file.size());
    ASSERT_EQ(report.paks.size(), 4u);
    EXPECT_FALSE(report.paks[0].blank);
    EXPECT_EQ(report.paks[0].notes.size(), 2u);
    for (size_t pak = 1; pak < 4; ++pak) {
        EXPECT_TRUE(report.paks[pak].blank) << pak;
        EXPECT_FALSE(report.paks[pak].failed_read) << pak;
        EXPECT_EQ(pak_verdict(report.paks[pak]), VERDICT_OK) << pak;
    }
    EXPECT_EQ(image_verdict(report), VERDICT_OK);
    EXPECT_EQ(container_text(report.container), "four-pak file");

    // A blank pak needs no repair.
    const Container& container = report.container;
    const RepairResult blank =
        repair_pak(raw(file) + container.paks[1].offset, container.paks[1], RANDOM);
    EXPECT_FALSE(blank.refused);
    EXPECT_TRUE(blank.changes.empty());
}

TEST(JudgeContainer, AFourPakFilesPakThatReadNothingIsDamaged) {
    const Bytes file = two_notes() + Bytes(32768, 0xFF) + formatted_pak() + formatted_pak();
    const ImageReport report = check_image(raw(file), file.size());
    ASSERT_EQ(report.paks.size(), 4u);
    EXPECT_TRUE(report.paks[1].failed_read);
    EXPECT_EQ(image_verdict(report), VERDICT_DAMAGED);
    EXPECT_EQ(image_verdict(report, 1), VERDICT_OK);
    EXPECT_EQ(image_verdict(report, 2), VERDICT_DAMAGED);
}

TEST(JudgeContainer, AFourPakFileOfZerosHoldsNoPak) {
    const Bytes file(4 * 32768, 0);
    const ImageReport report = check_image(raw(file), file.size());
    EXPECT_STREQ(container_token(report.container.kind), "four-pak");
    ASSERT_EQ(report.paks.size(), 4u);
    for (const PakReport& pak : report.paks) {
        EXPECT_TRUE(pak.failed_read);
        EXPECT_FALSE(pak.blank);
    }
    EXPECT_EQ(image_verdict(report), VERDICT_DAMAGED);
}

TEST(JudgeContainer, AnEmptyPakTheConsoleRefusesIsNoBlank) {
    Bytes empty = formatted_pak();
    put_bytes(empty, 0x20, dexdrive_id());
    put_bytes(empty, 0x60, Bytes(0x80, 0));  // 0x60, 0x80 and 0xC0 zero
    const Bytes file = two_notes() + empty + formatted_pak() + formatted_pak();
    const ImageReport report = check_image(raw(file), file.size());
    ASSERT_EQ(report.paks.size(), 4u);
    EXPECT_FALSE(report.paks[1].blank);
    EXPECT_EQ(codes_of(report.paks[1]), std::vector<std::string>{"ID_DEXDRIVE"});
    EXPECT_EQ(image_verdict(report), VERDICT_DAMAGED);
    EXPECT_TRUE(report.paks[2].blank);
}

// The verdict and the repairability are settled once, in the report: each
// pak's, and the image's from its paks (repairable only when every damaged
// pak is).
TEST(JudgeContainer, TheReportCarriesEachPaksVerdictAndTheImagesOwn) {
    Bytes mendable = formatted_pak();
    put_bytes(mendable, 0x20, dexdrive_id());
    put_bytes(mendable, 0x60, Bytes(0x80, 0));
    const Bytes failed(32768, 0xFF);

    const Bytes mixed = two_notes() + mendable + failed + formatted_pak();
    const ImageReport report = check_image(raw(mixed), mixed.size());
    ASSERT_EQ(report.paks.size(), 4u);
    EXPECT_EQ(report.paks[0].verdict, VERDICT_OK);
    EXPECT_FALSE(report.paks[0].repairable);
    EXPECT_EQ(report.paks[1].verdict, VERDICT_DAMAGED);
    EXPECT_TRUE(report.paks[1].repairable);
    EXPECT_EQ(report.paks[2].verdict, VERDICT_DAMAGED);
    EXPECT_FALSE(report.paks[2].repairable);  // a dump that read nothing
    EXPECT_EQ(report.verdict, VERDICT_DAMAGED);
    EXPECT_FALSE(report.repairable);
    EXPECT_EQ(image_verdict(report, 2), VERDICT_DAMAGED);
    EXPECT_EQ(image_verdict(report, 5), VERDICT_NOT_IMAGE);
    EXPECT_FALSE(image_repairable(report, 3));  // the dump that read nothing
    EXPECT_TRUE(image_repairable(report, 2));

    const Bytes mended_alone = two_notes() + mendable + formatted_pak() + formatted_pak();
    const ImageReport one = check_image(raw(mended_alone), mended_alone.size());
    EXPECT_EQ(one.verdict, VERDICT_DAMAGED);
    EXPECT_TRUE(one.repairable);

    const Bytes pak = two_notes();
    const ImageReport sound = check_image(raw(pak), pak.size());
    EXPECT_EQ(sound.verdict, VERDICT_OK);
    EXPECT_FALSE(sound.repairable);

    const Bytes text = "abc"_b;
    const ImageReport none = check_image(raw(text), text.size());
    EXPECT_EQ(none.verdict, VERDICT_NOT_IMAGE);
    EXPECT_FALSE(none.repairable);
}

TEST(JudgeContainer, ZeroedDexDriveHeaderIsAWarning) {
    const Bytes file = Bytes(0x1040, 0) + two_notes();
    const ImageReport report = check_image(raw(file), file.size());
    ASSERT_EQ(report.paks.size(), 1u);
    EXPECT_TRUE(report.container.header_zeroed);
    EXPECT_EQ(codes_of(report.paks[0]), std::vector<std::string>{"DEXDRIVE_HEADER_ZEROED"});
    EXPECT_STREQ(level_token(report.paks[0].findings[0].level),
                 expected_level("DEXDRIVE_HEADER_ZEROED"));
    EXPECT_EQ(image_verdict(report), VERDICT_OK);
}

// The DexDrive magic in block 0 of a pak whose ID is valid: block 0 is
// the pak's scratch area, never judged (pak-rules.md, row I9), so the file
// is a sound raw pak, not a DexDrive image cut short.
TEST(JudgeContainer, APakWithTheDexDriveMagicInBlock0IsARawPak) {
    for (const size_t extra : {size_t{0}, size_t{13}}) {
        Bytes file = two_notes() + Bytes(extra, 'x');
        put_bytes(file, 0, "123-456-STD\0"_b);
        const ImageReport report = check_image(raw(file), file.size());
        EXPECT_STREQ(container_token(report.container.kind), extra == 0 ? "raw" : "none");
        if (extra == 0) {
            EXPECT_EQ(image_verdict(report), VERDICT_OK);
        } else {
            EXPECT_EQ(report.container.not_image,
                      "a raw pak with 13 bytes after it that are no MPKMeta block");
        }
    }
}

TEST(JudgeContainer, DexDriveCommentsGoWithTheirNotes) {
    Bytes file = as_dexdrive(two_notes());
    const std::string comment = "Rainbow Road \xC1";  // bit 7 is masked
    put_bytes(file, 0x40 + 256 * 1, bytes_of(comment));
    const ImageReport report = check_image(raw(file), file.size());
    ASSERT_EQ(report.paks.size(), 1u);
    ASSERT_EQ(report.paks[0].notes.size(), 2u);
    EXPECT_EQ(report.paks[0].notes[0].comment, "saved with ruvo");
    EXPECT_EQ(report.paks[0].notes[1].comment, "Rainbow Road A");
}

TEST(JudgeContainer, MpkMetaCommentsGoWithTheirNotes) {
    // "MPKMeta", 0x00, a hash, three 0x00, one entry: check byte, first
    // page low byte 7, game code bytes 1-3 "SME", length 5, "notes".
    const Bytes meta = "MPKMeta\0"_b + hex("DEADBEEF 000000 01") + hex("AA 07") + "SME"_b +
                       hex("0005") + "notes"_b;
    const Bytes file = two_notes() + meta;
    const ImageReport report = check_image(raw(file), file.size());
    EXPECT_STREQ(container_token(report.container.kind), "raw");
    EXPECT_EQ(report.container.meta_offset, 32768u);
    ASSERT_EQ(report.paks.size(), 1u);
    ASSERT_EQ(report.paks[0].notes.size(), 2u);
    EXPECT_EQ(report.paks[0].notes[0].comment, "");
    EXPECT_EQ(report.paks[0].notes[1].comment, "notes");
    EXPECT_EQ(image_verdict(report), VERDICT_OK);
}

// A file no row claims: where its bytes show the kind it was meant to be
// (a DexDrive magic, a pak's ID where a kind keeps one), the reason names
// it with the bytes it has and should have (mempak-format.md: DexDrive
// 36928, raw 32768, four-pak 131072, RetroArch 296960, N banks N x 32768);
// where they show nothing, only the size is said.
TEST(JudgeContainer, SaysWhatAFileThatIsNoImageWasMeantToBe) {
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* reason;
    };
    const auto cut = [](const Bytes& file, size_t size) { return bytes_at(file, 0, size); };
    const auto srm_at = [](size_t offset) {
        return Bytes(offset, 'e') + four_pak_file() + Bytes(296960 - offset - 131072, 's');
    };
    const Case cases[] = {
        {"dexdrive cut short", [&] { return cut(as_dexdrive(two_notes()), 20000); },
         "a DexDrive image cut short at 20000 of its 36928 bytes"},
        {"dexdrive header alone", [&] { return cut(as_dexdrive(two_notes()), 12); },
         "a DexDrive image cut short at 12 of its 36928 bytes"},
        {"dexdrive with a byte more", [] { return as_dexdrive(two_notes()) + "x"_b; },
         "a DexDrive image with 1 byte more than its 36928"},
        {"dexdrive with bytes more", [] { return as_dexdrive(two_notes()) + Bytes(40, 'x'); },
         "a DexDrive image with 40 bytes more than its 36928"},
        {"dexdrive zeroed header, cut short",
         [&] { return Bytes(0x1040, 0) + cut(two_notes(), 30000); },
         "a DexDrive image (zeroed header) cut short at 34160 of its 36928 bytes"},
        {"raw cut short", [&] { return cut(two_notes(), 20000); },
         "a raw pak cut short at 20000 of its 32768 bytes"},
        {"raw cut short at its ID page", [&] { return cut(two_notes(), 256); },
         "a raw pak cut short at 256 of its 32768 bytes"},
        {"raw with the DexDrive ID, cut short", [&] { return cut(dexdrive_pak(), 32767); },
         "a raw pak cut short at 32767 of its 32768 bytes"},
        {"raw with bytes after it", [] { return two_notes() + Bytes(13, 'x'); },
         "a raw pak with 13 bytes after it that are no MPKMeta block"},
        {"raw with a byte after it", [] { return two_notes() + "x"_b; },
         "a raw pak with 1 byte after it that is no MPKMeta block"},
        {"four-pak cut short", [&] { return cut(four_pak_file(), 100000); },
         "a four-pak file cut short at 100000 of its 131072 bytes"},
        {"four-pak with bytes more", [] { return four_pak_file() + Bytes(512, 0); },
         "a four-pak file with 512 bytes more than its 131072"},
        {"4 banks cut short", [&] { return cut(formatted_pak(4), 100000); },
         "a pak of 4 banks (as its ID says) cut short at 100000 of its 131072 bytes"},
        {"2 banks with bytes more", [] { return formatted_pak(2) + Bytes(100, 'x'); },
         "a pak of 2 banks (as its ID says) with 100 bytes more than its 65536"},
        {"retroarch next cut short", [&] { return cut(srm_at(0x800), 200000); },
         "a RetroArch save cut short at 200000 of its 296960 bytes"},
        {"retroarch parallel cut short", [&] { return cut(srm_at(0x200), 0x300); },
         "a RetroArch save cut short at 768 of its 296960 bytes"},
        // 9 banks long, but no ID at its start: the save, not a pak.
        {"retroarch cut by 2048 bytes", [&] { return cut(srm_at(0x800), 294912); },
         "a RetroArch save cut short at 294912 of its 296960 bytes"},
        {"retroarch parallel cut by 2048 bytes", [&] { return cut(srm_at(0x200), 294912); },
         "a RetroArch save cut short at 294912 of its 296960 bytes"},
        {"retroarch with bytes more", [&] { return srm_at(0x800) + Bytes(7, 's'); },
         "a RetroArch save with 7 bytes more than its 296960"},
        // Nothing shows: the size alone.
        {"zeros", [] { return Bytes(1000, 0); }, "1000 bytes is not the size of any MemPak image"},
        {"empty", [] { return Bytes(); }, "0 bytes is not the size of any MemPak image"},
        {"text", [] { return Bytes(40000, 'x'); },
         "40000 bytes is not the size of any MemPak image"},
        {"a pak cut before its ID copies end", [&] { return cut(two_notes(), 0xD0); },
         "208 bytes is not the size of any MemPak image"},
        {"an ID that says no bank",
         [&] {
             Bytes pak = two_notes();
             for (size_t copy : {0x20, 0x60, 0x80, 0xC0}) {
                 Bytes id = bytes_at(pak, copy, 32);
                 id[0x1A] = 0;
                 seal_id(id);
                 put_bytes(pak, copy, id);
             }
             return cut(pak, 20000);
         },
         "20000 bytes is not the size of any MemPak image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.make();
        const ImageReport report = check_image(raw(file), file.size());
        EXPECT_EQ(report.container.kind, nullptr);
        EXPECT_TRUE(report.paks.empty());
        EXPECT_EQ(report.verdict, VERDICT_NOT_IMAGE);
        EXPECT_EQ(report.container.not_image, c.reason);
    }
}

TEST(JudgeContainer, NotAnImageHasThatVerdict) {
    const Bytes file(1000, 0);
    const ImageReport report = check_image(raw(file), file.size());
    EXPECT_EQ(image_verdict(report), VERDICT_NOT_IMAGE);
}

// --- the findings table ---

TEST(FindingsTable, HoldsEveryCodeOnceWithTheRulesLevelInTheConsolesOrder) {
    ASSERT_EQ(FINDING_CODES, sizeof EXPECTED_CODES / sizeof EXPECTED_CODES[0]);
    for (size_t i = 0; i < FINDING_CODES; ++i) {
        SCOPED_TRACE(EXPECTED_CODES[i].code);
        EXPECT_STREQ(FINDINGS[i].code, EXPECTED_CODES[i].code);
        EXPECT_STREQ(level_token(FINDINGS[i].level), EXPECTED_CODES[i].level);
        EXPECT_NE(std::string(FINDINGS[i].meaning), "");
        EXPECT_EQ(std::string(FINDINGS[i].meaning).find('\n'), std::string::npos);
    }
}

// A finding's text is its row's, its numbers written out from its context
// as it is shown: the plural, the choice of words, the lists cut short,
// the hex. The expected lines are written out by hand.
struct TextCase {
    const char* name;
    FindingCode code;
    FindingContext context;
    const char* text;
    const char* cause;  // "" for a row with none
};

FindingContext context_of(int slot, int other = -1) {
    FindingContext context;
    context.slot = static_cast<int8_t>(slot);
    context.other = static_cast<int8_t>(other);
    return context;
}

std::vector<TextCase> text_cases() {
    std::vector<TextCase> cases;
    FindingContext one_orphan;
    one_orphan.bank = 2;
    one_orphan.number = one_orphan.listed = 1;
    one_orphan.pages[0] = 0x0209;
    cases.push_back({"one_orphan", FindingCode::INDEX_ORPHANS, one_orphan,
                     "1 index entry of bank 2 belongs to no kept note (bank 2 page 9): the console "
                     "frees it at start-up",
                     ""});
    FindingContext eight = one_orphan;
    eight.bank = 0;
    eight.number = eight.listed = 8;
    eight.choice = 1;
    for (uint16_t i = 0; i < 6; ++i) {
        eight.pages[i] = static_cast<uint16_t>(10 + i);
    }
    cases.push_back({"eight_orphans_six_named", FindingCode::INDEX_ORPHANS, eight,
                     "8 index entries of bank 0 belong to no kept note (page 10, page 11, page 12, "
                     "page 13, page 14, page 15, ...): the console frees them at start-up",
                     ""});
    FindingContext strays = context_of(3);
    strays.listed = 5;
    for (uint16_t i = 0; i < 5; ++i) {
        strays.pages[i] = static_cast<uint16_t>(0x0120 + i);
    }
    cases.push_back({"five_strays_four_named", FindingCode::NOTE_STRAY_LINK, strays,
                     "slot 3: the index entry of bank 1 page 32, bank 1 page 33, bank 1 page 34, "
                     "bank 1 page 35, ..., outside every note, points into the note's whole "
                     "chain: the console deletes the note; repair frees the stray entry and keeps "
                     "the note",
                     ""});
    FindingContext banks;
    banks.number = 1;
    banks.second = 4;
    cases.push_back({"one_bank_of_four", FindingCode::ID_BANKS_UNUSED, banks,
                     "the ID says 1 bank, the file holds 4: the console leaves the others unused",
                     ""});
    FindingContext publisher = context_of(15);
    publisher.choice = 1;
    cases.push_back({"publisher_zero", FindingCode::NOTE_ONE_CODE_ZERO, publisher,
                     "slot 15: its publisher code is zero but the other is not: the console "
                     "clears the entry",
                     "its publisher code is zero"});
    FindingContext revoked = context_of(2, 7);
    revoked.page = 0x0305;
    revoked.choice = 1;
    cases.push_back({"revoked_keep", FindingCode::NOTE_FIRST_PAGE_LINKED, revoked,
                     "slot 2: another index entry points to its first page, bank 3 page 5: the "
                     "console deletes the note, and so does repair: kept, it would share its "
                     "first page with slot 7",
                     "another index entry points to its first page, bank 3 page 5"});
    FindingContext bad_page = context_of(0);
    bad_page.number = 0x0003;
    cases.push_back({"bad_first_page", FindingCode::NOTE_BAD_FIRST_PAGE, bad_page,
                     "slot 0: its first page 0x0003 is no data page: the console clears the entry",
                     "its first page 0x0003 is no data page"});
    FindingContext status = context_of(9);
    status.number = 0x0C;
    cases.push_back({"status_hex", FindingCode::NOTE_NOT_WRITTEN, status,
                     "slot 9: status 0x0C says no data was ever written: the console refuses to "
                     "read the note until a game writes it",
                     ""});
    FindingContext shared = context_of(4, 11);
    shared.page = 0x0040;
    cases.push_back({"two_slots", FindingCode::NOTES_SHARE_FIRST_PAGE, shared,
                     "slots 4 and 11 start on the same page 64: deleting one would destroy the "
                     "other, and the console has no repair for it",
                     ""});
    FindingContext copy;
    copy.number = 0xC0;
    cases.push_back({"offset_hex", FindingCode::ID_BACKUP_USED, copy,
                     "the ID at 0x20 fails its checksum: the console uses the copy at 0xC0 and "
                     "writes it to the other copies",
                     ""});
    return cases;
}

class FindingText : public testing::TestWithParam<TextCase> {};

TEST_P(FindingText, IsExpandedFromTheFindingsNumbers) {
    const TextCase& c = GetParam();
    const Finding finding(c.code, c.context);
    EXPECT_EQ(finding.text(), c.text);
    EXPECT_EQ(finding_cause(finding), c.cause);
    std::string appended = "> ";
    append_finding_text(appended, finding);
    EXPECT_EQ(appended, std::string("> ") + c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, FindingText, testing::ValuesIn(text_cases()),
                         [](const testing::TestParamInfo<TextCase>& param) {
                             return std::string(param.param.name);
                         });

// Every row's text is one line with every escape written out, and a rule
// that clears a note says why (the repair's lines name it).
TEST(FindingsTable, EveryRowsTextIsOneLineAndEveryClearingRuleHasACause) {
    const FindingCode clearing[] = {
        FindingCode::NOTE_ONE_CODE_ZERO, FindingCode::NOTE_BAD_FIRST_PAGE,
        FindingCode::NOTE_BROKEN_CHAIN,  FindingCode::NOTE_FIRST_PAGE_LINKED,
        FindingCode::NOTE_CROSS_LINKED,  FindingCode::NOTE_CUT_BY_REBUILD,
    };
    for (size_t i = 0; i < FINDING_CODES; ++i) {
        const Finding finding(static_cast<FindingCode>(i), context_of(1, 2));
        SCOPED_TRACE(finding.token());
        EXPECT_EQ(finding.level, FINDINGS[i].level);
        const std::string text = finding.text();
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("%{}|\n"), std::string::npos) << text;
        EXPECT_EQ(finding_cause(finding).find_first_of("%{}|\n"), std::string::npos);
    }
    for (FindingCode code : clearing) {
        EXPECT_FALSE(finding_cause(Finding(code)).empty()) << finding_row(code).code;
    }
}

// Every row of the table is reached by some case of these tests: the
// rules' cases, the repairs' images, and the containers' findings.
// Noise is no pak, whatever the seed: for 1 file in 128 an index copy's
// checksum holds by chance, and such a file is noise still.
TEST(NoPakStructure, NoiseOfManySeedsIsNoImage) {
    int sums_that_hold = 0;
    for (uint64_t seed = 1; seed <= 4000; ++seed) {
        const Bytes noise = noise_bytes(seed, 32768);
        for (size_t page : {0x100u, 0x200u}) {
            unsigned sum = 0;
            for (size_t i = 0x0A; i < 0x100; ++i) {
                sum += static_cast<uint8_t>(noise[page + i]);
            }
            sums_that_hold += static_cast<uint8_t>(noise[page + 1]) == (sum & 0xFF);
        }
        const ImageReport report = check_image(raw(noise), noise.size());
        ASSERT_EQ(report.verdict, VERDICT_NOT_IMAGE) << "seed " << seed;
        ASSERT_EQ(report.container.not_image, "it holds no pak structure") << "seed " << seed;
    }
    EXPECT_GT(sums_that_hold, 10);
}

// An index copy whose checksum holds is structure once a quarter of its
// 123 entries (31) are free, last-page marks or links to data pages; more
// than half are a table whatever the checksum.
TEST(NoPakStructure, AnIndexSumCountsWithAQuarterOfATable) {
    const auto with_free_entries = [](int free) {
        Bytes pak = noise_bytes(3, 32768);
        for (int entry = 5; entry < 128; ++entry) {
            const Bytes value = {static_cast<uint8_t>(entry < 5 + free ? 0x00 : 0xFF),
                                 static_cast<uint8_t>(entry < 5 + free ? 0x03 : 0xFF)};
            put_bytes(pak, 0x100 + 2 * static_cast<size_t>(entry), value);
        }
        return pak;
    };
    EXPECT_TRUE(holds_pak_structure(raw(with_index_sum(with_free_entries(31))), 1));
    EXPECT_FALSE(holds_pak_structure(raw(with_index_sum(with_free_entries(30))), 1));
    EXPECT_FALSE(holds_pak_structure(raw(with_free_entries(61)), 1));
    EXPECT_TRUE(holds_pak_structure(raw(with_free_entries(62)), 1));
}

// In a file of several paks, one of noise is damaged beyond repair and the
// others are read as they are.
TEST(NoPakStructure, APakOfNoiseAmongOthersIsDamaged) {
    const Bytes file = two_notes() + noise_bytes(4, 32768) + formatted_pak() + formatted_pak();
    const ImageReport report = check_image(raw(file), file.size());
    ASSERT_EQ(report.paks.size(), 4u);
    EXPECT_EQ(report.verdict, VERDICT_DAMAGED);
    EXPECT_FALSE(report.repairable);
    EXPECT_EQ(report.paks[0].verdict, VERDICT_OK);
    EXPECT_EQ(report.paks[1].verdict, VERDICT_DAMAGED);
    EXPECT_EQ(codes_of(report.paks[1]), std::vector<std::string>{"NO_PAK_STRUCTURE"});
}

TEST(FindingsTable, EveryRowIsReachedByACase) {
    std::vector<std::string> seen;
    const auto collect = [&seen](const PakReport& report) {
        for (const Finding& finding : report.findings) {
            seen.push_back(finding.token());
        }
    };
    for (const RuleCase& c : RULE_CASES) {
        collect(judge_pak(c.make(), c.banks));
    }
    const Bytes zeroed_header = Bytes(0x1040, 0) + two_notes();
    // An MPKMeta block whose hash DEADBEEF is not the notes'.
    const Bytes unsound_meta = two_notes() + "MPKMeta\0"_b + hex("DEADBEEF 000000 01") +
                               hex("AA 07") + "SME"_b + hex("0005") + "notes"_b;
    for (const Bytes& file : {zeroed_header, unsound_meta}) {
        for (const PakReport& pak : check_image(raw(file), file.size()).paks) {
            collect(pak);
        }
    }
    for (const FindingRow& row : FINDINGS) {
        EXPECT_NE(std::find(seen.begin(), seen.end(), row.code), seen.end())
            << row.code << " is reached by no case";
    }
}

// check reads a file only as far as the judge asks for its bytes: every
// image of the judge's tests and every kind of file, judged through a
// loader whose unasked-for pages are unreadable, reads no byte it did not
// ask for (the run would end, saying where) and gives the same report as
// the same bytes judged whole. The scans for a pak of one byte value run
// to the end of a file whose bytes give them no reason to stop.
TEST(JudgeInPart, ReadsOnlyWhatItAsksForAndJudgesAsWhole) {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const RuleCase& c : RULE_CASES) {
        files.emplace_back(c.name, c.make());
    }
    Bytes with_meta = two_notes();
    SlotComments comments;
    comments[0] = "a comment";
    const Bytes block = mpkmeta_block(raw(with_meta), comments.data());
    with_meta += block;
    const Bytes last_byte_set = Bytes(32767, 0) + "x"_b;
    const Bytes others[] = {
        with_meta,
        two_notes() + "MPKMeta\0"_b + hex("DEADBEEF 000000 01") + hex("AA 07") + "SME"_b +
            hex("0005") + "notes"_b,
        dexdrive(two_notes(), {"first", "", "third"}),
        Bytes(0x1040, 0) + two_notes(),
        Bytes(0x1040, 'x') + two_notes(),
        four_pak_file(),
        Bytes(4 * 32768, 0),
        Bytes(2 * 32768, 0) + formatted_pak() + Bytes(32768, 0),
        formatted_pak(2),
        formatted_pak(4),
        formatted_banked_pak(8),
        formatted_pak(62),
        Bytes(62 * 32768, 0xFF),
        Bytes(32768, 0),
        last_byte_set,
        Bytes(0x800, 'e') + four_pak_file() + Bytes(0x28000, 's'),
        Bytes(0x200, 'e') + four_pak_file() + Bytes(0x28600, 's'),
        Bytes(296960, 0),
        Bytes(296960, 'x'),
        Bytes(1000, 0),
        Bytes(),
        // No image, but the bytes show what it was meant to be.
        bytes_at(dexdrive(two_notes(), {}), 0, 20000),
        two_notes() + "junk"_b,
        bytes_at(formatted_pak(4), 0, 100000),
        bytes_at(four_pak_file(), 0, 100000),
        bytes_at((Bytes(0x800, 'e') + four_pak_file()), 0, 200000),
    };
    for (const Bytes& file : others) {
        files.emplace_back("file of " + std::to_string(file.size()) + " bytes", file);
    }
    ContainerHint next;
    next.srm_layout = SRM_LAYOUT_CURRENT;
    for (const auto& [name, file] : files) {
        for (const ContainerHint& hint : {ContainerHint(), next}) {
            EXPECT_EQ(report_fields(check_in_part(file, hint)),
                      report_fields(check_image(raw(file), file.size(), hint)))
                << name;
        }
    }
}

}  // namespace
