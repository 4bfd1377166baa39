// libFuzzer target for the image checker. The first input byte picks the
// file: the rest of the input as it is (any size, any container), or a
// sound image (blank, with notes, DexDrive) overwritten by the rest of the
// input taken as edits of three bytes: a big-endian offset and a value.
#include <cstddef>
#include <cstdint>

#include "check/report.h"
#include "mempak/check.h"
#include "tests/mempak_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Bytes bases[3] = {blank_pak(), pak_with_notes(), as_dexdrive(pak_with_notes())};
    if (size == 0) {
        return 0;
    }
    Bytes file;
    const unsigned choice = data[0] % 4;
    if (choice == 0) {
        file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        file = bases[choice - 1];
        for (size_t i = 1; i + 3 <= size; i += 3) {
            const size_t offset = static_cast<size_t>((data[i] << 8) | data[i + 1]) % file.size();
            file[offset] = static_cast<char>(data[i + 2]);
        }
    }
    const ImageCheck check =
        check_image(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    const std::string text = text_report("fuzz.mpk", check);
    const std::string json = json_report("fuzz.mpk", check);
    if (text.empty() || json.empty() || verdict(check).empty()) {
        __builtin_trap();  // every file gets a report
    }
    return 0;
}
