#include "app/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "app/banner.h"
#include "app/console.h"
#include "app/privileges.h"
#include "common/fd_io.h"
#include "device/quorvelix.h"
#include "port/port.h"

namespace {

uint8_t image[PAK_SIZE];  // the run's one image buffer
int image_fd = -1;        // the open image file, during a transfer
uint16_t progress_count = 0;

// --- messages: every text the run prints about a failure ---

void report_error(const char* reason) {
    console_print("Error: ");
    console_print(reason);
    console_print("\n");
}

// "Error: <what>: '<path>'<detail>\n", the path exactly as the user gave it.
void report_path_error(const char* what, const char* path, const char* detail) {
    console_print("Error: ");
    console_print(what);
    console_print(": '");
    console_print(path);
    console_print("'");
    console_print(detail);
    console_print("\n");
}

// --- the image file ---

// A dump is a backup: it is on the disk before the tool says so.
// Devices and pipes cannot be synced, and need not be.
bool write_and_sync(int fd, const uint8_t* bytes, size_t count) {
    return write_fully(fd, bytes, count) && (fsync(fd) == 0 || errno == EINVAL);
}

// --- the transfers ---

void progress_tick() {
    ++progress_count;
    if (progress_count > PROGRESS_LIMIT) {
        console_print(".");
        progress_count = 0;
    }
}

int dump_pak(const char* path) {
    image_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (image_fd < 0) {
        report_path_error("cant find file", path, "");
        return 1;
    }
    console_print(
        "Control passed to N64.\nCopy required files to MemPak and then press any key.\n");
    console_wait_key();
    console_print("Control passed back to PC.\nDumping MemPak");
    bus_take();
    select_read();
    for (size_t address = 0; address < PAK_SIZE; ++address) {
        write_address(static_cast<uint16_t>(address));
        image[address] = read_data();
        progress_tick();
    }
    // The image goes to the file in one piece once it is whole.
    if (!write_and_sync(image_fd, image, PAK_SIZE)) {
        report_path_error("cant write file", path, "");
        return 1;
    }
    return 0;
}

int upload_pak(const char* path) {
    image_fd = open(path, O_RDONLY | O_CLOEXEC);
    if (image_fd < 0) {
        report_path_error("cant find file", path, "");
        return 1;
    }
    // The whole image is in hand before the pak is taken from the N64, so
    // a bad file never reaches the pak.
    const ssize_t got = read_fully(image_fd, image, PAK_SIZE);
    if (got < 0) {
        report_path_error("cant read file", path, "");
        return 1;
    }
    if (static_cast<size_t>(got) < PAK_SIZE) {
        char detail[48];
        std::snprintf(detail, sizeof detail, " (%zd of %zu bytes)", got, PAK_SIZE);
        report_path_error("file too short", path, detail);
        return 1;
    }
    console_print("Uploading MemPak");
    bus_take();
    select_write();
    for (size_t index = 0; index < PAK_SIZE; ++index) {
        write_data(image[index]);
        progress_tick();
    }
    return 0;
}

// Closes the image file, if open. A dump that cannot be closed may not
// be on the disk, so that turns a success into a failure.
int close_image(int status, TransferMode mode, const char* path) {
    if (image_fd < 0) {
        return status;
    }
    const int closed = close(image_fd);
    image_fd = -1;
    if (closed != 0 && mode == MODE_DUMP && status == 0) {
        report_path_error("cant write file", path, "");
        return 1;
    }
    return status;
}

bool same_word(const char* word, const char* keyword) {
    for (; *word != '\0' && *keyword != '\0'; ++word, ++keyword) {
        char letter = *word;
        if (letter >= 'A' && letter <= 'Z') {
            letter = static_cast<char>(letter - 'A' + 'a');
        }
        if (letter != *keyword) {
            return false;
        }
    }
    return *word == '\0' && *keyword == '\0';
}

}  // namespace

TransferMode choose_mode(const char* word) {
    TransferMode mode = MODE_NONE;
    if (same_word(word, "dp")) {
        mode = MODE_DUMP;
    }
    if (same_word(word, "up")) {
        mode = MODE_UPLOAD;
    }
    return mode;
}

int run(int argc, char** argv) {
    if (argc != 3) {
        show_banner(USAGE_ROWS);
        console_flush();
        return 1;
    }
    show_banner(BANNER_ROWS);
    const TransferMode mode = choose_mode(argv[1]);
    const char* path = argv[2];

    if (const char* refusal = ports_open()) {
        report_error(refusal);
        console_flush();
        return 1;
    }
    // Before any file is opened: files are the user's business, not root's.
    if (const char* failure = drop_privileges()) {
        report_error(failure);
        ports_close();
        console_flush();
        return 1;
    }

    bus_release();
    int status = 0;
    if (mode == MODE_NONE) {
        console_print("Error: Invalid option used.\n");
    } else if (mode == MODE_DUMP) {
        status = dump_pak(path);
    } else {
        status = upload_pak(path);
    }
    if (const char* fault = ports_close()) {
        if (status == 0) {
            report_error(fault);
            status = 1;
        }
    }
    if (status == 0 && mode != MODE_NONE) {
        console_print("Completed.\n");
    }
    console_flush();  // the closing message is out before the file is closed
    status = close_image(status, mode, path);
    console_flush();
    return status;
}
