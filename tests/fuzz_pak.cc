// Feeds arbitrary bytes to the judge and the repair of every pak in them.
#include <cstddef>
#include <cstdint>

#include "mempak/judge.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ImageReport report = check_image(data, size);
    (void)image_verdict(report);
    return 0;
}
