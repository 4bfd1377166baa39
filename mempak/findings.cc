#include "mempak/findings.h"

#include <utility>

const FindingRow FINDINGS[FINDING_CODES] = {
    {"DEXDRIVE_HEADER_ZEROED", LEVEL_WARN,
     "a DexDrive image whose header is all zero: the pak in it is judged as it stands"},
    {"READ_FAILED", LEVEL_FATAL, "the signs of a dump that read nothing"},
    {"NO_PAK_STRUCTURE", LEVEL_FATAL,
     "no valid ID, no index that reads as a table, no whole note: not a MemPak image"},
    {"ID_BACKUPS_DIFFER", LEVEL_WARN,
     "the ID at 0x20 is valid, a spare copy differs from it: nothing is lost"},
    {"ID_BACKUP_USED", LEVEL_WARN,
     "the ID at 0x20 is bad: the console copies the first good spare over the others"},
    {"ID_DEXDRIVE", LEVEL_REPAIRABLE,
     "no valid ID copy, one with the DexDrive checksum: the console rebuilds the ID"},
    {"ID_NONE_VALID", LEVEL_REPAIRABLE, "no valid ID copy: the ID must be rebuilt"},
    {"ID_DEVICE_BIT", LEVEL_WARN, "the ID's device bit is clear: every game rebuilds the ID"},
    {"ID_BANKS_ZERO", LEVEL_FATAL, "the ID says 0 banks"},
    {"ID_BANKS_BEYOND_FILE", LEVEL_FATAL, "the ID says more banks than the file holds"},
    {"ID_BANKS_UNUSED", LEVEL_WARN, "the ID says fewer banks than the file holds"},
    {"INDEX_BACKUP_STALE", LEVEL_WARN, "the index is good, its backup differs"},
    {"INDEX_BACKUP_USED", LEVEL_WARN, "the index fails its checksum, its backup is good"},
    {"INDEX_BOTH_BAD", LEVEL_WARN,
     "both index copies fail their checksum: the index is rebuilt from the backup"},
    {"NOTE_ONE_CODE_ZERO", LEVEL_REPAIRABLE, "one code of a note is zero: the entry is cleared"},
    {"NOTE_BAD_FIRST_PAGE", LEVEL_REPAIRABLE,
     "a note's first page is no data page (nor 0x0001): the entry is cleared"},
    {"NOTE_BROKEN_CHAIN", LEVEL_REPAIRABLE,
     "a note's chain reaches an entry that is no data page: the note is deleted"},
    {"NOTE_FIRST_PAGE_LINKED", LEVEL_REPAIRABLE,
     "an index entry points to a note's first page: the note is deleted"},
    {"NOTE_CROSS_LINKED", LEVEL_REPAIRABLE,
     "a page of a note's chain is linked from two entries: the note is deleted"},
    {"NOTE_STRAY_LINK", LEVEL_REPAIRABLE,
     "only entries of no note point into a note's whole chain: repair frees them and keeps "
     "the note"},
    {"NOTE_NO_PAGES", LEVEL_WARN, "a note's first page is 0x0001: kept, with no pages"},
    {"NOTE_NOT_WRITTEN", LEVEL_WARN,
     "a note's status bit 0x02 is clear: reading it gives an error"},
    {"NOTES_SHARE_FIRST_PAGE", LEVEL_FATAL, "two kept notes start on one page"},
    {"NOTE_DUPLICATE", LEVEL_WARN,
     "two notes with the same codes, name and extension: games find only the first"},
    {"NOTE_CUT_BY_REBUILD", LEVEL_REPAIRABLE,
     "a note's chain returns to a bank already rebuilt: the console loses the note"},
    {"INDEX_ORPHANS", LEVEL_WARN, "index entries that belong to no kept note: they are freed"},
    {"MPKMETA_UNSOUND", LEVEL_WARN,
     "the MPKMeta block's check bytes or hash are wrong: its comments would be dropped"},
};

const FindingRow& finding_row(FindingCode code) {
    return FINDINGS[static_cast<size_t>(code)];
}

Finding make_finding(FindingCode code, std::string text) {
    const FindingRow& row = finding_row(code);
    return Finding{row.code, row.level, std::move(text)};
}

const char* level_token(FindingLevel level) {
    static const char* const TOKENS[] = {"warn", "repairable", "fatal"};
    return TOKENS[level];
}
