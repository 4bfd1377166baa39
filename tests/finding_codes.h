// Every finding's code and level, written out from the rule table of
// pak-rules.md (section 5) and the containers' rules: what the judge's
// table, `ruvo-pak help codes` and the man page are held to. In the order
// the console meets them.
#pragma once

#include <string>

struct ExpectedCode {
    const char* code;
    const char* level;  // "warn", "repairable" or "fatal"
};

inline constexpr ExpectedCode EXPECTED_CODES[] = {
    {"DEXDRIVE_HEADER_ZEROED", "warn"},        // C1: a zeroed header is sound
    {"READ_FAILED", "fatal"},                  // no structure at all: dump it again
    {"NO_PAK_STRUCTURE", "fatal"},             // no pak at all: not a MemPak image
    {"ID_BACKUPS_DIFFER", "warn"},             // I2
    {"ID_BACKUP_USED", "warn"},                // I3
    {"ID_DEXDRIVE", "repairable"},             // I4
    {"ID_NONE_VALID", "repairable"},           // I5
    {"ID_DEVICE_BIT", "warn"},                 // I6
    {"ID_BANKS_ZERO", "fatal"},                // I7
    {"ID_BANKS_BEYOND_FILE", "fatal"},         // I7
    {"ID_BANKS_UNUSED", "warn"},               // I8
    {"INDEX_BACKUP_STALE", "warn"},            // X2
    {"INDEX_BACKUP_USED", "warn"},             // X3
    {"INDEX_BOTH_BAD", "warn"},                // X4
    {"NOTE_ONE_CODE_ZERO", "repairable"},      // N2
    {"NOTE_BAD_FIRST_PAGE", "repairable"},     // N3
    {"NOTE_BROKEN_CHAIN", "repairable"},       // N4
    {"NOTE_FIRST_PAGE_LINKED", "repairable"},  // N5
    {"NOTE_CROSS_LINKED", "repairable"},       // N5
    {"NOTE_STRAY_LINK", "repairable"},         // N5, kept by the repair
    {"NOTE_NO_PAGES", "warn"},                 // N6
    {"NOTE_NOT_WRITTEN", "warn"},              // N7
    {"NOTES_SHARE_FIRST_PAGE", "fatal"},       // N9
    {"NOTE_DUPLICATE", "warn"},                // N10
    {"NOTE_CUT_BY_REBUILD", "repairable"},     // the rebuild of several banks loses a note
    {"INDEX_ORPHANS", "warn"},                 // X6
    {"MPKMETA_UNSOUND", "warn"},               // the comments' block, not the pak
};

// The level the rules give `code`, or null for a code they do not know.
inline const char* expected_level(const std::string& code) {
    for (const ExpectedCode& row : EXPECTED_CODES) {
        if (code == row.code) {
            return row.level;
        }
    }
    return nullptr;
}
