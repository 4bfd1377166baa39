#include "mempak/judge.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "mempak/bank_rows.h"
#include "mempak/charset.h"
#include "mempak/index.h"
#include "mempak/mpkmeta.h"

const char* const FAILED_READ_ADVICE =
    "this usually means the pak was absent, loose, or not handed to the PC: reseat it and "
    "dump it again";

namespace {

using Table = IndexTable;

// Numbers into a fixed pattern of this file: only %u and %X conversions.
// The text takes whatever room it needs: some patterns are whole sentences.
std::string format(const char* pattern, unsigned a, unsigned b = 0, unsigned c = 0) {
    // Formatted once into a buffer on the stack, where every pattern here
    // fits; measured first only when it does not.
    char room[256];
    const int length = std::snprintf(room, sizeof room, pattern, a, b, c);
    if (length <= 0) {
        return std::string();
    }
    if (static_cast<size_t>(length) < sizeof room) {
        return std::string(room, static_cast<size_t>(length));
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), pattern, a, b, c);
    text.pop_back();
    return text;
}

std::string offset_name(size_t offset) {
    return format("0x%X", static_cast<unsigned>(offset));
}

// Named for every note judged, found fault or not: no formatting call.
std::string slot_name(int slot) {
    return "slot " + std::to_string(slot);
}

// Whether every byte is `value` (each equal to the one before it, the
// first equal to `value`).
bool all_bytes(const uint8_t* bytes, size_t count, uint8_t value) {
    return count == 0 || (bytes[0] == value && std::memcmp(bytes, bytes + 1, count - 1) == 0);
}

// The ID as the console rebuilds it from `source`.
void rebuild_id(const uint8_t* source, int banks, uint32_t random, uint8_t* id) {
    build_id_block(id, random, source + ID_SERIAL,
                   static_cast<uint16_t>(read_be16(source + ID_DEVICE) | 1), banks,
                   source[ID_VERSION]);
}

// How the console leaves the ID: the copy it uses, and whether it writes
// that copy over the four slots.
struct IdPlan {
    uint8_t id[MEMPAK_ID_BLOCK_BYTES] = {};
    bool rewrite = false;
    bool rebuilt = false;  // rebuilt as the console rebuilds it: its bank probe leaves a trace
    std::string change;    // what the rewrite is, for the list of changes

    // The ID rebuilt from `source` (the plan's own ID too) and written to
    // all four copies, as `what` says.
    void rebuild(const uint8_t* source, int banks, uint32_t random, std::string what) {
        uint8_t from[MEMPAK_ID_BLOCK_BYTES];
        std::memcpy(from, source, sizeof from);
        rebuild_id(from, banks, random, id);
        rewrite = true;
        rebuilt = true;
        change = std::move(what);
    }
};

enum Fate { FATE_EMPTY, FATE_KEPT, FATE_CLEARED };

// One slot of the note table as the judge leaves it.
struct SlotJudgement {
    uint16_t first_page = 0;  // as the entry holds it
    Fate fate = FATE_EMPTY;
    // The pages of a chain walked to its end with every link right, which
    // meets no page twice (a page met again would have a second link to
    // it, or a link to the first page): what walk_chain counts. -1 for
    // another.
    int chain_length = -1;
    bool chain_in_order = false;  // its banks never go back
    int cause = -1;               // the finding whose cause clears the note, or -1
};

// What the judge keeps of one bank.
struct BankJudgement {
    Table table;    // its index as the console reads it
    Table rebuilt;  // its index after the rebuild
    // How many index entries name each of its pages, counted up to 2
    // (more are as wrong as two).
    uint8_t links[MEMPAK_PAGES];
    const uint8_t* read_from = nullptr;  // the index copy the table was read from
    // The finding whose cause is why the repair rewrites the index, or -1.
    int index_cause = -1;
};

// One of the two tables of every bank, by bank, as walk_chain walks them.
template <Table BankJudgement::*Which>
struct BankTables {
    const BankRows<BankJudgement>& banks;
    const Table& operator[](size_t bank) const { return banks[bank].*Which; }
};

// Everything the console finds in one pak, and what its start-up leaves.
struct Judgement {
    std::vector<Finding> findings;
    bool failed_read = false;
    bool no_structure = false;
    bool blank = false;
    bool judged = false;  // the layout is known and the tables were read
    IdPlan id;
    PakLayout layout;
    std::array<SlotJudgement, MEMPAK_NOTE_SLOTS> slots;
    bool shared_first_page = false;  // two kept notes start on one page
    int in_use = 0;                  // data entries in use as read (not free)
    int free_after = 0;              // data entries free after the rebuild
    BankRows<BankJudgement> banks;   // of banks 0 to layout.banks - 1, once judged

    BankTables<&BankJudgement::table> tables() const { return {banks}; }
    BankTables<&BankJudgement::rebuilt> rebuilt() const { return {banks}; }
    const Finding& add(FindingCode code, const FindingContext& context = FindingContext()) {
        return findings.emplace_back(code, context);
    }
    uint16_t next(uint16_t link) const { return banks[link >> 8].table[link & 0xFF]; }
    // Clears the note in `slot` for the rule of `code`, whose finding it adds.
    void clear(int slot, FindingCode code, const FindingContext& context) {
        slots[slot].fate = FATE_CLEARED;
        slots[slot].cause = static_cast<int>(findings.size());
        add(code, context);
    }
    // Why the note in `slot` goes, or "".
    std::string cause(int slot) const {
        const int at = slots[slot].cause;
        return at >= 0 ? finding_cause(findings[static_cast<size_t>(at)]) : std::string();
    }
};

