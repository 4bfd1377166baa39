// The real Quorvelix: direct x86 port I/O. This is the only file of the
// program that issues port instructions.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "port/port.h"

#if defined(__x86_64__) || defined(__i386__)
#include <linux/capability.h>
#include <sys/io.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
constexpr unsigned long FIRST_PORT = 0x300;
constexpr unsigned long PORT_COUNT = 4;

// What to do about a refusal: a user without the right can get it; when
// the right is there and still refused, the kernel itself forbids it.
constexpr char HINT_NO_RIGHT[] = "run it with sudo, join the group ruvo, or grant it CAP_SYS_RAWIO";
constexpr char HINT_KERNEL[] =
    "the kernel forbids port access here: lockdown, Secure Boot or a container";

char refusal[256];

// Root, or CAP_SYS_RAWIO in effect: what the kernel asks for the ports.
bool holds_port_right() {
    if (geteuid() == 0) {
        return true;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, sets) != 0) {
        return false;
    }
    return (sets[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

}  // namespace

const char* ports_open() {
    // ioperm, not iopl: exactly the device's four ports and no others.
    if (ioperm(FIRST_PORT, PORT_COUNT, 1) == 0) {
        return nullptr;
    }
    const int error = errno;
    std::snprintf(refusal, sizeof refusal, "cant access I/O ports 0x300-0x303: %s (%s)",
                  std::strerror(error), holds_port_right() ? HINT_KERNEL : HINT_NO_RIGHT);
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

void transfer_begins() {}

const char* ports_close() {
    return nullptr;
}
