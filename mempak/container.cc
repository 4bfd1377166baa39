#include "mempak/container.h"

#include <string>
#include <vector>

namespace {

std::string none_text(const Container&) {
    return "not an image";
}

const ContainerType NONE_ROW = {
    .kind = CONTAINER_NONE,
    .token = "none",
    .name = "not an image",
    .text = none_text,
    .no_place = no_comment_place,
    .written_as = CONTAINER_NONE,
};

}  // namespace

std::string no_comment_place(const Container& container) {
    return "a " + container_text(container) + " has no place for comments";
}

const ContainerType& container_type(ContainerKind kind) {
    for (const ContainerType& type : CONTAINER_TYPES) {
        if (type.kind == kind) {
            return type;
        }
    }
    return NONE_ROW;
}

const ContainerType& container_or_meant(const Container& container) {
    return container_type(container.kind != CONTAINER_NONE ? container.kind : container.meant_as);
}

const ContainerType* container_to(const std::string& token) {
    for (const ContainerType& type : CONTAINER_TYPES) {
        if (type.build != nullptr && token == type.token) {
            return &type;
        }
    }
    return nullptr;
}

std::string container_to_words(const char* joint, const char* last_joint) {
    // The kind whose file is the pak as it stands first, then the others
    // in the table's order.
    std::vector<const char*> tokens;
    for (const bool as_it_is : {true, false}) {
        for (const ContainerType& type : CONTAINER_TYPES) {
            if (type.build != nullptr && (type.reach == REACH_AS_IT_IS) == as_it_is) {
                tokens.push_back(type.token);
            }
        }
    }
    std::string words;
    for (size_t i = 0; i < tokens.size(); ++i) {
        words += i == 0 ? "" : i + 1 == tokens.size() ? last_joint : joint;
        words += tokens[i];
    }
    return words;
}

Container identify_container(const ImageBytes& image, const ContainerHint& hint) {
    for (const ContainerType& type : CONTAINER_TYPES) {
        Container container;
        const Claim claim = type.recognise(image, hint, container);
        if (claim == CLAIM_MINE) {
            container.kind = type.kind;
            return container;
        }
        if (claim == CLAIM_REFUSED) {
            container.paks.clear();
            return container;
        }
    }
    Container container;
    for (const ContainerType& type : CONTAINER_TYPES) {
        if (type.meant != nullptr) {
            container.not_image = type.meant(image);
            if (!container.not_image.empty()) {
                container.meant_as = type.kind;
                return container;
            }
        }
    }
    container.not_image = std::to_string(static_cast<unsigned>(image.size)) +
                          " bytes is not the size of any MemPak image";
    return container;
}

const char* container_token(ContainerKind kind) {
    return container_type(kind).token;
}

std::string container_text(const Container& container) {
    return container_type(container.kind).text(container);
}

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

void put_paks_in_order(uint8_t* bytes, const Container& container) {
    for (const PakSlice& slice : container.paks) {
        if (slice.reversed) {
            swap_le32(bytes + slice.offset, static_cast<size_t>(slice.banks) * MEMPAK_BYTES);
        }
    }
}

ContainerHint hint_of(const Container& container) {
    ContainerHint hint;
    hint.srm_layout = container.srm_layout;
    return hint;
}
