// Every finding the judge can report, one row each: its code, its level,
// what it means and the line it is shown as. Judging adds a finding by its
// code with the numbers of what it saw (its context); the level and the
// texts come from the row, the line written out only when it is shown,
// and `ruvo-pak help codes` and the man page list the rows.
//
// Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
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

// What one image shows of a finding: the numbers its row's text names,
// kept as numbers and written out only when the finding is shown. A field
// the text does not name is left as it is.
struct FindingContext {
    int8_t slot = -1;        // %s "slot N"; %S "slots N and M" with `other`
    int8_t other = -1;       // %o: the other note's slot number
    uint8_t bank = 0;        // %b "bank N"
    uint8_t choice = 0;      // %{first|second}: 0 says the first
    uint16_t page = 0;       // %p: the link as a page's name ("page 12", "bank 1 page 5")
    uint32_t number = 0;     // %n decimal, %x 0x%04X, %h 0x%02X, %a 0x%X
    uint32_t second = 0;     // %m decimal
    uint16_t listed = 0;     // how many pages the list names, beyond those kept
    uint16_t pages[6] = {};  // %kP: the first k of them (k a digit), then ", ..." if more
};

struct FindingRow {
    const char* code;  // the stable token for scripts, e.g. "INDEX_BACKUP_USED"
    FindingLevel level;
    const char* meaning;  // one line for the list of codes
    // The line for people, no trailing newline, expanded from a finding's
    // context (the escapes of FindingContext; %w is `cause`, %% a '%').
    const char* text;
    // Of a rule that clears a note: why it went, for the repair's lines
    // (expanded alike), else null.
    const char* cause;
};

// One row a code, in the order of FindingCode.
extern const FindingRow FINDINGS[FINDING_CODES];
const FindingRow& finding_row(FindingCode code);

struct Finding {
    FindingCode code;
    FindingLevel level;  // the row's, copied once for the many readers of it
    FindingContext context;

    explicit Finding(FindingCode code, const FindingContext& context = FindingContext());
    const char* token() const { return finding_row(code).code; }
    // The row's text expanded from the context: the finding as shown.
    std::string text() const;
};

// Appends the finding's text to `out`.
void append_finding_text(std::string& out, const Finding& finding);
// The row's cause expanded from the context, or "" for a row with none.
std::string finding_cause(const Finding& finding);

// "warn", "repairable" or "fatal", as the JSON and the list of codes say it.
const char* level_token(FindingLevel level);
