/*
 * Keeps the table of container kinds and answers questions about a file by asking the row of its
 * kind. identify_container offers the bytes to the rows in order and returns a Container that
 * points at the row which claimed them; the other functions go from that pointer to the row
 * through container_type, which turns null into NONE_ROW. What a kind leaves out is a null pointer
 * in its row, tested before use and replaced by a default. The table is sorted on first use and
 * stays unchanged afterwards, so pointers to rows can be kept and compared.
 */
#include "mempak/container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

// The rows the build gathered from the mempak/container_KIND.cc files
// (KIND_CONTAINER each, in the files' order): CONTAINER_FILE_ROWS.
#include "container_rows.inc"

namespace {

constexpr size_t ROW_COUNT = sizeof CONTAINER_FILE_ROWS / sizeof CONTAINER_FILE_ROWS[0];

// Stands outside the table, so loops over CONTAINER_TYPES do not meet it. Its `recognise` is null
// and must not be called.
const ContainerType NONE_ROW = {
    .token = "none",
    .name = "not an image",
    .reach = REACH_AS_IT_IS,  // no kind's, as the upload sees it
};

}  // namespace

const ContainerType* const* container_rows() {
    // Put in order on the first use rather than before main: the order is
    // the rows' own, and nothing runs at start-up.
    static const std::array<const ContainerType*, ROW_COUNT> rows = [] {
        std::array<const ContainerType*, ROW_COUNT> sorted;
        std::copy(std::begin(CONTAINER_FILE_ROWS), std::end(CONTAINER_FILE_ROWS), sorted.begin());
        // The token settles equal ranks, so the order does not depend on how the build listed the
        // files. Every row needs a token for this, as strcmp takes no null.
        std::sort(sorted.begin(), sorted.end(), [](const ContainerType* a, const ContainerType* b) {
            return a->rank != b->rank ? a->rank < b->rank : std::strcmp(a->token, b->token) < 0;
        });
        return sorted;
    }();
    return rows.data();
}

ContainerTable::Iterator ContainerTable::end() const {
    return {container_rows() + ROW_COUNT};
}

const size_t CONTAINER_TYPE_COUNT = ROW_COUNT;
// Holds no data: its members call container_rows(), so the table can be used even before main has
// started.
const ContainerTable CONTAINER_TYPES;

std::string no_comment_place(const Container& container) {
    return "a " + container_text(container) + " has no place for comments";
}

const ContainerType& container_type(const ContainerType* kind) {
    return kind != nullptr ? *kind : NONE_ROW;
}

const ContainerType* container_named(const std::string& token) {
    for (const ContainerType& type : CONTAINER_TYPES) {
        if (token == type.token) {
            return &type;
        }
    }
    return nullptr;
}

// A claimed kind wins over a meant one; with neither, the result is NONE_ROW.
const ContainerType& container_or_meant(const Container& container) {
    return container_type(container.kind != nullptr ? container.kind : container.meant_as);
}

// A kind that can be read but not written gives null, just like an unknown token.
const ContainerType* container_to(const std::string& token) {
    const ContainerType* type = container_named(token);
    return type != nullptr && type->build != nullptr ? type : nullptr;
}

std::vector<const ContainerType*> written_kinds() {
    std::vector<const ContainerType*> kinds;
    // Two passes over the same table: first the rows whose file is the pak as it stands, then the
    // others, each pass keeping the table's order.
    for (const bool as_it_is : {true, false}) {
        for (const ContainerType& type : CONTAINER_TYPES) {
            if (type.build != nullptr && (type.reach == REACH_AS_IT_IS) == as_it_is) {
                kinds.push_back(&type);
            }
        }
    }
    return kinds;
}

std::string container_to_words(const char* joint, const char* last_joint) {
    std::vector<std::string> words;
    for (const ContainerType* kind : written_kinds()) {
        words.push_back(kind->token);
    }
    return joined_words(words, joint, last_joint);
}

// The first row to answer anything but CLAIM_NOT_MINE decides, which is why rank matters where
// kinds share a size. Every row must have `recognise`, as it is called without a test.
Container identify_container(const ImageBytes& image, const ContainerHint& hint) {
    for (const ContainerType& type : CONTAINER_TYPES) {
        // New for each row, so that what a row wrote before declining does not leak into the next
        // one's answer.
        Container container;
        const Claim claim = type.recognise(image, hint, container);
        if (claim == CLAIM_MINE) {
            container.kind = &type;
            return container;
        }
        if (claim == CLAIM_REFUSED || claim == CLAIM_MEANT) {
            // A refused file must offer no paks, even if the row had listed some. The row's
            // `not_image` and the facts it gathered stay for the caller to report.
            container.paks.clear();
            container.meant_as = claim == CLAIM_MEANT ? &type : nullptr;
            return container;
        }
    }
    Container container;
    // Reached only when every row declined. The first row with a reason names the kind the file
    // was meant as; an empty text passes the question on.
    for (const ContainerType& type : CONTAINER_TYPES) {
        if (type.meant != nullptr) {
            container.not_image = type.meant(image);
            if (!container.not_image.empty()) {
                container.meant_as = &type;
                return container;
            }
        }
    }
    container.not_image = std::to_string(static_cast<unsigned>(image.size)) +
                          " bytes is not the size of any MemPak image";
    return container;
}

const char* container_token(const ContainerType* kind) {
    return container_type(kind).token;
}

// `written_as` holds a token and not a row, hence the comparison by text. It is followed one step
// only.
bool written_as(const ContainerType& from, const ContainerType& to) {
    return std::strcmp(from.written_as != nullptr ? from.written_as : from.token, to.token) == 0;
}

std::string built_text(const ContainerType& to, const ContainerHint& hint) {
    return (to.built_text != nullptr ? to.built_text(hint) : std::string(to.name)) +
           (to.several_paks ? ", pak 1" : "");
}

std::string container_text(const Container& container) {
    const ContainerType& type = container_type(container.kind);
    return type.text != nullptr ? type.text(container) : type.name;
}

// Starts with every slot empty, which is also the answer for a file of no kind. `index` goes to
// the row unchecked.
SlotComments container_comments(const ImageBytes& image, const Container& container, size_t index) {
    SlotComments comments;
    const ContainerType& type = container_type(container.kind);
    if (type.read_comments != nullptr) {
        type.read_comments(image, container, index, comments);
    }
    return comments;
}

std::string bytes_after_block_text(size_t count) {
    return "the " + std::to_string(count) + (count == 1 ? " byte" : " bytes") +
           " after the MPKMeta block";
}

bool has_comments(const SlotComments& comments) {
    for (const std::string& comment : comments) {
        if (!comment.empty()) {
            return true;
        }
    }
    return false;
}

bool paks_reversed(const Container& container) {
    for (const PakSlice& slice : container.paks) {
        if (slice.reversed) {
            return true;
        }
    }
    return false;
}

// Swaps in place, and a second call undoes the first. The `reversed` marks stay set, so the caller
// must keep track of which order `bytes` is in. The buffer must reach the end of each reversed
// slice.
void put_paks_in_order(uint8_t* bytes, const Container& container) {
    for (const PakSlice& slice : container.paks) {
        if (slice.reversed) {
            swap_le32(bytes + slice.offset, static_cast<size_t>(slice.banks) * MEMPAK_BYTES);
        }
    }
}

// Carries over the layout settled at the first reading, so that a changed file need not show it
// again by its bytes. An untold layout stays untold.
ContainerHint hint_of(const Container& container) {
    ContainerHint hint;
    hint.srm_layout = container.srm_layout;
    return hint;
}
