#include "app/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/banner.h"
#include "app/console.h"
#include "app/privileges.h"
#include "common/fd_io.h"
#include "common/safe_file.h"
#include "device/quorvelix.h"
#include "mempak/charset.h"
#include "mempak/container.h"
#include "mempak/judge.h"
#include "port/port.h"

namespace {

// What the run holds. The image file is the run's alone: a transfer opens
// it into image_fd, and only close_image, at the very end, closes it.
// An upload reads its whole file, up to the largest pak there is and one
// byte more, to tell a pak from the other files saves are kept in.
constexpr size_t UPLOAD_FILE_LIMIT = static_cast<size_t>(MEMPAK_MAX_BANKS) * MEMPAK_BYTES;

struct Run {
    uint8_t image[PAK_SIZE] = {};  // the run's one image buffer
    TransferMode mode = MODE_NONE;
    const char* path = nullptr;   // the image file, as the user gave it
    int image_fd = -1;            // the open image file, during a transfer
    bool image_created = false;   // the dump made the file: it was not there before
    bool image_replaced = false;  // the dump's image went in through a new file
    uint16_t progress_count = 0;
} the_run;

// The upload's file as read, and the source of its 32768 bytes: apart from
// the_run, so that it costs no byte of the program file, and memory only
// as far as a file fills it.
uint8_t upload_file[UPLOAD_FILE_LIMIT + 1];

// --- messages: every text the run prints about a failure ---

void report_error(const char* reason) {
    console_print("Error: ");
    console_print(reason);
    console_print("\n");
}

// A path as the run's messages show it: as the user gave it, but for its
// control characters (and the bidirectional ones), escaped so that a name
// can neither forge a line nor send the terminal a command. In a buffer of
// the run's own: no allocation.
const char* shown(const char* path) {
    static char text[4 * PATH_MAX];
    shown_file_name(path, text, sizeof text);
    return text;
}

// "Error: <what>: '<path>'<detail>\n", the path as shown() shows it.
void report_path_error(const char* what, const char* path, const char* detail) {
    console_print("Error: ");
    console_print(what);
    console_print(": '");
    console_print(shown(path));
    console_print("'");
    console_print(detail);
    console_print("\n");
}

// One line on standard error, from its pieces, in one write: what the tool
// says beside the console text, which stays as it always was.
void say_beside(const char* a, const char* b = "", const char* c = "", const char* d = "",
                const char* e = "") {
    char line[1024];
    size_t length = 0;
    for (const char* piece : {a, b, c, d, e, "\n"}) {
        const size_t piece_length = std::strlen(piece);
        if (length + piece_length > sizeof line) {
            write_fully(STDERR_FILENO, line, length);  // a long path: in pieces
            length = 0;
        }
        if (piece_length > sizeof line) {
            write_fully(STDERR_FILENO, piece, piece_length);
            continue;
        }
        std::memcpy(line + length, piece, piece_length);
        length += piece_length;
    }
    write_fully(STDERR_FILENO, line, length);
}

// --- the image file ---

// The dump opens FILE where it always did, so that a path it cannot write
// fails before the wait, but changes nothing in it yet: an old backup stays
// whole, and a new file stays empty, until the whole image is in hand.
bool open_dump_file(const char* path) {
    the_run.image_fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    the_run.image_created = the_run.image_fd >= 0;
    if (the_run.image_fd < 0 && errno == EEXIST) {
        the_run.image_fd = open(path, O_WRONLY | O_CLOEXEC);
        if (the_run.image_fd < 0 && errno == ENOENT) {
            // A link to a file that is not there yet: made where it points.
            the_run.image_fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            the_run.image_created = the_run.image_fd >= 0;
        }
    }
    return the_run.image_fd >= 0;
}

// Writes the whole image over the file from its start (nothing has moved
// the offset since the open), cuts a longer file to a pak, and syncs: a
// dump is a backup, on the disk before the tool says so. Devices and pipes
// cannot be cut or synced, and need not be.
bool write_image_in_place(int fd, const struct stat& info) {
    if (!write_fully(fd, the_run.image, PAK_SIZE)) {
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        return fsync(fd) == 0 || errno == EINVAL;
    }
    return ftruncate(fd, static_cast<off_t>(PAK_SIZE)) == 0 && fsync(fd) == 0;
}

// A regular file is replaced whole: the image goes into a new file beside
// it, synced, and renamed over it with the old one's mode and owner, so a
// failure or a kill at any point leaves either the old backup or the new
// one, never a mix. The open file is the one replaced, past any symbolic
// link. The image goes into the file in place, as it always did, where a
// new file would lose what the old one is: in a directory the user may
// not write, over another user's file (the new one would be the dumper's,
// and its owner could no longer read it), or one with other hard links
// (they would keep the old bytes).
bool write_image() {
    const int fd = the_run.image_fd;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return false;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) {
        return write_image_in_place(fd, info);
    }
    // The name to replace: the path itself, or where a symbolic link leads.
    char resolved[PATH_MAX];
    const char* target = the_run.path;
    struct stat named {};
    if (lstat(target, &named) == 0 && S_ISLNK(named.st_mode)) {
        target = realpath(the_run.path, resolved);
    }
    if (target == nullptr || stat(target, &named) != 0 || named.st_dev != info.st_dev ||
        named.st_ino != info.st_ino) {
        return false;  // the path no longer names the file opened
    }
    const int error = save_whole_file(target, the_run.image, PAK_SIZE, info.st_mode & 07777, false);
    if (error == EACCES || error == EPERM) {
        return write_image_in_place(fd, info);
    }
    errno = error;
    the_run.image_replaced = error == 0;
    return error == 0;
}

