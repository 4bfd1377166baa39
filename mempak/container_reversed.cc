// A pak with every 4-byte group reversed against the console's order, as
// old MiSTer tools left them (mempak/reversed_paks.h).
#include "mempak/container_kind.h"

#include "mempak/reversed_paks.h"

namespace {

Claim reversed_pak_recognise(const ImageBytes& image, const ContainerHint&, Container& out) {
    if (image.size != MEMPAK_BYTES || !reversed_pak_at(image, 0)) {
        return CLAIM_NOT_MINE;
    }
    out.paks.push_back(reversed_slice(0, false));
    return CLAIM_MINE;
}

std::string reversed_pak_text(const Container&) {
    return "pak with every 4-byte group reversed";
}

}  // namespace

const ContainerType REVERSED_CONTAINER = {
    .kind = CONTAINER_REVERSED,
    .token = "reversed-pak",
    .name = "pak with every 4-byte group reversed",
    .recognise = reversed_pak_recognise,
    .text = reversed_pak_text,
    .no_place = no_comment_place,
    .written_as = CONTAINER_REVERSED,  // convert --to raw puts it in order
    .one_bank_paks = true,
    .reach = REACH_PUT_IN_ORDER,
    .upload_name = "pak kept in another byte order",
};
