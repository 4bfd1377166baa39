/*
 * Holds the table of findings, with their levels and wording, and turns a Finding into readable
 * text. finding_row picks a row by the finding's code, and the row's text is a pattern with %
 * escapes. expand walks the pattern, copies plain words and chooses between two branches, while
 * append_escape fills in values from the finding's context. The two call each other, because %w
 * inserts the row's cause, which is a pattern too. append_finding_text, Finding::text and
 * finding_cause are the ways in.
 */
#include "mempak/findings.h"

#include "mempak/mempak.h"

// The rows must stand in the order of FindingCode, since finding_row uses the code as the index. A
// row holds a token, a level, a fixed summary, the pattern for expand, and a cause or null.
// Leaving a row out at the end still compiles and gives that code null strings, so a new code
// needs its row here, at the same position.
const FindingRow FINDINGS[FINDING_CODES] = {
    {"DEXDRIVE_HEADER_ZEROED", LEVEL_WARN,
     "a DexDrive image whose header is all zero: the pak in it is judged as it stands",
     "the DexDrive header is all zero (no magic, no comments): the pak in it is judged as it "
     "stands",
     nullptr},
    {"READ_FAILED", LEVEL_FATAL, "the signs of a dump that read nothing",
     "the dump holds no MemPak structure at all: it read nothing", nullptr},
    {"NO_PAK_STRUCTURE", LEVEL_FATAL,
     "no valid ID, no index that reads as a table, no whole note: not a MemPak image",
     "it holds no pak structure: no valid ID copy, no index copy that reads as a table, no note "
     "whose entry and chain read whole",
     nullptr},
    {"ID_BACKUPS_DIFFER", LEVEL_WARN,
     "the ID at 0x20 is valid, a spare copy differs from it: nothing is lost",
     "the ID copies at 0x60, 0x80 and 0xC0 are not all the same as the one at 0x20: the console "
     "reads only 0x20, so nothing is lost, but a spare copy no longer matches",
     nullptr},
    {"ID_BACKUP_USED", LEVEL_WARN,
     "the ID at 0x20 is bad: the console copies the first good spare over the others",
     "the ID at 0x20 fails its checksum: the console uses the copy at %a and writes it to the "
     "other copies",
     nullptr},
    {"ID_DEXDRIVE", LEVEL_REPAIRABLE,
     "no valid ID copy, one with the DexDrive checksum: the console rebuilds the ID",
     "the ID at %a carries the DexDrive checksum 0101/FEFD, which the console refuses: it "
     "rebuilds the ID, which gives the pak a new identity",
     nullptr},
    {"ID_NONE_VALID", LEVEL_REPAIRABLE, "no valid ID copy: the ID must be rebuilt",
     "no copy of the ID is valid: the console refuses the pak until a game rebuilds the ID, "
     "which gives it a new identity",
     nullptr},
    {"ID_DEVICE_BIT", LEVEL_WARN, "the ID's device bit is clear: every game rebuilds the ID",
     "the ID's device bit is clear: every game rebuilds the ID at start-up, with a new random "
     "field, and its bank probe leaves a trace in block 0",
     nullptr},
    {"ID_BANKS_ZERO", LEVEL_FATAL, "the ID says 0 banks",
     "the ID says the pak has 0 banks: the console would misplace every table, and has no "
     "repair for it",
     nullptr},
    // %n the ID's banks, %m the file's.
    {"ID_BANKS_BEYOND_FILE", LEVEL_FATAL, "the ID says more banks than the file holds",
     "the ID says %n %{bank|banks}, the file holds %m: the console would misplace every table, "
     "and has no repair for it",
     nullptr},
    {"ID_BANKS_UNUSED", LEVEL_WARN, "the ID says fewer banks than the file holds",
     "the ID says %n %{bank|banks}, the file holds %m: the console leaves the others unused",
     nullptr},
    // The causes of the index's rows say why the repair rewrites it.
    {"INDEX_BACKUP_STALE", LEVEL_WARN, "the index is good, its backup differs",
     "the index backup of %b differs from the index: the console rewrites it at start-up",
     "the backup differed from the index"},
    {"INDEX_BACKUP_USED", LEVEL_WARN, "the index fails its checksum, its backup is good",
     "the index of %b fails its checksum: the console uses its backup and writes it back",
     "the index failed its checksum; rebuilt from the backup"},
    {"INDEX_BOTH_BAD", LEVEL_WARN,
     "both index copies fail their checksum: the index is rebuilt from the backup",
     "both copies of the index of %b fail their checksum: the console rebuilds it from the "
     "backup's entries and writes both with a fresh checksum",
     "both copies failed their checksum; rebuilt from the backup's entries"},
    // %{...}: the game code (0) or the publisher's.
    {"NOTE_ONE_CODE_ZERO", LEVEL_REPAIRABLE, "one code of a note is zero: the entry is cleared",
     "%s: %w but the other is not: the console clears the entry",
     "its %{game|publisher} code is zero"},
    {"NOTE_BAD_FIRST_PAGE", LEVEL_REPAIRABLE,
     "a note's first page is no data page (nor 0x0001): the entry is cleared",
     "%s: %w: the console clears the entry", "its first page %x is no data page"},
    {"NOTE_BROKEN_CHAIN", LEVEL_REPAIRABLE,
     "a note's chain reaches an entry that is no data page: the note is deleted",
     "%s: %w: the console deletes the note",
     "its chain reaches the entry %x, which is no data page"},
    // %{...} 1: kept by freeing the strays, the note would share its first
    // page with the note in `other`.
    {"NOTE_FIRST_PAGE_LINKED", LEVEL_REPAIRABLE,
     "an index entry points to a note's first page: the note is deleted",
     "%s: %w: the console deletes the note%{|, and so does repair: kept, it would share its first "
     "page with slot %o}",
     "another index entry points to its first page, %p"},
    {"NOTE_CROSS_LINKED", LEVEL_REPAIRABLE,
     "a page of a note's chain is linked from two entries: the note is deleted",
     "%s: %w: the console deletes the note%{|, and so does repair: kept, it would share its first "
     "page with slot %o}",
     "%p of its chain is linked from more than one entry"},
    {"NOTE_STRAY_LINK", LEVEL_REPAIRABLE,
     "only entries of no note point into a note's whole chain: repair frees them and keeps "
     "the note",
     "%s: the index entry of %4P, outside every note, points into the note's whole chain: the "
     "console deletes the note; repair frees the stray entry and keeps the note",
     nullptr},
    {"NOTE_NO_PAGES", LEVEL_WARN, "a note's first page is 0x0001: kept, with no pages",
     "%s: the note has no pages (first page 0x0001): the console keeps it, but older games and "
     "some tools refuse or clear it",
     nullptr},
    {"NOTE_NOT_WRITTEN", LEVEL_WARN, "a note's status bit 0x02 is clear: reading it gives an error",
     "%s: status %h says no data was ever written: the console refuses to read the note until a "
     "game writes it",
     nullptr},
    {"NOTES_SHARE_FIRST_PAGE", LEVEL_FATAL, "two kept notes start on one page",
     "%S start on the same %p: deleting one would destroy the other, and the console has no "
     "repair for it",
     nullptr},
    {"NOTE_DUPLICATE", LEVEL_WARN,
     "two notes with the same codes, name and extension: games find only the first",
     "%S hold notes of the same game, publisher, name and extension: games find only the first",
     nullptr},
    {"NOTE_CUT_BY_REBUILD", LEVEL_REPAIRABLE,
     "a note's chain returns to a bank already rebuilt: the console loses the note",
     "%s: the chain returns to a bank the console has already rebuilt: it frees the pages there "
     "at start-up and loses the note",
     "its chain returns to a bank the console had already rebuilt"},
    // %n entries of bank %b, the first six listed.
    {"INDEX_ORPHANS", LEVEL_WARN, "index entries that belong to no kept note: they are freed",
     "%n index %{entry|entries} of %b %{belongs|belong} to no kept note (%6P): the console frees "
     "%{it|them} at start-up",
     nullptr},
    {"MPKMETA_UNSOUND", LEVEL_WARN,
     "the MPKMeta block's check bytes or hash are wrong: its comments would be dropped",
     "the MPKMeta block's check bytes or hash are wrong, so an editor that checks them would drop "
     "its comments; any "
     "change rewrites it right",
     nullptr},
};

