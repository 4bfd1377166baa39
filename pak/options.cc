/*
 * Turns option tables into a getopt_long parser, help text and word listings, so that one row
 * drives them all. A parse gathers the rows, adding --srm-layout where the table lacks it, builds
 * getopt's tables from them, and maps each result back to its row by the same numbering. The row's
 * tag then picks the struct to fill, and its kind tells how the text is read. Errors are said
 * where they are found and come back as status 2, while GO_ON lets the command carry on from
 * optind, getopt's global position.
 */
#include "pak/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mempak/targets.h"
#include "pak/image_file.h"
#include "pak/names.h"
#include "pak/output.h"
#include "version.h"

// ---- The tables commands declare ----

const char PAK_NUMBER_WORDS[] = "1 2 3 4";
const char SRM_LAYOUT_WORDS[] = "current pre-2015";

const char FORCE_OUT_HELP[] = "replace OUT if it is a regular file";
const char FORCE_FILES_HELP[] = "replace existing regular files";
const char FORCE_IN_PLACE_HELP[] =
    "replace an existing OUT; in place, change an image that is\n"
    "write-protected, another user's, or hard-linked (this name alone);\n"
    "drop the bytes after an MPKMeta block when no comment, and so\n"
    "no block, is left to keep them";

const char PAK_ONE_HELP[] = "pak N of a file that holds several (default 1)";
const char PAK_ONLY_HELP[] = "only pak N of a file that holds several";

std::string target_word_list() {
    return target_words(" ", " ");
}

namespace {

constexpr char SRM_PARALLEL_REFUSED[] =
    "--srm-layout parallel is no more: it meant the pre-2015 layout (paks at 0x200), and "
    "parallel-n64 has written the current layout (paks at 0x800) since February 2015: give "
    "--srm-layout current for a save of today's parallel-n64, pre-2015 for one of before";

// word is empty for ruvo-check, whose messages then carry no command name in front.
std::string prefixed(const char* word, const std::string& text) {
    return word[0] != '\0' ? std::string(word) + ": " + text : text;
}

// --srm-layout, which every command takes: where the paks of a RetroArch
// save sit, in every image the command reads.
struct SrmLayoutOptions {
    ContainerHint hint;
};
// The struct only gives field() a member whose type yields FIELD_SRM_LAYOUT; the parser writes to
// its own hint argument and does not look at the owner.
constexpr Option SRM_LAYOUT_OPTION{
    "srm-layout",
    0,
    false,
    OPTION_VALUE,
    "L",
    nullptr,
    SRM_LAYOUT_WORDS,
    field<&SrmLayoutOptions::hint>(),
};

// The names of a row as its help line shows them: "-o, --output OUT".
std::string shown_names(const Option& row) {
    std::string names = row.letter_shown ? std::string("-") + row.letter + ", " : "";
    names += std::string("--") + row.name;
    if (row.value == OPTION_VALUE) {
        names += std::string(" ") + row.value_name;
    } else if (row.value == OPTION_OPTIONAL_VALUE) {
        names += std::string("[=") + row.value_name + "]";
    }
    return names;
}

// Reads `value` into the field of `row`: GO_ON, or 2 once said.
int fill(const char* word, const Option& row, void* field, const char* value) {
    // Each cast relies on the kind having been derived from the member's type by kind_of. value is
    // null for a flag and for an optional value left out, as in a bare --color.
    switch (row.field.kind) {
        case FIELD_NONE:
            break;
        case FIELD_FLAG:
            *static_cast<bool*>(field) = true;
            break;
        case FIELD_TEXT:
            *static_cast<std::string*>(field) = value;
            break;
        case FIELD_GIVEN_TEXT:
            *static_cast<std::optional<std::string>*>(field) = std::string(value);
            break;
        case FIELD_PAK_NUMBER:
            if (!parse_pak_number(value, *static_cast<int*>(field))) {
                return usage_error(
                    prefixed(word, std::string("--") + row.name + " takes a pak number from 1"));
            }
            break;
        case FIELD_COLOR:
            if (!parse_color_mode(value, *static_cast<ColorMode*>(field))) {
                return usage_error(prefixed(word, "--color is auto, always or never"));
            }
            break;
        case FIELD_SRM_LAYOUT:
            return parse_srm_layout(word, value, *static_cast<ContainerHint*>(field));
    }
    return GO_ON;
}

// getopt_long's tables for `rows`: each row's value is its index from
// 256, or its letter when it has one.
struct GetoptTables {
    std::vector<option> longs;
    // The leading colon makes getopt report a missing argument as ':' instead of '?' and print no
    // message of its own; option_error tells the two apart by it.
    std::string letters = ":";
};

int getopt_value(const Option& row, size_t index) {
    // Starting at 256 keeps these numbers clear of character values, among them getopt's own '?'
    // and ':'.
    return row.letter != 0 ? row.letter : 256 + static_cast<int>(index);
}

GetoptTables getopt_tables(const std::vector<const Option*>& rows) {
    GetoptTables tables;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Option& row = *rows[i];
        const int value = row.value == OPTION_VALUE            ? required_argument
                          : row.value == OPTION_OPTIONAL_VALUE ? optional_argument
                                                               : no_argument;
        tables.longs.push_back({row.name, value, nullptr, getopt_value(row, i)});
        if (row.letter != 0) {
            tables.letters += row.letter;
            tables.letters += row.value == OPTION_VALUE ? ":" : "";
        }
    }
    tables.longs.push_back({nullptr, 0, nullptr, 0});
    return tables;
}

