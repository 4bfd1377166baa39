// The advice that ends check's report and the refusals of export,
// extract, cp and repair for a file beyond the console's repair: how many
// notes rescue gets out of it whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mempak/container.h"

// The notes rescue gets out whole of the file whose bytes are `bytes`;
// `hint` is the one the file was judged by.
int rescue_whole_notes(const std::vector<uint8_t>& bytes, const ContainerHint& hint);

// "'ruvo-pak rescue FILE' gets out the N notes that can still be read", for
// the file `path` of which rescue gets out `whole` notes; "" for none.
std::string rescue_advice_text(const std::string& path, int whole);

// rescue_advice_text of the file `path` whose bytes are `bytes`.
std::string rescue_advice(const std::string& path, const std::vector<uint8_t>& bytes,
                          const ContainerHint& hint);

// Says rescue_advice of `path` as a line of its own ("FILE: ..."), when
// there is any.
void advise_rescue(const std::string& path, const std::vector<uint8_t>& bytes,
                   const ContainerHint& hint);
