// The narrow door to the hardware: the only way the tool reaches the
// Quorvelix. port/ holds the real x86 ports behind it; the virtual device
// (device/virtual_quorvelix.cc) stands in for them in ruvo-sim. The rest
// of the program cannot tell the two apart.
#pragma once

#include <cstdint>

// Failures follow the convention written down in common/fd_io.h.
//
// Asks for access to the ports 0x300-0x303 and nothing wider. Returns
// nullptr when granted, otherwise a short reason for the user.
const char* ports_open();

// The run is about to move the pak's bytes: the dump's file is open, the
// upload's file is judged a pak. Called once, before the transfer's first
// text; nothing for the real ports.
void transfer_begins();

void port_write(uint16_t port, uint8_t value);
uint8_t port_read(uint16_t port);

// Ends the use of the ports. Returns nullptr, or a reason when the device
// could not keep what it was sent.
const char* ports_close();