// The table's rows, --srm-layout among them.
std::vector<const Option*> every_row(const OptionTable& table) {
    std::vector<const Option*> rows;
    bool layout = false;
    for (size_t i = 0; i < table.count; ++i) {
        rows.push_back(&table.rows[i]);
        layout = layout || std::strcmp(table.rows[i].name, SRM_LAYOUT_OPTION.name) == 0;
    }
    if (!layout) {
        rows.push_back(&SRM_LAYOUT_OPTION);
    }
    return rows;
}

}  // namespace

// The order of the tests decides the wording: a missing argument first, then a nonzero optopt for
// a bad letter, else a long option.
int option_error(const char* word, int result, int optopt_seen, const char* bad) {
    std::string what;
    if (result == ':') {
        what = "option '" + shown_path(bad) + "' needs an argument";
    } else if (optopt_seen != 0) {
        what = "invalid option -- '" + shown_path(std::string(1, static_cast<char>(optopt_seen))) +
               "'";
    } else {
        what = "unrecognized option '" + shown_path(bad != nullptr ? bad : "") + "'";
    }
    return usage_error(prefixed(word, what));
}

int parse_srm_layout(const char* word, const char* value, ContainerHint& hint) {
    if (std::strcmp(value, "parallel") == 0) {
        // The word named the 0x200 layout after a core that has not
        // written it since 2015: taken, it would send a user of today's
        // parallel-n64 to the wrong bytes.
        return usage_error(prefixed(word, SRM_PARALLEL_REFUSED));
    }
    // A failed lookup leaves the hint untold, so a caller must stop on the 2.
    hint.srm_layout = srm_layout_of(value);
    if (hint.srm_layout == SRM_LAYOUT_UNTOLD) {
        return usage_error(prefixed(word, "--srm-layout is current or pre-2015"));
    }
    return GO_ON;
}

std::string command_help(const OptionTable& table) {
    std::string text = table.usage.str();
    const std::string indent(table.column, ' ');
    for (size_t i = 0; i < table.count; ++i) {
        const Option& row = table.rows[i];
        if (row.help == nullptr) {
            continue;
        }
        std::string line = "  " + shown_names(row);
        // The extra one keeps a space between names and help: two spaces and "-h, --help" make 12
        // characters, so the help stays on the line at column 13 and drops below it at column 12.
        if (line.size() + 1 <= table.column) {
            line.resize(table.column, ' ');
        } else {
            line += "\n" + indent;
        }
        for (const char* at = row.help; *at != '\0'; ++at) {
            line += *at;
            if (*at == '\n') {
                line += indent;
            }
        }
        text += line + "\n";
    }
    return text + table.after;
}

std::string help_paragraph(const std::string& text, size_t column, size_t indent) {
    constexpr size_t WIDTH = 77;
    std::string lines;
    size_t at = column;
    for (size_t start = 0; start < text.size();) {
        // At the last word find_first_of gives npos, which min turns into the text's length.
        const size_t end = std::min(text.find_first_of(" \n", start), text.size());
        const size_t length = end - start;
        const bool broken = start > 0 && text[start - 1] == '\n';
        // From at = 70 a word of 6 ends at 77 and stays, while one of 7 would reach 78 and moves
        // down. The first word is placed without this test, and a word too long for a line is left
        // whole.
        if (start > 0 && (broken || at + 1 + length > WIDTH)) {
            lines += "\n" + std::string(indent, ' ');
            at = indent;
        } else if (start > 0) {
            lines += ' ';
            ++at;
        }
        lines.append(text, start, length);
        at += length;
        start = end + 1;
    }
    return lines + "\n";
}

