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

}  // namespace

extern const ContainerType REVERSED_CONTAINER = {
    .token = "reversed-pak",
    .name = "pak with every 4-byte group reversed",
    // Before every row whose sizes it shares (a raw pak's): it claims a
    // file only where its pak reads reversed and not as it stands.
    .rank = 10,
    .recognise = reversed_pak_recognise,
    // Written as a raw pak, it is put in the console's order.
    .reach = REACH_PUT_IN_ORDER,
    .upload_name = "pak kept in another byte order",
};
