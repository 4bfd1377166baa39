// libFuzzer target for the judge, the repair and the rescue reader. The first input byte picks
// the file: the rest of the input as it is (any size, any container), or a
// sound image (blank, with notes, DexDrive, four-pak, 4-bank) overwritten by
// the rest of the input taken as edits of three bytes: a big-endian offset
// (its top bit keeps it within the file system's pages) and a value; or a
// pak with notes changed by edits that keep its index checksums right.
//
// The file is judged whole, and through a loader that leaves every byte
// the judge did not ask for unreadable: the same report. Every pak of the
// file is judged and repaired: nothing crashes, a repair is refused
// exactly when the judgement says it cannot be done, and what a repair
// returns checks ok and needs no repair again. Every input also goes
// through the rescue reader, and each note it calls whole is held to the
// definition, walked again here: its entry holds both codes, one of its
// bank's two index copies leads from its first page through data pages
// within the file, none twice, to the end mark, those are its pages, and
// no page of it is on another note's chain.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mempak/judge.h"
#include "mempak/rescue.h"
#include "tests/mempak_fixtures.h"

namespace {

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

Bytes four_bank_pak() {
    Bytes pak = formatted_pak(4);
    put_chain(pak, 4, {0x000B, 0x0101, 0x0102});
    put_entry(pak, 4, 0, 0x4E4B544A, 0x3031, 0x000B, 0x02);
    put_chain(pak, 4, {0x0C, 0x0D});
    put_entry(pak, 4, 1, 0x3BADD1E5, 0xFADE, 0x000C, 0x07);
    return pak;
}

void judge_and_repair(const uint8_t* pak, const PakSlice& slice, uint32_t random) {
    const PakReport report = check_pak(pak, slice, nullptr);
    for (const Finding& finding : report.findings) {
        require(finding.code < FindingCode::COUNT && !finding.text().empty());
        require(std::strchr(finding.text().c_str(), '\n') == nullptr);
    }
    const Verdict verdict = pak_verdict(report);
    const RepairResult result = repair_pak(pak, slice, random);
    const size_t bytes = static_cast<size_t>(slice.banks) * 32768;
    require(result.pak.size() == bytes);
    require(!report.failed_read || result.refused);
    if (result.refused) {
        require(!result.reason.empty());
        // Damaged beyond repair, or no pak at all (no pak structure).
        require(
            (verdict == VERDICT_DAMAGED || (verdict == VERDICT_NOT_IMAGE && report.no_structure)) &&
            !pak_repairable(report));
        return;
    }
    require(verdict == VERDICT_OK || pak_repairable(report));
    require(!result.changes.empty() || std::memcmp(result.pak.data(), pak, bytes) == 0);
    // A pak the console uses loses no note; a damaged one is changed.
    require(verdict == VERDICT_DAMAGED || result.removed.empty());
    require(verdict == VERDICT_OK || !result.changes.empty());

    const PakReport after = check_pak(result.pak.data(), slice, nullptr);
    require(pak_verdict(after) == VERDICT_OK);
    const RepairResult again = repair_pak(result.pak.data(), slice, random ^ 0x5A5A5A5A);
    require(!again.refused && again.changes.empty() && again.removed.empty());
    require(again.pak == result.pak);
}

// Edits of four bytes that keep the index checksums right, so that the
// judgement gets past them: a link (bank, page, value), a note's first
// page, a note's codes, or one raw byte.
void edit_tables(Bytes& pak, const uint8_t* data, size_t size) {
    const int banks = static_cast<int>(pak.size() / 32768);
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint8_t* op = data + i;
        const uint16_t value = static_cast<uint16_t>(op[2] << 8 | op[3]);
        const int slot = op[1] % 16;
        const size_t entry = note_at(banks, slot);
        switch (op[0] & 3) {
            case 0:
                put_link(pak, banks,
                         static_cast<uint16_t>((op[0] >> 2) % banks << 8 | (op[1] & 0x7F)), value);
                break;
            case 1:
                pak[entry + 6] = op[2];
                pak[entry + 7] = op[3];
                break;
            case 2:
                pak[entry + (op[2] & 7)] = op[3];
                break;
            default:
                pak[static_cast<size_t>(op[1] << 8 | op[2]) % pak.size()] = op[3];
                break;
        }
    }
}

}  // namespace

// Whether the index copy at `index` of `bank` lies in the file and its
// checksum holds: byte 1 the low byte of the sum of its data entries.
bool sum_holds(const uint8_t* pak, size_t available, size_t index, int banks, int bank) {
    if (index + 256 > available) {
        return false;
    }
    unsigned sum = 0;
    for (size_t i = 2 * static_cast<size_t>(bank == 0 ? 3 + 2 * banks : 1); i < 256; ++i) {
        sum += pak[index + i];
    }
    return (sum & 0xFF) == pak[index + 1];
}