// Judges the ID (the console's order: the primary, then the backups in
// turn, then its rebuild) and settles the layout. False when the tables
// cannot be placed.
bool judge_id(const uint8_t* pak, const PakSlice& slice, uint32_t random, Judgement& j) {
    const uint8_t* primary = pak + MEMPAK_ID_BLOCK_OFFSETS[0];
    const int valid = first_valid_id(pak);
    IdPlan& plan = j.id;
    if (valid == 0) {
        std::memcpy(plan.id, primary, MEMPAK_ID_BLOCK_BYTES);
        for (int copy = 1; copy < 4; ++copy) {
            if (std::memcmp(pak + MEMPAK_ID_BLOCK_OFFSETS[copy], primary, MEMPAK_ID_BLOCK_BYTES) !=
                0) {
                j.add(FindingCode::ID_BACKUPS_DIFFER);
                break;
            }
        }
    } else if (valid > 0) {
        const std::string from = offset_name(MEMPAK_ID_BLOCK_OFFSETS[valid]);
        std::memcpy(plan.id, pak + MEMPAK_ID_BLOCK_OFFSETS[valid], MEMPAK_ID_BLOCK_BYTES);
        plan.rewrite = true;
        plan.change = "the ID copy at " + from + " written to the other copies: the ID at 0x20 " +
                      "fails its checksum";
        FindingContext at;
        at.number = static_cast<uint32_t>(MEMPAK_ID_BLOCK_OFFSETS[valid]);
        j.add(FindingCode::ID_BACKUP_USED, at);
    } else if (const int dex = first_dexdrive_id(pak); dex >= 0) {
        // The console knows no DexDrive checksum: to it no copy is valid,
        // and it rebuilds the ID from the one at 0xC0 as for any other.
        const std::string at = offset_name(MEMPAK_ID_BLOCK_OFFSETS[dex]);
        plan.rebuild(pak + MEMPAK_ID_BLOCK_OFFSETS[3], slice.banks, random,
                     "the ID rebuilt from the copy at 0xC0 as the console rebuilds it, written "
                     "to all four copies: the console refuses the DexDrive checksum at " +
                         at);
        FindingContext copy;
        copy.number = static_cast<uint32_t>(MEMPAK_ID_BLOCK_OFFSETS[dex]);
        j.add(FindingCode::ID_DEXDRIVE, copy);
    } else {
        plan.rebuild(pak + MEMPAK_ID_BLOCK_OFFSETS[3], slice.banks, random,
                     "the ID rebuilt from the copy at 0xC0 as the console rebuilds it, written "
                     "to all four copies: no copy was valid");
        j.add(FindingCode::ID_NONE_VALID);
    }

    if ((plan.id[ID_DEVICE + 1] & 1) == 0) {
        plan.rebuild(plan.id, slice.banks, random,
                     "the ID rebuilt with its device bit set, as every game rebuilds it, written "
                     "to all four copies");
        j.add(FindingCode::ID_DEVICE_BIT);
    }

    const int banks = plan.id[ID_BANKS];
    if (banks == 0) {
        j.add(FindingCode::ID_BANKS_ZERO);
        return false;
    }
    FindingContext stated;
    stated.number = static_cast<uint32_t>(banks);
    stated.second = static_cast<uint32_t>(slice.banks);
    stated.choice = banks != 1;
    if (banks > slice.banks) {
        j.add(FindingCode::ID_BANKS_BEYOND_FILE, stated);
        return false;
    }
    if (banks < slice.banks) {
        j.add(FindingCode::ID_BANKS_UNUSED, stated);
    }
    j.layout.banks = banks;
    return true;
}

// What the console finds of a bank's index copies, by how they stand
// (IndexRead); none for two good, equal copies (INDEX_READ_PRIMARY).
const FindingCode INDEX_FINDINGS[] = {
    FindingCode::COUNT,
    FindingCode::INDEX_BACKUP_STALE,
    FindingCode::INDEX_BACKUP_USED,
    FindingCode::INDEX_BOTH_BAD,
};

// Reads every bank's index as the console does (read_index), with a
// finding for each bank whose copies are not both good and the same.
void judge_index(const uint8_t* pak, Judgement& j) {
    j.banks.resize(j.layout.banks);
    for (int bank = 0; bank < j.layout.banks; ++bank) {
        BankIndex index;
        read_bank_index(pak, j.layout, bank, index);
        BankJudgement& row = j.banks[bank];
        const FindingCode code = INDEX_FINDINGS[index.read];
        row.index_cause = -1;
        if (code != FindingCode::COUNT) {
            FindingContext of;
            of.bank = static_cast<uint8_t>(bank);
            row.index_cause = static_cast<int>(j.findings.size());
            j.add(code, of);
        }
        row.table = index.table;
        row.read_from = index.read_from;
    }
}

// Where the index links of the pak point: for each data page, the entries
// (as links) that name it. They are kept in one array, grouped by the page
// named, so that a pak of many banks costs two allocations rather than one
// a page.
struct Sources {
    std::vector<uint32_t> start;  // page p's entries are from[start[p]] to from[start[p + 1]]
    std::vector<uint16_t> from;

    struct Range {
        const uint16_t* first;
        const uint16_t* last;
        const uint16_t* begin() const { return first; }
        const uint16_t* end() const { return last; }
        size_t size() const { return static_cast<size_t>(last - first); }
    };
    Range operator[](size_t page) const {
        return Range{from.data() + start[page], from.data() + start[page + 1]};
    }
};

Sources link_sources(const Judgement& j) {
    const PakLayout& layout = j.layout;
    const size_t pages = static_cast<size_t>(layout.banks) * MEMPAK_PAGES;
    Sources sources;
    sources.start.assign(pages + 1, 0);
    // Two passes: count the links to each page, then place each entry.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint32_t> placed;
        if (pass == 1) {
            for (size_t page = 0; page < pages; ++page) {
                sources.start[page + 1] += sources.start[page];
            }
            sources.from.resize(sources.start[pages]);
            placed.assign(sources.start.begin(), sources.start.end() - 1);
        }
        for (int bank = 0; bank < layout.banks; ++bank) {
            for (int entry = layout.first_entry(bank); entry < MEMPAK_PAGES; ++entry) {
                const uint16_t link = j.banks[bank].table[entry];
                if (!layout.is_data_link(link)) {
                    continue;
                }
                const size_t page = (link >> 8) * MEMPAK_PAGES + (link & 0xFF);
                if (pass == 0) {
                    ++sources.start[page + 1];
                } else {
                    sources.from[placed[page]++] = static_cast<uint16_t>((bank << 8) | entry);
                }
            }
        }
    }
    return sources;
}

