// ruvo-pak: judge, repair and take apart MemPak images as the console
// would. `ruvo-pak COMMAND [OPTIONS] ARGS`; under the name ruvo-check it
// is `ruvo-pak check`.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <string>

#include "pak/commands.h"
#include "pak/names.h"
#include "pak/output.h"
#include "version.h"

namespace {

// The command lines come from COMMANDS, so a row added there shows up here by itself.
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
        // resize both pads and cuts: a word of five letters gains five spaces, so its summary
        // starts after twelve characters with the two in front; a word of ten would touch its
        // summary, and a longer one would lose its end.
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

// The result points into path, so it lives as long as path does; "/usr/bin/ruvo-check" gives
// "ruvo-check".
const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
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
    if (first == "help") {
        if (argc < 3) {
            out(main_help());
            return 0;
        }
        if (argc > 3) {
            return usage_error("help: give one command");
        }
        // "codes" is a topic rather than a command, so it is matched before find_command gets to
        // look for it.
        if (std::strcmp(argv[2], "codes") == 0) {
            return show_finding_codes();
        }
        if (find_command(argv[2]) == nullptr) {
            return usage_error("help: no command '" + shown_path(argv[2]) + "'");
        }
        return show_command_help(argv[2]);
    }
    const Command* command = find_command(argv[1]);
    if (command == nullptr) {
        // A lone "-" is one character long and falls through to be reported as a command.
        if (first.size() > 1 && first[0] == '-') {
            return usage_error("unrecognized option '" + shown_path(first) + "'");
        }
        return usage_error("no command '" + shown_path(first) + "'");
    }
    optind = 0;  // getopt starts afresh on the command's own arguments
    // The command word becomes the command's argv[0], the place getopt skips, so its options start
    // at index 1.
    return command->run(argc - 1, argv + 1);
}

// A descriptor 0, 1 or 2 left closed by the caller would be the next file
// opened, and messages or a listing would go into an image: each is
// opened on /dev/null instead.
void open_standard_descriptors() {
    // Ascending order matters: open returns the lowest free descriptor, so with those below fd
    // already open it returns fd itself, and another result means failure.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != fd) {
                _exit(2);  // not even /dev/null: nothing can be said safely
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first, before an open elsewhere could take descriptor 0, 1 or 2.
    open_standard_descriptors();
    buffer_stdout();
    // argv[0] is null when argc is 0, so the count is tested first.
    if (argc > 0 && std::strcmp(base_name(argv[0]), "ruvo-check") == 0) {
        program_name = "ruvo-check";
        optind = 0;
        // The whole argv goes through: under this name there is no command word to drop.
        return finish(run_check_alias(argc, argv));
    }
    return finish(dispatch(argc, argv));
}
