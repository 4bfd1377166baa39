// The files a pak is kept in: one row of CONTAINER_TYPES for each kind,
// in its own file (mempak/container_KIND.cc, which the build gathers into
// the table), and everything that depends on the kind asks its row: a
// kind is its row. A row says how its files are recognised, where their
// paks sit, where they keep the notes' comments, how a pak is written as
// one, and how its pak reaches a MemPak (the front ends word what they
// say of that, and name their options).
//
// Nothing here does I/O: these are functions of the bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mempak/image_bytes.h"
#include "mempak/mempak.h"
#include "mempak/targets.h"

struct ContainerType;

// Where a RetroArch save keeps its paks.
enum SrmLayout {
    SRM_LAYOUT_UNTOLD,    // not said, and not told by the bytes
    SRM_LAYOUT_CURRENT,   // the paks at 0x800: mupen64plus-next, parallel-n64 since 2015
    SRM_LAYOUT_PRE_2015,  // the paks at 0x200: both cores before February 2015
};

// What the user said of a file that its bytes may not tell.
struct ContainerHint {
    SrmLayout srm_layout = SRM_LAYOUT_UNTOLD;
};

// Where one pak sits in the file.
struct PakSlice {
    size_t offset = 0;
    int banks = 1;  // banks the file holds for it
    // A pak of a file of several: one that is all zero was never used, and
    // is blank rather than a dump that read nothing.
    bool may_be_blank = false;
    // Kept with every 4-byte group reversed against the console's order.
    bool reversed = false;
};

// What kept the paks of a RetroArch save from being found where its
// layout is in question: the facts, which a front end words with the way
// its user tells the layout (layout_doubt_text).
enum LayoutDoubt {
    LAYOUT_SETTLED,      // no doubt: the paks were found, or the file is no save
    LAYOUT_SHOWN_OTHER,  // its bytes show `shown`, not the layout the hint says
    LAYOUT_DISAGREES,    // its bytes disagree with the layout the hint says
    LAYOUT_NEITHER,      // its bytes agree with neither layout
    LAYOUT_UNTOLD,       // its bytes do not tell where its paks sit
};

struct SrmDoubt {
    LayoutDoubt doubt = LAYOUT_SETTLED;
    SrmLayout shown = SRM_LAYOUT_UNTOLD;  // of LAYOUT_SHOWN_OTHER
    SrmLayout said = SRM_LAYOUT_UNTOLD;   // the hint's
    // Of LAYOUT_UNTOLD: both layouts show a valid pak ID (else neither).
    bool both_show = false;
    // Where the bytes disagree with the current layout, and with the
    // pre-2015 one: "where it keeps pak 1 (0x200-0x81FF) there is ...".
    std::string why_current;
    std::string why_pre_2015;
};

struct Container {
    const ContainerType* kind = nullptr;  // its row; null: not an image
    std::vector<PakSlice> paks;           // one, or four for a four-pak file
    bool header_zeroed = false;           // a DexDrive image whose header is all zero
    size_t meta_offset = 0;               // an MPKMeta block after the pak, if meta_bytes > 0
    size_t meta_bytes = 0;
    // Of a RetroArch save; untold with paks when both layouts' paks are all
    // zero (blank whichever it is), so that only a change needs it said.
    SrmLayout srm_layout = SRM_LAYOUT_UNTOLD;
    // Of a RetroArch save whose paks were not found for its layout.
    SrmDoubt srm_doubt;
    // Of a file that is none whose bytes show it was meant to be a file of
    // a kind (the row that said so; not_image says why it is none).
    const ContainerType* meant_as = nullptr;
    // A RetroArch save with a 64DD disk after it, kept as it is.
    bool srm_disk = false;
    // Of a MiSTer save of before 2024: the cartridge's save before the paks.
    size_t cart_bytes = 0;
    // Why it is not an image: for a file of no kind, and for a file of a
    // kind whose paks cannot be found (a RetroArch save of untold layout,
    // or whose bytes show another layout than the hint says: no paks; its
    // `srm_doubt` holds the facts).
    std::string not_image;
};

// Whether a pak of `container` is kept with every 4-byte group reversed.
bool paks_reversed(const Container& container);
// Reverses every 4-byte group of each such pak in `bytes`, the file's:
// from the file's order to the console's, and back.
void put_paks_in_order(uint8_t* bytes, const Container& container);

// The hint that finds the paks of `container` again in its changed bytes.
ContainerHint hint_of(const Container& container);

// One comment per note slot, UTF-8; empty when the slot has none.
using SlotComments = std::array<std::string, MEMPAK_NOTE_SLOTS>;

