// The options of ruvo-pak's commands: each command declares its own in
// one table in its file, and one parser reads any of them. The help's
// option lines are written from the table, the bash completion reads it
// from `ruvo-pak --list-words`, and `ruvo-pak --list-options WORD` lists
// it for pak_options_test, which holds the man page to it. A new option
// is a row of its command's table and a field of its options struct.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "mempak/container.h"
#include "pak/color.h"
#include "pak/output.h"

enum OptionValue {
    OPTION_NO_VALUE,
    OPTION_VALUE,           // --NAME VALUE or --NAME=VALUE
    OPTION_OPTIONAL_VALUE,  // --NAME or --NAME=VALUE
};

// A command's options are one table of Option rows beside its code: each
// row names the option, what follows it, the field of the command's own
// options struct it fills, its help line and the words its value takes.
// parse_command_options reads any such table; command_help writes the
// command's help from it. A row's field is told by the member it names
// (`field<&LsOptions::json>()`), and what the value is read as by the
// member's type: bool a flag, std::string a text, std::optional a text
// that may be given empty, int a pak number, ColorMode --color's word,
// ContainerHint --srm-layout's. Options several commands take alike are
// one struct (ChangeOptions of pak/change.h, with its rows; ReportOptions
// of pak/report.h); a command that takes more builds its own struct on
// it, and the rows of the shared fields fill it.

enum FieldKind {
    FIELD_NONE,        // --help, --version: the parser answers them itself
    FIELD_FLAG,        // bool
    FIELD_TEXT,        // std::string
    FIELD_GIVEN_TEXT,  // std::optional<std::string>: given, even as ''
    FIELD_PAK_NUMBER,  // int, a pak number from 1
    FIELD_COLOR,       // ColorMode
    FIELD_SRM_LAYOUT,  // ContainerHint
};

struct Field {
    FieldKind kind;
    const void* owner;           // the options struct the member is of
    void* (*at)(void* options);  // the member in such a struct
};

namespace field_detail {
template <class>
struct Member;
template <class Owner, class Value>
struct Member<Value Owner::*> {
    using OwnerType = Owner;
    using ValueType = Value;
};
template <class Owner>
inline constexpr char owner_tag = 0;

template <class Value>
constexpr FieldKind kind_of() {
    if constexpr (std::is_same_v<Value, bool>) {
        return FIELD_FLAG;
    } else if constexpr (std::is_same_v<Value, std::string>) {
        return FIELD_TEXT;
    } else if constexpr (std::is_same_v<Value, std::optional<std::string>>) {
        return FIELD_GIVEN_TEXT;
    } else if constexpr (std::is_same_v<Value, int>) {
        return FIELD_PAK_NUMBER;
    } else if constexpr (std::is_same_v<Value, ColorMode>) {
        return FIELD_COLOR;
    } else {
        static_assert(std::is_same_v<Value, ContainerHint>, "no option fills such a field");
        return FIELD_SRM_LAYOUT;
    }
}

template <auto member>
void* member_at(void* options) {
    using Owner = typename Member<decltype(member)>::OwnerType;
    return &(static_cast<Owner*>(options)->*member);
}
}  // namespace field_detail

// The field `member` of a command's options struct.
template <auto member>
constexpr Field field() {
    using Info = field_detail::Member<decltype(member)>;
    return Field{field_detail::kind_of<typename Info::ValueType>(),
                 &field_detail::owner_tag<typename Info::OwnerType>,
                 &field_detail::member_at<member>};
}

// A text of a table: written out, or made when it is asked for from the
// tables it tells of (the container rows, the targets), so that nothing
// runs before main.
struct TableText {
    const char* text = nullptr;
    std::string (*make)() = nullptr;

    constexpr TableText(std::nullptr_t) {}
    constexpr TableText(const char* written) : text(written) {}
    constexpr TableText(std::string (*made)()) : make(made) {}
    bool given() const { return text != nullptr || make != nullptr; }
    std::string str() const { return make != nullptr ? make() : text != nullptr ? text : ""; }
};

struct Option {
    const char* name;        // the long form: --NAME
    char letter;             // -LETTER is taken too, or 0
    bool letter_shown;       // and the help, completion and man page show it
    OptionValue value;       // what follows it
    const char* value_name;  // in the help: --NAME VALUE_NAME, --NAME[=VALUE_NAME]
    const char* help;        // its help line; '\n' starts another under it; null: none
    TableText words;         // its value's words for the completion, or null
    Field field;
};

// The rows every table shares: each written once.
constexpr Option HELP_OPTION{
    "help", 'h', true, OPTION_NO_VALUE, nullptr, "show this help", nullptr, Field{},
};

template <auto member>
constexpr Option flag_option(const char* name, const char* help) {
    return {name, 0, false, OPTION_NO_VALUE, nullptr, help, nullptr, field<member>()};
}

template <auto member>
constexpr Option value_option(const char* name, const char* value_name, const char* help,
                              TableText words = nullptr) {
    return {name, 0, false, OPTION_VALUE, value_name, help, words, field<member>()};
}

// The words the completion offers for a value more than one table takes.
extern const char PAK_NUMBER_WORDS[];  // --pak N, --from-pak N
extern const char SRM_LAYOUT_WORDS[];  // --srm-layout L
// --for TARGET: the words of TARGETS.
std::string target_word_list();
inline constexpr TableText TARGET_WORDS{target_word_list};

