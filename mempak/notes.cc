/*
 * Turns note files into NoteData and back, and describes a note entry for people. parse_note_file
 * picks the format from the magic and version byte, or from the page mark when there is no magic,
 * and take_entry_and_pages then checks the part that all importable formats share. The comment is
 * read only once that has succeeded, because its size checks also prove the comment bytes are
 * there. In the other direction, build_note_file writes header and comment and appends what
 * build_basic_note returns. The naming functions at the end read just the entry.
 */
#include "mempak/notes.h"

#include <cstring>

#include "mempak/charset.h"

namespace {

constexpr char NOTE_MAGIC[] = "MPKNote";  // bytes 1-7
// Leaves out the NUL: byte 0 of the file is the version, and these are the seven after it.
constexpr size_t NOTE_MAGIC_BYTES = 7;
constexpr size_t NOTE_TIME = 0x0B;
constexpr size_t NOTE_ROWS = 0x0F;
constexpr size_t NOTE_COMMENT = 0x10;
constexpr size_t NOTE_ROW_BYTES = 16;
// The row count is one byte, so a comment holds at most 255 x 16 = 4080 bytes.
constexpr size_t NOTE_MAX_ROWS = 255;
constexpr size_t NOTE_V0_COMMENT_BYTES = 256;

// Text up to the first 0x00, with malformed UTF-8 shown as U+FFFD.
std::string clean_utf8(const uint8_t* bytes, size_t size) {
    // The bound matters: a comment that fills its last row has no 0x00 after it.
    const std::string raw(reinterpret_cast<const char*>(bytes),
                          strnlen(reinterpret_cast<const char*>(bytes), size));
    std::string out;
    // The loop has no step of its own; it relies on next_utf8 moving `at` on, for malformed bytes
    // too.
    for (size_t at = 0; at < raw.size();) {
        const size_t start = at;
        const char32_t character = next_utf8(raw, at);
        out += character == MALFORMED ? utf8_of(0xFFFD) : raw.substr(start, at - start);
    }
    return out;
}

std::string latin1_to_utf8(const uint8_t* bytes, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && bytes[i] != 0x00; ++i) {
        // A Latin-1 byte is its own code point, so E9 becomes U+00E9, two bytes in UTF-8. The
        // result can be longer than the input.
        out += utf8_of(bytes[i]);
    }
    return out;
}

// Only error and reason are set; kind, time and note keep their defaults.
ParsedNoteFile refused(NoteFileError error, const std::string& reason) {
    ParsedNoteFile parsed;
    parsed.error = error;
    parsed.reason = reason;
    return parsed;
}

// The entry at `entry` and the pages after it; `kind` names the format.
ParsedNoteFile take_entry_and_pages(const uint8_t* bytes, size_t size, size_t entry,
                                    const std::string& kind) {
    // Comes before any read of the entry. In version 1 the offset follows from a row count in the
    // file, so it may lie past the end.
    if (size < entry + MEMPAK_NOTE_BYTES) {
        return refused(NOTE_FILE_CUT_SHORT, "a " + kind + " cut short: it ends inside its entry");
    }
    if (read_be16(bytes + entry + NOTE_FIRST_PAGE) != NOTE_FILE_PAGE_MARK) {
        return refused(NOTE_FILE_NOT_NOTE, "no note file: its entry does not carry CA FE");
    }
    // Cannot wrap, thanks to the size check above.
    const size_t rest = size - entry - MEMPAK_NOTE_BYTES;
    if (rest == 0) {
        return refused(NOTE_FILE_NO_PAGE, "a " + kind + " that holds no page");
    }
    // 300 bytes, for instance, are one page and 44 bytes over, and are refused.
    if (rest % MEMPAK_PAGE_BYTES != 0) {
        return refused(NOTE_FILE_CUT_SHORT, "a " + kind + " cut short: " + std::to_string(rest) +
                                                " bytes of pages, not a whole number of " +
                                                std::to_string(MEMPAK_PAGE_BYTES));
    }
    const uint8_t* note_entry = bytes + entry;
    if (!entry_holds_note(note_entry)) {
        return refused(NOTE_FILE_NOT_NOTE,
                       "a " + kind + " whose entry is no note: a game or publisher code is zero");
    }
    ParsedNoteFile parsed;
    parsed.kind = kind;
    // The copy still has CA FE as its first page, so it needs a real link before it goes into a
    // pak.
    std::memcpy(parsed.note.entry, note_entry, MEMPAK_NOTE_BYTES);
    parsed.note.pages.assign(note_entry + MEMPAK_NOTE_BYTES, bytes + size);
    return parsed;
}

