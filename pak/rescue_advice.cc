/*
 * Runs rescue over a file's bytes already in memory, keeps only its count of whole notes, and
 * words that count as advice, where an empty string means none.
 */
#include "pak/rescue_advice.h"

#include "mempak/rescue.h"
#include "pak/image_file.h"
#include "pak/names.h"
#include "pak/output.h"

int rescue_whole_notes(const std::vector<uint8_t>& bytes, const ContainerHint& hint) {
    return rescue_image(bytes.data(), bytes.size(), hint).whole;
}

std::string rescue_advice_text(const std::string& path, int whole) {
    if (whole == 0) {
        return "";
    }
    return "'ruvo-pak rescue " + shown_path(path) + "' gets out the " + std::to_string(whole) +
           (whole == 1 ? " note" : " notes") + " that can still be read";
}

std::string rescue_advice(const std::string& path, const std::vector<uint8_t>& bytes,
                          const ContainerHint& hint) {
    // Each call repeats the rescue; with the count at hand, rescue_advice_text alone is enough.
    return rescue_advice_text(path, rescue_whole_notes(bytes, hint));
}

void advise_rescue(const std::string& path, const std::vector<uint8_t>& bytes,
                   const ContainerHint& hint) {
    const std::string advice = rescue_advice(path, bytes, hint);
    if (!advice.empty()) {
        // Goes through out, so it moves to standard error once standard output carries a file's
        // bytes.
        say(path, advice);
    }
}
