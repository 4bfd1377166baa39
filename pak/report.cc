#include "pak/report.h"

#include "mempak/notes.h"
#include "mempak/titles.h"
#include "pak/json.h"
#include "pak/names.h"
#include "pak/output.h"

namespace {

bool several(const ImageFile& image) {
    return image.report.paks.size() > 1;
}

// The paks `number` chooses, as 0-based indexes.
std::vector<size_t> chosen(const ImageFile& image, int number) {
    std::vector<size_t> paks;
    for (size_t i = 0; i < image.report.paks.size(); ++i) {
        if (number == 0 || i + 1 == static_cast<size_t>(number)) {
            paks.push_back(i);
        }
    }
    return paks;
}

const char* level_token(FindingLevel level) {
    switch (level) {
        case LEVEL_WARN:
            return "warn";
        case LEVEL_REPAIRABLE:
            return "repairable";
        case LEVEL_FATAL:
            return "fatal";
    }
    return "warn";
}

const char* verdict_token(Verdict verdict) {
    switch (verdict) {
        case VERDICT_OK:
            return "ok";
        case VERDICT_DAMAGED:
            return "damaged";
        case VERDICT_NOT_IMAGE:
            break;
    }
    return "not-an-image";
}

std::string right(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string left(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string notes_text(const PakReport& pak, const std::string& indent) {
    std::string text;
    if (pak.notes.empty()) {
        text += indent + "no notes\n";
    } else {
        text += indent + "slot  game      pub   pages  name\n";
        for (const NoteInfo& note : pak.notes) {
            text += indent + right(std::to_string(note.slot), 4) + "  " +
                    left(shown_text(note.game), 8) + "  " + left(shown_text(note.publisher), 4) +
                    "  " + right(std::to_string(note.pages), 5) + "  " +
                    shown_text(note_full_name(note.entry)) + "\n";
            if (const char* title = note_title(note.entry)) {
                text += indent + "      " + title + "\n";
            }
            if (!note.comment.empty()) {
                text += indent + "      comment: " + shown_text(note.comment) + "\n";
            }
        }
    }
    text += indent + "free pages: " + std::to_string(pak.free_pages) + " of " +
            std::to_string(pak.data_pages) + "\n";
    return text;
}

// The findings of one pak after the problem its verdict line names.
std::string findings_text(const PakReport& pak, const std::string& indent) {
    std::string text;
    bool first = true;
    for (const Finding& finding : pak.findings) {
        if (finding.level != LEVEL_WARN) {
            if (!first) {
                text += indent + "also: " + shown_text(finding.text) + "\n";
            }
            first = false;
        }
    }
    if (pak.failed_read) {
        text += indent + FAILED_READ_ADVICE + "\n";
    }
    for (const Finding& finding : pak.findings) {
        if (finding.level == LEVEL_WARN) {
            text += indent + "warning: " + shown_text(finding.text) + "\n";
        }
    }
    return text;
}

std::string pak_body(const PakReport& pak, const std::string& indent) {
    std::string text = findings_text(pak, indent);
    if (!(pak.failed_read && pak.notes.empty())) {
        text += notes_text(pak, indent);
    }
    return text;
}

std::string container_line(const ImageFile& image, int number) {
    const Container& container = image.report.container;
    std::string line = "  " + container_text(container);
    if (number > 0 && several(image)) {
        line = "  pak " + std::to_string(number) + " of the " + container_text(container);
    }
    if (container.kind == CONTAINER_DEXDRIVE || container.kind == CONTAINER_FOUR_PAK ||
        container.meta_bytes > 0) {
        line += ": upload only a pak that 'ruvo-pak extract' writes";
    } else if (container.kind == CONTAINER_BANKED) {
        line += ": 'ruvo up' writes 1-bank paks, 32768 bytes; this one cannot be uploaded";
    }
    return line + "\n";
}

void json_pak(JsonWriter& json, const PakReport& pak, const PakSlice& slice, size_t index) {
    json.begin_object()
        .field("pak", static_cast<int>(index + 1))
        .field("offset", static_cast<long long>(slice.offset))
        .field("banks", pak.banks)
        .field("verdict", verdict_token(pak.verdict))
        .field("repairable", pak.repairable)
        .field("blank", pak.blank)
        .field("failed_read", pak.failed_read);
    json.key("findings").begin_array();
    for (const Finding& finding : pak.findings) {
        json.begin_object()
            .field("code", finding.code)
            .field("level", level_token(finding.level))
            .field("text", finding.text)
            .end_object();
    }
    json.end_array();
    json.key("notes").begin_array();
    for (const NoteInfo& note : pak.notes) {
        json_note_fields(json.begin_object(), note).end_object();
    }
    json.end_array();
    json.field("free_pages", pak.free_pages)
        .field("data_pages", pak.data_pages)
        .field("free_slots", pak.free_slots)
        .end_object();
}

}  // namespace

const char* note_title(const uint8_t* entry) {
    const GameTitle* game = find_game_title(entry + NOTE_GAME);
    return game != nullptr ? game->title : nullptr;
}

JsonWriter& json_note_fields(JsonWriter& json, const NoteInfo& note) {
    json.field("slot", note.slot)
        .field("game", note.game)
        .field("game_hex", hex_text(note.entry + NOTE_GAME, NOTE_GAME_BYTES))
        .field("publisher", note.publisher)
        .field("publisher_hex", hex_text(note.entry + NOTE_PUBLISHER, NOTE_PUBLISHER_BYTES))
        .field("name", note.name)
        .field("extension", note.extension)
        .field("comment", note.comment);
    if (const char* title = note_title(note.entry)) {
        json.field("title", title);
    } else {
        json.key("title").null();
    }
    return json.field("status", static_cast<int>(note.entry[NOTE_STATUS]))
        .field("first_page", static_cast<int>(note.first_page))
        .field("pages", note.pages);
}

std::string first_problem(const PakReport& pak) {
    for (const Finding& finding : pak.findings) {
        if (finding.level != LEVEL_WARN) {
            return finding.text;
        }
    }
    return pak.failed_read ? "the dump read nothing" : "the console refuses it";
}

Verdict chosen_verdict(const ImageFile& image, int number) {
    const std::vector<PakReport>& paks = image.report.paks;
    if (number == 0) {
        return image.report.verdict;
    }
    return static_cast<size_t>(number) <= paks.size()
               ? paks[static_cast<size_t>(number - 1)].verdict
               : VERDICT_NOT_IMAGE;
}

bool image_repairable(const ImageFile& image, int number) {
    const std::vector<PakReport>& paks = image.report.paks;
    if (number == 0) {
        return image.report.repairable;
    }
    return static_cast<size_t>(number) <= paks.size() &&
           paks[static_cast<size_t>(number - 1)].repairable;
}

std::string verdict_text(const ImageFile& image, int number) {
    switch (chosen_verdict(image, number)) {
        case VERDICT_OK:
            return "ok";
        case VERDICT_NOT_IMAGE:
            return "not a MemPak image: " + shown_text(image.report.container.not_image);
        case VERDICT_DAMAGED:
            break;
    }
    std::string text = "damaged: ";
    for (size_t i : chosen(image, number)) {
        const PakReport& pak = image.report.paks[i];
        if (pak.verdict == VERDICT_DAMAGED) {
            if (number == 0 && several(image)) {
                text += "pak " + std::to_string(i + 1) + ": ";
            }
            text += shown_text(first_problem(pak));
            break;
        }
    }
    return text + (image_repairable(image, number) ? "; ruvo-pak repair can mend it"
                                                   : "; ruvo-pak repair cannot mend it");
}

std::string pak_source(const ImageFile& image, int number) {
    const std::string container = container_text(image.report.container);
    if (several(image)) {
        return "pak " + std::to_string(number) + " of the " + container;
    }
    return "the " + container;
}

std::string text_report(const ImageFile& image, int number) {
    std::string text = shown_path(image.path) + ": " + verdict_text(image, number) + "\n";
    if (image.report.container.kind == CONTAINER_NONE) {
        return text;
    }
    text += container_line(image, number);
    const bool listed = number == 0 && several(image);
    for (size_t i : chosen(image, number)) {
        const PakReport& pak = image.report.paks[i];
        if (!listed) {
            text += pak_body(pak, "  ");
            continue;
        }
        text += "  pak " + std::to_string(i + 1) + ": ";
        if (pak.blank) {
            text += "blank\n" + findings_text(pak, "    ");
        } else if (pak.verdict == VERDICT_OK) {
            text += "ok\n" + pak_body(pak, "    ");
        } else {
            text += "damaged: " + shown_text(first_problem(pak)) + "\n" + pak_body(pak, "    ");
        }
    }
    return text;
}

std::string json_report(const ImageFile& image, int number) {
    const ImageReport& report = image.report;
    JsonWriter json;
    json.begin_object()
        .field("file", image.path)
        .field("verdict", verdict_token(chosen_verdict(image, number)))
        .field("repairable", image_repairable(image, number))
        .field("summary", verdict_text(image, number))
        .field("container", container_token(report.container.kind))
        .field("container_text", report.container.kind == CONTAINER_NONE
                                     ? std::string()
                                     : container_text(report.container));
    if (report.container.kind == CONTAINER_NONE) {
        json.field("reason", report.container.not_image);
    }
    json.key("paks").begin_array();
    for (size_t i : chosen(image, number)) {
        json_pak(json, report.paks[i], report.container.paks[i], i);
    }
    json.end_array().end_object();
    return json.text() + "\n";
}

std::string json_unreadable(const std::string& path, const std::string& error) {
    JsonWriter json;
    json.begin_object()
        .field("file", path)
        .field("verdict", "unreadable")
        .field("repairable", false)
        .field("error", error)
        .key("paks")
        .begin_array()
        .end_array()
        .end_object();
    return json.text() + "\n";
}
