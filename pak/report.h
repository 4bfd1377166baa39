// What check says of an image: one short text a person reads at a glance,
// or one JSON object a script reads. Both read the one verdict of the
// judgement; `number` picks one pak (1-based), 0 all of them.
#pragma once

#include <string>

#include "pak/color.h"
#include "pak/image_file.h"
#include "pak/json.h"

// The options of a report of images (check, map; ls builds on them):
// --json, --color, --pak N (0 for every pak) and --srm-layout.
struct ReportOptions {
    using Shared = ReportOptions;
    bool json = false;
    ColorMode color = COLOR_AUTO;
    int number = 0;
    ContainerHint hint;
};

// "ok", "damaged: ...; ruvo-pak repair can (or cannot) mend it", or
// "not a MemPak image: ...".
std::string verdict_text(const ImageFile& image, int number);

// The verdict of the paks chosen by `number` (counted from 1; ALL_PAKS,
// 0: all), as the judgement settled it (image_verdict).
Verdict chosen_verdict(const ImageFile& image, int number);

// Whether every damaged pak among those chosen can be mended by repair
// (false when none is damaged), as the judgement settled it
// (image_repairable of the report).
bool image_repairable(const ImageFile& image, int number);

// The first problem of a damaged pak, for people.
std::string first_problem(const PakReport& pak);

// The title of the game a note entry's game code names, as the list of
// titles has it ("A / B" for several), or null when the list lacks it.
const char* note_title(const uint8_t* entry);

// The fields of a note in the JSON reports: slot, codes as shown and in
// hex, name, extension, comment, title (null when not known), status,
// first page, pages.
JsonWriter& json_note_fields(JsonWriter& json, const NoteInfo& note);

std::string text_report(const ImageFile& image, int number);
// `rescue_whole` (when not 0): the notes rescue gets out whole of a file
// beyond the console's repair, which check's text names.
std::string json_report(const ImageFile& image, int number, int rescue_whole = 0);
std::string json_unreadable(const std::string& path, const std::string& error);

// "pak 2 of the four-pak file", "the DexDrive image": where a pak comes from.
std::string pak_source(const ImageFile& image, int number);
