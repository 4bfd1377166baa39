#include "mempak/rescue.h"

#include <algorithm>
#include <cstring>

#include "mempak/index.h"

namespace {

// What stands before or among the banks of every file kind the documents
// name: nothing (raw, banked, four-pak), an EEPROM of 4 or 16 Kbit (a
// RetroArch save, a save of several parts), a DexDrive header. A file of
// any of these kinds is some banks and one of them; the container rows
// are asked of these sizes when a file is cut short or has bytes added.
constexpr size_t HEAD_BYTES[] = {0, 512, 2048, DEXDRIVE_HEADER_BYTES};

struct Found {
    Container container;
    bool raw = false;
    bool cut = false;
    std::vector<uint8_t> padded;  // the file with zeros after it, when cut
    size_t whole = 0;             // of `padded`, the size the row found paks in
};

// Whether `type` claims `image` and finds its paks.
bool claims(const ContainerType& type, const ImageBytes& image, const ContainerHint& hint,
            Container& out) {
    Container container;
    if (type.recognise(image, hint, container) != CLAIM_MINE || container.paks.empty()) {
        return false;
    }
    container.kind = &type;
    out = container;
    return true;
}

// The file as a whole one of `type`: cut at, or filled with zeros up to,
// the size nearest its own at which the row finds paks.
bool as_whole(const ContainerType& type, const uint8_t* bytes, size_t size,
              const ContainerHint& hint, Found& found) {
    std::vector<size_t> sizes;
    for (size_t banks = 1; banks <= static_cast<size_t>(MEMPAK_MAX_BANKS); ++banks) {
        for (const size_t head : HEAD_BYTES) {
            sizes.push_back(banks * MEMPAK_BYTES + head);
        }
    }
    const auto distance = [size](size_t whole) {
        return whole > size ? whole - size : size - whole;
    };
    std::stable_sort(sizes.begin(), sizes.end(),
                     [&](size_t a, size_t b) { return distance(a) < distance(b); });
    for (const size_t whole : sizes) {
        if (whole == size) {
            continue;
        }
        if (whole < size) {
            if (claims(type, ImageBytes{bytes, whole}, hint, found.container)) {
                return true;
            }
            continue;
        }
        // The file copied once, zeros added as the sizes grow (the vector
        // grows by doubling): each size larger than the file is a part of it.
        if (found.padded.size() < whole) {
            if (found.padded.empty()) {
                found.padded.assign(bytes, bytes + size);
            }
            found.padded.resize(whole, 0);
        }
        if (claims(type, ImageBytes{found.padded.data(), whole}, hint, found.container)) {
            found.cut = true;
            found.whole = whole;
            return true;
        }
    }
    return false;
}

// Where the file's paks sit: as the table knows it, else as the first row
// whose bytes show the file was meant to be of its kind, else a raw pak
// from byte 0.
Found find_paks(const uint8_t* bytes, size_t size, const ContainerHint& hint) {
    Found found;
    const ImageBytes image{bytes, size};
    found.container = identify_container(image, hint);
    if (!found.container.paks.empty()) {
        return found;
    }
    for (size_t i = 0; i < CONTAINER_TYPE_COUNT; ++i) {
        const ContainerType& type = CONTAINER_TYPES[i];
        if (type.meant != nullptr && !type.meant(image).empty() &&
            as_whole(type, bytes, size, hint, found)) {
            return found;
        }
    }
    found.padded.clear();
    found.container = Container();
    PakSlice slice;
    const size_t banks = (size + MEMPAK_BYTES - 1) / MEMPAK_BYTES;
    slice.banks = static_cast<int>(std::clamp<size_t>(banks, 1, MEMPAK_MAX_BANKS));
    found.container.paks.push_back(slice);
    found.raw = true;
    return found;
}

// --- one pak ---

struct Walk {
    std::vector<uint16_t> pages;  // data pages, none twice, in chain order
    uint16_t end = 0;             // the entry after the last page (the start when none)
    bool loop = false;            // it ended at a page of its own
    size_t in_file = 0;           // the first pages that lie within the file's bytes