// How the pak of a file of a kind reaches a MemPak.
enum PakReach {
    REACH_AS_IT_IS,      // the file is the pak: its first 32768 bytes
    REACH_TAKEN_OUT,     // the pak is taken out of the file and written alone
    REACH_PUT_IN_ORDER,  // the pak is written with its bytes in the console's order
    REACH_NEVER,         // none: a MemPak holds one bank, and the pak has more
};

// What a row answers when asked whether a file is one of its kind.
enum Claim {
    CLAIM_NOT_MINE,  // ask the next row
    CLAIM_MINE,      // `out` describes it
    CLAIM_REFUSED,   // no image at all: `out.not_image` says why
    CLAIM_MEANT,     // no image, but meant to be one of this kind: `out.not_image` says why
};

// Why a file of a kind that keeps no comments has none: "a four-pak file
// has no place for comments".
std::string no_comment_place(const Container& container);

struct ContainerType {
    const char* token = nullptr;  // for scripts and to name a kind to write: "raw", "dexdrive"
    const char* name = nullptr;   // for people, as a kind: "DexDrive image", "four-pak file"
    // Where the row stands in the order the rows are asked (lower first,
    // a tie by token): a row whose sizes another's share comes before the
    // one that would claim its files. Each row says why it stands where it
    // stands.
    int rank = 0;

    // --- reading ---
    // Whether `image` is a file of this kind; the rows are asked in order.
    Claim (*recognise)(const ImageBytes& image, const ContainerHint& hint,
                       Container& out) = nullptr;
    // For a file no row claims: whether its bytes show it was meant to be
    // a file of this kind (its magic, a pak's ID where this kind keeps
    // one), and if so why it is none, as "a DexDrive image cut short at
    // 20000 of its 36928 bytes"; "" otherwise (null: never). Asked in order.
    std::string (*meant)(const ImageBytes& image) = nullptr;
    // For people, this file: "raw pak with MPKMeta comments", "4-bank pak"
    // (null: its `name`).
    std::string (*text)(const Container& container) = nullptr;
    // The comment of every slot of the pak `index` (null: the kind keeps
    // none). Slots without a note may have one too (a DexDrive header).
    void (*read_comments)(const ImageBytes& image, const Container& container, size_t index,
                          SlotComments& comments) = nullptr;
    // Whether its comments belong to the slots rather than to the notes:
    // a change starts from every slot's, a note's or not.
    bool slot_comments = false;

    // Whether the paks of `container` were read though its bytes do not
    // tell where the file keeps them (blank whichever way it keeps them):
    // a change must be told where (null: never).
    bool (*paks_untold)(const Container& container) = nullptr;

    // --- writing comments ---
    // Whether this file keeps comments for its pak `index` (null: never).
    bool (*keeps_comments)(const Container& container, size_t index) = nullptr;
    // Whether the file as read holds comment bytes that write_comments
    // keeps (null: never).
    bool (*holds_comments)(const Container& container) = nullptr;
    // What becomes of `comment` when the file cannot keep it as it is, to
    // follow "the comment of slot N ": "is cut to 4080 bytes: ...", "has 2
    // characters replaced by '?': ..."; "" when it is kept whole.
    std::string (*comment_change)(const std::string& comment) = nullptr;
    // Whether it keeps less of `comment` than all of it.
    bool (*comment_cut)(const std::string& comment) = nullptr;
    // Why `comment` cannot be kept whole (not its character set, or too
    // long), for a command that sets one and cuts nothing; "" when it can.
    std::string (*comment_refused)(const std::string& comment) = nullptr;
    // Puts `wanted` into `bytes`, the changed file of this kind: `before`
    // is the file as it was read, whose comments were `old`. A comment
    // that stays as it was keeps its bytes, and so do the file's other
    // bytes where they have a place. Returns what of `before` the new file
    // cannot keep, to follow "dropped ": "the 13 bytes after the MPKMeta
    // block (...)"; "" when nothing is lost.
    std::string (*write_comments)(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before,
                                  const Container& container, size_t index,
                                  const SlotComments& wanted) = nullptr;
    // Why a comment is not kept, for a file that keeps none.
    std::string (*no_place)(const Container& container) = no_comment_place;
    // For repair: mends in `bytes` (the repaired file of this kind, read as
    // `container`) what the file's own checks of its comments would
    // refuse, with `comments` for its pak; says what it did, or null
    // (null: nothing of the kind to mend).
    const char* (*mend_comments)(std::vector<uint8_t>& bytes, const Container& container,
                                 const SlotComments& comments) = nullptr;