// The code must be below FINDING_CODES; nothing here checks it.
const FindingRow& finding_row(FindingCode code) {
    return FINDINGS[static_cast<size_t>(code)];
}

// The level is copied from the code's row, so a new finding starts with the level that the table
// gives its code.
Finding::Finding(FindingCode finding_code, const FindingContext& finding_context)
    : code(finding_code), level(finding_row(finding_code).level), context(finding_context) {}

namespace {

void append_decimal(std::string& out, uint32_t number) {
    // Ten characters hold the largest 32-bit number, 4294967295. The digits end at `end` and
    // decimal_digits returns where they begin, so no terminator is needed.
    char digits[10];
    char* const end = digits + sizeof digits;
    out.append(decimal_digits(number, end), end);
}

// "0x" and at least `width` upper-case hex digits.
void append_hex(std::string& out, uint32_t number, size_t width) {
    // Eight digits hold any 32-bit number. `width` must not be above 8, or the padding would run
    // past the array.
    char digits[8];
    size_t count = 0;
    // Digits are stored lowest first and read back in reverse below. The body runs at least once,
    // so zero still gives one digit. For 0x1F with width 4 the array gets F, 1, 0, 0, and the text
    // is 0x001F.
    do {
        digits[count++] = "0123456789ABCDEF"[number & 0xFu];
        number >>= 4;
    } while (number != 0);
    while (count < width) {
        digits[count++] = '0';
    }
    out += "0x";
    while (count > 0) {
        out += digits[--count];
    }
}

// A page as people read it: "page 12", or "bank 1 page 5" beyond bank 0.
void append_page(std::string& out, uint16_t link) {
    // The high byte is the bank and the low byte the page, so 0x000C gives "page 12" and 0x010C
    // gives "bank 1 page 12".
    if ((link >> 8) != 0) {
        out += "bank ";
        append_decimal(out, link >> 8);
        out += ' ';
    }
    out += "page ";
    append_decimal(out, link & 0xFFu);
}

// The slot must not be negative: the cast would turn -1 into 4294967295.
void append_slot(std::string& out, int slot) {
    out += "slot ";
    append_decimal(out, static_cast<uint32_t>(slot));
}

// Declared ahead because append_escape calls it for %w, and it calls append_escape in turn.
void expand(std::string& out, const char* pattern, const Finding& finding);

// Appends what the escape `escape` of FindingContext says (its digit and
// letter for a list, `at` left on the letter).
void append_escape(std::string& out, char escape, const char*& at, const Finding& finding) {
    const FindingContext& c = finding.context;
    switch (escape) {
        case 's':
            append_slot(out, c.slot);
            break;
        case 'S':
            out += "slots ";
            // Writes both slots of a pair, `slot` before `other`: 3 and 7 give "slots 3 and 7".
            append_decimal(out, static_cast<uint32_t>(c.slot));
            out += " and ";
            append_decimal(out, static_cast<uint32_t>(c.other));
            break;
        case 'o':
            append_decimal(out, static_cast<uint32_t>(c.other));
            break;
        case 'b':
            out += "bank ";
            append_decimal(out, c.bank);
            break;
        case 'p':
            append_page(out, c.page);
            break;
        case 'n':
            append_decimal(out, c.number);
            break;
        case 'm':
            append_decimal(out, c.second);
            break;
        case 'x':
            // %x, %h and %a differ only in their least width: the number 5 gives 0x0005, 0x05 and
            // 0x5. They read the same field as %n, so one pattern cannot show two different
            // numbers through them; %m has the second.
            append_hex(out, c.number, 4);
            break;
        case 'h':
            append_hex(out, c.number, 2);
            break;
        case 'a':
            append_hex(out, c.number, 1);
            break;
        case 'w':
            // The cause is expanded with the same finding, so it may use escapes and branches of
            // its own. It must not contain %w, which would call itself without end. A row with no
            // cause adds nothing here.
            if (const char* cause = finding_row(finding.code).cause) {
                expand(out, cause, finding);
            }
            break;
        case '%':
            out += '%';
            break;
        default:
            // A digit followed by P is a list of at most that many pages. Any other unknown escape
            // adds nothing.
            if (escape >= '0' && escape <= '9' && at[1] == 'P') {
                // Moves the caller's pointer onto the P, so that the loop in expand steps past it
                // and does not print it.
                ++at;
                const size_t kept = sizeof c.pages / sizeof c.pages[0];
                const size_t most = static_cast<size_t>(escape - '0');
                // Stops at the number of pages listed, the number the pattern asks for, or the
                // size of the array, whichever is least.
                for (size_t i = 0; i < c.listed && i < most && i < kept; ++i) {
                    if (i > 0) {
                        out += ", ";
                    }
                    append_page(out, c.pages[i]);
                }
                // Shows that pages were left out: %4P with six listed writes four pages and then
                // ", ...".
                if (c.listed > most) {
                    out += ", ...";
                }
            }
            break;
    }
}

// Appends `pattern` with the escapes of FindingContext written out.
void expand(std::string& out, const char* pattern, const Finding& finding) {
    // Holds -1 outside a branch, 0 in the first and 1 in the second. A single value keeps this
    // state, so branches cannot be nested.
    int branch = -1;  // within %{...|...}: the branch being read
    for (const char* at = pattern; *at != '\0'; ++at) {
        // Inside a branch these two characters are marks and are not printed; outside one they are
        // plain text.
        if (branch >= 0 && (*at == '|' || *at == '}')) {
            branch = *at == '|' ? 1 : -1;
            continue;
        }
        // A choice of zero shows the first branch and any other value the second: %{entry|entries}
        // gives "entry" for 0 and "entries" for 1. All branches of a pattern follow the same
        // choice, which keeps noun, verb and pronoun in agreement. An empty first branch prints
        // nothing.
        const bool shown = branch < 0 || branch == (finding.context.choice != 0 ? 1 : 0);
        if (*at != '%') {
            // The words up to the next escape (or the branch's end), at once.
            const char* end = at + 1;
            while (*end != '\0' && *end != '%' && (branch < 0 || (*end != '|' && *end != '}'))) {
                ++end;
            }
            // Words of the branch not chosen are still scanned, so the walk goes on at the right
            // place, but they are not added.
            if (shown) {
                out.append(at, static_cast<size_t>(end - at));
            }
            // Stays on the last character of the run, because the loop's own step then moves to
            // `end`.
            at = end - 1;
            continue;
        }
        const char escape = *++at;
        // A pattern that ends in a lone % stops here; otherwise the loop's step would go past the
        // terminator.
        if (escape == '\0') {
            break;
        }
        if (escape == '{') {
            branch = 0;
        } else if (shown) {
            append_escape(out, escape, at, finding);
        } else {
            // A hidden escape adds nothing but must still be stepped over, and %4P is one
            // character longer than %p. The test for the terminator keeps the loop inside the
            // pattern when a digit is its last character.
            at += escape >= '0' && escape <= '9' && at[1] != '\0';  // a list's letter
        }
    }
}

}  // namespace

// Adds to `out` without clearing it, so a caller can put other words before or after the finding.
void append_finding_text(std::string& out, const Finding& finding) {
    expand(out, finding_row(finding.code).text, finding);
}

std::string Finding::text() const {
    std::string out;
    append_finding_text(out, *this);
    return out;
}

// Gives the same words that %w inserts into the full text, for use on their own. The result is
// empty for a row whose cause is null.
std::string finding_cause(const Finding& finding) {
    std::string out;
    if (const char* cause = finding_row(finding.code).cause) {
        expand(out, cause, finding);
    }
    return out;
}

const char* level_token(FindingLevel level) {
    // Indexed by the level's number, so FindingLevel must keep the order warn, repairable, fatal.
    // The strings are constants and the caller has nothing to free.
    static const char* const TOKENS[] = {"warn", "repairable", "fatal"};
    return TOKENS[level];
}
