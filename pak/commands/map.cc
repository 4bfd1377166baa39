// ruvo-pak map: a picture of where a pak's pages go, one cell a page.
#include <cstring>
#include <string>
#include <vector>

#include "mempak/notes.h"
#include "pak/color.h"
#include "pak/commands/table.h"
#include "pak/image_file.h"
#include "pak/json.h"
#include "pak/names.h"
#include "pak/output.h"
#include "pak/report.h"

namespace {

// Loads one image, has map_pak give every page of the chosen paks an owner, and renders those
// owners as a text grid with a legend or as one JSON object. run_map passes the option table and
// map_image to run_command; map_image then gathers the whole output, pak by pak, and sends it in a
// single out call at the end. text_map and json_map read the same PakMap, whose pages lie bank
// after bank, MEMPAK_PAGES to a bank. PAGE_LOOKS ties each kind of page to its mark, colour, JSON
// word and legend line, so both forms draw on one table.
const Option MAP_ROWS[] = {
    flag_option<&ReportOptions::json>("json", "every page's owner as one JSON object, for scripts"),
    color_option<&ReportOptions::color>(
        "colour the cells: auto (the default: on a terminal, unless\n"
        "NO_COLOR is set), always or never; the letters alone still\n"
        "carry the picture"),
    pak_option<&ReportOptions::number>(PAK_ONLY_HELP),
    HELP_OPTION,
};

}  // namespace

// The marks and exit statuses named here are plain text, tied to nothing: a change to PAGE_LOOKS,
// note_mark or the statuses of map_image has to be made here as well.
const OptionTable MAP_OPTIONS = {
    "map",
    "usage: ruvo-pak map [--json] [--color[=WHEN]] [--pak N] IMAGE\n"
    "\n"
    "Shows each bank of IMAGE as a grid of its 128 pages, 16 a row, each page one\n"
    "cell: the letter of the note whose chain holds it (A for slot 0 to P for\n"
    "slot 15, named in the legend with its title or name and pages), '#' a\n"
    "system page (ID, index, index backup, note table), '.' a free page, '~' a\n"
    "page the console frees at start-up (of a note it deletes, or of no note),\n"
    "'!' a page in the chains of two notes. The console's own judgement says\n"
    "which is which, as check reports it.\n"
    "\n",
    MAP_ROWS,
    sizeof MAP_ROWS / sizeof MAP_ROWS[0],
    13,
    "\n"
    "Exit status: 0 shown (the pak may still be damaged: see the first line);\n"
    "1 no MemPak image, or a pak the console cannot read at all; 2 a usage or\n"
    "read error.\n",
};

