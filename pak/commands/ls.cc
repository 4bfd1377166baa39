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

// Columns a text takes on a terminal: katakana and their marks take two.
size_t columns(const std::string& text) {
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const char32_t character = next_utf8(text, at);
        width += character >= 0x3000 && character <= 0x30FF ? 2 : 1;
    }
    return width;
}

std::string left(const std::string& text, size_t width) {
    const size_t used = columns(text);
    return used >= width ? text : text + std::string(width - used, ' ');
}

std::string right(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string text_notes(const PakReport& pak, const std::string& indent) {
    std::string text;
    // A dump that read nothing has no notes and no pages to count: what
    // to do, as check says it.
    if (pak.failed_read && pak.notes.empty()) {
        return indent + FAILED_READ_ADVICE + "\n";
    }
    if (pak.notes.empty()) {
        text += indent + "no notes\n";
    } else {
        text += indent +
                "slot  game      pub   media       region          name                   "
                "pages  comment\n";
        for (const NoteInfo& note : pak.notes) {
            std::string line =
                indent + right(std::to_string(note.slot), 4) + "  " +
                left(shown_text(note.game), 8) + "  " + left(shown_text(note.publisher), 4) + "  " +
                left(note_media(note.entry), 10) + "  " + left(note_region(note.entry), 14) + "  " +
                left(shown_text(note_full_name(note.entry)), 21) + "  " +
                right(std::to_string(note.pages), 5);
            if (!note.comment.empty()) {
                line += "  " + shown_text(note.comment);
            }
            text += line + "\n";
            if (const char* title = note_title(note.entry)) {
                text += indent + "      " + title + "\n";
            }
        }
    }
    text += indent + "free: " + std::to_string(pak.free_pages) + " of " +
            std::to_string(pak.data_pages) + " pages, " + std::to_string(pak.free_slots) + " of " +
            std::to_string(MEMPAK_NOTE_SLOTS) + " slots\n";
    return text;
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
    if (!load_image_or_say(path, hint, image)) {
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
        text = shown_path(path) + ": " + container_text(image.report.container) + ", " +
               painted_verdict(verdict_text(image, number), warned(image, number), color) + "\n";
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
            text += "  pak " + std::to_string(i + 1) + ":" + (pak.blank ? " blank\n" : "\n");
            if (!pak.blank) {
                text += text_notes(pak, "    ");
            }
        } else {
            text += text_notes(pak, "  ");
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
