// Note files against files built here byte by byte from the format
// description: .note versions 0 and 1, basic notes, and what is no note.
#include "mempak/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bytes.h"

namespace {

// Joins bytes laid out by hand into note files and holds the parser, the builders and the file
// namer against them. A header helper, the fixed 32-byte entry and numbered pages are put together
// with + to make a version 0, version 1 or basic file. The parser gets whole files and broken
// ones, while the builders must give back the same bytes as the hand-made layouts. The entry
// helper carries CA FE in bytes 6 and 7, but the note handed to the builders carries a page number
// there, so the two must not be exchanged.
Bytes zeros(size_t count) {
    return Bytes(count, 0x00);
}

// "NKTE" "01", first page CA FE, status 0x02, extension "A", name
// "MARIOKART64" in N64 characters.
Bytes entry_bytes() {
    // The extension starts at byte 12 and the name at byte 16. The name's 11 characters take bytes
    // 16 to 26 and zeros fill the rest up to 32. The tests below change bytes 4 to 7 by their
    // offsets, so these must stay where they are.
    return Bytes{'N',  'K',  'T',  'E',  '0',  '1',  0xCA, 0xFE, 0x02, 0x00, 0x00,
                 0x00, 0x1A, 0x00, 0x00, 0x00, 0x26, 0x1A, 0x2B, 0x22, 0x28, 0x24,
                 0x1A, 0x2B, 0x2D, 0x16, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00};
}

Bytes pages(int count) {
    Bytes out;
    for (int page = 0; page < count; ++page) {
        for (int b = 0; b < 256; ++b) {
            // Page p starts at 17 * p and counts up modulo 256: page 0 starts at 0x00, page 1 at
            // 0x11, page 2 at 0x22. Swapped, repeated or shifted pages therefore fail a comparison
            // that pages of equal content would pass.
            out.push_back(static_cast<uint8_t>(page * 17 + b));
        }
    }
    return out;
}

// 01 "MPKNote" 00 00 00, the time, the rows, the comment rows.
Bytes note_v1_header(uint32_t time, const std::string& comment, uint8_t rows) {
    // The fixed part is 16 bytes: the time stands big-endian in bytes 11 to 14 and the row count
    // in byte 15. A time of 0x5F5E1000 is stored as 5F 5E 10 00.
    Bytes header = Bytes{0x01} + bytes_of("MPKNote") + zeros(3) +
                   Bytes{static_cast<uint8_t>(time >> 24), static_cast<uint8_t>(time >> 16),
                         static_cast<uint8_t>(time >> 8), static_cast<uint8_t>(time), rows};
    Bytes comment_rows = bytes_of(comment);
    // The caller must give enough rows, because resize cuts as well as pads. The 25 bytes of the
    // lap comment need 2 rows, 32 bytes with 7 zeros at the end; a comment of 16 bytes fills its
    // one row and leaves no zero to end it.
    comment_rows.resize(16u * rows, 0x00);
    return header + comment_rows;
}

Bytes note_v0_header(const Bytes& latin1_comment) {
    Bytes comment = latin1_comment;
    // The comment field is always 256 bytes, so the entry starts at 16 + 256 = 272 however short
    // the comment is.
    comment.resize(256, 0x00);
    return Bytes{0x00} + bytes_of("MPKNote") + zeros(8) + comment;
}

TEST(NoteFiles, ReadsEachKindByItsContent) {
    struct Case {
        const char* what;
        Bytes file;
        const char* kind;
        const char* comment;
        uint32_t time;
        int pages;
    };
    // Version 0 and basic files store no time, so their rows expect 0. A basic file has no header
    // either: its first byte is already the entry's.
    const Case cases[] = {
        {"version 1, comment of two rows",
         note_v1_header(0x5F5E1000, "Best lap 1'23\"45 on Luigi", 2) + entry_bytes() + pages(3),
         ".note of version 1", "Best lap 1'23\"45 on Luigi", 0x5F5E1000, 3},
        {"version 1, a row filled to its last byte",
         note_v1_header(1, "sixteen  letters", 1) + entry_bytes() + pages(1), ".note of version 1",
         "sixteen  letters", 1, 1},
        {"version 1, no comment", note_v1_header(7, "", 0) + entry_bytes() + pages(2),
         ".note of version 1", "", 7, 2},
        // Latin-1 "Café" becomes UTF-8.
        {"version 0", note_v0_header(Bytes{'C', 'a', 'f', 0xE9}) + entry_bytes() + pages(2),
         ".note of version 0", "Caf\u00e9", 0, 2},
        {"basic", entry_bytes() + pages(4), "basic note", "", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedNoteFile parsed = parse_note_file(c.file.data(), c.file.size());
        // This must end the test on failure, since the fields compared below mean nothing after a
        // refused parse.
        ASSERT_EQ(parsed.error, NOTE_FILE_OK) << parsed.reason;
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.note.comment, c.comment);
        EXPECT_EQ(parsed.time, c.time);
        EXPECT_EQ(Bytes(parsed.note.entry, parsed.note.entry + 32), entry_bytes());
        EXPECT_EQ(parsed.note.pages, pages(c.pages));
    }
}

TEST(NoteFiles, RefusesWhatIsNoWholeNote) {
    Bytes no_mark = entry_bytes() + pages(1);
    no_mark[7] = 0xFF;
    Bytes zero_publisher = entry_bytes() + pages(1);
    zero_publisher[4] = zero_publisher[5] = 0x00;
    Bytes version_2 = note_v1_header(0, "", 0) + entry_bytes() + pages(1);
    version_2[0] = 0x02;
    const Bytes v1_header_only = note_v1_header(0, "hello", 1);
    Bytes v1_cut_in_page = note_v1_header(0, "hello", 1) + entry_bytes() + pages(2);
    // The whole file would be 16 + 16 + 32 + 512 = 576 bytes; at 575 only its second page is
    // incomplete.
    v1_cut_in_page.resize(v1_cut_in_page.size() - 1);
    struct Case {
        const char* what;
        Bytes file;
        NoteFileError error;
    };
    // The three errors split by how far a file gets: not recognised, recognised but ending early,
    // or complete up to the entry with no page after it. The zero-filled image starts with 00 as
    // version 0 does but lacks the word at byte 1, and the basic file of 32 + 256 + 100 bytes ends
    // inside its second page.
    const Case cases[] = {
        {"empty", {}, NOTE_FILE_NOT_NOTE},
        {"a pak image", zeros(32768), NOTE_FILE_NOT_NOTE},
        {"text", bytes_of("MPKNote is a word in this sentence, not at byte 1"), NOTE_FILE_NOT_NOTE},
        {"entry without CA FE", no_mark, NOTE_FILE_NOT_NOTE},
        {"a publisher code of zero", zero_publisher, NOTE_FILE_NOT_NOTE},
        {"an unknown version", version_2, NOTE_FILE_NOT_NOTE},
        {"version 1 header only", v1_header_only, NOTE_FILE_CUT_SHORT},
        {"version 1 cut in its header", Bytes{0x01} + bytes_of("MPKNote") + zeros(2),
         NOTE_FILE_CUT_SHORT},
        {"version 1 cut in its last page", v1_cut_in_page, NOTE_FILE_CUT_SHORT},
        {"version 0 cut in its comment", note_v0_header(bytes_of("x")), NOTE_FILE_CUT_SHORT},
        {"basic cut in a page", entry_bytes() + pages(1) + zeros(100), NOTE_FILE_CUT_SHORT},
        {"version 1 with no page", note_v1_header(0, "", 0) + entry_bytes(), NOTE_FILE_NO_PAGE},
        {"version 0 with no page", note_v0_header(bytes_of("x")) + entry_bytes(),
         NOTE_FILE_NO_PAGE},
        {"basic with no page", entry_bytes(), NOTE_FILE_NO_PAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedNoteFile parsed = parse_note_file(c.file.data(), c.file.size());
        EXPECT_EQ(parsed.error, c.error) << parsed.reason;
        EXPECT_FALSE(parsed.reason.empty());
    }
}

NoteData sample_note(const std::string& comment, int page_count) {
    NoteData note;
    Bytes entry = entry_bytes();
    // The builders have to replace this page number with CA FE, since their output is compared
    // with the unchanged entry_bytes().
    entry[6] = 0x00;  // as it stood on a pak: first page 5
    entry[7] = 0x05;
    std::copy(entry.begin(), entry.end(), note.entry);
    note.pages = pages(page_count);
    note.comment = comment;
    return note;
}

TEST(NoteFiles, BuildsEachFormatAsDescribed) {
    const NoteData note = sample_note("Best lap 1'23\"45 on Luigi", 2);
    const uint32_t time = 0x676D2A80;
    EXPECT_EQ(build_note_file(note, time),
              note_v1_header(time, "Best lap 1'23\"45 on Luigi", 2) + entry_bytes() + pages(2));
    // An empty comment takes no rows at all, so the entry follows directly at byte 16.
    EXPECT_EQ(build_note_file(sample_note("", 1), 3),
              note_v1_header(3, "", 0) + entry_bytes() + pages(1));
    EXPECT_EQ(build_basic_note(note), entry_bytes() + pages(2));
    // The raw format keeps the pages alone: the entry, the comment and the time are not in it.
    EXPECT_EQ(build_note_as(NOTE_FORMAT_RAW, note, time), pages(2));
}

TEST(NoteFiles, CutsALongCommentAtACharacter) {
    // 255 rows hold 4080 bytes; 1361 three-byte katakana are 4083.
    std::string comment;
    for (int i = 0; i < 1361; ++i) {
        comment += "\u30A2";
    }
    const Bytes file = build_note_file(sample_note(comment, 1), 0);
    // The row count is one byte, so 255 is its limit. As 4080 / 3 = 1360, exactly 1360 characters
    // fill the rows and the last one is dropped whole.
    ASSERT_EQ(file[0x0F], 255);
    const ParsedNoteFile parsed = parse_note_file(file.data(), file.size());
    ASSERT_EQ(parsed.error, NOTE_FILE_OK) << parsed.reason;
    EXPECT_EQ(parsed.note.comment, comment.substr(0, 4080));
}

TEST(NoteFiles, NamesTheFileFromCodesNameAndExtension) {
    struct Case {
        Bytes codes;  // game and publisher, 6 bytes
        Bytes name;
        Bytes extension;
        NoteFileFormat format;
        const char* file;
    };
    // Each expected name is game code, dash, publisher code, then the name and extension where
    // they are not empty, then the suffix of the format. The codes "..../." split into "...." and
    // "/.": the first dot of the one and the slash of the other become '_', which gives "_...-_."
    // before ".note".
    const Case cases[] = {
        {bytes_of("NKTE01"),
         {0x26, 0x1A, 0x2B, 0x22, 0x28, 0x24, 0x1A, 0x2B, 0x2D, 0x16, 0x14},
         {},
         NOTE_FORMAT_NOTE,
         "NKTE-01-MARIOKART64.note"},
        // Space, '/' and ':' are unsafe; the extension follows a dot.
        {bytes_of("NSME01"),
         {0x2C, 0x0F, 0x1A, 0x3D, 0x1B, 0x3E, 0x1C},
         {0x1A},
         NOTE_FORMAT_BASIC,
         "NSME-01-S_A_B_C.A.basicnote"},
        // Codes that are not text are written in hex.
        {{0x3B, 0xAD, 0xD1, 0xE5, 0xFA, 0xDE},
         {0x2C, 0x26, 0x2C, 0x26},
         {},
         NOTE_FORMAT_RAW,
         "3BADD1E5-FADE-SMSM.rawnote"},
        {{0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34},
         {0x1B, 0x24, 0x16},
         {0x2C, 0x2B, 0x1A, 0x26},
         NOTE_FORMAT_NOTE,
         "DEADBEEF-1234-BK6.SRAM.note"},
        // A code of printable ASCII is text, as ls shows it; a character
        // unsafe in a file name becomes '_'.
        {bytes_of("N/AE01"), {0x1A}, {}, NOTE_FORMAT_NOTE, "N_AE-01-A.note"},
        {bytes_of("NK-E01"), {0x1A}, {}, NOTE_FORMAT_NOTE, "NK-E-01-A.note"},
        // Katakana stay; a code with no glyph loses its backslash.
        {bytes_of("NJPJ01"),
         {0x50, 0x4F, 0x01},
         {},
         NOTE_FORMAT_NOTE,
         "NJPJ-01-\u30A2\u30F3_x01.note"},
        {bytes_of("NXXE01"), {}, {}, NOTE_FORMAT_NOTE, "NXXE-01.note"},
        // A name never starts with a dot (a hidden file) or a dash (an
        // option), and never holds a slash: only the first character
        // changes, so that a code that starts with a letter keeps its name.
        {bytes_of("../.01"), {0x1A}, {}, NOTE_FORMAT_NOTE, "_._.-01-A.note"},
        {bytes_of("..../."), {}, {}, NOTE_FORMAT_NOTE, "_...-_..note"},
        {bytes_of(".NKE01"), {0x1A}, {0x1B}, NOTE_FORMAT_BASIC, "_NKE-01-A.B.basicnote"},
        {bytes_of("-rf 01"), {0x1A}, {}, NOTE_FORMAT_RAW, "_rf_-01-A.rawnote"},
        {bytes_of("/NKE/."), {}, {}, NOTE_FORMAT_NOTE, "_NKE-_..note"},
        {bytes_of("N.KE01"), {0x1A}, {}, NOTE_FORMAT_NOTE, "N.KE-01-A.note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The zero fill matters: the copies below write only as many bytes as a row gives, and
        // what stays zero is the unused end of the name or extension.
        uint8_t entry[32] = {};
        std::copy(c.codes.begin(), c.codes.end(), entry);
        std::copy(c.extension.begin(), c.extension.end(), entry + NOTE_EXTENSION);
        std::copy(c.name.begin(), c.name.end(), entry + NOTE_NAME);
        EXPECT_EQ(note_file_name(entry, c.format), c.file);
    }
}

}  // namespace