// A file this dump made goes again when the dump has nothing whole to put
// in it, but only while the path still names that very file.
void remove_created_file() {
    struct stat made {};
    struct stat named {};
    if (the_run.image_created && fstat(the_run.image_fd, &made) == 0 &&
        lstat(the_run.path, &named) == 0 && made.st_dev == named.st_dev &&
        made.st_ino == named.st_ino) {
        unlink(the_run.path);
    }
}

// Closes the image file, if open. A dump that cannot be closed may not
// be on the disk, so that turns a success into a failure.
int close_image(int status) {
    if (the_run.image_fd < 0) {
        return status;
    }
    const int closed = close(the_run.image_fd);
    the_run.image_fd = -1;
    // A file replaced whole is synced and closed already: what is closed
    // here is the old one, gone from its name.
    if (closed != 0 && the_run.mode == MODE_DUMP && status == 0 && !the_run.image_replaced) {
        report_path_error("cant write file", the_run.path, "");
        return 1;
    }
    return status;
}

// --- the transfers ---

void progress_tick() {
    ++the_run.progress_count;
    if (the_run.progress_count > PROGRESS_LIMIT) {
        console_print(".");
        the_run.progress_count = 0;
    }
}

// An absent or loose pak, or one still with the N64, gives the same idle
// value at every address: all 0xFF, or all 0x00. A device that answers
// with some other fixed byte is not this sign.
bool read_nothing(const char** detail) {
    const uint8_t first = the_run.image[0];
    if (first != 0xFF && first != 0x00) {
        return false;
    }
    for (size_t address = 1; address < PAK_SIZE; ++address) {
        if (the_run.image[address] != first) {
            return false;
        }
    }
    *detail = first == 0xFF ? " (every byte is 0xFF; check that the pak is in place and handed "
                              "back to the PC)"
                            : " (every byte is 0x00; check that the pak is in place and handed "
                              "back to the PC)";
    return true;
}

int dump_pak(const char* path) {
    if (!open_dump_file(path)) {
        report_path_error("cant find file", path, "");
        return 1;
    }
    transfer_begins();
    console_print(
        "Control passed to N64.\nCopy required files to MemPak and then press any key.\n");
    console_wait_key();
    console_print("Control passed back to PC.\nDumping MemPak");
    bus_take();
    select_read();
    for (size_t address = 0; address < PAK_SIZE; ++address) {
        write_address(static_cast<uint16_t>(address));
        the_run.image[address] = read_data();
        progress_tick();
    }
    // Nothing read: the file stays as it was before the run.
    if (const char* detail = nullptr; read_nothing(&detail)) {
        remove_created_file();
        report_path_error("dump read nothing", path, detail);
        return 1;
    }
    if (!write_image()) {
        remove_created_file();  // a new file would hold only part of a pak
        report_path_error("cant write file", path, "");
        return 1;
    }
    return 0;
}

