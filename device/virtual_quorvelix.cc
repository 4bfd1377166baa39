// The virtual Quorvelix: a device with a virtual MemPak behind it that
// acts on the tool's port accesses as the real one is relied on to.
//
//   RUVO_SIM_PAK=FILE    the pak's content, exactly 32768 bytes; a finished
//                        upload is saved back into it. Unset: a blank pak.
//   RUVO_SIM_TRACE=FILE  every port access, one line each: "out 300 04".
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fd_io.h"
#include "device/quorvelix.h"
#include "mempak/mempak.h"
#include "port/port.h"

namespace {

uint8_t pak[MEMPAK_BYTES];
const char* pak_path = nullptr;  // as the user gave it; null: a blank pak that is not kept
char pak_file[PATH_MAX];         // the file itself, past any symbolic link
mode_t pak_mode = 0644;
bool pak_changed = false;

// What the device has been told.
uint8_t control = 0;
uint16_t address = 0;
size_t next_write = 0;  // where the next byte of an upload goes

int trace_fd = -1;
char trace_buffer[1 << 16];
size_t trace_count = 0;

char failure[PATH_MAX + 128];

void trace_flush() {
    write_fully(trace_fd, trace_buffer, trace_count);
    trace_count = 0;
}

// Called only with a trace open: the untraced path stays one comparison.
void trace(const char* direction, uint16_t port, uint8_t value) {
    if (trace_count + 16 > sizeof trace_buffer) {
        trace_flush();
    }
    const char* digits = "0123456789abcdef";
    char* line = trace_buffer + trace_count;
    size_t length = std::strlen(direction);
    std::memcpy(line, direction, length);
    line[length++] = ' ';
    line[length++] = digits[(port >> 8) & 0xF];
    line[length++] = digits[(port >> 4) & 0xF];
    line[length++] = digits[port & 0xF];
    line[length++] = ' ';
    line[length++] = digits[value >> 4];
    line[length++] = digits[value & 0xF];
    line[length++] = '\n';
    trace_count += length;
    // Control writes are few and come just before the tool may wait for a
    // key, so the trace is always current when somebody looks at it.
    if (port == PORT_CONTROL) {
        trace_flush();
    }
}

bool pak_with_pc() {
    return (control & (CTRL_B0 | CTRL_B1)) == (CTRL_B0 | CTRL_B1);
}

bool direction_is(uint8_t wanted) {
    return pak_with_pc() && (control & (CTRL_B4 | CTRL_B5 | CTRL_B6)) == wanted;
}

bool reading() {
    return direction_is(CTRL_B4);
}
bool writing() {
    return direction_is(CTRL_B5);
}

const char* fail(const char* what, const char* path, const char* reason) {
    std::snprintf(failure, sizeof failure, "%s '%s': %s", what, path, reason);
    return failure;
}

const char* load_pak(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail("cant use virtual pak", path, std::strerror(errno));
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size != static_cast<off_t>(MEMPAK_BYTES)) {
        const bool regular = S_ISREG(info.st_mode);
        close(fd);
        if (!regular) {
            return fail("cant use virtual pak", path, "not a regular file");
        }
        char size[64];
        std::snprintf(size, sizeof size, "%lld bytes, not %zu",
                      static_cast<long long>(info.st_size), MEMPAK_BYTES);
        return fail("cant use virtual pak", path, size);
    }
    const ssize_t got = read_fully(fd, pak, MEMPAK_BYTES);
    if (got != static_cast<ssize_t>(MEMPAK_BYTES)) {
        const char* reason = got < 0 ? std::strerror(errno) : "shorter than it was";
        close(fd);
        return fail("cant use virtual pak", path, reason);
    }
    close(fd);
    // Saving replaces the file by a rename: it must be the file, not a link to it.
    if (realpath(path, pak_file) == nullptr) {
        return fail("cant use virtual pak", path, std::strerror(errno));
    }
    pak_path = path;
    pak_mode = info.st_mode & 07777;
    return nullptr;
}

// The file holds either the old pak or the new one, never half of each.
const char* save_pak() {
    if (const int failure = save_whole_file(pak_file, pak, MEMPAK_BYTES, pak_mode, false)) {
        return fail("cant save virtual pak", pak_path, std::strerror(failure));
    }
    return nullptr;
}

}  // namespace

const char* ports_open() {
    // secure_getenv: a privileged copy of this program ignores both.
    const char* trace_path = secure_getenv("RUVO_SIM_TRACE");
    const char* path = secure_getenv("RUVO_SIM_PAK");
    if (path != nullptr) {
        if (const char* why = load_pak(path)) {
            return why;
        }
    } else {
        format_blank_pak(pak);
    }
    if (trace_path != nullptr) {
        trace_fd = open(trace_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (trace_fd < 0) {
            return fail("cant write trace file", trace_path, std::strerror(errno));
        }
    }
    return nullptr;
}

void port_write(uint16_t port, uint8_t value) {
    if (trace_fd >= 0) {
        trace("out", port, value);
    }
    switch (port) {
        case PORT_CONTROL: {
            const bool was_writing = writing();
            control = value;
            if (writing() && !was_writing) {
                next_write = 0;
            }
            break;
        }
        case PORT_ADDR_LO:
            address = static_cast<uint16_t>((address & 0xFF00) | value);
            break;
        case PORT_ADDR_HI:
            address = static_cast<uint16_t>((address & 0x00FF) | (value << 8));
            break;
        case PORT_DATA:
            if (writing() && next_write < MEMPAK_BYTES) {
                pak[next_write++] = value;
                pak_changed = true;
            }
            break;
        default:
            break;
    }
}

uint8_t port_read(uint16_t port) {
    uint8_t value = 0xFF;  // what an idle bus gives
    if (port == PORT_DATA && reading()) {
        value = pak[address & (MEMPAK_BYTES - 1)];
    }
    if (trace_fd >= 0) {
        trace("in", port, value);
    }
    return value;
}

const char* ports_close() {
    if (trace_fd >= 0) {
        trace_flush();
        close(trace_fd);
        trace_fd = -1;
    }
    if (pak_path != nullptr && pak_changed) {
        pak_changed = false;
        return save_pak();
    }
    return nullptr;
}