    // --- writing a pak as a file of this kind ---
    // The token of the kind whose files a pak of this one is written as
    // (a banked pak as a raw one; null: its own).
    const char* written_as = nullptr;
    // Whether it holds only 1-bank paks (a kind says when it holds more).
    bool one_bank_paks = true;
    // The new file holding `pak` (of `banks` banks) and its comments, with
    // `fresh` (fresh_paks freshly formatted 1-bank paks) for its other
    // places, laid out as `hint` says where the kind has layouts; null for
    // a kind no pak is written as.
    std::vector<uint8_t> (*build)(const uint8_t* pak, int banks, const SlotComments& comments,
                                  const std::vector<std::vector<uint8_t>>& fresh,
                                  const ContainerHint& hint) = nullptr;
    int fresh_paks = 0;
    // Whether the file is laid out as the hint's layout says (the current
    // layout when it says none).
    bool laid_out_by_hint = false;
    // What was written, laid out as `hint` says: "RetroArch save (current
    // layout)" (null: its `name`); ", pak 1" follows it in a file of
    // several paks.
    std::string (*built_text)(const ContainerHint& hint) = nullptr;
    // For people, what a written file of this kind is: "a DexDrive image"
    // (null: the pak itself, as it stands), and what it holds: "its header
    // ... then the pak". Whether it keeps the notes' comments is told by
    // `comment_cut`.
    const char* about = nullptr;
    const char* holds = nullptr;
    // The file name's extension of a written file of this kind.
    const char* extension = ".mpk";
    // Whether a pak is put into a file of it in the place of one of its paks.
    bool takes_pak_into = false;

    // --- how its pak reaches a MemPak (the front ends word the advice) ---
    // Taken out unless the row says so: a file is sent as it stands only
    // where its kind says it is the pak.
    PakReach reach = REACH_TAKEN_OUT;
    // Whether it holds several paks, one of which is taken out.
    bool several_paks = false;
    // How a file of this kind is named when its pak cannot be sent as the
    // file stands (`reach` not REACH_AS_IT_IS): "pak of several banks"
    // (null: its `name`).
    const char* upload_name = nullptr;
    // Where its paks sit, where they sit among the game's own saves: "its
    // four paks sit among the game's own saves" (null: elsewhere).
    const char* paks_sit = nullptr;

    // --- split ---
    // The game's saves the file holds, cartridge and paks, each in the
    // console's order (null: it holds paks alone). False, with why in
    // `why`, when they cannot be found (a layout untold).
    bool (*save_parts)(const ImageBytes& image, const Container& container, SaveParts& parts,
                       std::string& why) = nullptr;
};

// The rows in the order they are asked (by `rank`), each kind's from its
// own file (mempak/container_KIND.cc), gathered by the build and put in
// order on the first use.
const ContainerType* const* container_rows();

