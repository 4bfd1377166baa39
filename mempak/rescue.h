// The rescue reader: every note that can still be read out of a file in
// any state, and never a guess called whole.
//
// A note is whole when its entry holds a note (both codes non-zero) and a
// chain for it can be read in one index copy of its bank (the copy whose
// checksum holds first, then the other): the chain starts at the entry's
// first page, every page is a data page that lies within the file's
// bytes, none comes twice, it ends with the end mark, and no page of it
// is on the chosen chain of another note. Anything else is partial: the
// pages that could be read, in chain order, and why the rest were not.
// A chain that no entry points to is partial too.
//
// The file's paks are found through the container table, also in a file
// cut short or with bytes added; a file of no known kind is read as a raw
// pak from byte 0. Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mempak/bytes.h"
#include "mempak/container.h"
#include "mempak/mempak.h"

// Why a note is not whole; RESCUE_WHOLE when it is. The front ends word them.
enum RescueWhy {
    RESCUE_WHOLE,
    RESCUE_SAME_FIRST_PAGE,  // another note's entry names the same first page
    RESCUE_SHARED,           // a page of its chain is on another note's chain
    RESCUE_PAST_END,         // its chain runs past the end of the file
    RESCUE_LOOP,             // its chain meets a page of its own again
    RESCUE_BROKEN,           // its chain reaches an entry that is no link nor end mark
    RESCUE_NOT_DATA,         // its first page is no data page
    RESCUE_NO_ENTRY,         // a chain no note entry points to
};

struct RescuedNote {
    int slot = -1;                          // -1 for a chain of no entry
    uint8_t entry[MEMPAK_NOTE_BYTES] = {};  // as it stands (zero for a chain of no entry)
    uint16_t first_page = 0;
    RescueWhy why = RESCUE_WHOLE;
    int other = -1;               // the other note's slot, for the two shared cases
    uint16_t stop = 0;            // the entry the chain stopped at (RESCUE_BROKEN)
    bool backup = false;          // read through the index copy that is not the first choice
    int pages_read = 0;           // pages of `links`
    int chain_pages = 0;          // pages of its chain, as far as the index leads (>= pages_read)
    std::vector<uint16_t> links;  // the pages read, in chain order
    Bytes pages;                  // their bytes, once read_rescued_pages brought them
    std::string comment;          // the container's, where it can still be read

    bool whole() const { return why == RESCUE_WHOLE; }
};

struct RescuedPak {
    size_t index = 0;  // in the file, from 0
    int banks = 1;     // of the layout it was read with (its ID's, else the file's)
    // A valid ID copy (or the DexDrive one), an index copy whose checksum
    // holds over entries that are not all one value, or a note read (whole,
    // or two of its pages followed through the index). A pak with none holds
    // nothing but noise, and no note is read of it.
    bool structure = false;
    std::vector<RescuedNote> notes;  // the notes in slot order, then the chains of no entry
};

struct RescueResult {
    Container container;       // as the table found it, or of no kind (null)
    bool read_as_raw = false;  // no kind fits: read as a raw pak from byte 0
    // The file is shorter than the container's whole size (zeros stood in
    // for the rest while its paks were found; no page of them is read).
    bool cut_short = false;
    std::vector<RescuedPak> paks;
    int whole = 0;
    int partial = 0;

    bool structure() const;
};

// Reads one pak: `available` bytes of it are the file's (the rest lie past
// its end), `slice_banks` the banks the file keeps for it; `comments`
// (or null) the container's comment of each slot. The notes' pages are
// found, not copied: read_rescued_pages copies those a caller needs.
RescuedPak rescue_pak(const uint8_t* pak, size_t available, int slice_banks,
                      const SlotComments* comments);

// Copies the bytes of `note`'s pages read into its `pages`, from the pak
// it was read of.
void read_rescued_pages(const uint8_t* pak, RescuedNote& note);

// Reads every pak of the file, each note's pages copied.
RescueResult rescue_image(const uint8_t* bytes, size_t size,
                          const ContainerHint& hint = ContainerHint());