// How many index entries name each data page (each bank's `links`), and
// the data entries in use: one pass over the index, no allocation. Enough
// to judge a chain whose links are right; link_sources says which entries
// they are, for one whose links are wrong.
void count_links(Judgement& j) {
    // The layout and the rows taken apart: a count is a byte, which to
    // the compiler could be any other field.
    const PakLayout layout = j.layout;
    BankJudgement* const banks = &j.banks[0];
    for (int bank = 0; bank < layout.banks; ++bank) {
        std::fill_n(banks[bank].links, MEMPAK_PAGES, uint8_t{0});
    }
    int in_use = 0;
    for (int bank = 0; bank < layout.banks; ++bank) {
        const Table& table = banks[bank].table;
        for (int entry = layout.first_entry(bank); entry < MEMPAK_PAGES; ++entry) {
            const uint16_t link = table[entry];
            if (link == MEMPAK_ENTRY_FREE) {
                continue;
            }
            ++in_use;
            if (layout.is_data_link(link)) {
                uint8_t& count = banks[link >> 8].links[link & 0xFF];
                if (count < 2) {
                    ++count;
                }
            }
        }
    }
    j.in_use = in_use;
}

// Whether each page lies on the chain of some note, kept or not.
std::vector<bool> pages_in_notes(const uint8_t* pak, const Judgement& j) {
    const PakLayout& layout = j.layout;
    std::vector<bool> in_a_note(static_cast<size_t>(layout.banks) * MEMPAK_PAGES);
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* entry = pak + layout.note_offset(slot);
        if (entry_holds_note(entry)) {
            walk_chain(layout, j.tables(), read_be16(entry + NOTE_FIRST_PAGE),
                       [&in_a_note](uint16_t p) { in_a_note[page_number(p)] = true; });
        }
    }
    return in_a_note;
}

// Whether the chain from `start` runs through data pages, none twice, to
// the last-page mark.
template <typename Tables>
bool chain_whole(const Judgement& j, const Tables& tables, uint16_t start) {
    return walk_chain(j.layout, tables, start, [](uint16_t) {}) == MEMPAK_ENTRY_LAST;
}

// Whether a note that the console deletes for a page with the wrong count
// of links to it has a whole chain of its own, and is named from outside
// only by entries that belong to no note: freeing those keeps the note.
bool only_strays_point_in(const Judgement& j, const Sources& sources,
                          const std::vector<bool>& in_a_note, uint16_t start,
                          std::vector<uint16_t>& strays) {
    const std::vector<uint16_t> pages = chain_pages(j.layout, j.tables(), start);
    if (pages.empty() || j.next(pages.back()) != MEMPAK_ENTRY_LAST) {
        return false;
    }
    strays.clear();
    for (size_t i = 0; i < pages.size(); ++i) {
        for (uint16_t from : sources[page_number(pages[i])]) {
            if (i > 0 && from == pages[i - 1]) {
                continue;
            }
            if (in_a_note[page_number(from)]) {
                return false;
            }
            strays.push_back(from);
        }
    }
    return !strays.empty();
}

// A finding of the note in `slot`.
FindingContext of_slot(int slot) {
    FindingContext context;
    context.slot = static_cast<int8_t>(slot);
    return context;
}

// Which entries point where, and which pages lie on some note's chain:
// made only once a chain's links are found wrong, which a sound pak never
// needs.
struct LinkTrace {
    Sources sources;
    std::vector<bool> in_a_note;

    void need(const uint8_t* pak, const Judgement& j) {
        if (in_a_note.empty()) {
            sources = link_sources(j);
            in_a_note = pages_in_notes(pak, j);
        }
    }
};

// A note kept only by freeing the stray entries into it: where its
// finding is, and what the console finds of it.
struct Improved {
    int slot;
    size_t finding;
    FindingCode code;
    FindingContext links;  // the page its links are wrong at
};

// A note's chain walked on the index as read, as far as its links are
// right.
struct ChainWalk {
    uint16_t end = 0;   // the link the walk stopped at
    bool first = true;  // it stopped at the first page
    bool links_wrong = false;
    int pages = 0;
    bool in_order = true;
};

ChainWalk walk_links(const Judgement& j, uint16_t start) {
    const PakLayout& layout = j.layout;
    ChainWalk walk;
    uint16_t p = start;
    for (; layout.is_data_link(p) && walk.pages < MAX_CHAIN; ++walk.pages) {
        const int count = j.banks[p >> 8].links[p & 0xFF];
        if (walk.first ? count != 0 : count != 1) {
            walk.links_wrong = true;
            break;
        }
        const uint16_t next = j.next(p);
        walk.in_order = walk.in_order && (next == MEMPAK_ENTRY_LAST || (next >> 8) >= (p >> 8));
        p = next;
        walk.first = false;
    }
    walk.end = p;
    return walk;
}

