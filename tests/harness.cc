/*
 * Runs programs in child processes and hands back their output with the exit status or signal, and
 * builds the files, pak images and port traces that tests compare against. Both ways of running
 * end in one fork-and-exec routine, which gives the child a fixed PATH and the variables passed
 * in, nothing inherited. The trace builders turn control values and pak bytes into one line per
 * port access, in order. The readers of help, option lists and shell completion run a program the
 * same way and parse its standard output; a bad exit there is a test failure, not an exception, so
 * they still return what they found.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "app/banner.h"
#include "tests/port_sequences.h"

namespace {

// The customary number of the user nobody on Linux, used as the group id too.
constexpr uid_t NOBODY = 65534;

std::string dots(int count) {
    return std::string(static_cast<size_t>(count), '.');
}

const std::string dump_dots_text =
    "Control passed to N64.\nCopy required files to MemPak and then press any key.\n"
    "Control passed back to PC.\nDumping MemPak" +
    dots(31);
const std::string dump_tail_text = dump_dots_text + "Completed.\n";
const std::string upload_tail_text = "Uploading MemPak" + dots(31) + "Completed.\n";

// Two lower-case digits of the low eight bits: 0x1A gives "1a", and higher bits are dropped.
std::string hex2(unsigned value) {
    const char* digits = "0123456789abcdef";
    return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

void append_control(std::vector<std::string>& lines, const ControlBytes& values) {
    for (uint8_t value : values) {
        lines.push_back("out 300 " + hex2(value));
    }
}

}  // namespace

// These point into the strings above, which are built at start-up in the order written here.
// Another file's static initializer must not rely on them, since the order between files is not
// fixed.
const char* const DUMP_DOTS = dump_dots_text.c_str();
const char* const DUMP_TAIL = dump_tail_text.c_str();
const char* const UPLOAD_TAIL = upload_tail_text.c_str();

namespace {

// Whether every user may reach and run `path` by its mode bits: each
// directory on the way, and the file itself, executable for others.
bool others_can_run(const std::string& path) {
    const std::string absolute = std::filesystem::absolute(path).string();
    // The search starts at 1 to step over the root slash. For /root/a/prog it tests /root, then
    // /root/a; the file itself is tested after the loop.
    for (size_t slash = absolute.find('/', 1); slash != std::string::npos;
         slash = absolute.find('/', slash + 1)) {
        struct stat info {};
        if (stat(absolute.substr(0, slash).c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
            return false;
        }
    }
    struct stat info {};
    return stat(absolute.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) != 0;
}

}  // namespace

// A program the user nobody can run. A tree kept where only root may
// enter (a clone in /root, mode 0700) holds programs nobody cannot reach:
// such a program is copied, once, into a directory of its own under /tmp
// that every user may enter. (Inputs are the tests' own, in TempDir.)
std::string program_for_others(const std::string& program) {
    // Only root changes user in run_as, so for any other caller the program is already run by
    // someone who can reach it as before.
    if (getuid() != 0 || others_can_run(program)) {
        return program;
    }
    // Keyed by the path as given. A program rebuilt after its first copy would still run from the
    // old copy within this process.
    static std::map<std::string, std::string> copies;
    const auto known = copies.find(program);
    if (known != copies.end()) {
        return known->second;
    }
    // Made when the first copy is needed and removed at normal exit. mkdtemp creates the directory
    // with mode 0700, so the chmod is what lets nobody in.
    static struct CopyDir {
        std::string dir = "/tmp/ruvo-programs-XXXXXX";
        CopyDir() {
            if (mkdtemp(dir.data()) == nullptr || chmod(dir.c_str(), 0755) != 0) {
                throw std::runtime_error("cannot make a directory for programs under /tmp");
            }
        }
        ~CopyDir() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    } copy_dir;
    // The count in front keeps programs with the same file name from different directories apart:
    // 0-tool, then 1-tool.
    const std::string copy = copy_dir.dir + "/" + std::to_string(copies.size()) + "-" +
                             std::filesystem::path(program).filename().string();
    std::error_code failed;
    std::filesystem::copy_file(program, copy, failed);
    if (failed || chmod(copy.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot copy " + program + " to " + copy);
    }
    copies[program] = copy;
    return copy;
}

namespace {

// Starts the program with standard input at /dev/null, collects both outputs until they close,
// then reaps the child. Throws only when the pipes cannot be made; a program that cannot be
// started shows as status 127, and a failed change of user as 126.
RunResult run_as(const std::string& program, const std::vector<std::string>& args,
                 const EnvList& env, bool unprivileged) {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> env_strings = {"PATH=/usr/bin:/bin"};
    for (const auto& entry : env) {
        env_strings.push_back(entry.first + "=" + entry.second);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // Filled only once env_strings is complete: a later push_back could move the strings and leave
    // these pointers dangling. Both arrays end in a null pointer, as execve requires.
    std::vector<char*> envp;
    for (auto& entry : env_strings) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal: the key wait must not block
        if (unprivileged) {
            // No capability may reach the program: none passed on, none
            // gained from a file, none kept from root.
            prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
            prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
            // The order matters: once setuid has given up root, setgroups and setgid would no
            // longer be allowed.
            if (getuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
                _exit(126);
            }
        }
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        execve(program.c_str(), argv.data(), envp.data());
        // On the run's standard error, so that a failing test shows the cause.
        const char* why = std::strerror(errno);
        for (const char* part : {"cannot run ", program.c_str(), ": ", why, "\n"}) {
            (void)!write(STDERR_FILENO, part, std::strlen(part));
        }
        // _exit rather than exit, so that the child does not run the parent's static destructors,
        // which would delete the directory of copied programs, nor flush its buffered output a
        // second time.
        _exit(127);
    }
    // The parent must drop its own write ends, or the reads below would never see end of file and
    // the loop would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    // Read both pipes together so neither can fill up and stall the child.
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN: a pipe closed with nothing left in it reports
            // POLLHUP alone, and the read that returns 0 is what ends it.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can be waited for alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    // Just one of the two fields is set; the other keeps the value RunResult starts with.
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.signal = WTERMSIG(wait_status);
    }
    return result;
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const EnvList& env) {
    return run_as(program, args, env, false);
}

// The program may be replaced by a copy under /tmp, so its own path can differ from the one passed
// in.
RunResult run_unprivileged(const std::string& program, const std::vector<std::string>& args,
                           const EnvList& env) {
    return run_as(program_for_others(program), args, env, true);
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ruvo-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;  // leftovers in the temporary directory are harmless
    std::filesystem::remove_all(dir_, ignored);
}

bool file_exists(const std::string& path) {
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path.c_str(), &info) == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file; file_exists tells
// them apart.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

Bytes read_file(const std::string& path) {
    return bytes_of(read_text(path));
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The rows run on without line breaks, and rows must not exceed those banner_screen holds.
std::string banner_rows(int rows) {
    return std::string(reinterpret_cast<const char*>(banner_screen.data()),
                       static_cast<size_t>(rows) * SCREEN_COLS);
}

std::vector<std::string> trace_release() {
    std::vector<std::string> lines;
    append_control(lines, RELEASE_CONTROL);
    return lines;
}

// Three lines for each byte: low address, high address, then the value read. The byte 0xAB at
// 0x1234 gives "out 301 34", "out 302 12", "in 303 ab". The two address bytes cover at most 64
// KiB.
std::vector<std::string> trace_dump(const Bytes& pak) {
    std::vector<std::string> lines;
    append_control(lines, DUMP_CONTROL);
    for (unsigned address = 0; address < pak.size(); ++address) {
        lines.push_back("out 301 " + hex2(address & 0xFF));
        lines.push_back("out 302 " + hex2(address >> 8));
        lines.push_back("in 303 " + hex2(pak[address]));
    }
    return lines;
}

// Unlike a dump, no address is written after the control values; a byte's place follows from the
// order alone.
std::vector<std::string> trace_upload(const Bytes& sent) {
    std::vector<std::string> lines;
    append_control(lines, UPLOAD_CONTROL);
    for (uint8_t byte : sent) {
        lines.push_back("out 303 " + hex2(byte));
    }
    return lines;
}

// The same seed gives the same pak, so a test can rebuild its expected bytes.
Bytes patterned_pak(uint8_t seed) {
    Bytes pak(32768, 0);
    uint32_t state = 0x9E3779B9u ^ seed;
    for (size_t i = 0; i < pak.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low byte of this generator repeats every 256 steps,
        // which would make all pages alike.
        pak[i] = static_cast<uint8_t>(state >> 24);
    }
    const uint8_t specials[] = {0x00, 0x0A, 0x0D, 0x1A};
    // Puts NUL, line feed, carriage return and Ctrl-Z, bytes that text handling may alter or stop
    // at, at offsets 0, 97, 194, 291 and so on. As 97 is odd, they fall at shifting places within
    // the pages.
    for (size_t i = 0; i < pak.size(); i += 97) {
        pak[i] = specials[(i / 97) % 4];
    }
    // The file system of an empty pak, as mempak-format.md lays it out, so
    // that the upload takes it for the pak it is: an ID at its four places
    // (device id 0x0001, 1 bank, checksums A and B = 0xFFF2 - A), the blank
    // index and its backup, an empty note table. Block 0, the label and
    // the unused blocks keep the pattern; so do the data pages.
    Bytes id = bytes_at(pak, 0x20, 32);
    id[0x18] = 0x00;
    id[0x19] = 0x01;
    id[0x1A] = 0x01;
    id[0x1B] = 0x00;
    unsigned sum = 0;
    // Adds the 14 big-endian words before the checksums, so bytes 0x18 to 0x1B must be set first.
    // A sum of 0x1234 gives B = 0xEDBE; the mask on B covers an A above 0xFFF2, where the
    // subtraction wraps.
    for (size_t at = 0; at < 0x1C; at += 2) {
        sum += static_cast<unsigned>(id[at] << 8 | id[at + 1]);
    }
    const unsigned a = sum & 0xFFFF;
    const unsigned b = (0xFFF2 - a) & 0xFFFF;
    id[0x1C] = static_cast<uint8_t>(a >> 8);
    id[0x1D] = static_cast<uint8_t>(a & 0xFF);
    id[0x1E] = static_cast<uint8_t>(b >> 8);
    id[0x1F] = static_cast<uint8_t>(b & 0xFF);
    for (size_t at : {0x20, 0x60, 0x80, 0xC0}) {
        put_bytes(pak, at, id);
    }
    Bytes index(256, 0);
    index[0] = 0x01;
    // The low byte of the sum of the entries set below: 123 entries of 3 make 369, or 0x171.
    // Changing any of them means changing this byte too.
    index[1] = 0x71;
    // Entry 5 is the first data page of a one-bank pak, after the ID page, two index pages and two
    // note table pages.
    for (size_t entry = 5; entry < 128; ++entry) {
        index[2 * entry + 1] = 0x03;
    }
    put_bytes(pak, 0x100, index);
    put_bytes(pak, 0x200, index);
    put_bytes(pak, 0x300, Bytes(0x200, 0));
    return pak;
}

Bytes damaged_patterned_pak(uint8_t seed) {
    Bytes pak = patterned_pak(seed);
    for (size_t copy : {0x20u, 0x60u, 0x80u, 0xC0u}) {
        // Changes the high byte of checksum A in every ID copy, so none matches its sum and no
        // sound copy is left to restore from. The rest equals patterned_pak of the same seed.
        pak[copy + 0x1C] ^= 0x5A;
    }
    return pak;
}

namespace {

std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// Takes the first word of each line between "Commands:" and the next empty line. A description
// wrapped onto a second line would therefore add a word that is no command.
std::vector<std::string> listed_commands(const std::string& program) {
    const RunResult help = run_program(program, {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    std::vector<std::string> listed;
    bool inside = false;
    for (const std::string& line : text_lines(help.out)) {
        if (line == "Commands:") {
            inside = true;
        } else if (line.empty()) {
            inside = false;
        } else if (inside) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            listed.push_back(word);
        }
    }
    return listed;
}

std::vector<ListedOption> listed_options(const std::string& program, const std::string& word) {
    const RunResult listed = run_program(program, {"--list-options", word});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<ListedOption> rows;
    for (const std::string& line : text_lines(listed.out)) {
        std::istringstream in(line);
        ListedOption row;
        in >> row.name >> row.letter >> row.value;
        // The rest of the line, inner spaces included, belongs to words; only the gap before it is
        // skipped.
        std::getline(in >> std::ws, row.words);
        // The listing writes "-" for an empty column, since splitting at spaces would otherwise
        // shift the later columns.
        row.letter = row.letter == "-" ? "" : row.letter;
        row.words = row.words == "-" ? "" : row.words;
        rows.push_back(row);
    }
    EXPECT_FALSE(rows.empty()) << "no options listed for " << word;
    return rows;
}

std::vector<std::string> completion_candidates(const std::string& script, const std::string& dir,
                                               const std::vector<std::string>& words,
                                               const std::string& function, const EnvList& env) {
    // Bash takes the argument after the command text as $0, here the script, and the rest as "$@".
    // The last of words is the one being completed: two words give COMP_CWORD 1. The cd comes
    // first, so a relative script path is resolved from dir, and dir must hold no single quote.
    std::vector<std::string> args = {
        "--norc", "--noprofile", "-c",
        "cd '" + dir +
            "' && source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " +
            function + "; printf '%s\\n' \"${COMPREPLY[@]}\"",
        script};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult result = run_program("/bin/bash", args, env);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> found;
    for (const std::string& line : text_lines(result.out)) {
        // With no candidates printf still prints one empty line, which must not count as a
        // candidate.
        if (!line.empty()) {
            found.push_back(line);
        }
    }
    // Sorted so that callers need not depend on the order the function offers them; duplicates
    // stay.
    std::sort(found.begin(), found.end());
    return found;
}
