/*
 * Colours report text after it has been put together. paint_report walks the finished text line by
 * line and finds verdicts and warnings by their wording and indent, so a change to that wording
 * has to be followed here or the colour is lost. use_color settles beforehand whether any of this
 * is wanted.
 */
#include "pak/color.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

const char* const GREEN = "\033[32m";
const char* const YELLOW = "\033[33m";
const char* const RED = "\033[1;31m";
const char* const BLUE = "\033[34m";
const char* const DIM = "\033[2m";

namespace {

const char* const RESET = "\033[0m";

// `at` may equal the text's length but not pass it, or compare() throws. A text that ends early
// simply does not match.
bool starts_with(const std::string& text, size_t at, const char* word) {
    return text.compare(at, std::strlen(word), word) == 0;
}

// The verdict word at `at` of a line, painted; `warned` makes ok yellow.
std::string paint_verdict(const std::string& line, size_t at, bool warned) {
    struct Word {
        const char* text;
        const char* sgr;
    };
    // No word here begins another, so the order of the rows does not matter.
    const Word words[] = {
        {"ok", warned ? YELLOW : GREEN},
        {"blank", GREEN},
        {"damaged", RED},
        {"not a MemPak image", RED},
    };
    for (const Word& word : words) {
        if (starts_with(line, at, word.text)) {
            // In "a.mpk: damaged: x" with `at` 7, end is 14, so only "damaged" is coloured and the
            // rest is kept.
            const size_t end = at + std::strlen(word.text);
            return line.substr(0, at) + painted(line.substr(at, end - at), word.sgr, true) +
                   line.substr(end);
        }
    }
    // A text with none of these words comes back unchanged.
    return line;
}

}  // namespace

bool parse_color_mode(const char* when, ColorMode& mode) {
    // The null test must come first, since strcmp may not be given a null pointer.
    if (when == nullptr || std::strcmp(when, "always") == 0) {
        mode = COLOR_ALWAYS;
    } else if (std::strcmp(when, "never") == 0) {
        mode = COLOR_NEVER;
    } else if (std::strcmp(when, "auto") == 0) {
        mode = COLOR_AUTO;
    } else {
        return false;
    }
    return true;
}

bool use_color(ColorMode mode) {
    if (mode != COLOR_AUTO) {
        return mode == COLOR_ALWAYS;
    }
    // A NO_COLOR that is set but empty does not count, and an unset TERM does not forbid colour.
    const char* no_color = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && (no_color == nullptr || no_color[0] == '\0') &&
           !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

std::string painted(const std::string& text, const char* sgr, bool on) {
    return on ? sgr + text + RESET : text;
}

std::string painted_verdict(const std::string& verdict, bool warned, bool on) {
    return on ? paint_verdict(verdict, 0, warned) : verdict;
}

std::string paint_report(const std::string& text, const std::string& prefix) {
    std::string result;
    bool first = true;
    size_t at = 0;
    // Warnings below the first line make its ok yellow; each pak's own
    // warnings follow its "pak N:" line.
    const bool warned = text.find(" warning: ") != std::string::npos;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The line keeps its newline; a last line without one runs to the end of the text. Either
        // way `end` lies beyond `at`, so the loop ends.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        const size_t indent = line.find_first_not_of(' ');
        if (first && starts_with(line, 0, prefix.c_str())) {
            line = paint_verdict(line, prefix.size(), warned);
        } else if (indent != std::string::npos && indent > 0 && starts_with(line, indent, "pak ")) {
            const size_t colon = line.find(": ", indent);
            if (colon != std::string::npos) {
                const size_t next = text.find("\n  pak ", end - 1);
                const std::string body =
                    text.substr(end, next == std::string::npos ? std::string::npos : next - end);
                // The verdict starts two characters past the colon: in "  pak 2: ok" the colon is
                // at 7 and "ok" at 9.
                line = paint_verdict(line, colon + 2, body.find(" warning: ") != std::string::npos);
            }
        } else if (indent != std::string::npos && indent > 0 &&
                   starts_with(line, indent, "warning: ")) {
            // 7 is the length of "warning", so the colon and the message stay uncoloured.
            line =
                line.substr(0, indent) + painted("warning", YELLOW, true) + line.substr(indent + 7);
        }
        result += line;
        first = false;
        // Positions are counted in `text`, not in `result`, which grows by the colour sequences.
        at = end;
    }
    return result;
}
