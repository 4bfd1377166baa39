/*
 * Puts the findings held in a RescuedNote into phrases for people, neither changing the note nor
 * printing anything. rescue_partial_text joins the count from pages_text to the reason from
 * why_text, which may open with the range of unread pages and quotes raw index values through
 * hex4.
 */
#include "pak/rescue_words.h"

#include <string>

#include "mempak/mempak.h"

// The high byte is the bank and is left out when zero: 0x000C gives "12", 0x020C gives "2.12".
std::string page_text(uint16_t link) {
    return (link >> 8) == 0 ? std::to_string(link & 0xFF)
                            : std::to_string(link >> 8) + "." + std::to_string(link & 0xFF);
}

std::string hex4(uint16_t value) {
    uint8_t bytes[2];
    write_be16(bytes, value);
    return "0x" + hex_text(bytes, sizeof bytes);
}

std::string why_text(const RescuedNote& note) {
    std::string rest;
    // Tested first, so that 0 of 1 pages reads "no page" and not "page 1". With 1 of 4 read, the
    // last branch gives "pages 2-4".
    if (note.pages_read == 0) {
        rest = "no page could be read: ";
    } else if (note.chain_pages == note.pages_read + 1) {
        rest = "page " + std::to_string(note.chain_pages) + " could not be read: ";
    } else if (note.chain_pages > note.pages_read) {
        rest = "pages " + std::to_string(note.pages_read + 1) + "-" +
               std::to_string(note.chain_pages) + " could not be read: ";
    }
    // Only the past-end, loop and broken cases put the unread range in front; the others drop it.
    switch (note.why) {
        case RESCUE_WHOLE:
            return "";
        case RESCUE_SAME_FIRST_PAGE:
            return "slot " + std::to_string(note.other) +
                   " names the same first page, so neither chain is its own alone";
        case RESCUE_SHARED:
            return "its chain shares pages with that of slot " + std::to_string(note.other);
        case RESCUE_PAST_END:
            return rest + "its chain runs past the end of the file";
        case RESCUE_LOOP:
            return rest + "its chain comes back to a page of its own in every index copy";
        case RESCUE_BROKEN:
            return rest + "its chain ends at the index entry " + hex4(note.stop) +
                   ", no link nor end mark, in every index copy";
        case RESCUE_NOT_DATA:
            return "its first page " + hex4(note.first_page) + " is no data page";
        case RESCUE_NO_ENTRY:
            return "no note entry points to this chain (an entry lost)";
    }
    // Reached only when why matches no case above; the text is then empty, as for a whole note.
    return "";
}

std::string pages_text(const RescuedNote& note) {
    return std::to_string(note.pages_read) + " of " + std::to_string(note.chain_pages) +
           (note.chain_pages == 1 ? " page" : " pages");
}

std::string rescue_partial_text(const RescuedNote& note) {
    return pages_text(note) + " (" + why_text(note) + ")";
}