namespace {

const char* value_token(OptionValue value) {
    return value == OPTION_VALUE ? "value" : value == OPTION_OPTIONAL_VALUE ? "optional" : "none";
}

std::string letter_word(const Option& row, bool shown) {
    // For a --pak row, whose letter is hidden, shown gives "-" and its opposite "-p".
    return row.letter != 0 && (row.letter_shown || !shown) ? std::string("-") + row.letter : "-";
}

std::string words_of(const Option& row) {
    return row.words.given() ? row.words.str() : "-";
}

}  // namespace

std::string option_listing(const OptionTable& table) {
    std::string text;
    for (size_t i = 0; i < table.count; ++i) {
        const Option& row = table.rows[i];
        text += std::string("--") + row.name + " " + letter_word(row, true) + " " +
                value_token(row.value) + " " + words_of(row) + "\n";
    }
    return text;
}

std::string completion_listing(const OptionTable& table, const char* word) {
    std::string text;
    for (const Option* row : every_row(table)) {
        // The words stand last, as they may hold spaces: a --pak row ends in "value 1 2 3 4".
        text += std::string(word) + " --" + row->name + " " + letter_word(*row, true) + " " +
                letter_word(*row, false) + " " + value_token(row->value) + " " + words_of(*row) +
                "\n";
    }
    return text;
}

int parse_table_options(const OptionTable& table, int argc, char** argv,
                        const FieldOwner (&owners)[2], ContainerHint& hint) {
    const std::vector<const Option*> rows = every_row(table);
    const GetoptTables tables = getopt_tables(rows);
    const std::string* out_path = nullptr;
    for (;;) {
        const int before = optind;
        const int c = getopt_long(argc, argv, tables.letters.c_str(), tables.longs.data(), nullptr);
        if (c == -1) {
            // Done only once every option has parsed, so an error leaves stdout unclaimed.
            // out_path points at the field itself, so of several --output the last counts.
            claim_stdout_for(out_path != nullptr ? *out_path : std::string());
            return GO_ON;
        }
        size_t index = 0;
        // getopt's '?' and ':' match no row, so a search that runs to the end means an error.
        while (index < rows.size() && getopt_value(*rows[index], index) != c) {
            ++index;
        }
        if (index == rows.size()) {
            // A long option is the argument before optind once read; a
            // short one need not be: one that is not the last of its group
            // ("-zq") leaves optind on the group.
            const bool long_form = optind != before && std::strncmp(argv[optind - 1], "--", 2) == 0;
            // For a long form optopt is passed as 0: on --help=x getopt sets it to the row's
            // value, 'h', and the message would blame a letter nobody typed.
            return option_error(table.word, c, long_form ? 0 : optopt, argv[optind - 1]);
        }
        const Option& row = *rows[index];
        if (row.field.kind == FIELD_NONE) {
            // Rows without a field answer at once and end the run with 0; one with a letter other
            // than V shows the help.
            if (row.letter == 'V') {
                out(std::string(program_name) + " " + RUVO_VERSION + "\n" RUVO_LICENSE_LINE "\n");
            } else {
                out(command_help(table));
            }
            return 0;
        }
        // The hint is filled whatever the row's owner, since the struct of the common row is not
        // among owners.
        void* field = row.field.kind == FIELD_SRM_LAYOUT ? &hint : nullptr;
        for (const FieldOwner& owner : owners) {
            // An equal tag is what makes the cast inside at valid. Where a struct names no Shared,
            // both owners are the same and the first match stands.
            if (field == nullptr && row.field.owner == owner.tag) {
                field = row.field.at(owner.options);
            }
        }
        // A row naming a member of some other struct compiles and is caught here, when the option
        // is used.
        if (field == nullptr) {
            complain(std::string("--") + row.name + " fills no field of " + table.word);
            return 2;
        }
        if (const int status = fill(table.word, row, field, optarg); status != GO_ON) {
            return status;
        }
        // The cast takes for granted that a row named output fills a std::string.
        if (std::strcmp(row.name, "output") == 0) {
            out_path = static_cast<const std::string*>(field);
        }
    }
}
