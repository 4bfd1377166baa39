// The virtual Quorvelix: a device with a virtual MemPak behind it that
// acts on the tool's port accesses as the real one is relied on to.
//
//   RUVO_SIM_PAK=FILE    the pak's content, exactly 32768 bytes; a finished
//                        upload is saved back into it. Unset: a blank pak
//                        in memory, which a line on standard error names
//                        before a transfer.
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
#include "common/safe_file.h"
#include "device/quorvelix.h"
#include "mempak/charset.h"
#include "mempak/mempak.h"
#include "port/port.h"

namespace {

// Reads of port 0x303 give the pak byte at the address last written while
// the pak is with the PC for reading, and this idle value otherwise.
constexpr uint8_t IDLE_BUS = 0xFF;

struct VirtualDevice {
    uint8_t pak[MEMPAK_BYTES] = {};
    const char* pak_path = nullptr;  // as the user gave it; null: a blank pak that is not kept
    char pak_file[PATH_MAX] = {};    // the file itself, past any symbolic link
    struct stat pak_info {};         // its mode and owner, kept when it is saved

    // What the device has been told. What follows from the control byte
    // is worked out once per control write, so that a byte costs a store
    // or a load.
    bool reading = false;  // reads of 0x303 give pak bytes
    bool writing = false;  // writes to 0x303 are stored
    // The address as one value: the two bytes go into it by masks, so that
    // the read that follows loads what was stored, of the same width. Kept
    // as two bytes, each read stalled on the two stores before it (a load
    // wider than a store cannot take its value from the store buffer): a
    // third of the dump's time in the process.
    uint16_t address = 0;
    uint8_t* next_write = nullptr;  // where the next byte of an upload goes
    bool pak_changed = false;
    bool transferred = false;  // a transfer direction was chosen: bytes moved

    const char* trace_path = nullptr;
    int trace_fd = -1;
    int trace_error = 0;  // the errno of the first write to the trace that failed
    char trace_buffer[1 << 16] = {};
    size_t trace_count = 0;

