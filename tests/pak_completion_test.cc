// The bash completion of ruvo-pak: bash sources the script, is given the
// words of a command line as a user has typed them, and shows the
// candidates it would offer.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/mempak_fixtures.h"

namespace {

// The candidates for the last of `words` (what is typed after the
// program's name), sorted; `function` is what `complete -F` names.
std::vector<std::string> candidates(const std::vector<std::string>& words,
                                    const std::string& function = "_ruvo_pak") {
    // In an empty directory, so that file names offered beside notes are
    // only those the words name.
    TempDir empty;
    std::vector<std::string> args = {
        "--norc",
        "--noprofile",
        "-c",
        "cd '" + empty.path("") +
            "' && source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " +
            function + "; printf '%s\\n' \"${COMPREPLY[@]}\"",
        COMPLETION_SCRIPT,
        RUVO_PAK_BIN};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult result = run_program("/bin/bash", args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> found;
    size_t start = 0;
    for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end > start) {
            found.push_back(result.out.substr(start, end - start));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Completion, OffersCommandsOptionsNotesAndFiles) {
    TempDir tmp;
    const std::string image = tmp.path("pak.mpk");
    write_file(image, two_note_pak());  // slot 0 ALPHA RACE, slot 3 SMSM
    const Bytes second = build_pak({{{5, "NKTE"_b, "01"_b, {5}, "\x26\x24"_b}}});
    const std::string four = tmp.path("four.mpk");
    write_file(four, factory_pak() + second + factory_pak() + factory_pak());
    write_text(tmp.path("ghost.note"), "x");
    // Names with quotes, a code with no glyph (shown as \x01), and none.
    const Bytes quoted = build_pak({{{0, "NKTE"_b, "01"_b, {5}, "\x22\x2D\x37\x2C"_b},  // IT'S
                                     {1, "NKTE"_b, "02"_b, {6}, "\x1A\x35\x1B"_b},      // A"B
                                     {2, "NKTE"_b, "03"_b, {7}, "\x1C\x01"_b},          // C\x01
                                     {4, "NKTE"_b, "04"_b, {8}, Bytes()}}});
    const std::string odd = tmp.path("odd.mpk");
    write_file(odd, quoted);

    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"a command", {"im"}, {"import"}},
        {"commands sharing a start", {"ex"}, {"export", "extract"}},
        {"help of a command", {"help", "re"}, {"rename", "repair", "rescue"}},
        {"help of the codes", {"help", "co"}, {"codes", "comment", "convert"}},
        {"options of rm", {"rm", "--"}, {"--force", "--help", "--output", "--pak", "--srm-layout"}},
        {"layouts of a RetroArch save", {"ls", "--srm-layout", ""}, {"current", "pre-2015"}},
        {"targets of split",
         {"split", "--for", ""},
         {"ares", "flashcart", "mister", "mupen64plus", "project64"}},
        {"options of join", {"join", "--"}, {"--for", "--force", "--help", "--srm-layout"}},
        {"an option's values", {"export", "--format", ""}, {"basic", "note", "raw"}},
        {"the containers of convert", {"convert", "--to", "d"}, {"dexdrive"}},
        {"the map command", {"ma"}, {"map"}},
        {"the cp command", {"c"}, {"check", "comment", "convert", "cp"}},
        {"the note of comment", {"comment", image, "A"}, {"ALPHA\\ RACE"}},
        {"the text of comment is free", {"comment", image, "0", ""}, {}},
        {"the notes of cp's SRC", {"cp", image, "S"}, {"SMSM"}},
        {"cp's SRC pak", {"cp", "--from-pak", "2", "--pak", "1", four, "M"}, {"MK"}},
        {"options of map", {"map", "--"}, {"--color", "--help", "--json", "--pak", "--srm-layout"}},
        {"colour switches in one word", {"ls", "--color=a"}, {"--color=always", "--color=auto"}},
        {"colour switches split at '='", {"check", "--color", "=", "n"}, {"never"}},
        {"the notes of the image", {"rm", image, ""}, {"0", "3", "ALPHA\\ RACE", "SMSM"}},
        {"a note's name begun", {"export", "-o", "x", image, "AL"}, {"ALPHA\\ RACE"}},
        {"after a note, more notes", {"rm", image, "0", "S"}, {"SMSM"}},
        {"options before the image",
         {"rename", "--ext", "A", image, ""},
         {"0", "3", "ALPHA\\ RACE", "SMSM"}},
        {"the new name is free text", {"rename", image, "SMSM", ""}, {}},
        {"the notes of the pak --pak names", {"rm", "--pak", "2", four, ""}, {"5", "MK"}},
        {"files for import", {"import", image, tmp.path("gh")}, {tmp.path("ghost.note")}},
        {"no image, no notes", {"rm", tmp.path("none.mpk"), ""}, {}},
        {"names as typed on the command line, never expanded",
         {"rm", odd, ""},
         {"0", "1", "2", "4", "A\\\"B", "C\\\\x01", "IT\\'S"}},
        {"a quote typed with its backslash", {"rm", odd, "IT\\'"}, {"IT\\'S"}},
        {"a name begun inside quotes", {"rm", odd, "'IT'\\''"}, {"IT\\'S"}},
        {"a backslash typed", {"rm", odd, "C\\\\"}, {"C\\\\x01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(candidates(c.words), c.offered);
    }
    EXPECT_EQ(candidates({"--ex"}, "_ruvo_check"), std::vector<std::string>{"--extract"});
}

}  // namespace
