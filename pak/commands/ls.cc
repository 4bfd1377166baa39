// ruvo-pak ls: the notes of an image, one line each.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mempak/charset.h"
#include "mempak/notes.h"
#include "pak/color.h"
#include "pak/commands/table.h"
#include "pak/image_file.h"
#include "pak/json.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"

namespace {

struct LsOptions : ReportOptions {
    bool tsv = false;
};

const Option LS_ROWS[] = {
    flag_option<&LsOptions::json>("json", "one JSON object an IMAGE, one a line, for scripts"),
    flag_option<&LsOptions::tsv>("tsv",
                                 "one line a note, fields separated by tabs: pak, slot,\n"
                                 "name, game, publisher, media, region, pages, comment, title\n"
                                 "(empty when not known), after a line of those names on a\n"
                                 "terminal only; in the comment a control character is an\n"
                                 "escape (\\t, \\n) and a backslash is doubled (\\\\); of\n"
                                 "several IMAGEs, the file first"),
    pak_option<&LsOptions::number>(PAK_ONLY_HELP),
    color_option<&LsOptions::color>("colour the verdict: auto (the default: on a terminal, unless\n"
                                    "NO_COLOR is set), always or never"),
    HELP_OPTION,
};

}  // namespace

const OptionTable LS_OPTIONS = {
    "ls",
    "usage: ruvo-pak ls [--json | --tsv] [--color[=WHEN]] [--pak N] IMAGE...\n"
    "\n"
    "Lists the notes of IMAGE as the console counts them, one line each: slot, game\n"
    "code, publisher code, the media and region that the game code's letters name,\n"
    "name with extension, pages and comment; under the game code the game's title\n"
    "when the built-in list of titles knows it; then the free pages and free slots.\n"
    "A code that is not text is shown in hex. A NOTE argument of the other commands\n"
    "is a slot number or a name as shown here; slot:N is always slot N, name:TEXT\n"
    "always the note named TEXT; a number that is another note's name is refused.\n"
    "Of several IMAGEs, one block each, headed by its name as one IMAGE's is.\n"
    "\n",
    LS_ROWS,
    sizeof LS_ROWS / sizeof LS_ROWS[0],
    13,
    "\n"
    "Exit status: 0 listed (the image may still be damaged: see the first line);\n"
    "1 no MemPak image; 2 a usage or read error.\n",
};