// What to do instead of uploading a file whose pak reaches a MemPak as
// `reach` says, the end of the refusal's detail.
const char* upload_advice(PakReach reach, bool several_paks) {
    switch (reach) {
        case REACH_TAKEN_OUT:
            return several_paks
                       ? "'ruvo-pak extract --pak N FILE PAK' writes pak N as a raw pak: upload "
                         "that"
                       : "'ruvo-pak extract FILE PAK' writes the pak in it as a raw pak: upload "
                         "that";
        case REACH_PUT_IN_ORDER:
            return "'ruvo-pak convert --to raw FILE PAK' writes it in the console's order: upload "
                   "that";
        case REACH_NEVER:
            return "the Quorvelix moves a pak of one bank, 32768 bytes, and no command makes one "
                   "of it";
        case REACH_AS_IT_IS:
            break;
    }
    return "";
}

// Whether the upload refuses the file of `size` bytes read as `container`,
// which holds saves some other way than as a pak, whole or one that its
// bytes show was meant to be one (cut short or with bytes added): the
// message ("cant upload a DexDrive image") in `message`, and in `detail`
// what follows the path, the file's kind and size and what to do instead
// (" (36928 bytes: a DexDrive image; 'ruvo-pak extract FILE PAK' ...)").
bool upload_refused(const Container& container, size_t size, std::string& message,
                    std::string& detail) {
    const ContainerType& type = container_or_meant(container);
    const bool whole = container.kind != nullptr;  // else the kind it was meant to be
    if (type.reach == REACH_AS_IT_IS) {
        return false;
    }
    std::string advice = type.paks_sit != nullptr ? std::string(type.paks_sit) + ": " : "";
    advice += upload_advice(type.reach, type.several_paks);
    message = std::string("cant upload a ") +
              (type.upload_name != nullptr ? type.upload_name : type.name);
    detail = whole ? " (" + std::to_string(size) + " bytes: a " + container_text(container) + "; " +
                         advice + ")"
                   : " (" + container.not_image + "; " + advice + ")";
    return true;
}

// A file of `size` bytes whose first 32768 the upload would send: a pak,
// or a file that holds saves some other way, which the pak must never get
// (it would take the file's header as its ID, or be blanked). Says why and
// what to do, and answers false, for the files refused: every kind of file
// the container table knows by its size or bytes (its row says what to
// do), a pak of several banks, a blank file and one that holds no pak
// structure at all. Warns of a pak the console would call damaged, which
// is still sent: restoring a dump byte for byte is the tool's job.
bool upload_is_a_pak(const char* path, size_t size) {
    const uint8_t* bytes = upload_file;
    // Of a file longer than any pak, the first bytes show what it was meant
    // to be: they are all the rows read of it.
    const Container container = identify_container(bytes, size);
    std::string refusal;
    std::string refusal_detail;
    if (upload_refused(container, size, refusal, refusal_detail)) {
        report_path_error(refusal.c_str(), path, refusal_detail.c_str());
        return false;
    }
    const uint8_t first = bytes[0];
    bool one_value = first == 0x00 || first == 0xFF;
    for (size_t i = 1; one_value && i < PAK_SIZE; ++i) {
        one_value = bytes[i] == first;
    }
    if (one_value) {
        report_path_error("cant upload a file that would blank the pak", path,
                          first == 0xFF ? " (every byte is 0xFF; for a clean pak upload what "
                                          "'ruvo-pak format PAK' writes)"
                                        : " (every byte is 0x00; for a clean pak upload what "
                                          "'ruvo-pak format PAK' writes)");
        return false;
    }
    PakSlice slice;  // the first 32768 bytes, as one bank
    if (!container.paks.empty()) {
        slice = container.paks[0];
    }
    const PakReport report = check_pak(bytes, slice, nullptr);
    if (report.no_structure) {
        report_path_error("cant upload a file that holds no pak structure", path,
                          " (no valid ID, no index that reads as a table, no whole note: it is "
                          "no MemPak image; for a clean pak upload what 'ruvo-pak format PAK' "
                          "writes)");
        return false;
    }
    // The banks the ID says: the layout's, or those the judge found beyond
    // the file.
    int banks = report.banks;
    for (const Finding& finding : report.findings) {
        if (finding.code == FindingCode::ID_BANKS_BEYOND_FILE) {
            banks = static_cast<int>(finding.context.number);
        }
    }
    if (banks > 1) {
        char detail[160];
        std::snprintf(detail, sizeof detail,
                      " (its ID says %d banks; the Quorvelix moves a pak of one bank, 32768 "
                      "bytes, and no command makes one of it)",
                      banks);
        report_path_error("cant upload a pak of several banks", path, detail);
        return false;
    }
    if (report.verdict == VERDICT_DAMAGED) {
        for (const Finding& finding : report.findings) {
            if (finding.level != LEVEL_WARN) {
                say_beside("Warning: '", shown(path),
                           "' is a pak the console calls damaged: ", finding.text().c_str(),
                           "; it is sent as it is ('ruvo-pak repair' mends a copy of it)");
                break;
            }
        }
    }
    return true;
}

