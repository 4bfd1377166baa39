// ruvo-pak: judge, repair and take apart MemPak images as the console
// would. `ruvo-pak COMMAND [OPTIONS] ARGS`; under the name ruvo-check it
// is `ruvo-pak check`.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pak/commands/table.h"
#include "pak/names.h"
#include "pak/output.h"
#include "version.h"

namespace {

std::string main_help() {
    std::string text =
        "usage: ruvo-pak COMMAND [OPTIONS] ARGS\n"
        "       ruvo-pak help COMMAND | codes\n"
        "       ruvo-pak -h, --help | -V, --version\n"
        "\n"
        "Judges MemPak images as the N64 itself does and mends them the way it does,\n"
        "and moves saves in and out of them byte for byte.\n"
        "\n"
        "Commands:\n";
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        std::string word = COMMANDS[i].word;
        word.resize(10, ' ');
        text += "  " + word + COMMANDS[i].summary + "\n";
    }
    text +=
        "\n"
        "Every command takes --srm-layout current|pre-2015: where the paks of a\n"
        "RetroArch save sit (current: 0x800, as mupen64plus-next and parallel-n64 write\n"
        "them since February 2015; pre-2015: 0x200, as both cores wrote them before),\n"
        "for the files whose bytes do not tell it; against what the bytes show, it is\n"
        "refused. 'next' is a spelling of 'current'.\n"
        "\n"
        "Exit status: 0 success (check: every image ok); 1 an image is damaged, not\n"
        "an image, or refused; 2 a usage, read or write error.\n"
        "See 'ruvo-pak help COMMAND', 'ruvo-pak help codes' (the codes of the findings)\n"
        "and ruvo-pak(1).\n";
    return text;
}

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The edits (a character put in, taken out, changed, or two side by side
// swapped) that make `a` into `b`.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) {
        for (size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 || j == 0) {
                d[i][j] = i + j;
                continue;
            }
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// "no command 'chek': did you mean 'check'?": the commands a slip of one
// edit away (two, for a word of five letters or more), the nearest only.
std::string no_command(const std::string& word) {
    const size_t most = word.size() >= 5 ? 2 : 1;
    size_t best = most + 1;
    std::vector<const char*> nearest;
    for (size_t i = 0; i < COMMAND_COUNT; ++i) {
        const Command& command = COMMANDS[i];
        const size_t distance = edit_distance(word, command.word);
        if (distance > most) {
            continue;
        }
        if (distance < best) {
            best = distance;
            nearest.clear();
        }
        if (distance == best) {
            nearest.push_back(command.word);
        }
    }
    std::string text = "no command '" + shown_path(word) + "'";
    for (size_t i = 0; i < nearest.size(); ++i) {
        text += std::string(i == 0 ? ": did you mean '" : " or '") + nearest[i] + "'";
    }
    return nearest.empty() ? text : text + "?";
}

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        return usage_error("no command given");
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        out(main_help());
        return 0;
    }
    if (first == "--version" || first == "-V") {
        out(std::string("ruvo-pak ") + RUVO_VERSION + "\n" RUVO_LICENSE_LINE "\n");
        return 0;
    }
    if (first == "--list-options" && argc == 3) {
        return list_options(argv[2]);  // for the tests: not in the help
    }
    if (first == "help") {
        if (argc < 3) {
            out(main_help());
            return 0;
        }
        if (argc > 3) {
            return usage_error("help: give one command");
        }
        if (std::strcmp(argv[2], "codes") == 0) {
            return show_finding_codes();
        }
        if (find_command(argv[2]) == nullptr) {
            return usage_error("help: " + no_command(argv[2]));
        }
        return show_command_help(argv[2]);
    }
    const Command* command = find_command(argv[1]);
    if (command == nullptr) {
        if (first.size() > 1 && first[0] == '-') {
            return usage_error("unrecognized option '" + shown_path(first) + "'");
        }
        return usage_error(no_command(first));
    }
    command_word = command->word;
    optind = 0;  // getopt starts afresh on the command's own arguments
    return command->run(argc - 1, argv + 1);
}

// A descriptor 0, 1 or 2 left closed by the caller would be the next file
// opened, and messages or a listing would go into an image: each is
// opened on /dev/null instead. Answers whether standard output was among
// them: every command writes there (a listing, what it did, or a file's
// bytes for "-"), so it is then refused before it does anything.
bool open_standard_descriptors() {
    bool stdout_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != fd) {
                _exit(2);  // not even /dev/null: nothing can be said safely
            }
            stdout_closed = stdout_closed || fd == STDOUT_FILENO;
        }
    }
    return stdout_closed;
}

}  // namespace

int main(int argc, char** argv) {
    const bool as_check = argc > 0 && std::strcmp(base_name(argv[0]), "ruvo-check") == 0;
    if (as_check) {
        program_name = "ruvo-check";
    }
    if (open_standard_descriptors()) {
        complain("cannot write to standard output: it is closed; nothing done");
        return 2;
    }
    buffer_stdout();
    // What the bash completion offers, under either name: not in the help.
    if (argc >= 2 && argc <= 3 && std::strcmp(argv[1], "--list-words") == 0) {
        return finish(list_words(argc == 3 ? argv[2] : nullptr));
    }
    if (as_check) {
        optind = 0;
        return finish(run_check_alias(argc, argv));
    }
    return finish(dispatch(argc, argv));
}
