// The reports of ruvo-check: one short text a person reads at a glance,
// or one JSON object a script reads, per file.
#pragma once

#include <string>

#include "mempak/check.h"

// "ok", "damaged: ..." or "not a MemPak image: ...".
std::string verdict(const ImageCheck& check);
bool image_is_sound(const ImageCheck& check);

std::string text_report(const std::string& file, const ImageCheck& check);
std::string json_report(const std::string& file, const ImageCheck& check);
std::string json_read_error(const std::string& file, const std::string& error);