// The first phase of the console's checker for the note in `slot`: its
// codes, then its chain walked on the index as read. A note the console
// deletes only for stray entries into its whole chain goes to `improved`.
void judge_slot(const uint8_t* pak, Judgement& j, LinkTrace& trace, std::vector<Improved>& improved,
                int slot) {
    const uint8_t* entry = pak + j.layout.note_offset(slot);
    SlotJudgement& judged = j.slots[slot];
    if (entry_is_free(entry)) {
        return;
    }
    if (!entry_holds_note(entry)) {
        FindingContext zero = of_slot(slot);
        zero.choice = read_be32(entry + NOTE_GAME) != 0;  // the publisher's is zero
        j.clear(slot, FindingCode::NOTE_ONE_CODE_ZERO, zero);
        return;
    }

    const uint16_t start = judged.first_page;
    const ChainWalk walk = walk_links(j, start);
    if (walk.links_wrong) {
        const FindingCode code =
            walk.first ? FindingCode::NOTE_FIRST_PAGE_LINKED : FindingCode::NOTE_CROSS_LINKED;
        FindingContext links_at = of_slot(slot);
        links_at.page = walk.end;
        trace.need(pak, j);
        std::vector<uint16_t> strays;
        if (!only_strays_point_in(j, trace.sources, trace.in_a_note, start, strays)) {
            j.clear(slot, code, links_at);
            return;
        }
        improved.push_back(Improved{slot, j.findings.size(), code, links_at});
        FindingContext named = of_slot(slot);
        named.listed = static_cast<uint16_t>(std::min<size_t>(strays.size(), 0xFFFF));
        std::copy_n(strays.begin(), std::min(strays.size(), std::size(named.pages)), named.pages);
        j.add(FindingCode::NOTE_STRAY_LINK, named);
    } else if (walk.end != MEMPAK_ENTRY_LAST) {
        FindingContext bad = of_slot(slot);
        bad.number = walk.first ? start : walk.end;
        j.clear(slot,
                walk.first ? FindingCode::NOTE_BAD_FIRST_PAGE : FindingCode::NOTE_BROKEN_CHAIN,
                bad);
        return;
    }

    judged.fate = FATE_KEPT;
    judged.chain_length = walk.links_wrong ? -1 : walk.pages;
    judged.chain_in_order = walk.in_order;
    if (start == MEMPAK_ENTRY_LAST) {
        j.add(FindingCode::NOTE_NO_PAGES, of_slot(slot));
    }
    if ((entry[NOTE_STATUS] & NOTE_STATUS_WRITTEN) == 0) {
        FindingContext status = of_slot(slot);
        status.number = entry[NOTE_STATUS];
        j.add(FindingCode::NOTE_NOT_WRITTEN, status);
    }
}

// Kept by freeing the strays, a note that starts on the first page of
// another kept note would leave two notes on one page, which the console
// cannot tell apart: there its deletion is the repair. (Two notes on one
// first page share their chain, so both are kept alike.)
void revoke_shared_keeps(Judgement& j, const std::vector<Improved>& improved) {
    std::vector<int> revoked;
    for (const Improved& one : improved) {
        const uint16_t start = j.slots[one.slot].first_page;
        for (int other = 0; other < MEMPAK_NOTE_SLOTS; ++other) {
            if (other != one.slot && j.slots[other].fate == FATE_KEPT &&
                j.slots[other].first_page == start) {
                revoked.push_back(one.slot);
                FindingContext shared = one.links;
                shared.other = static_cast<int8_t>(other);
                shared.choice = 1;
                j.findings[one.finding] = Finding(one.code, shared);
                j.slots[one.slot].cause = static_cast<int>(one.finding);
                break;
            }
        }
    }
    for (int slot : revoked) {
        j.slots[slot].fate = FATE_CLEARED;
    }
}

// Two kept notes on one first page (which the console cannot mend), and
// two of the same codes, name and extension.
void judge_kept_pairs(const uint8_t* pak, Judgement& j) {
    const PakLayout& layout = j.layout;
    for (int a = 0; a < MEMPAK_NOTE_SLOTS; ++a) {
        if (j.slots[a].fate != FATE_KEPT) {
            continue;
        }
        const uint8_t* one = pak + layout.note_offset(a);
        const uint16_t start = j.slots[a].first_page;
        for (int b = a + 1; b < MEMPAK_NOTE_SLOTS; ++b) {
            const uint8_t* other = pak + layout.note_offset(b);
            if (j.slots[b].fate != FATE_KEPT) {
                continue;
            }
            FindingContext pair = of_slot(a);
            pair.other = static_cast<int8_t>(b);
            if (start != MEMPAK_ENTRY_LAST && start == j.slots[b].first_page) {
                j.shared_first_page = true;
                pair.page = start;
                j.add(FindingCode::NOTES_SHARE_FIRST_PAGE, pair);
            }
            if (std::memcmp(one, other, NOTE_FIRST_PAGE) == 0 &&
                std::memcmp(one + NOTE_EXTENSION, other + NOTE_EXTENSION,
                            NOTE_EXTENSION_BYTES + NOTE_NAME_BYTES) == 0) {
                j.add(FindingCode::NOTE_DUPLICATE, pair);
            }
        }
    }
}

// The first phase of the console's checker: each note's chain walked on
// the index as read, in passes (rebuild_index is the second phase).
void judge_notes(const uint8_t* pak, Judgement& j) {
    count_links(j);
    LinkTrace trace;
    std::vector<Improved> improved;
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        judge_slot(pak, j, trace, improved, slot);
    }
    revoke_shared_keeps(j, improved);
    judge_kept_pairs(pak, j);
}

// The data pages of the layout: entries first_entry(bank) to 127 of each bank.
int data_pages(const PakLayout& layout) {
    int pages = 0;
    for (int bank = 0; bank < layout.banks; ++bank) {
        pages += MEMPAK_PAGES - layout.first_entry(bank);
    }
    return pages;
}

// Whether the rebuild gives back the index as read, which is so of every
// sound pak: then it need not be built. So it is when each kept note's
// chain was walked to its end with every link right (judge_notes) and runs
// through its banks in order, no two start on one page, and as many
// entries are in use as there are pages on these chains. With every link
// right, a page two chains share has one link to it, so they share the
// page before it too, and so on back to a first page, which no entry
// names: chains that start apart never meet, nor does one meet itself, so
// their lengths add up to the pages on them. The rebuild, bank by bank, walks all of each and
// copies its entries as they stand; each holds a link or the last-page
// mark, so it is in use, and as many in use as on the chains are the same
// entries: the rebuild frees none.
bool rebuild_keeps_index(const Judgement& j) {
    int chain_pages = 0;
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const SlotJudgement& judged = j.slots[slot];
        if (judged.fate != FATE_KEPT) {
            continue;
        }
        if (judged.chain_length < 0 || !judged.chain_in_order) {
            return false;
        }
        chain_pages += judged.chain_length;
    }
    return !j.shared_first_page && j.in_use == chain_pages;
}