struct ContainerTable {
    const ContainerType& operator[](size_t i) const { return *container_rows()[i]; }
    struct Iterator {
        const ContainerType* const* at;
        const ContainerType& operator*() const { return **at; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    Iterator begin() const { return {container_rows()}; }
    Iterator end() const;
};
extern const ContainerTable CONTAINER_TYPES;
extern const size_t CONTAINER_TYPE_COUNT;

// The row of `kind`; a file of no kind (null) has a row of its own.
const ContainerType& container_type(const ContainerType* kind);
// The row of the kind named by `token`, or null.
const ContainerType* container_named(const std::string& token);
// The row of the kind of `container`, or of a file that is none, of the
// kind its bytes show it was meant to be (`meant_as`).
const ContainerType& container_or_meant(const Container& container);
// The row of a kind a pak is written as (one with `build`) by `token`, or
// null.
const ContainerType* container_to(const std::string& token);
// The kinds a pak is written as (the rows with `build`): that of the kind
// whose file is the pak as it stands first, then in the table's order.
std::vector<const ContainerType*> written_kinds();
// Their tokens, `joint` between two and `last_joint` before the last:
// "raw, dexdrive, four-pak or srm".
std::string container_to_words(const char* joint, const char* last_joint);

Container identify_container(const ImageBytes& image, const ContainerHint& hint = ContainerHint());
inline Container identify_container(const uint8_t* bytes, size_t size,
                                    const ContainerHint& hint = ContainerHint()) {
    return identify_container(ImageBytes{bytes, size}, hint);
}
// A token for scripts: "raw", "banked", "four-pak", "dexdrive", "srm",
// "reversed-pak", "old-mister" or "none".
const char* container_token(const ContainerType* kind);
// Whether a pak of a file of kind `from` written as `to` would be a file
// of its own kind (`written_as`).
bool written_as(const ContainerType& from, const ContainerType& to);
// What was written as `to`, laid out as `hint` says: "four-pak file, pak 1".
std::string built_text(const ContainerType& to, const ContainerHint& hint);
// For people: "raw pak", "4-bank pak", "four-pak file", "DexDrive image", ...
std::string container_text(const Container& container);
// The comments the file keeps for its pak `index`.
SlotComments container_comments(const ImageBytes& image, const Container& container, size_t index);
inline SlotComments container_comments(const uint8_t* bytes, const Container& container,
                                       size_t index) {
    return container_comments(ImageBytes{bytes, 0}, container, index);
}

// Whether any slot has a comment.
bool has_comments(const SlotComments& comments);

// How the bytes after a sound MPKMeta block's last entry (none of the
// block's) are named: "the 14 bytes after the MPKMeta block".
std::string bytes_after_block_text(size_t count);

// --- the files, written ---

constexpr size_t DEXDRIVE_HEADER_BYTES = 0x1040;
constexpr size_t DEXDRIVE_BYTES = DEXDRIVE_HEADER_BYTES + MEMPAK_BYTES;
constexpr int FOUR_PAK_PAKS = 4;
constexpr size_t FOUR_PAK_BYTES = FOUR_PAK_PAKS * MEMPAK_BYTES;
constexpr size_t SRM_BYTES = 296960;
// A RetroArch save with the 64DD disk the core appends when one is loaded.
constexpr size_t SRM_WITH_DISK_BYTES = 70924480;
// Whether a row claims files of `size` though it is more than the largest
// pak (62 banks) holds: a RetroArch save with a 64DD disk.
bool claimed_beyond_paks(size_t size);

// The offset of the first pak of a RetroArch save of `layout` (told).
size_t srm_paks_offset(SrmLayout layout);
// The layout's token ("current", "pre-2015"), and back ("next" is a
// spelling of "current"; SRM_LAYOUT_UNTOLD for no such word).
const char* srm_layout_token(SrmLayout layout);
SrmLayout srm_layout_of(const std::string& token);
// "current layout (paks at 0x800)": the layout's token and where its paks
// sit.
std::string srm_layout_name(SrmLayout layout);

// How a text names the layouts of a RetroArch save: the format's own
// words (FORMAT_LAYOUT_WORDS), or a front end's, which add how its user
// tells a layout.
struct LayoutWords {
    // A layout the bytes are held against, after "the ": "current layout
    // (paks at 0x800)".
    std::string (*layout)(SrmLayout layout);
    // What follows "not the LAYOUT" of the layout the hint says: " the
    // hint says".
    std::string (*said)(SrmLayout layout);
    // What follows a text that ends where the layout must be told: "", or
    // ": give ..." and how.
    std::string (*advice)();
};
extern const LayoutWords FORMAT_LAYOUT_WORDS;

// Why the RetroArch save of `doubt` (not LAYOUT_SETTLED) holds no paks
// that can be read, in `words`: "a RetroArch save whose bytes disagree
// with the current layout (paks at 0x800): where it keeps ...".
std::string layout_doubt_text(const SrmDoubt& doubt, const LayoutWords& words);

// A DexDrive image of the 1-bank `pak`: the magic "123-456-STD", the
// fixed word 00 00 01 00 at 0x10, version 0, zero per-slot bytes and
// random field, and each comment as printable ASCII (other characters
// become '?', at most 255 characters).
std::vector<uint8_t> dexdrive_image(const uint8_t* pak, const SlotComments& comments);

// A raw image of the pak of `banks` banks, with an MPKMeta block after a
// 1-bank pak when a note has a comment.
std::vector<uint8_t> raw_image(const uint8_t* pak, int banks, const SlotComments& comments);

// A four-pak file of four 1-bank paks, controller 1 first.
std::vector<uint8_t> four_pak_image(const std::array<const uint8_t*, FOUR_PAK_PAKS>& paks);

// A RetroArch save of `layout` (told) holding `parts`: what holds no save
// as a game that never used it leaves it (0xFF, a pak 0x00).
std::vector<uint8_t> srm_of_parts(const SaveParts& parts, SrmLayout layout);

// A RetroArch save of `layout` holding the four paks, its cartridge saves
// (EEPROM, SRAM, FlashRAM) 0xFF, as the core formats them.
std::vector<uint8_t> srm_image(const std::array<const uint8_t*, FOUR_PAK_PAKS>& paks,
                               SrmLayout layout = SRM_LAYOUT_CURRENT);
