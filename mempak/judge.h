// The console's judgement of a pak image, and its repair done on the PC.
//
// The rules follow how the N64's own system software reads, accepts and
// repairs a pak: what it uses as it is is sound, what it tidies at a
// game's first start-up is sound with a warning, what it refuses until
// repaired (or repairs only by losing notes) is damaged and repairable,
// and what it cannot use and cannot repair is damaged beyond repair.
//
// Nothing here does I/O: these are functions of the image bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mempak/mempak.h"

// --- containers: the files a pak is kept in ---

enum ContainerKind {
    CONTAINER_NONE,      // not an image
    CONTAINER_RAW,       // one 1-bank pak, 32768 bytes
    CONTAINER_BANKED,    // one pak of N banks, N x 32768 bytes
    CONTAINER_FOUR_PAK,  // four 1-bank paks, 131072 bytes, controller 1 first
    CONTAINER_DEXDRIVE,  // a 0x1040-byte header, then one 1-bank pak
};

// Where one pak sits in the file.
struct PakSlice {
    size_t offset = 0;
    int banks = 1;  // banks the file holds for it
    // A pak of a four-pak file: one that is all zero was never used, and is
    // blank rather than a dump that read nothing.
    bool may_be_blank = false;
};

struct Container {
    ContainerKind kind = CONTAINER_NONE;
    std::vector<PakSlice> paks;  // one, or four for CONTAINER_FOUR_PAK
    bool header_zeroed = false;  // a DexDrive image whose header is all zero
    size_t meta_offset = 0;      // an MPKMeta block after the pak, if meta_bytes > 0
    size_t meta_bytes = 0;
    std::string not_image;  // why it is not an image, for CONTAINER_NONE
};

Container identify_container(const uint8_t* bytes, size_t size);
// A token for scripts: "raw", "banked", "four-pak", "dexdrive" or "none".
const char* container_token(ContainerKind kind);
// For people: "raw pak", "4-bank pak", "four-pak file", "DexDrive image", ...
std::string container_text(const Container& container);

// --- findings: one per rule that applies ---

enum FindingLevel {
    LEVEL_WARN,        // sound: nothing is lost, or the console tidies it by itself
    LEVEL_REPAIRABLE,  // damaged: refused until repaired, or repaired only by losing notes
    LEVEL_FATAL,       // damaged: no repair of the console's exists
};

// The codes, in the order the console meets them, with their level:
//   DEXDRIVE_HEADER_ZEROED  WARN        a DexDrive image whose header is all zero
//   READ_FAILED             FATAL       the signs of a dump that read nothing
//   ID_BACKUPS_DIFFER       WARN        0x20 valid, a spare copy differs from it
//   ID_BACKUP_USED          WARN        0x20 bad: the first good spare is copied over the others
//   ID_DEXDRIVE             REPAIRABLE  no valid copy, one with the DexDrive checksum: the
//                                       console rebuilds the ID as for ID_NONE_VALID
//   ID_NONE_VALID           REPAIRABLE  no valid copy: the ID must be rebuilt
//   ID_DEVICE_BIT           WARN        the device bit is clear: every game rebuilds the ID
//   ID_BANKS_ZERO           FATAL       the ID says 0 banks
//   ID_BANKS_BEYOND_FILE    FATAL       the ID says more banks than the file holds
//   ID_BANKS_UNUSED         WARN        the ID says fewer banks than the file holds
//   INDEX_BACKUP_STALE      WARN        the index is good, its backup differs
//   INDEX_BACKUP_USED       WARN        the index is bad, its backup good
//   INDEX_BOTH_BAD          WARN        both fail their checksum: rebuilt from the backup
//   NOTE_ONE_CODE_ZERO      REPAIRABLE  one code zero: the entry is cleared
//   NOTE_BAD_FIRST_PAGE     REPAIRABLE  the first page is no data page (nor 0x0001)
//   NOTE_BROKEN_CHAIN       REPAIRABLE  the chain reaches an entry that is no data page
//   NOTE_FIRST_PAGE_LINKED  REPAIRABLE  an index entry points to the first page
//   NOTE_CROSS_LINKED       REPAIRABLE  a page of the chain is linked from two entries
//   NOTE_STRAY_LINK         REPAIRABLE  as the two above, but only entries of no note point
//                                       into a whole chain: repair keeps the note (not
//                                       where two notes would share a first page)
//   NOTE_NO_PAGES           WARN        first page 0x0001: kept, with no pages
//   NOTE_NOT_WRITTEN        WARN        status bit 0x02 clear: reading gives an error
//   NOTES_SHARE_FIRST_PAGE  FATAL       two kept notes start on one page
//   NOTE_DUPLICATE          WARN        two notes with the same codes, name and extension
//   NOTE_CUT_BY_REBUILD     REPAIRABLE  the chain returns to a bank already rebuilt
//   INDEX_ORPHANS           WARN        entries that belong to no kept note are freed
struct Finding {
    std::string code;  // stable token for scripts, e.g. "INDEX_BACKUP_USED"
    FindingLevel level;
    std::string text;  // one line for people, no trailing newline
};