namespace {

enum Style { STYLE_TEXT, STYLE_JSON, STYLE_TSV };

// The text is built in one string, each piece appended in place: no
// string of its own a line or a field.

// Columns the text of `out` from `from` on takes on a terminal: katakana
// and their marks take two.
size_t columns_from(const std::string& out, size_t from) {
    size_t width = 0;
    for (size_t at = from; at < out.size();) {
        const char32_t character = next_utf8(out, at);
        width += character >= 0x3000 && character <= 0x30FF ? 2 : 1;
    }
    return width;
}

// Spaces after the text of `out` from `from` on, to make it `width`
// columns, then the two between columns.
void end_column(std::string& out, size_t from, size_t width) {
    const size_t used = columns_from(out, from);
    out.append(used < width ? width - used + 2 : 2, ' ');
}

// `field` from the image, as shown_text shows it, in a column of `width`.
void put_column(std::string& out, const std::string& field, size_t width) {
    const size_t from = out.size();
    append_shown_text(out, field);
    end_column(out, from, width);
}

// `number` right-aligned in `width` columns.
void put_number(std::string& out, unsigned number, size_t width) {
    char digits[16];
    char* const end = digits + sizeof digits;
    const char* const first = decimal_digits(number, end);
    const auto used = static_cast<size_t>(end - first);
    if (used < width) {
        out.append(width - used, ' ');
    }
    out.append(first, used);
}

void put_notes(std::string& text, const PakReport& pak, const char* indent) {
    // A dump that read nothing has no notes and no pages to count: what
    // to do, as check says it.
    if (pak.failed_read && pak.notes.empty()) {
        text.append(indent).append(FAILED_READ_ADVICE) += '\n';
        return;
    }
    if (pak.notes.empty()) {
        text.append(indent).append("no notes\n");
    } else {
        text.append(indent).append(
            "slot  game      pub   media       region          name                   "
            "pages  comment\n");
        for (const NoteInfo& note : pak.notes) {
            text.append(indent);
            put_number(text, static_cast<unsigned>(note.slot), 4);
            text.append("  ");
            put_column(text, note.game, 8);
            put_column(text, note.publisher, 4);
            put_column(text, note_media(note.entry), 10);
            put_column(text, note_region(note.entry), 14);
            // The name as note_full_name writes it, from the judge's own
            // decoding of the entry rather than a second one.
            const size_t name = text.size();
            append_shown_text(text, note.name);
            if (!note.extension.empty()) {
                text += '.';
                append_shown_text(text, note.extension);
            }
            end_column(text, name, 21);
            put_number(text, static_cast<unsigned>(note.pages), 5);
            if (!note.comment.empty()) {
                text.append("  ");
                append_shown_text(text, note.comment);
            }
            text += '\n';
            if (const char* title = note_title(note.entry)) {
                text.append(indent).append("      ").append(title) += '\n';
            }
        }
    }
    text.append(indent).append("free: ");
    put_number(text, static_cast<unsigned>(pak.free_pages), 0);
    text.append(" of ");
    put_number(text, static_cast<unsigned>(pak.data_pages), 0);
    text.append(" pages, ");
    put_number(text, static_cast<unsigned>(pak.free_slots), 0);
    text.append(" of ");
    put_number(text, static_cast<unsigned>(MEMPAK_NOTE_SLOTS), 0);
    text.append(" slots\n");
}

std::string tsv_notes(const PakReport& pak, size_t index, const std::string& file) {
    std::string text;
    for (const NoteInfo& note : pak.notes) {
        const std::string fields[] = {
            file,
            std::to_string(index + 1),
            std::to_string(note.slot),
            shown_text(note_full_name(note.entry)),
            shown_text(note.game),
            shown_text(note.publisher),
            note_media(note.entry),
            note_region(note.entry),
            std::to_string(note.pages),
            shown_free_text(note.comment),  // a tab and a typed \t read apart
            note_title(note.entry) != nullptr ? note_title(note.entry) : "",
        };
        std::string line;
        bool first = true;
        for (const std::string& field : fields) {
            if (&field == &fields[0] && file.empty()) {
                continue;  // one IMAGE: no file column
            }
            line += (first ? "" : "\t") + field;
            first = false;
        }
        text += line + "\n";
    }
    return text;
}

void json_notes(JsonWriter& json, const PakReport& pak, size_t index) {
    json.begin_object()
        .field("pak", static_cast<int>(index + 1))
        .field("verdict", verdict_token(pak.verdict))
        .field("blank", pak.blank);
    json.key("notes").begin_array();
    for (const NoteInfo& note : pak.notes) {
        json_note_fields(json.begin_object(), note)
            .field("media", note_media(note.entry))
            .field("region", note_region(note.entry))
            .end_object();
    }
    json.end_array()
        .field("free_pages", pak.free_pages)
        .field("data_pages", pak.data_pages)
        .field("free_slots", pak.free_slots)
        .end_object();
}

// Whether a chosen pak has a finding the console tidies by itself.
bool warned(const ImageFile& image, int number) {
    for (size_t i = 0; i < image.report.paks.size(); ++i) {
        if (number == 0 || i + 1 == static_cast<size_t>(number)) {
            for (const Finding& finding : image.report.paks[i].findings) {
                if (finding.level == LEVEL_WARN) {
                    return true;
                }
            }
        }
    }
    return false;
}

// `file`: the file column of --tsv ("" for none).
int list_notes(const std::string& path, const ContainerHint& hint, Style style, int number,
               bool color, const std::string& file) {
    ImageFile image;
    image.hint = hint;
    std::string error;
    // The listing is the report's: of a regular file, only the blocks the
    // judge asks for are read, as check reads them.
    if (!judge_image_file(path, image, error)) {
        complain_about("read", path, error);
        return 2;
    }
    if (image.report.paks.empty()) {
        if (style == STYLE_TEXT) {
            say(path, verdict_text(image, 0));
        } else if (style == STYLE_JSON) {
            out(json_report(image, 0));
        }
        return 1;
    }
    if (!pak_exists(image, number)) {
        return 2;
    }
    const bool several = image.report.paks.size() > 1;
    std::string text;
    JsonWriter json;
    if (style == STYLE_TEXT) {
        // Room for the lines of a usual listing at once, rather than grown
        // a few times on the way.
        size_t notes = 0;
        for (const PakReport& pak : image.report.paks) {
            notes += pak.notes.size();
        }
        text.reserve(256 + 160 * notes + path.size());
        text.append(shown_path(path)).append(": ").append(container_text(image.report.container));
        text.append(", ").append(
            painted_verdict(verdict_text(image, number), warned(image, number), color)) += '\n';
    } else if (style == STYLE_JSON) {
        json.begin_object()
            .field("file", path)
            .field("container", container_token(image.report.container.kind))
            .field("verdict", verdict_token(chosen_verdict(image, number)))
            .key("paks")
            .begin_array();
    }
    // The fields' names, for a person at a terminal; a pipe, a script and
    // the bash completion get the notes alone.
    if (style == STYLE_TSV && isatty(STDOUT_FILENO) == 1) {
        text = "pak\tslot\tname\tgame\tpublisher\tmedia\tregion\tpages\tcomment\ttitle\n";
    }
    for (size_t i = 0; i < image.report.paks.size(); ++i) {
        if (number != 0 && i + 1 != static_cast<size_t>(number)) {
            continue;
        }
        const PakReport& pak = image.report.paks[i];
        if (style == STYLE_JSON) {
            json_notes(json, pak, i);
        } else if (style == STYLE_TSV) {
            text += tsv_notes(pak, i, file);
        } else if (several) {
            text.append("  pak ");
            put_number(text, static_cast<unsigned>(i + 1), 0);
            text.append(pak.blank ? ": blank\n" : ":\n");
            if (!pak.blank) {
                put_notes(text, pak, "    ");
            }
        } else {
            put_notes(text, pak, "  ");
        }
    }
    if (style == STYLE_JSON) {
        json.end_array().end_object();
        text = json.text() + "\n";
    }
    out(text);
    return 0;
}

// The notes of each IMAGE...
int list_images(const LsOptions& options, const Operands& operands) {
    if (options.json && options.tsv) {
        return usage_error("ls: give --json or --tsv, not both");
    }
    if (operands.empty()) {
        return usage_error("ls: give IMAGE...");
    }
    const Style style = options.json ? STYLE_JSON : options.tsv ? STYLE_TSV : STYLE_TEXT;
    const bool color = use_color(options.color);
    int status = 0;
    for (size_t i = 0; i < operands.size(); ++i) {
        const std::string path = operands[i];
        status = std::max(status, list_notes(path, options.hint, style, options.number, color,
                                             operands.size() > 1 ? shown_free_text(path) : ""));
    }
    return status;
}

}  // namespace

int run_ls(int argc, char** argv) {
    return run_command(LS_OPTIONS, argc, argv, list_images);
}
