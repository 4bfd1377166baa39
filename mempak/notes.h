// Note files: one save taken out of a pak, as users exchange them.
//
//   .note (version 1): 01 "MPKNote", three 0x00, a 4-byte Unix time, R =
//       comment rows, R x 16 bytes of UTF-8 comment, the 32-byte entry with
//       CA FE in place of its first page, then the pages in chain order.
//   .note (version 0): 00 "MPKNote", a 256-byte ISO-8859-1 comment at 0x10,
//       the entry at 0x110, then the pages.
//   basic note: the entry (CA FE as first page), then the pages.
//   raw note: the pages only (it cannot be imported: no entry).
//
// Nothing here does I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mempak/bytes.h"
#include "mempak/mempak.h"

// One save as it travels between paks.
struct NoteData {
    uint8_t entry[MEMPAK_NOTE_BYTES] = {};  // as it stood; the first page means nothing here
    Bytes pages;                            // whole pages, in chain order
    std::string comment;                    // UTF-8, empty when none
};

enum NoteFileFormat { NOTE_FORMAT_NOTE, NOTE_FORMAT_BASIC, NOTE_FORMAT_RAW };

// What a note file's first page field holds in place of a page.
constexpr uint16_t NOTE_FILE_PAGE_MARK = 0xCAFE;

enum NoteFileError {
    NOTE_FILE_OK,
    NOTE_FILE_NOT_NOTE,   // no note file of any kind
    NOTE_FILE_CUT_SHORT,  // a note file that ends before its last whole page
    NOTE_FILE_NO_PAGE,    // a note file with an entry and no page
};

struct ParsedNoteFile {
    NoteFileError error = NOTE_FILE_OK;
    std::string reason;  // for people, when error != NOTE_FILE_OK
    std::string kind;    // ".note version 1", ".note version 0", "basic note"
    uint32_t time = 0;   // version 1 only
    NoteData note;
};

// Recognises a note file by its content, whatever its name.
ParsedNoteFile parse_note_file(const uint8_t* bytes, size_t size);

// A .note of version 1, stamped with `time` (seconds since 1970). A
// comment longer than 255 rows is cut at a character boundary.
Bytes build_note_file(const NoteData& note, uint32_t time);
// The entry with CA FE as its first page, then the pages.
Bytes build_basic_note(const NoteData& note);
// The file of `format`; raw notes are the pages alone.
Bytes build_note_as(NoteFileFormat format, const NoteData& note, uint32_t time);

// (entry_holds_note, hex_text and note_code_text: mempak/mempak.h.)

// What the letters of an ASCII game code say: the media of its first
// letter ("cartridge", "disk drive", or "media C", "media E", "media Z")
// and the region of its fourth ("North America", "Japan", ...). "-" for a
// code that is no text, "unknown" for a letter with no meaning.
std::string note_media(const uint8_t* entry);
std::string note_region(const uint8_t* entry);

// The name and extension as UTF-8: "MARIOKART64" or "BK6.SRAM".
std::string note_full_name(const uint8_t* entry);

// The file name a note is exported under: codes, name and extension, as
// "NKTE-01-MARIOKART64.note" or "NSME-01-SUPER_MARIO_64.A.note". Characters
// that are unsafe in a file name (on any file system users move saves on)
// become '_'; the name never starts with '.' or '-'.
std::string note_file_name(const uint8_t* entry, NoteFileFormat format);
