#include "pak/report.h"

#include <cstring>
#include <string_view>

#include "mempak/container.h"
#include "mempak/notes.h"
#include "mempak/titles.h"
#include "pak/json.h"
#include "pak/layout_words.h"
#include "pak/names.h"
#include "pak/output.h"

namespace {

// Decides whether pak numbers appear in the text: an image with a single pak is described without
// one, even when the caller asked for pak 1.
bool several(const ImageFile& image) {
    return image.report.paks.size() > 1;
}

// The paks `number` chooses, as 0-based indexes.
std::vector<size_t> chosen(const ImageFile& image, int number) {
    std::vector<size_t> paks;
    for (size_t i = 0; i < image.report.paks.size(); ++i) {
        // `number` is 1-based and i is 0-based, so number 2 of four paks gives {1} and 0 gives {0,
        // 1, 2, 3}. A number past the last pak gives an empty list, and the loops over it then do
        // nothing.
        if (number == 0 || i + 1 == static_cast<size_t>(number)) {
            paks.push_back(i);
        }
    }
    return paks;
}

// The text report is built in one string, each piece appended in place
// (no string of its own a line or a field): check builds one for every
// file it is given.

// Appends `indent`, `words` and a line's end.
void put_line(std::string& text, const char* indent, const char* words) {
    text.append(indent).append(words) += '\n';
}

// Lines of the report written into a buffer on the stack, appended to the
// text a bufferful at a time: check writes several lines for every note
// of every file it is given, and an append to the string a piece cost
// more than the piece.
class Lines {
   public:
    explicit Lines(std::string& text) : text_(text) {}
    // Not copyable, because a copy would hold the same pending bytes and its destructor would
    // append them to the text a second time.
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    // What is still buffered reaches the text only here, so the text is complete once the Lines
    // object is gone. While one lives, nothing else may append to the same string without a flush
    // first.
    ~Lines() { flush(); }

    Lines& put(std::string_view piece) {
        // With 500 bytes used, a piece of 20 does not fit the 12 left: the buffer is flushed and
        // the piece starts it anew. A piece larger than the whole buffer goes straight to the
        // text, after the flush so that it keeps its place.
        if (piece.size() > sizeof buffer_ - used_) {
            flush();
            if (piece.size() > sizeof buffer_) {
                text_.append(piece);
                return *this;
            }
        }
        std::memcpy(buffer_ + used_, piece.data(), piece.size());
        used_ += piece.size();
        return *this;
    }

    // `number` right-aligned in `width` columns.
    Lines& number(unsigned number, size_t width = 0) {
        char digits[16];
        char* const end = digits + sizeof digits;
        char* first = decimal_digits(number, end);
        while (first > digits && static_cast<size_t>(end - first) < width) {
            *--first = ' ';
        }
        return put(std::string_view(first, static_cast<size_t>(end - first)));
    }

    // `field` from the image, as shown_text shows it, and the spaces after
    // it to make `width`, then the two spaces between columns.
    Lines& column(const std::string& field, size_t width) {
        static const char SPACES[] = "                ";
        // The converted copy is made only for a field that needs it; otherwise `shown` stays empty
        // and the field itself is used, which saves a string for each ordinary column.
        const std::string shown = shown_as_it_is(field) ? std::string() : shown_text(field);
        const std::string& text = shown.empty() ? field : shown;
        put(text);
        // "NSME" in width 8 is followed by 6 spaces: 4 to fill the column and 2 between columns. A
        // field as long as the width or longer still gets the 2, so columns never touch. SPACES
        // holds 16, which limits `width` to 14.
        return put(std::string_view(SPACES, text.size() < width ? width - text.size() + 2 : 2));
    }

    // Text read from the image, as shown_text shows it.
    Lines& shown(const std::string& text) {
        if (shown_as_it_is(text)) {
            return put(text);
        }
        // append_shown_text writes to the text directly, past the buffer, so the pieces already
        // buffered must go out first or they would land after this one.
        flush();
        append_shown_text(text_, text);
        return *this;
    }

   private:
    void flush() {
        text_.append(buffer_, used_);
        used_ = 0;
    }

