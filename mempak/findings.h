// Every finding the judge can report, one row each: its code, its level
// and what it means. Judging adds a finding by its code; the level and
// the meaning come from the row, and `ruvo-pak help codes` and the man
// page list the rows.
//
// Nothing here does I/O.
#pragma once

#include <cstddef>
#include <string>

enum FindingLevel {
    LEVEL_WARN,        // sound: nothing is lost, or the console tidies it by itself
    LEVEL_REPAIRABLE,  // damaged: refused until repaired, or repaired only by losing notes
    LEVEL_FATAL,       // damaged: no repair of the console's exists
};

// The codes, in the order the console meets them (the rows of FINDINGS).
enum class FindingCode {
    DEXDRIVE_HEADER_ZEROED,
    READ_FAILED,
    NO_PAK_STRUCTURE,
    ID_BACKUPS_DIFFER,
    ID_BACKUP_USED,
    ID_DEXDRIVE,
    ID_NONE_VALID,
    ID_DEVICE_BIT,
    ID_BANKS_ZERO,
    ID_BANKS_BEYOND_FILE,
    ID_BANKS_UNUSED,
    INDEX_BACKUP_STALE,
    INDEX_BACKUP_USED,
    INDEX_BOTH_BAD,
    NOTE_ONE_CODE_ZERO,
    NOTE_BAD_FIRST_PAGE,
    NOTE_BROKEN_CHAIN,
    NOTE_FIRST_PAGE_LINKED,
    NOTE_CROSS_LINKED,
    NOTE_STRAY_LINK,
    NOTE_NO_PAGES,
    NOTE_NOT_WRITTEN,
    NOTES_SHARE_FIRST_PAGE,
    NOTE_DUPLICATE,
    NOTE_CUT_BY_REBUILD,
    INDEX_ORPHANS,
    MPKMETA_UNSOUND,
    COUNT  // how many there are
};
constexpr size_t FINDING_CODES = static_cast<size_t>(FindingCode::COUNT);

struct FindingRow {
    const char* code;  // the stable token for scripts, e.g. "INDEX_BACKUP_USED"
    FindingLevel level;
    const char* meaning;  // one line for the list of codes
};

// One row a code, in the order of FindingCode.
extern const FindingRow FINDINGS[FINDING_CODES];
const FindingRow& finding_row(FindingCode code);

struct Finding {
    std::string code;  // FINDINGS[...].code
    FindingLevel level;
    std::string text;  // one line for people, no trailing newline
};

// The finding of `code` with its row's code and level, and `text` (what
// this image shows of it).
Finding make_finding(FindingCode code, std::string text);

// "warn", "repairable" or "fatal", as the JSON and the list of codes say it.
const char* level_token(FindingLevel level);
