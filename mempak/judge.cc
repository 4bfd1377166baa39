#include "mempak/judge.h"

const char* const FAILED_READ_ADVICE =
    "this usually means the pak was absent, loose, or not handed to the PC: reseat it and "
    "dump it again";

Container identify_container(const uint8_t*, size_t) {
    Container container;
    container.not_image = "not judged yet";
    return container;
}

const char* container_token(ContainerKind kind) {
    switch (kind) {
        case CONTAINER_RAW:
            return "raw";
        case CONTAINER_BANKED:
            return "banked";
        case CONTAINER_FOUR_PAK:
            return "four-pak";
        case CONTAINER_DEXDRIVE:
            return "dexdrive";
        case CONTAINER_NONE:
            break;
    }
    return "none";
}

std::string container_text(const Container& container) {
    return container_token(container.kind);
}

Verdict pak_verdict(const PakReport&) {
    return VERDICT_OK;
}

bool pak_repairable(const PakReport&) {
    return false;
}

PakReport check_pak(const uint8_t*, const PakSlice&, const std::string*) {
    return PakReport();
}

ImageReport check_image(const uint8_t* bytes, size_t size) {
    ImageReport report;
    report.container = identify_container(bytes, size);
    return report;
}

Verdict image_verdict(const ImageReport&, int) {
    return VERDICT_NOT_IMAGE;
}

RepairResult repair_pak(const uint8_t*, const PakSlice&, uint32_t) {
    RepairResult result;
    result.refused = true;
    result.reason = "not implemented yet";
    return result;
}