// The second phase: every bank's index built anew from the surviving
// notes' chains, bank by bank as the console walks them.
void rebuild_index(Judgement& j) {
    const PakLayout& layout = j.layout;
    if (rebuild_keeps_index(j)) {
        for (int bank = 0; bank < layout.banks; ++bank) {
            j.banks[bank].rebuilt = j.banks[bank].table;
        }
        j.free_after = data_pages(layout) - j.in_use;
        return;
    }
    const uint16_t isp = static_cast<uint16_t>(layout.first_data_page());
    uint16_t next[MEMPAK_NOTE_SLOTS] = {};
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint16_t start = j.slots[slot].first_page;
        next[slot] = j.slots[slot].fate == FATE_KEPT && start >= isp ? start : 0;
    }
    for (int bank = 0; bank < layout.banks; ++bank) {
        const Table& old = j.banks[bank].table;
        Table& table = j.banks[bank].rebuilt;
        for (int entry = 0; entry < MEMPAK_PAGES; ++entry) {
            table[entry] = entry < layout.first_entry(bank) ? old[entry] : MEMPAK_ENTRY_FREE;
        }
        for (uint16_t& link : next) {
            for (int step = 0; step < MEMPAK_PAGES && link >= isp && (link >> 8) == bank &&
                               (link & 0xFF) < MEMPAK_PAGES;
                 ++step) {
                const int page = link & 0xFF;
                table[page] = old[page];
                link = old[page];
            }
        }
        for (int entry = layout.first_entry(bank); entry < MEMPAK_PAGES; ++entry) {
            j.free_after += table[entry] == MEMPAK_ENTRY_FREE;
        }
    }

    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint16_t start = j.slots[slot].first_page;
        if (j.slots[slot].fate == FATE_KEPT && start != MEMPAK_ENTRY_LAST &&
            !chain_whole(j, j.rebuilt(), start)) {
            // Kept by this start-up, cleared by the next.
            j.slots[slot].cause = static_cast<int>(j.findings.size());
            j.add(FindingCode::NOTE_CUT_BY_REBUILD, of_slot(slot));
        }
    }

    for (int bank = 0; bank < layout.banks; ++bank) {
        FindingContext freed;  // the first six named
        for (int entry = layout.first_entry(bank); entry < MEMPAK_PAGES; ++entry) {
            if (j.banks[bank].rebuilt[entry] != j.banks[bank].table[entry]) {
                if (freed.listed < std::size(freed.pages)) {
                    freed.pages[freed.listed] = static_cast<uint16_t>((bank << 8) | entry);
                }
                ++freed.listed;
            }
        }
        if (freed.listed == 0) {
            continue;
        }
        freed.number = freed.listed;
        freed.bank = static_cast<uint8_t>(bank);
        freed.choice = freed.listed != 1;
        j.add(FindingCode::INDEX_ORPHANS, freed);
    }
}

// The signs of a dump that read nothing.
bool read_failed(const ImageBytes& image, const PakSlice& slice) {
    const uint8_t* pak = image.bytes;
    if (image.all_equal(0, image.size, pak[0])) {
        return true;
    }
    if (first_valid_id(pak) >= 0 || first_dexdrive_id(pak) >= 0) {
        return false;
    }
    PakLayout layout;
    layout.banks = slice.banks;
    if (index_copy_valid(pak + layout.index_offset(0), layout.first_entry(0)) ||
        index_copy_valid(pak + layout.backup_offset(0), layout.first_entry(0))) {
        return false;
    }
    // A real dump may have lost its ID, its index checksum and a code, and
    // still hold its index: the console rebuilds such a pak.
    if (plausible_table(pak + layout.index_offset(0), layout, 0) ||
        plausible_table(pak + layout.backup_offset(0), layout, 0)) {
        return false;
    }
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        if (entry_holds_note(pak + layout.note_offset(slot))) {
            return false;
        }
    }
    return true;
}

Judgement judge(const uint8_t* pak, const PakSlice& slice, uint32_t random,
                ByteLoader* loader = nullptr) {
    Judgement j;
    const ImageBytes image{pak, static_cast<size_t>(slice.banks) * MEMPAK_BYTES, loader};
    // All the judge reads of a pak but the scans for a pak of one byte
    // value: its first pages, the ID, each bank's index and backup, and
    // the note table.
    PakLayout tables;
    tables.banks = slice.banks;
    image.at(0, static_cast<size_t>(tables.first_data_page()) * MEMPAK_PAGE_BYTES);
    if (slice.may_be_blank && image.all_equal(0, image.size, 0)) {
        j.blank = true;
        return j;
    }
    if (read_failed(image, slice)) {
        j.failed_read = true;
        j.add(FindingCode::READ_FAILED);
        return j;
    }
    if (!holds_pak_structure(pak, slice.banks)) {
        j.no_structure = true;
        j.add(FindingCode::NO_PAK_STRUCTURE);
        return j;
    }
    if (!judge_id(pak, slice, random, j)) {
        return j;
    }
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        j.slots[slot].first_page = read_be16(pak + j.layout.note_offset(slot) + NOTE_FIRST_PAGE);
    }
    judge_index(pak, j);
    judge_notes(pak, j);
    rebuild_index(j);
    j.judged = true;
    return j;
}

