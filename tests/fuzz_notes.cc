// libFuzzer target for note files and the edits of a pak. The input is
// read as a note file; when it is one, it goes into a new pak (of one bank,
// or of four when the first byte is odd) as the console allocates it,
// comes out again as the same note, is renamed with the input's tail taken
// as UTF-8, and is deleted. Nothing crashes, and every pak on the way
// checks ok with nothing for the console to tidy (but the status byte the
// note brings).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "mempak/edit.h"
#include "mempak/judge.h"
#include "mempak/notes.h"

namespace {

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool sound(const std::vector<uint8_t>& pak, int banks) {
    PakSlice slice;
    slice.banks = banks;
    const PakReport report = check_pak(pak.data(), slice, nullptr);
    for (const Finding& finding : report.findings) {
        if (finding.code !=
            FindingCode::NOTE_NOT_WRITTEN) {  // the status byte comes from the note file
            return false;
        }
    }
    return pak_verdict(report) == VERDICT_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ParsedNoteFile parsed = parse_note_file(data, size);
    if (parsed.error != NOTE_FILE_OK) {
        require(!parsed.reason.empty());
        return 0;
    }
    const int banks = size > 0 && (data[0] & 1) ? 4 : 1;
    IdRandom random{};
    std::vector<uint8_t> pak = format_pak(banks, random);
    const PakBytes bytes{pak.data(), PakLayout{banks}};
    const int free_before = count_free_pages(bytes);

    const ImportResult imported = import_notes(bytes, {parsed.note}, false);
    const size_t pages = parsed.note.pages.size() / MEMPAK_PAGE_BYTES;
    require(imported.ok == (pages <= static_cast<size_t>(free_before)));
    if (!imported.ok) {
        require(pak == format_pak(banks, random));
        return 0;
    }
    require(sound(pak, banks));
    const int slot = imported.slots[0];

    NoteData back;
    std::string error;
    require(read_note(bytes, slot, back, error));
    require(back.pages == parsed.note.pages);
    require(std::memcmp(back.entry, parsed.note.entry, NOTE_FIRST_PAGE) == 0);
    require(std::memcmp(back.entry + NOTE_STATUS, parsed.note.entry + NOTE_STATUS,
                        MEMPAK_NOTE_BYTES - NOTE_STATUS) == 0);
    back.comment = parsed.note.comment;
    const std::vector<uint8_t> file = build_note_file(back, parsed.time);
    const ParsedNoteFile again = parse_note_file(file.data(), file.size());
    require(again.error == NOTE_FILE_OK && again.note.pages == parsed.note.pages);

    const std::string name(reinterpret_cast<const char*>(data) + size - (size > 20 ? 20 : size),
                           size > 20 ? 20 : size);
    const std::vector<uint8_t> before_rename = pak;
    if (!rename_note(bytes, slot, name, &name, error)) {
        require(pak == before_rename);
    }
    require(sound(pak, banks));

    require(delete_note(bytes, slot, error));
    require(sound(pak, banks));
    require(count_free_pages(bytes) == free_before);
    return 0;
}