bool safe_in_file_name(char32_t character) {
    // Characters beyond ASCII are kept as they are.
    if (character > 0x7F) {
        return true;
    }
    if (character < 0x20 || character == 0x7F) {
        return false;
    }
    // A space counts as unsafe too: "SUPER MARIO 64" becomes "SUPER_MARIO_64".
    return std::strchr("/\\:*?\"<>| ", static_cast<int>(character)) == nullptr;
}

std::string safe_file_part(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const char32_t character = next_utf8(text, at);
        // One '_' for each unsafe character or malformed sequence, so neighbours are not merged.
        out += character != MALFORMED && safe_in_file_name(character)
                   ? text.substr(start, at - start)
                   : std::string("_");
    }
    return out;
}

}  // namespace

ParsedNoteFile parse_note_file(const uint8_t* bytes, size_t size) {
    // The size test must stand first, as it keeps memcmp inside the buffer.
    const bool has_magic =
        size >= 1 + NOTE_MAGIC_BYTES && std::memcmp(bytes + 1, NOTE_MAGIC, NOTE_MAGIC_BYTES) == 0;
    if (has_magic && bytes[0] > 0x01) {
        return refused(NOTE_FILE_NOT_NOTE,
                       "a .note of version " + std::to_string(bytes[0]) + ", which is not known");
    }
    if (!has_magic) {
        // The two kinds cannot be confused: where a basic note has CA FE, a file with the magic
        // has the "te" of "MPKNote".
        if (size >= MEMPAK_NOTE_BYTES &&
            read_be16(bytes + NOTE_FIRST_PAGE) == NOTE_FILE_PAGE_MARK) {
            return take_entry_and_pages(bytes, size, 0, "basic note");
        }
        return refused(NOTE_FILE_NOT_NOTE,
                       "no note file: neither \"MPKNote\" at byte 1 nor CA FE in an entry");
    }
    if (bytes[0] == 0x00) {
        // 0x10 + 256 = 0x110, a fixed place, as version 0 has no row count.
        const size_t entry = NOTE_COMMENT + NOTE_V0_COMMENT_BYTES;
        ParsedNoteFile parsed = take_entry_and_pages(bytes, size, entry, ".note of version 0");
        if (parsed.error == NOTE_FILE_OK) {
            parsed.note.comment = latin1_to_utf8(bytes + NOTE_COMMENT, NOTE_V0_COMMENT_BYTES);
        }
        return parsed;
    }
    // The row count is at 0x0F, so at least 16 bytes are needed to read it.
    if (size <= NOTE_ROWS) {
        return refused(NOTE_FILE_CUT_SHORT,
                       "a .note of version 1 cut short: it ends in its header");
    }
    const size_t rows = bytes[NOTE_ROWS];
    // Three rows put the entry at 0x40; no rows put it right after the header, at 0x10.
    const size_t entry = NOTE_COMMENT + rows * NOTE_ROW_BYTES;
    ParsedNoteFile parsed = take_entry_and_pages(bytes, size, entry, ".note of version 1");
    if (parsed.error == NOTE_FILE_OK) {
        parsed.time = read_be32(bytes + NOTE_TIME);
        parsed.note.comment = clean_utf8(bytes + NOTE_COMMENT, rows * NOTE_ROW_BYTES);
    }
    return parsed;
}