// Writes what the report says of the note in `slot` into `note`, a new one.
void fill_note_info(NoteInfo& note, const uint8_t* pak, const Judgement& j, int slot,
                    const std::string* comments) {
    note.slot = slot;
    const uint8_t* entry = pak + j.layout.note_offset(slot);
    std::memcpy(note.entry, entry, MEMPAK_NOTE_BYTES);
    note.game = note_code_text(entry + NOTE_GAME, NOTE_GAME_BYTES);
    note.publisher = note_code_text(entry + NOTE_PUBLISHER, NOTE_PUBLISHER_BYTES);
    note.name = n64_decode(entry + NOTE_NAME, NOTE_NAME_BYTES);
    note.extension = n64_decode(entry + NOTE_EXTENSION, NOTE_EXTENSION_BYTES);
    if (comments) {
        note.comment = comments[slot];
    }
    note.first_page = read_be16(entry + NOTE_FIRST_PAGE);
    if (j.slots[slot].chain_length >= 0) {
        note.pages = j.slots[slot].chain_length;
    } else {
        walk_chain(j.layout, j.tables(), note.first_page, [&note](uint16_t) { ++note.pages; });
    }
}

NoteInfo note_info(const uint8_t* pak, const Judgement& j, int slot, const std::string* comments) {
    NoteInfo note;
    fill_note_info(note, pak, j, slot, comments);
    return note;
}

bool formatted_and_empty(const uint8_t* pak, const Judgement& j) {
    if (!j.judged || !all_bytes(pak + j.layout.note_table_offset(), 2 * MEMPAK_PAGE_BYTES, 0)) {
        return false;
    }
    for (int bank = 0; bank < j.layout.banks; ++bank) {
        for (int entry = j.layout.first_entry(bank); entry < MEMPAK_PAGES; ++entry) {
            if (j.banks[bank].table[entry] != MEMPAK_ENTRY_FREE) {
                return false;
            }
        }
    }
    return true;
}

bool has_finding(const std::vector<Finding>& findings, FindingCode code) {
    for (const Finding& finding : findings) {
        if (finding.code == code) {
            return true;
        }
    }
    return false;
}

bool worse_than_warn(const std::vector<Finding>& findings, FindingLevel level) {
    for (const Finding& finding : findings) {
        if (finding.level >= level) {
            return true;
        }
    }
    return false;
}

}  // namespace

Verdict pak_verdict(const PakReport& report) {
    if (report.blank) {
        return VERDICT_OK;
    }
    if (report.no_structure) {
        return VERDICT_NOT_IMAGE;
    }
    if (report.failed_read || worse_than_warn(report.findings, LEVEL_REPAIRABLE)) {
        return VERDICT_DAMAGED;
    }
    return VERDICT_OK;
}

bool pak_repairable(const PakReport& report) {
    return pak_verdict(report) == VERDICT_DAMAGED && !report.failed_read &&
           !worse_than_warn(report.findings, LEVEL_FATAL);
}

namespace {

// The report of one pak before its verdict is settled.
PakReport pak_report(const uint8_t* pak, const PakSlice& slice, const std::string* comments,
                     ByteLoader* loader) {
    Judgement j = judge(pak, slice, 0, loader);
    PakReport report;
    report.findings = std::move(j.findings);
    report.failed_read = j.failed_read;
    report.no_structure = j.no_structure;
    report.blank = j.blank;
    if (!j.judged) {
        return report;
    }
    const PakLayout& layout = j.layout;
    report.banks = layout.banks;
    report.notes.reserve(MEMPAK_NOTE_SLOTS);
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* entry = pak + layout.note_offset(slot);
        if (entry_holds_note(entry)) {
            fill_note_info(report.notes.emplace_back(), pak, j, slot, comments);
        } else if (entry_is_free(entry)) {
            ++report.free_slots;
        }
    }
    // Games count them once the start-up has freed what no kept note holds.
    // A note the rebuild cut goes at the next start-up, with the pages the
    // first one kept: count what the start-ups leave once they change
    // nothing more, as the repair leaves it.
    report.free_pages = j.free_after;
    if (has_finding(report.findings, FindingCode::NOTE_CUT_BY_REBUILD)) {
        // The repair copies the whole pak.
        const size_t bytes = static_cast<size_t>(slice.banks) * MEMPAK_BYTES;
        ImageBytes{pak, bytes, loader}.at(0, bytes);
        const RepairResult repaired = repair_pak(pak, slice, 0);
        const Judgement last = judge(repaired.pak.data(), slice, 0);
        if (last.judged) {
            // Of this pak's banks (a rebuilt ID may count more).
            report.free_pages = 0;
            for (int bank = 0; bank < std::min(layout.banks, last.layout.banks); ++bank) {
                for (int entry = layout.first_entry(bank); entry < MEMPAK_PAGES; ++entry) {
                    report.free_pages += last.banks[bank].rebuilt[entry] == MEMPAK_ENTRY_FREE;
                }
            }
        }
    }
    report.data_pages = data_pages(layout);
    // Freshly formatted, and used by the console as it is.
    report.blank = slice.may_be_blank && formatted_and_empty(pak, j) &&
                   !worse_than_warn(report.findings, LEVEL_REPAIRABLE);
    return report;
}

}  // namespace

PakReport check_pak(const uint8_t* pak, const PakSlice& slice, const std::string* comments) {
    PakReport report = pak_report(pak, slice, comments, nullptr);
    report.verdict = pak_verdict(report);
    report.repairable = pak_repairable(report);
    return report;
}