namespace {

// The notes' colours, apart from those of the other marks.
const char* const NOTE_COLORS[] = {"\033[36m", "\033[35m", "\033[32m",   "\033[96m",
                                   "\033[95m", "\033[92m", "\033[1;36m", "\033[1;35m"};

// Slot 0 gives 'A' and slot 15 gives 'P'. A slot of -1, as owners without a note carry, would give
// '@', so callers pass real slots only.
char note_mark(int slot) {
    return static_cast<char>('A' + slot);
}

// How each kind of page is shown: its mark and colour (a note's are its
// slot's), its word in the JSON, and its line in the legend (a note has
// its own; in this order), there even when no page is of it.
struct PageLook {
    // The key look_of searches by.
    PageKind kind;
    // 0 for a note, whose letter page_mark works out from the slot instead.
    char mark;
    const char* color;
    const char* token;
    // Null keeps the kind out of the closing legend; notes have their own lines there, one a slot.
    const char* legend;
    bool always;
};

// The order of the rows is the order of the legend lines, and the first row is also what look_of
// falls back on.
const PageLook PAGE_LOOKS[] = {
    {PAGE_SYSTEM, '#', BLUE, "system", "system: ID, index, index backup, note table", true},
    {PAGE_FREE, '.', DIM, "free", "free", true},
    {PAGE_NOTE, 0, nullptr, "note", nullptr, false},
    {PAGE_FREED, '~', YELLOW, "freed", "freed by the console at start-up", false},
    {PAGE_SHARED, '!', RED, "shared", "in the chains of two notes", false},
};

const PageLook& look_of(PageKind kind) {
    for (const PageLook& look : PAGE_LOOKS) {
        if (look.kind == kind) {
            return look;
        }
    }
    // Reached only by a kind that has no row: it would be drawn as a system page, so a new
    // PageKind needs a row of its own.
    return PAGE_LOOKS[0];
}

char page_mark(const PageOwner& owner) {
    return owner.kind == PAGE_NOTE ? note_mark(owner.slot) : look_of(owner.kind).mark;
}

// Sixteen slots share eight colours: slots 0 and 8 look alike and only their letters, A and I,
// tell them apart. A note's slot must not be negative, or the remainder would index before the
// array.
const char* page_color(const PageOwner& owner) {
    return owner.kind == PAGE_NOTE ? NOTE_COLORS[owner.slot % 8] : look_of(owner.kind).color;
}

// Text already as wide as the column comes back whole, which also keeps the unsigned subtraction
// from wrapping round.
std::string right(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// " page " and " pages" are both six characters, so what follows lines up: "  1 page " is as long
// as " 12 pages".
std::string pages_text(int count) {
    return right(std::to_string(count), 3) + (count == 1 ? " page " : " pages");
}

// A negative slot, the default, counts the kind whatever its slot. Each comparison adds 0 or 1.
int count_of(const PakMap& map, PageKind kind, int slot = -1) {
    int count = 0;
    for (const PageOwner& owner : map.pages) {
        count += owner.kind == kind && (slot < 0 || owner.slot == slot);
    }
    return count;
}

// The cells of every bank, then the legend: the notes, then the other marks.
std::string text_map(const PakReport& pak, const PakMap& map, const std::string& indent,
                     bool color) {
    std::string text;
    for (int bank = 0; bank < map.banks; ++bank) {
        text += indent + "bank " + std::to_string(bank) + "\n";
        for (int row = 0; row < MEMPAK_PAGES; row += 16) {
            std::string line = indent + right(std::to_string(row), 5) + " ";
            for (int page = row; page < row + 16; ++page) {
                // Page 5 of bank 1 is entry MEMPAK_PAGES + 5. The cast comes first so that the
                // product is worked out in size_t.
                const PageOwner& owner = map.pages[static_cast<size_t>(bank) * MEMPAK_PAGES + page];
                line += " " + painted(std::string(1, page_mark(owner)), page_color(owner), color);
            }
            text += line + "\n";
        }
    }
    for (const NoteInfo& note : pak.notes) {
        // No page stands behind this owner: it is made up so that the legend letter gets the same
        // colour as the note's cells.
        const PageOwner mark{PAGE_NOTE, note.slot, -1};
        const char* title = note_title(note.entry);
        std::string line =
            indent + painted(std::string(1, note_mark(note.slot)), page_color(mark), color) + "  " +
            pages_text(count_of(map, PAGE_NOTE, note.slot)) + "  slot " +
            std::to_string(note.slot) + ": " + shown_text(note_full_name(note.entry));
        if (title != nullptr) {
            line += std::string(" (") + title + ")";
        }
        // Pages of the note's chain that the count above leaves out, since they are marked ~ or !
        // and not with its letter. A page shared by slots 2 and 5 adds one to the line of each.
        int lost = 0;
        for (const PageOwner& owner : map.pages) {
            lost += (owner.kind == PAGE_FREED && owner.slot == note.slot) ||
                    (owner.kind == PAGE_SHARED &&
                     (owner.slot == note.slot || owner.other == note.slot));
        }
        if (lost > 0) {
            line += "; " + std::to_string(lost) + (lost == 1 ? " page" : " pages") +
                    " of its chain marked ~ or !";
        }
        text += line + "\n";
    }
    for (const PageLook& other : PAGE_LOOKS) {
        const int count = count_of(map, other.kind);
        // The note row drops out by its null legend, so page_color below never sees a note with
        // the slot -1. System and free pages are listed even at a count of 0, freed and shared
        // ones only when there are some.
        if (other.legend != nullptr && (count > 0 || other.always)) {
            const PageOwner mark{other.kind, -1, -1};
            text += indent + painted(std::string(1, page_mark(mark)), page_color(mark), color) +
                    "  " + pages_text(count) + "  " + other.legend + "\n";
        }
    }
    return text;
}

// `index` counts from 0 and the "pak" field from 1, as --pak does. map_image calls this for paks
// without a judged map too, so that a script finds an object for each chosen pak.
void json_map(JsonWriter& json, const PakReport& pak, const PakMap& map, size_t index) {
    json.begin_object()
        .field("pak", static_cast<int>(index + 1))
        .field("verdict", verdict_token(pak.verdict))
        .field("blank", pak.blank)
        .field("banks", map.banks);
    json.key("notes").begin_array();
    for (const NoteInfo& note : pak.notes) {
        json.begin_object()
            .field("mark", std::string(1, note_mark(note.slot)))
            .field("slot", note.slot)
            .field("name", note.name)
            .field("extension", note.extension);
        // The count covers only pages owned as PAGE_NOTE; the freed and shared pages of the chain
        // show up in the "pages" array alone.
        json.field_or_null("title", note_title(note.entry))
            .field("pages", count_of(map, PAGE_NOTE, note.slot))
            .end_object();
    }
    json.end_array();
    json.key("pages").begin_array();
    for (size_t i = 0; i < map.pages.size(); ++i) {
        const PageOwner& owner = map.pages[i];
        json.begin_object()
            .field("bank", static_cast<int>(i / MEMPAK_PAGES))
            .field("page", static_cast<int>(i % MEMPAK_PAGES))
            .field("owner", look_of(owner.kind).token);
        // Notes and freed pages carry "slot", shared pages "slots" with both owners, system and
        // free pages neither. A freed page that belonged to no note has a negative slot, written
        // as null.
        if (owner.kind == PAGE_NOTE || owner.kind == PAGE_FREED) {
            json.key("slot");
            if (owner.slot >= 0) {
                json.value(owner.slot);
            } else {
                json.null();
            }
        } else if (owner.kind == PAGE_SHARED) {
            json.key("slots").begin_array().value(owner.slot).value(owner.other).end_array();
        }
        json.end_object();
    }
    json.end_array().end_object();
}

// The map of each pak of IMAGE.
int map_image(const ReportOptions& options, const Operands& operands) {
    if (operands.size() != 1) {
        return usage_error("map: give one IMAGE");
    }
    const std::string path = operands[0];
    const bool as_json = options.json;
    const bool color = use_color(options.color);
    const int number = options.number;
    ImageFile image;
    if (!load_image_or_say(path, options.hint, image)) {
        return 2;
    }
    // With --json the report still goes out as JSON, so a script gets an object here too, along
    // with status 1.
    if (image.report.paks.empty()) {  // no image, or one whose paks cannot be found
        if (as_json) {
            out(json_report(image, 0));
        } else {
            say(path, verdict_text(image, 0));
        }
        return 1;
    }
    if (!pak_exists(image, number)) {
        return 2;
    }
    // Counts the file's paks, not the chosen ones: --pak 2 on a four-pak file still prints its
    // "pak 2:" heading.
    const bool several = image.report.paks.size() > 1;
    const Verdict verdict = chosen_verdict(image, number);
    std::string text;
    JsonWriter json;
    if (as_json) {
        json.begin_object()
            .field("file", path)
            .field("container", container_token(image.report.container.kind))
            .field("verdict", verdict_token(verdict))
            .key("paks")
            .begin_array();
    } else {
        // The verdict's word painted, then what verdict_text says after it.
        const char* word = verdict_token(verdict);
        const char* sgr = verdict == VERDICT_OK ? GREEN : RED;
        // verdict_text begins with the same word as verdict_token, so that many characters are cut
        // from it; otherwise the word would stand there twice, once painted and once plain.
        text =
            shown_path(path) + ": " + container_text(image.report.container) + ", " +
            painted(word, sgr, color) +
            (verdict == VERDICT_OK ? "" : verdict_text(image, number).substr(std::strlen(word))) +
            "\n";
    }
    int status = 0;
    for (size_t i = 0; i < image.report.paks.size(); ++i) {
        // 0 chooses every pak; otherwise --pak 3 lets only i = 2 through.
        if (number != 0 && i + 1 != static_cast<size_t>(number)) {
            continue;
        }
        const PakReport& pak = image.report.paks[i];
        const PakSlice& slice = image.report.container.paks[i];
        const PakMap map = map_pak(image.bytes.data() + slice.offset, slice);
        std::string indent = "  ";
        if (several && !as_json) {
            // A judged pak ends its heading here and the grid follows below. For one that is
            // neither judged nor blank the line stays open, and the "no map" reason is added to
            // it.
            text += "  pak " + std::to_string(i + 1) + ":" +
                    (map.judged  ? "\n"
                     : pak.blank ? " blank, never used\n"
                                 : "");
            indent = "    ";
        }
        // A blank pak has nothing to draw and is no failure, so the status stays 0. An unreadable
        // one sets it to 1, but the loop goes on and the other paks are still shown.
        if (!map.judged) {
            if (!pak.blank) {
                status = 1;
                if (!as_json) {
                    text += (several ? " " : indent) + std::string("no map: ") +
                            shown_text(first_problem(pak)) + "\n";
                }
            }
            if (as_json) {
                json_map(json, pak, map, i);
            }
            continue;
        }
        if (as_json) {
            json_map(json, pak, map, i);
        } else {
            text += text_map(pak, map, indent, color);
        }
    }
    if (as_json) {
        // Closes the "paks" array and the object opened before the loop.
        json.end_array().end_object();
        text = json.text() + "\n";
    }
    out(text);
    return status;
}

}  // namespace

int run_map(int argc, char** argv) {
    return run_command(MAP_OPTIONS, argc, argv, map_image);
}