    std::string& text_;
    char buffer_[512];
    size_t used_ = 0;
};

void put_notes(std::string& text, const PakReport& pak, const char* indent) {
    Lines lines(text);
    if (pak.notes.empty()) {
        lines.put(indent).put("no notes\n");
    } else {
        // The header is spaced by hand to match the widths below: 4 for the slot, 8 for the game,
        // 4 for the publisher and 5 for the pages, each followed by two spaces. Change them
        // together.
        lines.put(indent).put("slot  game      pub   pages  name\n");
        for (const NoteInfo& note : pak.notes) {
            // The name as note_full_name writes it, from the judge's own
            // decoding of the entry rather than a second one.
            lines.put(indent).number(static_cast<unsigned>(note.slot), 4).put("  ");
            lines.column(note.game, 8).column(note.publisher, 4);
            lines.number(static_cast<unsigned>(note.pages), 5).put("  ").shown(note.name);
            if (!note.extension.empty()) {
                lines.put(".").shown(note.extension);
            }
            lines.put("\n");
            if (const char* title = note_title(note.entry)) {
                lines.put(indent).put("      ").put(title).put("\n");
            }
            if (!note.comment.empty()) {
                lines.put(indent).put("      comment: ").shown(note.comment).put("\n");
            }
        }
    }
    lines.put(indent).put("free pages: ").number(static_cast<unsigned>(pak.free_pages));
    lines.put(" of ").number(static_cast<unsigned>(pak.data_pages)).put("\n");
}

// The findings of one pak after the problem its verdict line names. Their
// texts hold no byte of the image, only numbers and the rows' words: they
// are appended as they are.
void put_findings(std::string& text, const PakReport& pak, const char* indent) {
    bool first = true;
    for (const Finding& finding : pak.findings) {
        if (finding.level != LEVEL_WARN) {
            if (!first) {
                text.append(indent).append("also: ");
                append_finding_text(text, finding);
                text += '\n';
            }
            first = false;
        }
    }
    if (pak.failed_read) {
        put_line(text, indent, FAILED_READ_ADVICE);
    }
    for (const Finding& finding : pak.findings) {
        if (finding.level == LEVEL_WARN) {
            text.append(indent).append("warning: ");
            append_finding_text(text, finding);
            text += '\n';
        }
    }
}

void put_pak_body(std::string& text, const PakReport& pak, const char* indent) {
    put_findings(text, pak, indent);
    // After a failed read that yielded no notes the table is left out, because "no notes" and a
    // count of free pages would read as facts about the pak. Notes that were found are still
    // listed.
    if (!(pak.failed_read && pak.notes.empty())) {
        put_notes(text, pak, indent);
    }
}

// What check adds after the container's name about uploading its pak ("":
// nothing, for a pak as it stands).
const char* upload_hint(const Container& container) {
    const ContainerType& type = container_type(container.kind);
    switch (type.reach) {
        case REACH_AS_IT_IS:
            // Bytes after the pak (its comments) are not the pak's.
            return container.meta_bytes > 0 ? ": upload only a pak that 'ruvo-pak extract' writes"
                                            : "";
        case REACH_TAKEN_OUT:
            // Among the game's own saves, the pak is named by its number.
            return type.paks_sit != nullptr
                       ? ": upload only a pak that 'ruvo-pak extract --pak N' writes"
                       : ": upload only a pak that 'ruvo-pak extract' writes";
        case REACH_PUT_IN_ORDER:
            return ": upload only the pak that 'ruvo-pak convert --to raw' writes in the "
                   "console's order";
        case REACH_NEVER:
            return ": 'ruvo up' writes 1-bank paks, 32768 bytes; this one cannot be uploaded";
    }
    return "";
}

void put_container_line(std::string& text, const ImageFile& image, int number) {
    const Container& container = image.report.container;
    if (number > 0 && several(image)) {
        text += "  pak ";
        text += std::to_string(number);
        text += " of the ";
    } else {
        text += "  ";
    }
    text += container_text(container);
    text += upload_hint(container);
    text += '\n';
}

void json_pak(JsonWriter& json, const PakReport& pak, const PakSlice& slice, size_t index) {
    json.begin_object()
        .field("pak", static_cast<int>(index + 1))
        .field("offset", static_cast<long long>(slice.offset))
        .field("banks", pak.banks)
        .field("verdict", verdict_token(pak.verdict))
        .field("repairable", pak.repairable)
        .field("blank", pak.blank)
        .field("failed_read", pak.failed_read);
    json.key("findings").begin_array();
    for (const Finding& finding : pak.findings) {
        json.begin_object()
            .field("code", finding.token())
            .field("level", level_token(finding.level))
            .field("text", finding.text())
            .end_object();
    }
    json.end_array();
    json.key("notes").begin_array();
    for (const NoteInfo& note : pak.notes) {
        json_note_fields(json.begin_object(), note).end_object();
    }
    json.end_array();
    json.field("free_pages", pak.free_pages)
        .field("data_pages", pak.data_pages)
        .field("free_slots", pak.free_slots)
        .end_object();
}

}  // namespace

// `entry` must point to the start of a note entry, as the game code is read at NOTE_GAME within
// it.
const char* note_title(const uint8_t* entry) {
    const GameTitle* game = find_game_title(entry + NOTE_GAME);
    return game != nullptr ? game->title : nullptr;
}

JsonWriter& json_note_fields(JsonWriter& json, const NoteInfo& note) {
    json.field("slot", note.slot)
        .field("game", note.game)
        .field("game_hex", hex_text(note.entry + NOTE_GAME, NOTE_GAME_BYTES))
        .field("publisher", note.publisher)
        .field("publisher_hex", hex_text(note.entry + NOTE_PUBLISHER, NOTE_PUBLISHER_BYTES))
        .field("name", note.name)
        .field("extension", note.extension)
        .field("comment", note.comment)
        .field_or_null("title", note_title(note.entry));
    return json.field("status", static_cast<int>(note.entry[NOTE_STATUS]))
        .field("first_page", static_cast<int>(note.first_page))
        .field("pages", note.pages);
}