PakMap map_pak(const uint8_t* pak, const PakSlice& slice) {
    const Judgement j = judge(pak, slice, 0);
    PakMap map;
    if (!j.judged) {
        return map;
    }
    const PakLayout& layout = j.layout;
    map.judged = true;
    map.banks = layout.banks;
    const size_t count = static_cast<size_t>(layout.banks) * MEMPAK_PAGES;
    std::vector<std::vector<int>> reached(count);
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const uint8_t* entry = pak + layout.note_offset(slot);
        if (entry_holds_note(entry)) {
            for (uint16_t p :
                 chain_pages(j.layout, j.tables(), read_be16(entry + NOTE_FIRST_PAGE))) {
                reached[page_number(p)].push_back(slot);
            }
        }
    }
    map.pages.resize(count);
    for (int bank = 0; bank < layout.banks; ++bank) {
        for (int entry = 0; entry < MEMPAK_PAGES; ++entry) {
            const size_t at = static_cast<size_t>(bank) * MEMPAK_PAGES + entry;
            PageOwner& owner = map.pages[at];
            const std::vector<int>& slots = reached[at];
            const bool used_before = j.banks[bank].table[entry] != MEMPAK_ENTRY_FREE;
            const bool used_after = j.banks[bank].rebuilt[entry] != MEMPAK_ENTRY_FREE;
            owner.slot = slots.empty() ? -1 : slots[0];
            if (entry < layout.first_entry(bank)) {
                owner = PageOwner{PAGE_SYSTEM, -1, -1};
            } else if (slots.size() > 1) {
                owner.kind = PAGE_SHARED;
                owner.other = slots[1];
            } else if (!slots.empty() && j.slots[slots[0]].fate == FATE_KEPT && used_after) {
                owner.kind = PAGE_NOTE;
            } else if (used_before || !slots.empty()) {
                owner.kind = PAGE_FREED;
            } else {
                owner.kind = PAGE_FREE;
            }
        }
    }
    return map;
}

// --- containers ---

ImageReport check_image(const ImageBytes& file, const ContainerHint& hint) {
    ImageReport report;
    report.container = identify_container(file, hint);
    const Container& container = report.container;
    // Paks kept with every 4-byte group reversed are judged in the
    // console's order, from a copy.
    ImageBytes image = file;
    if (paks_reversed(container)) {
        auto view =
            std::make_shared<std::vector<uint8_t>>(file.at(0, file.size), file.bytes + file.size);
        put_paks_in_order(view->data(), container);
        image = ImageBytes{view->data(), view->size()};
        report.console_order = std::move(view);
    }
    for (const PakSlice& slice : container.paks) {
        const SlotComments comments = container_comments(image, container, report.paks.size());
        PakReport pak =
            pak_report(image.bytes + slice.offset, slice, comments.data(), image.loader);
        if (container.meta_bytes > 0 &&
            !mpkmeta_sound(image.at(container.meta_offset, container.meta_bytes),
                           container.meta_bytes)) {
            pak.findings.emplace_back(FindingCode::MPKMETA_UNSOUND);
        }
        if (container.header_zeroed) {
            pak.findings.insert(pak.findings.begin(), Finding(FindingCode::DEXDRIVE_HEADER_ZEROED));
        }
        // Settled again with the container's own findings.
        pak.verdict = pak_verdict(pak);
        pak.repairable = pak_repairable(pak);
        report.paks.push_back(std::move(pak));
    }
    // A file of one pak that holds no pak structure is no image; in a file
    // of several, such a pak is damaged beyond repair, and the others are
    // read as they are.
    if (report.paks.size() == 1 && report.paks[0].no_structure) {
        report.paks.clear();
        report.container.paks.clear();
        report.container.not_image = "it holds no pak structure";
    }
    for (PakReport& pak : report.paks) {
        if (pak.no_structure) {
            pak.verdict = VERDICT_DAMAGED;
        }
    }
    // The image's verdict, settled once from its paks'.
    bool damaged = false;
    bool repairable = true;
    for (const PakReport& pak : report.paks) {
        damaged = damaged || pak.verdict == VERDICT_DAMAGED;
        repairable = repairable && (pak.verdict != VERDICT_DAMAGED || pak.repairable);
    }
    report.verdict = container.kind == nullptr || report.paks.empty() ? VERDICT_NOT_IMAGE
                     : damaged                                        ? VERDICT_DAMAGED
                                                                      : VERDICT_OK;
    report.repairable = damaged && repairable;
    return report;
}

SlotComments comments_of(const PakReport& report) {
    SlotComments comments;
    for (const NoteInfo& note : report.notes) {
        comments[note.slot] = note.comment;
    }
    return comments;
}

const char* verdict_token(Verdict verdict) {
    switch (verdict) {
        case VERDICT_OK:
            return "ok";
        case VERDICT_DAMAGED:
            return "damaged";
        case VERDICT_NOT_IMAGE:
            break;
    }
    return "not-an-image";
}

namespace {

// Pak `number` of the report, or null for all of them or one it does not
// hold (`held` says which).
const PakReport* numbered_pak(const ImageReport& report, int number, bool& held) {
    held = number == ALL_PAKS || (number > 0 && static_cast<size_t>(number) <= report.paks.size());
    return number > 0 && held ? &report.paks[static_cast<size_t>(number - 1)] : nullptr;
}

}  // namespace

Verdict image_verdict(const ImageReport& report, int number) {
    bool held = false;
    const PakReport* pak = numbered_pak(report, number, held);
    if (report.container.kind == nullptr || report.paks.empty() || !held) {
        return VERDICT_NOT_IMAGE;
    }
    return pak != nullptr ? pak->verdict : report.verdict;
}

bool image_repairable(const ImageReport& report, int number) {
    bool held = false;
    const PakReport* pak = numbered_pak(report, number, held);
    return held && (pak != nullptr ? pak->repairable : report.repairable);
}

// --- repair ---

