// The notes a repair must remove, kept as .note files (their readable
// pages) before the repaired image takes its name.
#pragma once

#include <string>
#include <vector>

#include "mempak/judge.h"
#include "mempak/rescue.h"
#include "pak/image_file.h"
#include "pak/write_image.h"

// Plans one .note per removed note that has a readable page, in DIR,
// under the note's own file name (a .rawnote, its pages alone, for one
// whose game or publisher code is zero: no note file of it could be
// imported); a number is added rather than take the
// name of an existing file, of OUT, or of a file planned before. Adds a
// line for each to `lines` ("slot 3: salvaged ..."), and the file to
// `files`.
//
// `rescued` is the pak before the repair as the rescue reader reads it
// (or null): a removed note that it reads whole is salvaged with the
// pages it read (a chain the console's copy of the index cut may be whole
// in the other), and the line of one it reads only in part says so.
void plan_salvage(const std::string& dir, const std::string& out,
                  const std::vector<RemovedNote>& removed, const std::string& label,
                  std::vector<std::string>& lines, std::vector<OutFile>& files,
                  const RescuedPak* rescued = nullptr);

// Whether DIR may take the salvaged notes: absent (it is then made), or a
// directory of the caller's own, never a symbolic link (the notes would
// go where it points) nor another user's directory (root's notes would be
// theirs to read). Otherwise says why and returns false (status 2).
bool salvage_place_is_ours(const std::string& dir);