std::vector<uint8_t> build_note_file(const NoteData& note, uint32_t time) {
    // Cut the comment to what the rows hold, at the start of a character.
    std::string comment = note.comment;
    const size_t most = NOTE_MAX_ROWS * NOTE_ROW_BYTES;
    if (comment.size() > most) {
        size_t cut = most;
        // comment[cut] is the first byte to go. While it is a continuation byte (10xxxxxx), the
        // cut would split a character, so it moves back.
        while (cut > 0 && (static_cast<unsigned char>(comment[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        comment.resize(cut);
    }
    // Rounds up: 16 bytes take one row, 17 take two, and an empty comment none.
    const size_t rows = (comment.size() + NOTE_ROW_BYTES - 1) / NOTE_ROW_BYTES;

    // The zero fill also supplies the unused header bytes 8-10 and the padding of the last row.
    std::vector<uint8_t> file(NOTE_COMMENT + rows * NOTE_ROW_BYTES, 0x00);
    file[0] = 0x01;
    std::memcpy(file.data() + 1, NOTE_MAGIC, NOTE_MAGIC_BYTES);
    write_be32(file.data() + NOTE_TIME, time);
    // Fits in a byte because the comment was cut to 255 rows above.
    file[NOTE_ROWS] = static_cast<uint8_t>(rows);
    std::memcpy(file.data() + NOTE_COMMENT, comment.data(), comment.size());
    const std::vector<uint8_t> basic = build_basic_note(note);
    file.insert(file.end(), basic.begin(), basic.end());
    return file;
}

std::vector<uint8_t> build_basic_note(const NoteData& note) {
    std::vector<uint8_t> file(note.entry, note.entry + MEMPAK_NOTE_BYTES);
    // Changes the copy only; the caller's note keeps its own first page.
    write_be16(file.data() + NOTE_FIRST_PAGE, NOTE_FILE_PAGE_MARK);
    file.insert(file.end(), note.pages.begin(), note.pages.end());
    return file;
}

std::vector<uint8_t> build_note_as(NoteFileFormat format, const NoteData& note, uint32_t time) {
    switch (format) {
        case NOTE_FORMAT_NOTE:
            return build_note_file(note, time);
        case NOTE_FORMAT_BASIC:
            return build_basic_note(note);
        case NOTE_FORMAT_RAW:
            break;
    }
    // Raw notes lose the entry and the comment, which is why they cannot be imported again.
    return note.pages;
}

std::string note_media(const uint8_t* entry) {
    // note_code_text gives four characters for a printable code and eight hex digits for any
    // other, so the length tells whether there are letters to read.
    if (note_code_text(entry + NOTE_GAME, NOTE_GAME_BYTES).size() != NOTE_GAME_BYTES) {
        return "-";
    }
    switch (entry[NOTE_GAME]) {
        case 'N':
            return "cartridge";
        case 'D':
            return "disk drive";
        case 'C':
        case 'E':
        case 'Z':
            return std::string("media ") + static_cast<char>(entry[NOTE_GAME]);
        default:
            return "unknown";
    }
}

std::string note_region(const uint8_t* entry) {
    // The same length test as in note_media; here the fourth letter decides.
    if (note_code_text(entry + NOTE_GAME, NOTE_GAME_BYTES).size() != NOTE_GAME_BYTES) {
        return "-";
    }
    switch (entry[NOTE_GAME + 3]) {
        case 'A':
            return "all regions";
        case 'B':
            return "Brazil";
        case 'D':
            return "Germany";
        case 'E':
            return "North America";
        case 'F':
            return "France";
        case 'G':
        case 'L':
            return "Gateway 64";
        case 'I':
            return "Italy";
        case 'J':
            return "Japan";
        case 'P':
            return "Europe";
        case 'S':
            return "Spain";
        case 'U':
            return "Australia";
        case 'X':
        case 'Y':
            return "Europe (other)";
        default:
            return "unknown";
    }
}

std::string note_full_name(const uint8_t* entry) {
    const std::string name = n64_decode(entry + NOTE_NAME, NOTE_NAME_BYTES);
    const std::string extension = n64_decode(entry + NOTE_EXTENSION, NOTE_EXTENSION_BYTES);
    // An empty extension adds no dot.
    return extension.empty() ? name : name + "." + extension;
}

std::string note_file_name(const uint8_t* entry, NoteFileFormat format) {
    // Each part is made safe on its own, so the '-' and '.' put between them stay separators.
    std::string base = safe_file_part(note_code_text(entry + NOTE_GAME, NOTE_GAME_BYTES)) + "-" +
                       safe_file_part(note_code_text(entry + NOTE_PUBLISHER, NOTE_PUBLISHER_BYTES));
    const std::string name = n64_decode(entry + NOTE_NAME, NOTE_NAME_BYTES);
    const std::string extension = n64_decode(entry + NOTE_EXTENSION, NOTE_EXTENSION_BYTES);
    if (!name.empty()) {
        base += "-" + safe_file_part(name);
    }
    if (!extension.empty()) {
        base += "." + safe_file_part(extension);
    }
    // A code of text may begin with a dot (a hidden file) or a dash (taken
    // for an option); '/' never gets here, safe_file_part made it '_'.
    if (base[0] == '.' || base[0] == '-') {
        // base[0] exists, as the game code always gives four or eight characters. A code ".KTE"
        // ends up as "_KTE".
        base[0] = '_';
    }
    // Indexed by NoteFileFormat, so the order must match the enum, and a new format needs its
    // suffix here.
    static const char* const SUFFIX[] = {".note", ".basicnote", ".rawnote"};
    return base + SUFFIX[format];
}