    bool complete() const {
        return !pages.empty() && end == MEMPAK_ENTRY_LAST && !loop && in_file == pages.size();
    }
};

struct PakRead {
    const uint8_t* pak;
    size_t available;
    PakLayout layout;
    // tables[attempt * banks + bank]: attempt 0 takes each bank's copy whose
    // checksum holds first (the primary when both or neither hold), 1 the other.
    std::vector<IndexTable> tables;
    bool copy_holds = false;  // some copy's checksum holds over entries not all one value
    // The pages a walk has met, all false between walks: one vector for
    // every walk of the pak rather than one each.
    mutable std::vector<bool> seen;

    size_t page_count() const { return static_cast<size_t>(layout.banks) * MEMPAK_PAGES; }
    bool has(size_t offset, size_t count) const { return offset + count <= available; }
    uint16_t entry(int attempt, uint16_t link) const {
        return tables[static_cast<size_t>(attempt * layout.banks + (link >> 8))][link & 0xFF];
    }
};

// The pages a walk holds room for at first: most chains are shorter.
constexpr size_t WALK_PAGES = 32;

// `blocked` pages end a walk as an entry that is no link would.
Walk walk(const PakRead& read, int attempt, uint16_t start, const std::vector<bool>* blocked) {
    Walk walk;
    std::vector<bool>& seen = read.seen;
    walk.pages.reserve(WALK_PAGES);
    uint16_t p = start;
    while (read.layout.is_data_link(p) && (blocked == nullptr || !(*blocked)[page_number(p)])) {
        if (seen[page_number(p)]) {
            walk.loop = true;
            break;
        }
        seen[page_number(p)] = true;
        walk.pages.push_back(p);
        if (walk.in_file + 1 == walk.pages.size() &&
            read.has(read.layout.page_offset(p), MEMPAK_PAGE_BYTES)) {
            ++walk.in_file;
        }
        p = read.entry(attempt, p);
    }
    walk.end = p;
    for (const uint16_t page : walk.pages) {
        seen[page_number(page)] = false;
    }
    return walk;
}

bool one_value(const uint8_t* bytes, size_t count) {
    return std::all_of(bytes, bytes + count, [bytes](uint8_t b) { return b == bytes[0]; });
}

PakRead read_tables(const uint8_t* pak, size_t available, int slice_banks) {
    PakRead read{pak, available, PakLayout{slice_banks}, {}, false, {}};
    if (available >= MEMPAK_PAGE_BYTES) {
        const int stated = stated_banks(pak);
        if (stated >= 1 && stated <= MEMPAK_MAX_BANKS) {
            read.layout.banks = stated;
        }
    }
    const int banks = read.layout.banks;
    read.seen.assign(read.page_count(), false);
    read.tables.assign(2 * static_cast<size_t>(banks), IndexTable{});
    for (int bank = 0; bank < banks; ++bank) {
        const size_t at[2] = {read.layout.index_offset(bank), read.layout.backup_offset(bank)};
        bool holds[2] = {};
        for (int copy = 0; copy < 2; ++copy) {
            holds[copy] = read.has(at[copy], MEMPAK_PAGE_BYTES) &&
                          index_copy_valid(pak + at[copy], read.layout.first_entry(bank));
            read.copy_holds =
                read.copy_holds || (holds[copy] && !one_value(pak + at[copy], MEMPAK_PAGE_BYTES));
        }
        const int first = !holds[0] && holds[1] ? 1 : 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const size_t offset = at[attempt == 0 ? first : 1 - first];
            IndexTable& table = read.tables[static_cast<size_t>(attempt * banks + bank)];
            for (int e = 0; e < MEMPAK_PAGES && read.has(offset, MEMPAK_PAGE_BYTES); ++e) {
                table[static_cast<size_t>(e)] =
                    read_be16(pak + offset + 2 * static_cast<size_t>(e));
            }
        }
    }
    return read;
}