    char failure[PATH_MAX + 128] = {};
} device;

uint8_t* const PAK_END = device.pak + MEMPAK_BYTES;

void trace_flush() {
    if (device.trace_error == 0 &&
        !write_fully(device.trace_fd, device.trace_buffer, device.trace_count)) {
        device.trace_error = errno;
    }
    device.trace_count = 0;
}

// Called only with a trace open: the untraced path stays one comparison.
void trace(const char* direction, uint16_t port, uint8_t value) {
    if (device.trace_count + 16 > sizeof device.trace_buffer) {
        trace_flush();
    }
    const char* digits = "0123456789abcdef";
    char* line = device.trace_buffer + device.trace_count;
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
    device.trace_count += length;
    // Control writes are few and come just before the tool may wait for a
    // key, so the trace is always current when somebody looks at it.
    if (port == PORT_CONTROL) {
        trace_flush();
    }
}

bool upload_stored_a_byte() {
    return device.writing && device.next_write != device.pak;
}

void set_control(uint8_t value) {
    const bool was_writing = device.writing;
    const bool with_pc = (value & (CTRL_B0 | CTRL_B1)) == (CTRL_B0 | CTRL_B1);
    const uint8_t direction = value & (CTRL_B4 | CTRL_B5 | CTRL_B6);
    device.reading = with_pc && direction == CTRL_B4;
    device.writing = with_pc && direction == CTRL_B5;
    device.transferred = device.transferred || device.reading || device.writing;
    if (device.writing && !was_writing) {
        device.next_write = device.pak;  // a new upload starts at address 0
    }
    if (!device.writing) {
        device.next_write = PAK_END;  // writes are ignored
    }
}

// The path shown with its control characters escaped (shown_file_name).
const char* fail(const char* what, const char* path, const char* reason) {
    char shown[PATH_MAX];
    shown_file_name(path, shown, sizeof shown);
    std::snprintf(device.failure, sizeof device.failure, "%s '%s': %s", what, shown, reason);
    return device.failure;
}

const char* load_pak(const char* path) {
    // O_NONBLOCK: a FIFO or a device must not hold the run before it is
    // refused; for a regular file the flag changes nothing.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
    const ssize_t got = read_fully(fd, device.pak, MEMPAK_BYTES);
    if (got != static_cast<ssize_t>(MEMPAK_BYTES)) {
        const char* reason = got < 0 ? std::strerror(errno) : "shorter than it was";
        close(fd);
        return fail("cant use virtual pak", path, reason);
    }
    close(fd);
    // Saving replaces the file by a rename: it must be the file, not a link to it.
    if (realpath(path, device.pak_file) == nullptr) {
        return fail("cant use virtual pak", path, std::strerror(errno));
    }
    device.pak_path = path;
    device.pak_info = info;
    return nullptr;
}

// Writes the pak over the file itself, when it is still the one loaded.
int save_in_place() {
    const int fd = open(device.pak_file, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    int error = 0;
    if (fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode) || info.st_dev != device.pak_info.st_dev ||
               info.st_ino != device.pak_info.st_ino) {
        error = ESTALE;  // another file took the name since the load
    } else if (!write_fully(fd, device.pak, MEMPAK_BYTES) ||
               ftruncate(fd, static_cast<off_t>(MEMPAK_BYTES)) != 0 || fsync(fd) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// The file holds either the old pak or the new one, never half of each,
// with the mode, owner and group it had. Where a new file could not keep
// them (another user's file), could not be made (a directory the user may
// not write), or would leave other hard links with the old pak, the pak is
// written into the file in place, as a dump does.
const char* save_pak() {
    struct stat now {};
    int error = 0;
    if (stat(device.pak_file, &now) == 0 && now.st_nlink > 1) {
        error = save_in_place();
    } else {
        error = save_whole_file(device.pak_file, device.pak, MEMPAK_BYTES,
                                device.pak_info.st_mode & 07777, false);
        if (error == EACCES || error == EPERM) {
            error = save_in_place();
        }
    }
    if (error != 0) {
        return fail("cant save virtual pak", device.pak_path, std::strerror(error));
    }
    return nullptr;
}

}  // namespace

const char* ports_open() {
    // secure_getenv: a privileged copy of this program ignores both.
    const char* trace_path = secure_getenv("RUVO_SIM_TRACE");
    const char* path = secure_getenv("RUVO_SIM_PAK");
    set_control(0);
    if (path != nullptr) {
        if (const char* why = load_pak(path)) {
            return why;
        }
    } else {
        format_blank_pak(device.pak);
    }
    if (trace_path != nullptr) {
        device.trace_fd = open(trace_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (device.trace_fd < 0) {
            return fail("cant write trace file", trace_path, std::strerror(errno));
        }
        device.trace_path = trace_path;
    }
    return nullptr;
}

// Standard output is the tool's, as on the real device: the note that a
// transfer keeps nothing is the simulator's own, beside it, and only for a
// run that makes one.
void transfer_begins() {
    if (device.pak_path == nullptr) {
        const char notice[] =
            "Note: the virtual pak is a blank one in memory and nothing is kept "
            "(set RUVO_SIM_PAK=FILE to keep one)\n";
        write_fully(STDERR_FILENO, notice, sizeof notice - 1);
    }
}

namespace {

// Control writes are few: out of line, so that the per-byte path is small
// enough to be inlined into the transfer loops.
[[gnu::noinline]] void control_written(uint8_t value) {
    device.pak_changed = device.pak_changed || upload_stored_a_byte();
    set_control(value);
}

// What a write does to the device, and what a read gives, without the
// trace. The traced path stays out of line, so the untraced one needs no
// stack frame.
inline void act_on_write(uint16_t port, uint8_t value) {
    if (port == PORT_ADDR_LO) {
        device.address = static_cast<uint16_t>((device.address & 0xFF00) | value);
    } else if (port == PORT_ADDR_HI) {
        device.address = static_cast<uint16_t>((device.address & 0x00FF) | value << 8);
    } else if (port == PORT_DATA) {
        if (device.next_write != PAK_END) {
            *device.next_write++ = value;
        }
    } else if (port == PORT_CONTROL) {
        control_written(value);
    }
}

inline uint8_t value_read(uint16_t port) {
    if (port != PORT_DATA || !device.reading) {
        return IDLE_BUS;
    }
    return device.pak[device.address & (MEMPAK_BYTES - 1)];
}

[[gnu::noinline, gnu::cold]] void traced_write(uint16_t port, uint8_t value) {
    trace("out", port, value);
    act_on_write(port, value);
}

[[gnu::noinline, gnu::cold]] uint8_t traced_read(uint16_t port) {
    const uint8_t value = value_read(port);
    trace("in", port, value);
    return value;
}

}  // namespace

// The door's two per-byte functions are inlined into the transfer loops
// when ruvo-sim is linked with link-time optimisation (see CMakeLists.txt);
// without it they stay ordinary calls, which is what the attribute's
// warning is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] void port_write(uint16_t port, uint8_t value) {
    if (device.trace_fd >= 0) {
        traced_write(port, value);
        return;
    }
    act_on_write(port, value);
}

[[gnu::always_inline]] uint8_t port_read(uint16_t port) {
    if (device.trace_fd >= 0) {
        return traced_read(port);
    }
    return value_read(port);
}
#pragma GCC diagnostic pop

const char* ports_close() {
    device.pak_changed = device.pak_changed || upload_stored_a_byte();
    if (device.trace_fd >= 0) {
        trace_flush();
        close(device.trace_fd);
        device.trace_fd = -1;
    }
    // The pak keeps what it was sent even when the trace could not.
    if (device.pak_path != nullptr && device.pak_changed) {
        device.pak_changed = false;
        if (const char* why = save_pak()) {
            return why;
        }
    }
    if (device.trace_error != 0) {
        fail("cant write trace file", device.trace_path, std::strerror(device.trace_error));
        if (!device.transferred) {
            return device.failure;  // the trace was all this run made
        }
        // The transfer was made, and the pak or the dump holds it: the
        // trace is the simulator's extra, so its loss is only a warning.
        write_fully(STDERR_FILENO, "Warning: ", 9);
        write_fully(STDERR_FILENO, device.failure, std::strlen(device.failure));
        write_fully(STDERR_FILENO, "\n", 1);
    }
    return nullptr;
}
