// The real Quorvelix: direct x86 port I/O. This is the only file of the
// program that issues port instructions.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "port/port.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

namespace {
constexpr unsigned long FIRST_PORT = 0x300;
constexpr unsigned long PORT_COUNT = 4;
char refusal[192];
}  // namespace

const char* ports_open() {
    // ioperm, not iopl: exactly the device's four ports and no others.
    if (ioperm(FIRST_PORT, PORT_COUNT, 1) == 0) {
        return nullptr;
    }
    std::snprintf(refusal, sizeof refusal,
                  "cant access I/O ports 0x300-0x303: %s (run as root, or grant CAP_SYS_RAWIO)",
                  std::strerror(errno));
    return refusal;
}

void port_write(uint16_t port, uint8_t value) {
    outb(value, port);
}

uint8_t port_read(uint16_t port) {
    return inb(port);
}

#else

const char* ports_open() {
    return "this processor has no I/O ports";
}

// Never reached: the run ends when ports_open refuses.
void port_write(uint16_t, uint8_t) {}

uint8_t port_read(uint16_t) {
    return 0xFF;
}

#endif

const char* ports_close() {
    return nullptr;
}
