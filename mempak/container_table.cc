// The container table: the rows of the kinds, each from its own file
// (mempak/container_KIND.cc), in the order they are asked.
#include "mempak/container_kind.h"

namespace {

// A DexDrive image's size is also that of a raw pak with a comment block,
// and a four-pak file's that of a 4-bank pak.
const ContainerType* const ROWS[] = {
    // Before every row whose sizes they share: they claim a file only
    // where its paks read reversed and not as they stand.
    &REVERSED_CONTAINER, &OLD_MISTER_CONTAINER, &DEXDRIVE_CONTAINER, &RAW_CONTAINER,
    &FOUR_PAK_CONTAINER, &SRM_CONTAINER,        &BANKED_CONTAINER,
};

}  // namespace

const size_t CONTAINER_TYPE_COUNT = sizeof ROWS / sizeof ROWS[0];
const ContainerTable CONTAINER_TYPES = {ROWS, CONTAINER_TYPE_COUNT};