namespace {

// The trace of the console's bank probe (leave_probe_trace) in block 0 of
// every bank.
void write_probe_trace(std::vector<uint8_t>& out, int banks, RepairResult& result) {
    for (int bank = 0; bank < banks; ++bank) {
        uint8_t* block = out.data() + static_cast<size_t>(bank) * MEMPAK_BYTES;
        uint8_t trace[MEMPAK_BLOCK_BYTES];
        std::memcpy(trace, block, sizeof trace);
        leave_probe_trace(trace, bank, banks);
        if (std::memcmp(block, trace, sizeof trace) == 0) {
            continue;
        }
        std::memcpy(block, trace, sizeof trace);
        result.changes.push_back(
            format("block 0 of bank %u", static_cast<unsigned>(bank)) + " at " +
            offset_name(static_cast<size_t>(bank) * MEMPAK_BYTES) +
            format(bank == 0 ? ": byte 0 set to 0x%02X"
                             : ": byte 0 set to 0x%02X, bytes 1-31 "
                               "inverted",
                   trace[0]) +
            ", the trace the console's bank probe leaves when it rebuilds the ID");
        result.rewritten.push_back(result.changes.back());
    }
}

// Applies one start-up of the console (with the one improvement: a whole
// chain hit only by stray entries is kept) to `out`, listing the changes;
// `note_why` says why each note it clears goes.
void apply(const Judgement& j, const std::string (&note_why)[MEMPAK_NOTE_SLOTS],
           std::vector<uint8_t>& out, RepairResult& result) {
    uint8_t* pak = out.data();
    const PakLayout& layout = j.layout;
    if (j.id.rewrite) {
        std::string written;
        for (size_t offset : MEMPAK_ID_BLOCK_OFFSETS) {
            if (std::memcmp(pak + offset, j.id.id, MEMPAK_ID_BLOCK_BYTES) != 0) {
                std::memcpy(pak + offset, j.id.id, MEMPAK_ID_BLOCK_BYTES);
                written += (written.empty() ? "" : ", ") + offset_name(offset);
            }
        }
        if (!written.empty()) {
            result.changes.push_back("ID at " + written + ": " + j.id.change);
            result.rewritten.push_back(result.changes.back());
        }
    }
    if (j.id.rebuilt) {
        write_probe_trace(out, layout.banks, result);
    }

    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        if (j.slots[slot].fate != FATE_CLEARED) {
            continue;
        }
        uint8_t* entry = pak + layout.note_offset(slot);
        std::memset(entry, 0, MEMPAK_NOTE_BYTES);
        result.changes.push_back("note " + slot_name(slot) + " at " +
                                 offset_name(layout.note_offset(slot)) + ": cleared, " +
                                 note_why[slot]);
    }

    for (int bank = 0; bank < layout.banks; ++bank) {
        uint8_t page[MEMPAK_PAGE_BYTES];
        const BankJudgement& row = j.banks[bank];
        std::memcpy(page, row.read_from, MEMPAK_PAGE_BYTES);
        for (int entry = 0; entry < MEMPAK_PAGES; ++entry) {
            if (entry >= layout.first_entry(bank)) {
                write_be16(page + 2 * entry, row.rebuilt[entry]);
            }
        }
        page[INDEX_SUM] = index_page_sum(page, layout.first_entry(bank));

        int freed = 0;
        for (int entry = layout.first_entry(bank); entry < MEMPAK_PAGES; ++entry) {
            freed += row.rebuilt[entry] != row.table[entry];
        }
        std::string why = row.index_cause >= 0 ? finding_cause(j.findings[row.index_cause]) : "";
        if (freed > 0) {
            why += (why.empty() ? "" : "; ") +
                   format(freed == 1 ? "%u entry outside every kept note freed"
                                     : "%u entries outside every kept note freed",
                          static_cast<unsigned>(freed));
        }
        const size_t offsets[2] = {layout.index_offset(bank), layout.backup_offset(bank)};
        std::string written;
        for (size_t offset : offsets) {
            if (std::memcmp(pak + offset, page, MEMPAK_PAGE_BYTES) != 0) {
                std::memcpy(pak + offset, page, MEMPAK_PAGE_BYTES);
                written += (written.empty() ? "" : " and ") + offset_name(offset);
            }
        }
        if (!written.empty()) {
            result.changes.push_back(format("index of bank %u", static_cast<unsigned>(bank)) +
                                     " at " + written + ": rewritten, " +
                                     (why.empty() ? "its checksum recomputed" : why));
            result.freed += freed;
            if (freed == 0 || row.index_cause >= 0) {
                result.rewritten.push_back(result.changes.back());
            }
        }
    }
}

}  // namespace

RepairResult repair_pak(const uint8_t* pak, const PakSlice& slice, uint32_t random) {
    RepairResult result;
    const size_t bytes = static_cast<size_t>(slice.banks) * MEMPAK_BYTES;
    result.pak.assign(pak, pak + bytes);
    const Judgement first = judge(pak, slice, random);
    if (first.failed_read) {
        result.refused = true;
        result.reason = "the dump read nothing: dump the pak again";
        return result;
    }
    for (const Finding& finding : first.findings) {
        if (finding.level == LEVEL_FATAL) {
            result.refused = true;
            result.reason = finding.text();
            return result;
        }
    }
    if (!first.judged) {
        return result;  // blank
    }

    // The console's start-up, again until it changes nothing more: a note
    // cut by one rebuild is cleared by the next.
    bool cleared[MEMPAK_NOTE_SLOTS] = {};
    std::string why[MEMPAK_NOTE_SLOTS];
    Judgement round = first;
    for (int pass = 0; pass <= MEMPAK_NOTE_SLOTS && round.judged; ++pass) {
        const size_t before = result.changes.size();
        for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
            if (round.slots[slot].fate == FATE_CLEARED && !cleared[slot]) {
                cleared[slot] = true;
                // A note the first start-up cut is cleared by the next.
                why[slot] = first.slots[slot].cause >= 0 ? first.cause(slot) : round.cause(slot);
            }
        }
        apply(round, why, result.pak, result);
        if (result.changes.size() == before) {
            break;
        }
        round = judge(result.pak.data(), slice, random);
    }

    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        if (!cleared[slot]) {
            continue;
        }
        RemovedNote removed;
        removed.note = note_info(pak, first, slot, nullptr);
        removed.why = why[slot];
        for (uint16_t p : chain_pages(first.layout, first.tables(), removed.note.first_page)) {
            const uint8_t* page = pak + first.layout.page_offset(p);
            removed.pages.insert(removed.pages.end(), page, page + MEMPAK_PAGE_BYTES);
        }
        result.removed.push_back(removed);
    }
    return result;
}
