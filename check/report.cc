/*
 * Turns the result of a check into strings and prints nothing itself. verdict gives the one-line
 * judgement that both reports include, and image_is_sound gives the same judgement as a yes or no
 * for the exit status. Both reports stop early for a file that is no image, before they use the
 * pak's results. In the JSON, text that comes from a file name, an image or an error goes through
 * quoted_json, so it cannot break the object.
 */
#include "check/report.h"

#include <cstdio>

#include "mempak/mempak.h"

namespace {

// Walks the text byte by byte and returns it as a JSON string, quotes included. ASCII is copied or
// escaped, and a longer UTF-8 sequence is copied as one piece.
std::string quoted_json(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else if (byte < 0x80) {
            out += static_cast<char>(byte);
        } else {
            // Keep well-formed UTF-8 (a file name, say); replace the rest.
            size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                            : byte >= 0xE0 && byte <= 0xEF ? 3
                            : byte >= 0xC2 && byte <= 0xDF ? 2
                                                           : 0;
            // The length is tested before the loop reads ahead, so a sequence cut off by the end
            // of the text is never read past it. Bytes that cannot start a sequence have length 0
            // and fail here.
            bool well_formed = length > 0 && i + length <= text.size();
            for (size_t k = 1; well_formed && k < length; ++k) {
                well_formed = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            }
            if (well_formed) {
                out.append(text, i, length);
                // The loop's own ++i steps over the last byte.
                i += length - 1;
            } else {
                // Replaces this byte alone; the next is judged afresh. A three-byte sequence cut
                // after 0xE2 0x82 gives two replacements, since 0x82 cannot start one.
                out += "\\ufffd";
            }
        }
    }
    return out + "\"";
}

// An empty list gives [], so the key keeps its type for the reader.
std::string json_strings(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? "," : "") + quoted_json(items[i]);
    }
    return out + "]";
}

// Text at or over the width comes back whole: a long name pushes its row to the right and is not
// cut. The width counts bytes.
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string note_name(const NoteCheck& note) {
    return note.extension.empty() ? note.name : note.name + "." + note.extension;
}

}  // namespace

// Warnings and failed_read do not count against the image; only an entry in `problems` does.
bool image_is_sound(const ImageCheck& check) {
    return check.container.kind != CONTAINER_NONE && check.pak.problems.empty();
}

// Names only the first problem; text_report lists the others.
std::string verdict(const ImageCheck& check) {
    if (check.container.kind == CONTAINER_NONE) {
        return "not a MemPak image: " + check.container.not_image;
    }
    if (!check.pak.problems.empty()) {
        return "damaged: " + check.pak.problems.front();
    }
    return "ok";
}

std::string text_report(const std::string& file, const ImageCheck& check) {
    std::string out = file + ": " + verdict(check) + "\n";
    if (check.container.kind == CONTAINER_NONE) {
        return out;
    }
    const PakCheck& pak = check.pak;
    // Starts at 1 because verdict has already printed problem 0.
    for (size_t i = 1; i < pak.problems.size(); ++i) {
        out += "  also: " + pak.problems[i] + "\n";
    }
    if (pak.failed_read) {
        out += "  " + std::string(FAILED_READ_ADVICE) + "\n";
    }
    for (const std::string& warning : pak.warnings) {
        out += "  warning: " + warning + "\n";
    }
    switch (check.container.kind) {
        case CONTAINER_DEXDRIVE:
            out += "  DexDrive image: upload only the pak that --extract writes\n";
            break;
        case CONTAINER_BANKS:
            out += "  raw image of " + std::to_string(check.container.banks) +
                   " banks: bank 1 checked; upload only the bank that --extract writes\n";
            break;
        default:
            break;
    }
    // With a failed read, an empty list is no proof of an empty pak, so the "no notes" and free
    // page lines are left out.
    if (pak.failed_read && pak.notes.empty()) {
        return out;
    }
    if (pak.notes.empty()) {
        out += "  no notes\n";
    } else {
        out += "  slot  game  pub  name                  pages\n";
        for (const NoteCheck& note : pak.notes) {
            // snprintf cuts a number too long for these buffers and does not overrun them.
            char slot[8];
            char pages[8];
            std::snprintf(slot, sizeof slot, "%4d", note.slot);
            std::snprintf(pages, sizeof pages, "%5d", note.pages);
            out += std::string("  ") + slot + "  " + padded(note.game, 4) + "  " +
                   padded(note.publisher, 3) + "  " + padded(note_name(note), 21) + pages + "\n";
        }
    }
    out += "  free pages: " + std::to_string(pak.free_pages) + " of " +
           std::to_string(MEMPAK_DATA_PAGES) + "\n";
    return out;
}

// Builds the object by hand on a single line. The keys from "banks" on exist only for an image, so
// a reader must look at "verdict" first.
std::string json_report(const std::string& file, const ImageCheck& check) {
    const bool image = check.container.kind != CONTAINER_NONE;
    std::string out = "{\"file\":" + quoted_json(file);
    out += ",\"verdict\":\"";
    // A fixed word for scripts to compare; the wording with the reason goes in "summary".
    out += !image ? "not an image" : check.pak.problems.empty() ? "ok" : "damaged";
    out += "\",\"summary\":" + quoted_json(verdict(check));
    out += std::string(",\"container\":\"") + container_name(check.container.kind) + "\"";
    if (!image) {
        return out + "}\n";
    }
    const PakCheck& pak = check.pak;
    out += ",\"banks\":" + std::to_string(check.container.banks);
    out += ",\"problems\":" + json_strings(pak.problems);
    out += ",\"warnings\":" + json_strings(pak.warnings);
    out += std::string(",\"failed_read\":") + (pak.failed_read ? "true" : "false");
    out += ",\"id_blocks\":[";
    for (int copy = 0; copy < 4; ++copy) {
        // One side has to be a std::string, as two plain character pointers cannot be added.
        out += (copy > 0 ? "," : "") + std::string("{\"offset\":") +
               std::to_string(pak.id_blocks[copy].offset) +
               ",\"valid\":" + (pak.id_blocks[copy].valid ? "true" : "false") + "}";
    }
    out += "],\"index_checksum_ok\":";
    out += pak.index_checksum_ok ? "true" : "false";
    out += ",\"index_backup_matches\":";
    out += pak.index_backup_matches ? "true" : "false";
    out += ",\"notes\":[";
    for (size_t i = 0; i < pak.notes.size(); ++i) {
        const NoteCheck& note = pak.notes[i];
        out += (i > 0 ? "," : "") + std::string("{\"slot\":") + std::to_string(note.slot) +
               ",\"game\":" + quoted_json(note.game) +
               ",\"publisher\":" + quoted_json(note.publisher) +
               ",\"name\":" + quoted_json(note.name) +
               ",\"extension\":" + quoted_json(note.extension) +
               ",\"first_page\":" + std::to_string(note.first_page) +
               ",\"pages\":" + std::to_string(note.pages) + "}";
    }
    out += "],\"used_pages\":" + std::to_string(pak.used_pages);
    out += ",\"free_pages\":" + std::to_string(pak.free_pages);
    out += ",\"data_pages\":" + std::to_string(MEMPAK_DATA_PAGES);
    return out + "}\n";
}

// Uses the same "verdict" key as json_report, with a fourth word, so a script can tell the cases
// apart by one key.
std::string json_read_error(const std::string& file, const std::string& error) {
    return "{\"file\":" + quoted_json(file) +
           ",\"verdict\":\"unreadable\",\"error\":" + quoted_json(error) + "}\n";
}