// The size of the file read into upload_file, `got` bytes of it: a file
// longer than the buffer is read no further, and a regular one is as long
// as the system says.
size_t upload_size(size_t got) {
    struct stat info {};
    if (got > UPLOAD_FILE_LIMIT && fstat(the_run.image_fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<size_t>(info.st_size) > got) {
        return static_cast<size_t>(info.st_size);
    }
    return got;
}

int upload_pak(const char* path) {
    the_run.image_fd = open(path, O_RDONLY | O_CLOEXEC);
    if (the_run.image_fd < 0) {
        report_path_error("cant find file", path, "");
        return 1;
    }
    // The whole file is in hand, and judged, before the pak is taken from
    // the N64, so a bad file never reaches the pak.
    const ssize_t got = read_fully(the_run.image_fd, upload_file, sizeof upload_file);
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
    if (!upload_is_a_pak(path, upload_size(static_cast<size_t>(got)))) {
        return 1;
    }
    transfer_begins();
    console_print("Uploading MemPak");
    bus_take();
    select_write();
    for (size_t index = 0; index < PAK_SIZE; ++index) {
        write_data(upload_file[index]);
        progress_tick();
    }
    return 0;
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

// Descriptors 0, 1 and 2 are the console's. One the tool was started
// without gets /dev/null, before any file is opened: otherwise the image
// file or the trace would take its number, and the banner would go into it.
bool open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lowest free number is this one: every lower one is open.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0) {
                close(opened);
            }
            return false;
        }
    }
    return true;
}

// The run up to its closing message; the image file may still be open.
int run_sequence(int argc, char** argv) {
    if (argc != 3) {
        show_banner(USAGE_ROWS);
        return 1;
    }
    show_banner(BANNER_ROWS);
    the_run.mode = choose_mode(argv[1]);
    the_run.path = argv[2];

    if (const char* refusal = ports_open()) {
        report_error(refusal);
        return 1;
    }
    // Before any file is opened: files are the user's business, not root's.
    if (const char* failure = drop_privileges()) {
        report_error(failure);
        ports_close();
        return 1;
    }

    bus_release();
    int status = 0;
    if (the_run.mode == MODE_NONE) {
        console_print("Error: Invalid option used.\n");
    } else if (the_run.mode == MODE_DUMP) {
        status = dump_pak(the_run.path);
    } else {
        status = upload_pak(the_run.path);
    }
    if (const char* fault = ports_close()) {
        if (status == 0) {
            report_error(fault);
            status = 1;
        }
    }
    if (status == 0 && the_run.mode != MODE_NONE) {
        console_print("Completed.\n");
    }
    return status;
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
    if (!open_standard_descriptors()) {
        return 1;  // no /dev/null: nothing can be opened safely, nor told
    }
    const int status = run_sequence(argc, argv);
    console_finish();  // the closing message is out before the file is closed
    return close_image(status);
}
