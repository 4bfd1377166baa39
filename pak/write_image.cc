#include "pak/write_image.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "pak/output.h"
#include "pak/report.h"
#include "pak/rescue_advice.h"

int load_for_writing(const std::string& in, const std::string& out, int number, ImageFile& image) {
    claim_stdout_for(out);
    std::string error;
    if (!load_image(in, image, error)) {
        complain_about("read", in, error);
        return 2;
    }
    if (image.report.paks.empty()) {
        say(in, verdict_text(image, 0));
        advise_rescue(in, image.bytes, image.hint);
        return 1;
    }
    if (!pak_exists(image, number)) {
        return 2;
    }
    if (same_file(in, out)) {
        complain_about("write", out, "it is IN, which is never changed; name another file");
        return 2;
    }
    return GO_ON;
}

int check_and_write(const std::vector<uint8_t>& given, ImageWrite& how, ImageFile& written) {
    std::vector<uint8_t> in_file_order;
    std::vector<uint8_t> read_in_file_order;
    if (how.kept_as != nullptr && paks_reversed(*how.kept_as)) {
        in_file_order = given;
        put_paks_in_order(in_file_order.data(), *how.kept_as);
        if (how.read != nullptr) {
            read_in_file_order = *how.read;
            put_paks_in_order(read_in_file_order.data(), *how.kept_as);
            how.read = &read_in_file_order;
        }
        how.judged = nullptr;
    }
    const std::vector<uint8_t>& bytes = in_file_order.empty() ? given : in_file_order;
    claim_stdout_for(how.path);
    written.path = how.path;
    written.report =
        how.judged != nullptr ? *how.judged : check_image(bytes.data(), bytes.size(), how.hint);
    if (how.must_be_ok && chosen_verdict(written, how.number) != VERDICT_OK) {
        say(how.refused_by, how.refusal + verdict_text(written, how.number) + how.nothing);
        return 1;
    }
    ExpectedImage expected{&bytes, how.number, how.must_be_ok, how.hint};
    if (how.lock != nullptr) {
        char resolved[PATH_MAX];
        if (realpath(how.path.c_str(), resolved) == nullptr) {
            complain_about("write", how.path, std::strerror(errno));
            return 2;
        }
        return write_in_place(resolved, bytes, *how.lock, *how.read, &expected);
    }
    if (how.batch != nullptr) {
        return how.batch->add(how.path, bytes, how.force, holds_expected_image, &expected) ? GO_ON
                                                                                           : 2;
    }
    if (how.with.empty()) {
        return write_out(how.path, bytes, how.force, holds_expected_image, &expected) ? GO_ON : 2;
    }
    if (how.path == "-") {
        // Standard output is no file to rename with the rest: they are
        // written first, then the image, which can no longer be held back.
        const std::vector<OutFile> files = std::move(how.with);
        if (!write_all(files)) {
            return 2;
        }
        return write_out(how.path, bytes, how.force, holds_expected_image, &expected) ? GO_ON : 2;
    }
    std::vector<OutFile> files = std::move(how.with);
    files.push_back(OutFile{how.path, bytes, how.force, holds_expected_image, &expected});
    return write_all(files) ? GO_ON : 2;
}
