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
#include <memory>
#include <string>
#include <vector>

#include "mempak/bytes.h"
#include "mempak/container.h"
#include "mempak/findings.h"
#include "mempak/index.h"  // holds_pak_structure
#include "mempak/mempak.h"

// --- findings: one per rule that applies (mempak/findings.h) ---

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

// The verdict's one word, as every report and the JSON say it: "ok",
// "damaged" or "not-an-image".
const char* verdict_token(Verdict verdict);

struct PakReport {
    std::vector<Finding> findings;  // in the order the console meets them
    bool failed_read = false;       // the signs of a dump that read nothing
    // No structure of a pak at all (holds_pak_structure), and not the signs
    // of a failed read either: no MemPak image (VERDICT_NOT_IMAGE).
    bool no_structure = false;
    bool blank = false;           // a pak of a four-pak file never used: all zero or formatted
    int banks = 0;                // the layout's bank count (from the ID the console uses)
    std::vector<NoteInfo> notes;  // every slot with both codes non-zero, as it stands
    int free_pages = 0;           // entries free once the console's start-up has tidied the index
    int data_pages = 0;           // data pages of the layout
    int free_slots = 0;           // slots with both codes zero
    // Settled once by check_pak from the above: what pak_verdict and
    // pak_repairable say of it. Read these; do not ask again.
    Verdict verdict = VERDICT_OK;
    bool repairable = false;
};

// ok: no finding above LEVEL_WARN (or blank); not an image: no pak
// structure; damaged otherwise.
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
    // Of a file that keeps paks with every 4-byte group reversed: its bytes
    // with those paks in the console's order, which the reports of the
    // paks point into (shared by every copy of the report).
    std::shared_ptr<const Bytes> console_order;
};

// Identifies the container, then judges every pak in it: of a sound pak
// it reads the first pages and the container's header or comment block,
// brought in through the image's loader when it has one.
ImageReport check_image(const ImageBytes& image, const ContainerHint& hint = ContainerHint());
inline ImageReport check_image(const uint8_t* bytes, size_t size,
                               const ContainerHint& hint = ContainerHint()) {
    return check_image(ImageBytes{bytes, size}, hint);
}
// Paks are numbered as people count them (and --pak N takes them): 1 the
// first of the file, ALL_PAKS every one.
constexpr int ALL_PAKS = 0;
// The verdict of the image's paks as check_image settled it: of pak
// `number`, or of all (a pak the file does not hold gives
// VERDICT_NOT_IMAGE).
Verdict image_verdict(const ImageReport& report, int number = ALL_PAKS);
// Whether repair can mend pak `number`, or every damaged pak (false when
// none is damaged).
bool image_repairable(const ImageReport& report, int number = ALL_PAKS);

// The comments the container gave the notes of a judged pak.
SlotComments comments_of(const PakReport& report);

// "this usually means...": what a failed read means and what to do.
extern const char* const FAILED_READ_ADVICE;

// --- repair: what the console's start-up and checker would leave ---

struct RemovedNote {
    NoteInfo note;
    std::string why;  // the rule that removed it
    Bytes pages;      // its readable pages, in chain order
};

struct RepairResult {
    bool refused = false;
    std::string reason;                // why, when refused
    Bytes pak;                         // the repaired pak, same size as the input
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