// The chain from `first` through the index copies of `attempt` (0: each
// bank's copy whose checksum holds first, the primary when both or neither
// hold; 1: the other) of a pak of `banks` banks, `available` of its bytes
// in the file: its pages, or empty when it is no whole chain by the
// definition.
std::vector<uint16_t> whole_chain(const uint8_t* pak, size_t available, int banks, int attempt,
                                  uint16_t first) {
    std::vector<uint16_t> pages;
    std::vector<bool> seen(static_cast<size_t>(banks) * 128);
    uint16_t p = first;
    while (p != 0x0001) {
        const int bank = p >> 8;
        const int page = p & 0xFF;
        const bool data = bank < banks && page >= 1 && page < 128 && p >= 3 + 2 * banks;
        const size_t primary = static_cast<size_t>(1 + bank) * 256;
        const size_t backup = static_cast<size_t>(1 + bank + banks) * 256;
        const bool backup_first = bank < banks &&
                                  !sum_holds(pak, available, primary, banks, bank) &&
                                  sum_holds(pak, available, backup, banks, bank);
        const size_t index = (attempt == 1) != backup_first ? backup : primary;
        if (!data || seen[static_cast<size_t>(bank * 128 + page)] ||
            static_cast<size_t>(bank) * 32768 + static_cast<size_t>(page + 1) * 256 > available ||
            index + 256 > available) {
            return {};
        }
        seen[static_cast<size_t>(bank * 128 + page)] = true;
        pages.push_back(p);
        p = static_cast<uint16_t>(pak[index + 2 * static_cast<size_t>(page)] << 8 |
                                  pak[index + 2 * static_cast<size_t>(page) + 1]);
    }
    return pages;
}

void rescue_holds_to_its_word(const uint8_t* bytes, size_t size) {
    const RescueResult result = rescue_image(bytes, size);
    require(result.paks.size() == result.container.paks.size());
    for (const RescuedPak& pak : result.paks) {
        const PakSlice& slice = result.container.paks[pak.index];
        const size_t available =
            slice.offset < size ? std::min(size - slice.offset, slice.banks * size_t{32768}) : 0;
        const uint8_t* at = bytes + (slice.offset < size ? slice.offset : 0);
        std::vector<int> owners(static_cast<size_t>(pak.banks) * 128);
        for (const RescuedNote& note : pak.notes) {
            require(note.pages.size() == note.links.size() * 256);
            require(note.pages_read <= note.chain_pages);
            for (const uint16_t p : note.links) {
                ++owners[static_cast<size_t>((p >> 8) * 128 + (p & 0xFF))];
            }
        }
        for (const RescuedNote& note : pak.notes) {
            if (!note.whole()) {
                continue;
            }
            require(note.slot >= 0 && entry_holds_note(note.entry));
            require(std::memcmp(note.entry, at + (1 + 2 * pak.banks) * 256 + note.slot * 32, 32) ==
                    0);
            const std::vector<uint16_t> chain[2] = {
                whole_chain(at, available, pak.banks, 0, note.first_page),
                whole_chain(at, available, pak.banks, 1, note.first_page)};
            require(note.links == chain[0] || note.links == chain[1]);
            require(!note.links.empty() && note.pages_read == note.chain_pages);
            for (size_t i = 0; i < note.links.size(); ++i) {
                const uint16_t p = note.links[i];
                require(owners[static_cast<size_t>((p >> 8) * 128 + (p & 0xFF))] == 1);
                const size_t offset =
                    static_cast<size_t>(p >> 8) * 32768 + static_cast<size_t>(p & 0xFF) * 256;
                require(std::memcmp(note.pages.data() + i * 256, at + offset, 256) == 0);
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Bytes bases[5] = {
        blank_pak(),
        pak_with_notes(),
        as_dexdrive(pak_with_notes()),
        pak_with_notes() + Bytes(32768, 0) + blank_pak() + pak_with_notes(),
        four_bank_pak(),
    };
    if (size == 0) {
        return 0;
    }
    Bytes file;
    const unsigned choice = data[0] % 8;
    if (choice >= 6) {
        file = choice == 6 ? pak_with_notes() : four_bank_pak();
        edit_tables(file, data + 1, size - 1);
    } else if (choice == 0) {
        file.assign(data + 1, data + size);
    } else {
        file = bases[choice - 1];
        const size_t system = file.size() == 36928 ? 0x1040 : 0;
        for (size_t i = 1; i + 3 <= size; i += 3) {
            const size_t offset = static_cast<size_t>(((data[i] & 0x7F) << 8) | data[i + 1]);
            const size_t at = (data[i] & 0x80) ? system + offset % 0xB00 : offset % file.size();
            file[at] = data[i + 2];
        }
    }
    const uint8_t* bytes = file.data();
    rescue_holds_to_its_word(bytes, file.size());
    // Cut short inside a page, the same holds.
    if (size > 4 && file.size() > 300) {
        rescue_holds_to_its_word(bytes, file.size() - (data[size - 2] | data[size - 3] << 8) % 300);
    }
    const ImageReport report = check_image(bytes, file.size());
    // Judged reading only what it asks for, the same judgement.
    require(report_fields(check_in_part(file)) == report_fields(report));
    require(report.paks.size() == report.container.paks.size());
    // No image: no container, or one whose paks cannot be found (a
    // RetroArch save of untold layout).
    require((image_verdict(report) == VERDICT_NOT_IMAGE) == report.container.paks.empty());
    require(report.container.kind != nullptr || report.container.paks.empty());
    require(!container_text(report.container).empty());
    const uint32_t random = size >= 5 ? static_cast<uint32_t>(data[size - 1]) << 24 | data[1] : 0;
    for (const PakSlice& slice : report.container.paks) {
        require(slice.offset + static_cast<size_t>(slice.banks) * 32768 <= file.size());
        judge_and_repair(bytes + slice.offset, slice, random);
    }
    return 0;
}