void keep_pages(const Walk& walk, RescuedNote& note) {
    note.chain_pages = static_cast<int>(walk.pages.size());
    note.pages_read = static_cast<int>(walk.in_file);
    note.links.assign(walk.pages.begin(),
                      walk.pages.begin() + static_cast<std::ptrdiff_t>(walk.in_file));
}

// A note's chain: the first attempt that reads it whole, else the one that
// reads the most of it; and why it is not whole, before other notes count.
Walk read_note_chain(const PakRead& read, RescuedNote& note) {
    Walk walks[2] = {walk(read, 0, note.first_page, nullptr),
                     walk(read, 1, note.first_page, nullptr)};
    int chosen = walks[0].complete() || !walks[1].complete() ? 0 : 1;
    if (!walks[0].complete() && !walks[1].complete() && walks[1].in_file > walks[0].in_file) {
        chosen = 1;
    }
    const Walk& w = walks[chosen];
    note.backup = chosen == 1;
    if (w.complete()) {
        note.why = RESCUE_WHOLE;
    } else if (w.in_file < w.pages.size()) {
        note.why = RESCUE_PAST_END;
    } else if (w.loop) {
        note.why = RESCUE_LOOP;
    } else if (w.pages.empty()) {
        note.why = RESCUE_NOT_DATA;
    } else {
        note.why = RESCUE_BROKEN;
        note.stop = w.end;
    }
    keep_pages(w, note);
    return w;
}

// No note is whole whose chain shares a page with another's chosen chain.
void mark_shared(std::vector<RescuedNote>& notes, const std::vector<Walk>& walks,
                 std::vector<int>& owner) {
    for (size_t i = 0; i < notes.size(); ++i) {
        for (const uint16_t p : walks[i].pages) {
            const int had = owner[page_number(p)];
            if (had < 0) {
                owner[page_number(p)] = static_cast<int>(i);
                continue;
            }
            for (const size_t n : {static_cast<size_t>(had), i}) {
                RescuedNote& note = notes[n];
                const RescuedNote& with = notes[n == i ? static_cast<size_t>(had) : i];
                if (note.why == RESCUE_SAME_FIRST_PAGE || note.why == RESCUE_SHARED) {
                    continue;
                }
                note.why =
                    note.first_page == with.first_page ? RESCUE_SAME_FIRST_PAGE : RESCUE_SHARED;
                note.other = with.slot;
            }
        }
    }
}

// The chains of the first-choice copies that no entry points to and no
// note's chain holds, each stopped where it would enter one.
void read_lost_chains(const PakRead& read, const std::vector<int>& owner,
                      std::vector<RescuedNote>& notes) {
    std::vector<bool> blocked(read.page_count());
    std::vector<bool> linked(read.page_count());
    std::vector<uint16_t> used;
    for (int bank = 0; bank < read.layout.banks; ++bank) {
        for (int page = read.layout.first_entry(bank); page < MEMPAK_PAGES; ++page) {
            const uint16_t link = static_cast<uint16_t>(bank << 8 | page);
            const uint16_t next = read.entry(0, link);
            blocked[page_number(link)] = owner[page_number(link)] >= 0;
            if (read.layout.is_data_link(next)) {
                linked[page_number(next)] = true;
            }
            if (read.layout.is_data_link(next) || next == MEMPAK_ENTRY_LAST) {
                used.push_back(link);
            }
        }
    }
    for (const RescuedNote& note : notes) {
        if (read.layout.is_data_link(note.first_page)) {
            blocked[page_number(note.first_page)] = true;
        }
    }
    for (const uint16_t start : used) {
        if (linked[page_number(start)] || blocked[page_number(start)]) {
            continue;
        }
        const Walk w = walk(read, 0, start, &blocked);
        for (const uint16_t p : w.pages) {
            blocked[page_number(p)] = true;
        }
        if (w.in_file == 0) {
            continue;
        }
        RescuedNote lost;
        lost.first_page = start;
        lost.why = RESCUE_NO_ENTRY;
        keep_pages(w, lost);
        notes.push_back(std::move(lost));
    }
}

}  // namespace

