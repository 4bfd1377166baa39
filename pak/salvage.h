// repair --salvage DIR: the readable pages of each note a repair must
// remove, kept as .note files before the repaired image is written.
#pragma once

#include <string>
#include <vector>

#include "mempak/judge.h"

// Writes one .note per removed note that has a readable page into DIR,
// under the note's own file name (never over an existing file: a number
// is added instead), adds a line for each to `lines` and its path to
// `written`. False, with the cause said and every file in `written`
// removed again, when one cannot be written.
bool salvage_notes(const std::string& dir, const std::vector<RemovedNote>& removed,
                   const std::string& label, std::vector<std::string>& lines,
                   std::vector<std::string>& written);

// Removes the files salvage_notes wrote, when what they were kept for
// did not happen.
void remove_salvaged(std::vector<std::string>& written);