// --pak N; -p N has been taken since the first check, and no text shows it.
template <auto member>
constexpr Option pak_option(const char* help) {
    return {"pak", 'p', false, OPTION_VALUE, "N", help, PAK_NUMBER_WORDS, field<member>()};
}

// -o, --output OUT.
template <auto member>
constexpr Option output_option(const char* help) {
    return {"output", 'o', true, OPTION_VALUE, "OUT", help, nullptr, field<member>()};
}

// --color[=WHEN].
template <auto member>
constexpr Option color_option(const char* help) {
    return {
        "color",         0, false, OPTION_OPTIONAL_VALUE, "WHEN", help, "auto always never",
        field<member>(),
    };
}

// The --force paragraphs more than one command shares.
extern const char FORCE_OUT_HELP[];       // a new file OUT
extern const char FORCE_FILES_HELP[];     // files written into a directory
extern const char FORCE_IN_PLACE_HELP[];  // an image changed in place or written to OUT

// The --pak N paragraphs more than one command shares.
extern const char PAK_ONE_HELP[];   // the pak a change works on
extern const char PAK_ONLY_HELP[];  // the one pak a report shows

// A command's table: its rows, and how its help is laid out around them.
struct OptionTable {
    const char* word;    // the command; "" for ruvo-check
    TableText usage;     // the help before the option lines
    const Option* rows;  // its options, in the order the help shows them
    size_t count;
    size_t column;      // where an option line's help starts
    const char* after;  // the help after the option lines
};

// The command's help: its usage, one line an option, then the rest.
std::string command_help(const OptionTable& table);

// `text` as the lines of a help paragraph: words joined by a space, a line
// broken before the word that would pass column 77 (and at a '\n' of
// `text`), each line after the first `indent` spaces in. `column` is where
// the first line's text starts (after what stands before it).
std::string help_paragraph(const std::string& text, size_t column, size_t indent);

// The table's rows for the tests that hold the help and the man page to
// it: "--NAME -L VALUE WORDS" a line (-L, the letter shown, and
// WORDS "-" when none; VALUE none, value or optional). --srm-layout is
// among them only where the table has its own row.
std::string option_listing(const OptionTable& table);

// The table's rows for the bash completion, --srm-layout among them, one
// a line: "WORD --NAME SHOWN LETTER VALUE WORDS", WORD the command's (as
// given), SHOWN the short form the help shows and LETTER the one the
// parser takes (-L, or "-" when none), VALUE and WORDS as above.
std::string completion_listing(const OptionTable& table, const char* word);

// A getopt_long error in a command (`word`, or "" for none): the option
// shown safely, then the hint; returns 2. `result`, `optopt_seen` and
// `bad` (argv[optind - 1]) are what getopt left.
int option_error(const char* word, int result, int optopt_seen, const char* bad);

// --srm-layout WORD of command `word` into `hint`: GO_ON, or 2 once the
// usage error is said.
int parse_srm_layout(const char* word, const char* value, ContainerHint& hint);

// A struct the rows of a table fill, told by its tag, and where it is:
// a command's options struct, or the one that struct is built on (its
// base `Options::Shared`, where it names one).
struct FieldOwner {
    const void* tag;
    void* options;
};

// Parses the options of `table` from argv into the structs of `owners`
// (each row fills a field of one of them), and --srm-layout, which every
// command takes, into `hint`. Returns GO_ON to go on with the operands
// from optind; otherwise the exit status (help or version shown, or a
// usage error said).
int parse_table_options(const OptionTable& table, int argc, char** argv,
                        const FieldOwner (&owners)[2], ContainerHint& hint);

namespace field_detail {
template <class Options, class = void>
struct SharedOf {
    using Type = Options;
};
template <class Options>
struct SharedOf<Options, std::void_t<typename Options::Shared>> {
    using Type = typename Options::Shared;
};
}  // namespace field_detail

template <class Options>
int parse_command_options(const OptionTable& table, int argc, char** argv, Options& options) {
    using Shared = typename field_detail::SharedOf<Options>::Type;
    Shared& shared = options;
    const FieldOwner owners[2] = {{&field_detail::owner_tag<Options>, &options},
                                  {&field_detail::owner_tag<Shared>, &shared}};
    return parse_table_options(table, argc, argv, owners, options.hint);
}

// The operands of a command line, after its options.
struct Operands {
    char** args;
    size_t count;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const char* operator[](size_t i) const { return args[i]; }
    // The operands from `first` on.
    std::vector<std::string> from(size_t first) const {
        return std::vector<std::string>(args + first, args + count);
    }
};

// The beginning every command shares: its options parsed by `table`
// into a fresh Options, then `run(options, operands)`, whose status is
// the command's. Help, version and a usage error of the options end it
// before.
template <class Options>
int run_command(const OptionTable& table, int argc, char** argv,
                int (*run)(const Options& options, const Operands& operands)) {
    Options options;
    if (const int status = parse_command_options(table, argc, argv, options); status != GO_ON) {
        return status;
    }
    return run(options, Operands{argv + optind, static_cast<size_t>(argc - optind)});
}