bool RescueResult::structure() const {
    return std::any_of(paks.begin(), paks.end(),
                       [](const RescuedPak& pak) { return pak.structure; });
}

RescuedPak rescue_pak(const uint8_t* pak, size_t available, int slice_banks,
                      const SlotComments* comments) {
    const PakRead read = read_tables(pak, available, slice_banks);
    RescuedPak result;
    result.banks = read.layout.banks;
    result.structure =
        read.copy_holds || (read.has(0, MEMPAK_PAGE_BYTES) &&
                            (first_valid_id(pak) >= 0 || first_dexdrive_id(pak) >= 0));
    std::vector<Walk> walks;
    for (int slot = 0; slot < MEMPAK_NOTE_SLOTS; ++slot) {
        const size_t at = read.layout.note_offset(slot);
        if (!read.has(at, MEMPAK_NOTE_BYTES) || !entry_holds_note(pak + at)) {
            continue;
        }
        RescuedNote note;
        note.slot = slot;
        std::memcpy(note.entry, pak + at, MEMPAK_NOTE_BYTES);
        note.first_page = read_be16(note.entry + NOTE_FIRST_PAGE);
        if (comments != nullptr) {
            note.comment = (*comments)[static_cast<size_t>(slot)];
        }
        walks.push_back(read_note_chain(read, note));
        result.structure = result.structure || walks.back().in_file >= 2;
        result.notes.push_back(std::move(note));
    }
    std::vector<int> owner(read.page_count(), -1);
    mark_shared(result.notes, walks, owner);
    for (RescuedNote& note : result.notes) {
        result.structure = result.structure || note.whole();
    }
    if (!result.structure) {
        result.notes.clear();
        return result;
    }
    read_lost_chains(read, owner, result.notes);
    return result;
}

void read_rescued_pages(const uint8_t* pak, RescuedNote& note) {
    note.pages.clear();
    note.pages.reserve(note.links.size() * MEMPAK_PAGE_BYTES);
    for (const uint16_t link : note.links) {
        const uint8_t* page = pak + PakLayout{}.page_offset(link);
        note.pages.insert(note.pages.end(), page, page + MEMPAK_PAGE_BYTES);
    }
}

RescueResult rescue_image(const uint8_t* bytes, size_t size, const ContainerHint& hint) {
    const Found found = find_paks(bytes, size, hint);
    RescueResult result;
    result.container = found.container;
    result.read_as_raw = found.raw;
    result.cut_short = found.cut;
    const std::vector<PakSlice>& slices = found.container.paks;
    const ImageBytes whole =
        found.cut ? ImageBytes{found.padded.data(), found.whole} : ImageBytes{bytes, size};
    for (size_t i = 0; i < slices.size(); ++i) {
        const PakSlice& slice = slices[i];
        const size_t extent = static_cast<size_t>(slice.banks) * MEMPAK_BYTES;
        const size_t available = slice.offset < size ? std::min(size - slice.offset, extent) : 0;
        // The comments, where the file reaches its first pak: a header
        // before the paks is whole.
        SlotComments comments;
        if (!found.raw && slices.front().offset <= size) {
            comments = container_comments(whole, found.container, i);
        }
        RescuedPak pak = rescue_pak(available > 0 ? bytes + slice.offset : bytes, available,
                                    slice.banks, &comments);
        pak.index = i;
        for (RescuedNote& note : pak.notes) {
            ++(note.whole() ? result.whole : result.partial);
            if (!note.links.empty()) {
                read_rescued_pages(bytes + slice.offset, note);
            }
        }
        result.paks.push_back(std::move(pak));
    }
    return result;
}
