#include "pak/rescue_advice.h"

#include "mempak/rescue.h"
#include "pak/image_file.h"
#include "pak/names.h"
#include "pak/output.h"

std::string rescue_advice(const std::string& path, const std::vector<uint8_t>& bytes,
                          const ContainerHint& hint) {
    const RescueResult result = rescue_image(bytes.data(), bytes.size(), hint);
    if (result.whole == 0) {
        return "";
    }
    return "'ruvo-pak rescue " + shown_path(path) + "' gets out the " +
           std::to_string(result.whole) + (result.whole == 1 ? " note" : " notes") +
           " that can still be read";
}

void advise_rescue(const std::string& path, const std::vector<uint8_t>& bytes,
                   const ContainerHint& hint) {
    const std::string advice = rescue_advice(path, bytes, hint);
    if (!advice.empty()) {
        say(path, advice);
    }
}
