// What the tool must send the device, written out by hand from the
// register table: the bytes each control sequence writes to port 0x300,
// starting from the control register's initial 0x04. The unit, command-line
// and virtual-PC tests all check against these.
#pragma once

#include <cstdint>

#include "tests/bytes.h"

using ControlBytes = Bytes;

inline const ControlBytes RELEASE_CONTROL = {0x04, 0x04, 0x04};           // bus_release
inline const ControlBytes TAKE_CONTROL = {0x44, 0x64, 0x74, 0x75, 0x77};  // bus_take
inline const ControlBytes READ_CONTROL = {0x77, 0x37, 0x17};              // select_read
inline const ControlBytes WRITE_CONTROL = {0x67, 0x27, 0x27};             // select_write

// Every control byte of a whole dump and of a whole upload, in order.
inline const ControlBytes DUMP_CONTROL = RELEASE_CONTROL + TAKE_CONTROL + READ_CONTROL;
inline const ControlBytes UPLOAD_CONTROL = RELEASE_CONTROL + TAKE_CONTROL + WRITE_CONTROL;