std::string first_problem(const PakReport& pak) {
    for (const Finding& finding : pak.findings) {
        if (finding.level != LEVEL_WARN) {
            return finding.text();
        }
    }
    return pak.failed_read ? "the dump read nothing" : "the console refuses it";
}

Verdict chosen_verdict(const ImageFile& image, int number) {
    return image_verdict(image.report, number);
}

bool image_repairable(const ImageFile& image, int number) {
    return image_repairable(image.report, number);
}

std::string verdict_text(const ImageFile& image, int number) {
    switch (chosen_verdict(image, number)) {
        case VERDICT_OK:
            return "ok";
        case VERDICT_NOT_IMAGE:
            return "not a MemPak image: " + shown_text(not_image_text(image.report.container));
        case VERDICT_DAMAGED:
            break;
    }
    std::string text = "damaged: ";
    for (size_t i : chosen(image, number)) {
        const PakReport& pak = image.report.paks[i];
        if (pak.verdict == VERDICT_DAMAGED) {
            if (number == 0 && several(image)) {
                text += "pak " + std::to_string(i + 1) + ": ";
            }
            append_shown_text(text, first_problem(pak));
            break;
        }
    }
    return text + (image_repairable(image, number) ? "; ruvo-pak repair can mend it"
                                                   : "; ruvo-pak repair cannot mend it");
}

// `number` is printed as given, so for a file of several paks it must be the 1-based number of one
// pak, not the 0 that means all elsewhere.
std::string pak_source(const ImageFile& image, int number) {
    const std::string container = container_text(image.report.container);
    if (several(image)) {
        return "pak " + std::to_string(number) + " of the " + container;
    }
    return "the " + container;
}

std::string text_report(const ImageFile& image, int number) {
    // Room for the lines of a usual report at once, rather than grown a
    // few times on the way (check makes one for every file).
    size_t notes = 0;
    for (const PakReport& pak : image.report.paks) {
        notes += pak.notes.size();
    }
    std::string text;
    text.reserve(256 + 96 * notes + image.path.size());
    text += shown_path(image.path);
    text += ": ";
    text += verdict_text(image, number);
    text += '\n';
    // Without paks there is nothing to list, and the verdict line has already given the reason.
    if (image.report.paks.empty()) {
        return text;
    }
    put_container_line(text, image, number);
    // When several paks are listed, each gets a line with its own verdict and its details are
    // indented by four spaces. Otherwise the first line of the report has already given the one
    // pak's verdict, and its details follow at two.
    const bool listed = number == 0 && several(image);
    for (size_t i : chosen(image, number)) {
        const PakReport& pak = image.report.paks[i];
        if (!listed) {
            put_pak_body(text, pak, "  ");
            continue;
        }
        text += "  pak ";
        text += std::to_string(i + 1);
        text += ": ";
        // Blank is tested before the verdict, so a blank pak shows its findings but no table of
        // notes.
        if (pak.blank) {
            text += "blank\n";
            put_findings(text, pak, "    ");
        } else if (pak.verdict == VERDICT_OK) {
            text += "ok\n";
            put_pak_body(text, pak, "    ");
        } else {
            text += "damaged: ";
            append_shown_text(text, first_problem(pak));
            text += '\n';
            put_pak_body(text, pak, "    ");
        }
    }
    return text;
}

std::string json_report(const ImageFile& image, int number, int rescue_whole) {
    const ImageReport& report = image.report;
    JsonWriter json;
    json.begin_object()
        .field("file", image.path)
        .field("verdict", verdict_token(chosen_verdict(image, number)))
        .field("repairable", image_repairable(image, number))
        .field("summary", verdict_text(image, number))
        .field("container", container_token(report.container.kind))
        .field("container_text",
               report.paks.empty() ? std::string() : container_text(report.container))
        .field("srm_layout", srm_layout_token(report.container.srm_layout));
    if (report.paks.empty()) {
        json.field("reason", not_image_text(report.container));
    }
    if (rescue_whole > 0) {
        json.field("rescue_whole_notes", rescue_whole);
    }
    json.key("paks").begin_array();
    for (size_t i : chosen(image, number)) {
        json_pak(json, report.paks[i], report.container.paks[i], i);
    }
    json.end_array().end_object();
    return json.text() + "\n";
}

// The object for a file that could not be read at all. It keeps the file, verdict, repairable and
// paks keys of json_report, so a script can loop over the empty paks as usual, and "unreadable" is
// a verdict that verdict_token does not produce.
std::string json_unreadable(const std::string& path, const std::string& error) {
    JsonWriter json;
    json.begin_object()
        .field("file", path)
        .field("verdict", "unreadable")
        .field("repairable", false)
        .field("error", error)
        .key("paks")
        .begin_array()
        .end_array()
        .end_object();
    return json.text() + "\n";
}