// A note as the console counts it: both codes non-zero.
struct NoteInfo {
    int slot = 0;
    uint8_t entry[MEMPAK_NOTE_BYTES] = {};  // the entry's bytes as they stand
    std::string game;                       // the code as text, or hex ("3BADD1E5")
    std::string publisher;                  // likewise ("01", "FADE")
    std::string name;                       // UTF-8, escapes for codes with no glyph
    std::string extension;
    // From the container: DexDrive (ASCII, bit 7 masked) or MPKMeta (meant
    // as UTF-8, passed on unchecked: escape it before showing it).
    std::string comment;
    uint16_t first_page = 0;
    int pages = 0;  // pages of its chain as far as it runs through data pages, none twice
};

enum Verdict { VERDICT_OK, VERDICT_DAMAGED, VERDICT_NOT_IMAGE };

struct PakReport {
    std::vector<Finding> findings;  // in the order the console meets them
    bool failed_read = false;       // the signs of a dump that read nothing
    bool blank = false;             // a pak of a four-pak file never used: all zero or formatted
    int banks = 0;                  // the layout's bank count (from the ID the console uses)
    std::vector<NoteInfo> notes;    // every slot with both codes non-zero, as it stands
    int free_pages = 0;             // entries free once the console's start-up has tidied the index
    int data_pages = 0;             // data pages of the layout
    int free_slots = 0;             // slots with both codes zero
    // Settled once by check_pak from the above: what pak_verdict and
    // pak_repairable say of it. Read these; do not ask again.
    Verdict verdict = VERDICT_OK;
    bool repairable = false;
};

// ok: no finding above LEVEL_WARN (or blank); damaged otherwise.
Verdict pak_verdict(const PakReport& report);
// Damaged, and `repair_pak` can mend it: no LEVEL_FATAL finding, no failed read.
bool pak_repairable(const PakReport& report);

// Judges one pak of `slice.banks` banks at `pak`. `comments` gives each
// slot's container comment, or is null.
PakReport check_pak(const uint8_t* pak, const PakSlice& slice, const std::string* comments);

// --- the map: what each page of a pak is, as the console sees it ---

enum PageKind {
    PAGE_SYSTEM,  // ID, index and its backup, note table; page 0 of every later bank
    PAGE_FREE,    // free in the index as read, and after the start-up
    PAGE_NOTE,    // in the chain of a note the console keeps (`slot`)
    PAGE_FREED,   // used in the index as read, freed by the console's start-up
    PAGE_SHARED,  // in the chains of two or more notes (`slot` and `other`)
};

struct PageOwner {
    PageKind kind = PAGE_FREE;
    int slot = -1;   // the note whose chain holds it (NOTE, SHARED; FREED when a note's)
    int other = -1;  // SHARED: the second note
};

struct PakMap {
    bool judged = false;           // the layout is known and the tables were read
    int banks = 0;                 // the layout's bank count
    std::vector<PageOwner> pages;  // banks x 128, page p of bank b at b * 128 + p
};

// The owner of every page of one pak, from the same judgement as check_pak.
PakMap map_pak(const uint8_t* pak, const PakSlice& slice);

struct ImageReport {
    Container container;
    std::vector<PakReport> paks;  // one per container pak
    // Settled once by check_image: the worst verdict of the paks (not an
    // image when there is none), and whether every damaged pak can be
    // mended by repair (false when none is damaged).
    Verdict verdict = VERDICT_NOT_IMAGE;
    bool repairable = false;
};

// Identifies the container, then judges every pak in it.
ImageReport check_image(const uint8_t* bytes, size_t size);
// The verdict of the image's paks as check_image settled it (all of them,
// or only `pak` >= 0, counted from 0; a pak the file does not hold gives
// VERDICT_NOT_IMAGE).
Verdict image_verdict(const ImageReport& report, int pak = -1);

// "this usually means...": what a failed read means and what to do.
extern const char* const FAILED_READ_ADVICE;

// --- repair: what the console's start-up and checker would leave ---

struct RemovedNote {
    NoteInfo note;
    std::string why;             // the rule that removed it
    std::vector<uint8_t> pages;  // its readable pages, in chain order
};

struct RepairResult {
    bool refused = false;
    std::string reason;                // why, when refused
    std::vector<uint8_t> pak;          // the repaired pak, same size as the input
    std::vector<std::string> changes;  // one line each: what, where, why
    std::vector<RemovedNote> removed;  // notes the repair had to remove
    // For an edit, which starts from the pak as the start-up leaves it:
    int freed = 0;                       // index entries of no note freed
    std::vector<std::string> rewritten;  // the changes but those that only free such entries
};

// Repairs one pak of `slice.banks` banks. `random` is the ID's random
// field when the ID must be rebuilt (the caller takes it from the system's
// random source). An image that needs nothing gives no change, and so does
// a blank pak. Refused for a failed read and for any LEVEL_FATAL finding.
// The console's start-up is applied until it changes nothing more: an ID
// rebuilt as the console rebuilds it (no valid copy, the DexDrive ID, a
// clear device bit) with the trace of its bank probe in block 0 of every
// bank. One improvement: a note whose whole chain is hit only by entries
// that belong to no note is kept, and those entries freed, unless it would
// then share its first page with another kept note. `removed` lists the
// notes cleared, each with its readable pages as the pak held them. For a
// pak whose verdict is ok, the result is the pak as the console's start-up
// leaves it, where every change the console makes begins.
RepairResult repair_pak(const uint8_t* pak, const PakSlice& slice, uint32_t random);
