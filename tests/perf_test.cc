// Costs that must hold whatever the machine's load: heap allocations and
// system calls of a dump and an upload on the virtual device; the bytes
// ruvo-pak reads of an input larger than any image, its heap, its
// instructions per byte and page faults of a banked pak, and the
// instructions of check's text report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/harness.h"
#include "tests/mempak_fixtures.h"

namespace {

const std::string SIM = RUVO_SIM_BIN;
const std::string PAK_BIN = RUVO_PAK_BIN;
// The programs are linked statically, which no preload reaches nor
// valgrind's heap tools: the heap is counted on their shared twins, the
// same objects with the C library shared.
const std::string SIM_SHARED = RUVO_SIM_SHARED_BIN;
const std::string PAK_SHARED_BIN = RUVO_PAK_SHARED_BIN;
const std::string STRACE = "/usr/bin/strace";
const std::string VALGRIND = "/usr/bin/valgrind";

struct Costs : ::testing::Test {
    TempDir tmp;
    std::string image = tmp.path("image.mpk");
    void SetUp() override { write_file(image, damaged_patterned_pak(7)); }

    unsigned long allocations(const std::string& program, const std::vector<std::string>& args) {
        const std::string count_file = tmp.path("allocations");
        const RunResult result = run_program(
            program, args, {{"LD_PRELOAD", ALLOC_COUNT_LIB}, {"ALLOC_COUNT_FILE", count_file}});
        EXPECT_EQ(result.status, 0) << result.out;
        const std::string count = read_text(count_file);
        EXPECT_FALSE(count.empty()) << "the counter was not loaded";
        return std::stoul(count.empty() ? "0" : count);
    }

    // The instructions one run executes, counted by valgrind; 0 without it.
    // With `only`, those within the functions it names (a callgrind pattern).
    double instructions(const std::string& program, const std::vector<std::string>& args,
                        const std::string& only = "") {
        std::vector<std::string> command = {"--tool=callgrind",
                                            "--callgrind-out-file=" + tmp.path("callgrind")};
        if (!only.empty()) {
            command.push_back("--collect-atstart=no");
            command.push_back("--toggle-collect=" + only);
        }
        command.push_back(program);
        command.insert(command.end(), args.begin(), args.end());
        const RunResult result = run_program(VALGRIND, command);
        EXPECT_EQ(result.status, 0) << result.err;
        std::smatch match;
        const std::regex collected(R"(Collected : (\d+))");
        EXPECT_TRUE(std::regex_search(result.err, match, collected)) << result.err;
        return match.empty() ? 0.0 : std::stod(match[1]);
    }

    // The system calls of one run with standard output to a file.
    std::vector<std::string> syscalls(const std::vector<std::string>& args) {
        if (access(STRACE.c_str(), X_OK) != 0) {
            return {};
        }
        const std::string log = tmp.path("strace.log");
        std::vector<std::string> command = {
            "-c", "exec \"$@\" > \"$0\"", tmp.path("stdout"), STRACE, "-qq", "-o", log, SIM};
        command.insert(command.end(), args.begin(), args.end());
        const RunResult result = run_program("/bin/sh", command);
        EXPECT_EQ(result.status, 0) << result.err;
        return read_lines(log);
    }
};

size_t count_calls(const std::vector<std::string>& calls, const std::string& name) {
    size_t count = 0;
    for (const std::string& call : calls) {
        count += call.rfind(name + "(", 0) == 0 ? 1 : 0;
    }
    return count;
}

// The runtime is the C and C++ one the tool links: the C++ library keeps
// a heap block for exceptions from its start.
TEST_F(Costs, TransfersAllocateNothingBeyondTheRuntime) {
    const unsigned long runtime = allocations(EMPTY_CXX_PROGRAM, {});
    EXPECT_LE(runtime, allocations(EMPTY_PROGRAM, {}) + 1);
    EXPECT_EQ(allocations(SIM_SHARED, {"dp", tmp.path("dump.mpk")}), runtime);
    // The upload's only ones are the image judge's report on its file, made
    // once before the pak is taken: far fewer than one a byte moved.
    const unsigned long upload = allocations(SIM_SHARED, {"up", image});
    EXPECT_GT(upload, runtime) << "the upload's file was not judged";
    EXPECT_LT(upload, runtime + 1000);
}

TEST_F(Costs, DumpWritesTheImageInOnePieceAndTheTextInTwo) {
    const auto calls = syscalls({"dp", tmp.path("dump.mpk")});
    if (calls.empty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    EXPECT_LE(count_calls(calls, "write"), 4u);
    const std::regex whole_image(R"(^write\(\d+, .*, 32768\) += 32768$)");
    size_t image_writes = 0;
    for (const std::string& call : calls) {
        image_writes += std::regex_match(call, whole_image) ? 1 : 0;
    }
    EXPECT_EQ(image_writes, 1u);
    EXPECT_LT(calls.size(), 100u) << "system calls grow with the bytes moved";
    EXPECT_EQ(read_text(tmp.path("stdout")), banner_rows(14) + DUMP_TAIL);

    // "Completed." reaches standard output before the dump file is closed.
    const std::regex opened(R"(^openat\(.*dump\.mpk", .*\) = (\d+)$)");
    size_t last_output = 0;
    size_t closed = 0;
    std::string image_fd;
    for (size_t i = 0; i < calls.size(); ++i) {
        std::smatch match;
        if (std::regex_match(calls[i], match, opened)) {
            image_fd = match[1];
        } else if (calls[i].rfind("write(1, ", 0) == 0) {
            last_output = i;
        } else if (!image_fd.empty() && calls[i].rfind("close(" + image_fd + ")", 0) == 0) {
            closed = i;
        }
    }
    ASSERT_NE(closed, 0u) << "the dump file was not closed";
    EXPECT_LT(last_output, closed);
}

// A dump into a file it makes itself has no backup to keep whole: no
// temporary file, link or rename, no scan of the directory for temporaries
// of other runs, no signal handler to remove one; the file and its
// directory are synced once each. 74 calls when the image went through a
// temporary file, 35 now (standard output is asked once whether it is a
// terminal).
TEST_F(Costs, DumpIntoANewFileMakesOneFileAndTwoSyncs) {
    const auto calls = syscalls({"dp", tmp.path("dump.mpk")});
    if (calls.empty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    size_t created = 0;
    for (const std::string& call : calls) {
        created += call.find("O_CREAT") != std::string::npos ? 1 : 0;
        EXPECT_EQ(call.find("O_TMPFILE"), std::string::npos) << call;
    }
    EXPECT_EQ(created, 1u);
    EXPECT_EQ(count_calls(calls, "fsync"), 2u);
    for (const char* name : {"linkat", "link", "renameat", "renameat2", "rename", "getdents64",
                             "flock", "rt_sigaction", "rt_sigprocmask"}) {
        EXPECT_EQ(count_calls(calls, name), 0u) << name;
    }
    EXPECT_LE(calls.size(), 38u);
}

// The simulator's cost per byte moved, over what an empty C program costs.
TEST_F(Costs, TransfersCostFewInstructionsPerByte) {
    if (access(VALGRIND.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    if (!RUVO_SIM_LTO) {
        GTEST_SKIP() << "the limits are those of ruvo-sim linked with link-time optimisation (GCC)";
    }
    const double baseline = instructions(EMPTY_PROGRAM, {});
    const double dump = instructions(SIM, {"dp", tmp.path("dump.mpk")});
    // The upload judges its file once, before the transfer: the image
    // judge's cost, which grows with what the image holds and not with the
    // bytes moved, is left out of the transfer's.
    const double judged = instructions(SIM, {"up", image}, "check_pak*");
    const double upload = instructions(SIM, {"up", image}) - judged;
    ASSERT_GT(baseline, 0.0);
    ASSERT_GT(judged, 0.0) << "the judge was not found in the upload";
    EXPECT_LE((dump - baseline) / 32768, 40.0) << "dump: " << dump << " instructions";
    EXPECT_LE((upload - baseline) / 32768, 30.0) << "upload: " << upload << " instructions";
}

TEST_F(Costs, UploadReadsItsFileAtOnceAndWritesLittle) {
    const auto calls = syscalls({"up", image});
    if (calls.empty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    // The console text in at most two writes; on standard error one line
    // each: ruvo-sim's blank pak, and the warning of a damaged image (the
    // patterned image has no valid ID).
    size_t to_stdout = 0;
    size_t to_stderr = 0;
    for (const std::string& call : calls) {
        to_stdout += call.rfind("write(1, ", 0) == 0 ? 1 : 0;
        to_stderr += call.rfind("write(2, ", 0) == 0 ? 1 : 0;
    }
    EXPECT_LE(to_stdout, 2u);
    EXPECT_EQ(to_stderr, 2u);
    EXPECT_EQ(count_calls(calls, "write"), to_stdout + to_stderr);
    EXPECT_LT(calls.size(), 100u) << "system calls grow with the bytes moved";
    EXPECT_EQ(read_text(tmp.path("stdout")), banner_rows(14) + UPLOAD_TAIL);
}

}  // namespace

namespace {

// The largest image any container holds: a pak of 62 banks of 32768 bytes.
constexpr size_t LARGEST_IMAGE = 62 * 32768;  // 2031616

void put_be16(Bytes& bytes, size_t at, unsigned value) {
    bytes[at] = static_cast<uint8_t>((value >> 8) & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

// A pak of `banks` banks whose data pages all belong to 16 notes, each
// chain running on through the banks in order, laid out by hand: bank b's
// index at page 1 + b, its backup at 1 + N + b, the note table at 1 + 2N;
// the data pages 3 + 2N..127 of bank 0 and 1..127 of every other bank.
Bytes pak_full_of_notes(int banks) {
    Bytes pak = formatted_banked_pak(banks);
    std::vector<unsigned> links;
    for (int bank = 0; bank < banks; ++bank) {
        for (int page = bank == 0 ? 3 + 2 * banks : 1; page < 128; ++page) {
            links.push_back(static_cast<unsigned>(bank << 8 | page));
        }
    }
    const size_t notes = 16;
    const size_t table = static_cast<size_t>(1 + 2 * banks) * 256;
    for (size_t note = 0; note < notes; ++note) {
        const size_t first = links.size() * note / notes;
        const size_t end = links.size() * (note + 1) / notes;
        for (size_t i = first; i < end; ++i) {
            const unsigned link = links[i];
            put_be16(pak, static_cast<size_t>(1 + (link >> 8)) * 256 + 2 * (link & 0xFF),
                     i + 1 < end ? links[i + 1] : 0x0001);
            for (size_t b = 0; b < 256; ++b) {  // save data
                pak[(link >> 8) * PAK + (link & 0xFF) * 256 + b] =
                    static_cast<uint8_t>(note + i + b);
            }
        }
        Bytes entry(32, 0);
        put_bytes(entry, 0, bytes_of("NQ" + std::string(1, static_cast<char>('A' + note)) + "E"));
        put_bytes(entry, 4, "01"_b);
        put_be16(entry, 6, links[first]);
        entry[8] = 0x02;
        entry[0x10] = static_cast<uint8_t>(0x1A + note);  // a one-letter name, A to P
        put_bytes(pak, table + 32 * note, entry);
    }
    // Each bank's checksum (the low byte of the sum of its data entries' bytes)
    // and its backup.
    for (int bank = 0; bank < banks; ++bank) {
        const size_t index = static_cast<size_t>(1 + bank) * 256;
        unsigned sum = 0;
        for (size_t at = 2 * static_cast<size_t>(bank == 0 ? 3 + 2 * banks : 1); at < 256; ++at) {
            sum += static_cast<uint8_t>(pak[index + at]);
        }
        pak[index + 1] = static_cast<uint8_t>(sum & 0xFF);
        put_bytes(pak, static_cast<size_t>(1 + banks + bank) * 256, bytes_at(pak, index, 256));
    }
    return pak;
}

struct PakCosts : ::testing::Test {
    TempDir tmp;

    // The bytes of `path` one run took, by strace: those each read() or
    // pread() returned, and those it mapped (a large file check only
    // judges).
    // `stdin_from` given: `path` is "-", and standard input that file.
    size_t bytes_read(const std::vector<std::string>& args, const std::string& path,
                      RunResult& result, const std::string& stdin_from = "") {
        const std::string log = tmp.path("strace.log");
        std::vector<std::string> command = {"-qq", "-e", "trace=openat,fcntl,read,pread64,mmap",
                                            "-o",  log,  PAK_BIN};
        command.insert(command.end(), args.begin(), args.end());
        if (stdin_from.empty()) {
            result = run_program(STRACE, command);
        } else {
            command.insert(command.begin(), {"-c", "exec \"$0\" \"$@\" < \"$STDIN_FROM\"", STRACE});
            result = run_program("/bin/sh", command, {{"STDIN_FROM", stdin_from}});
        }
        // Standard input is read through a descriptor of its own.
        const std::regex opened(path == "-"
                                    ? std::string(R"(^fcntl\(0, F_DUPFD_CLOEXEC, 0\) += (\d+)$)")
                                    : "^openat\\(.*\"" + path + "\", .*\\) = (\\d+)$");
        const std::regex read_call(R"(^p?read(?:64)?\((\d+), .*\) = (\d+)$)");
        const std::regex map_call(
            R"(^mmap\(NULL, (\d+), PROT_READ, MAP_PRIVATE, (\d+), 0\) = 0x.*$)");
        std::string fd;
        size_t total = 0;
        for (const std::string& line : read_lines(log)) {
            std::smatch match;
            if (std::regex_match(line, match, opened)) {
                fd = match[1];
            } else if (!fd.empty() && std::regex_match(line, match, read_call) && match[1] == fd) {
                total += std::stoul(match[2]);
            } else if (!fd.empty() && std::regex_match(line, match, map_call) && match[2] == fd) {
                total += std::stoul(match[1]);
            }
        }
        return total;
    }

    // The largest heap one run held, by valgrind's massif (its own count of
    // bytes allocated, the allocator's overhead included).
    // A last argument "<FILE" is standard input from FILE.
    size_t peak_heap(std::vector<std::string> args) {
        const std::string out = tmp.path("massif.out");
        std::vector<std::string> command = {"--tool=massif", "--massif-out-file=" + out,
                                            PAK_SHARED_BIN};
        std::string stdin_from = "/dev/null";
        if (!args.empty() && args.back()[0] == '<') {
            stdin_from = args.back().substr(1);
            args.pop_back();
        }
        command.insert(command.end(), args.begin(), args.end());
        command.insert(command.begin(), {"-c", "exec \"$0\" \"$@\" < \"$STDIN_FROM\"", VALGRIND});
        const RunResult result = run_program("/bin/sh", command, {{"STDIN_FROM", stdin_from}});
        EXPECT_LE(result.status, 1) << result.err;
        size_t peak = 0;
        size_t heap = 0;
        std::ifstream snapshots(out);
        std::string line;
        while (std::getline(snapshots, line)) {
            if (line.rfind("mem_heap_B=", 0) == 0) {
                heap = std::stoul(line.substr(11));
            } else if (line.rfind("mem_heap_extra_B=", 0) == 0) {
                peak = std::max(peak, heap + std::stoul(line.substr(17)));
            }
        }
        EXPECT_GT(peak, 0u) << "no massif snapshot";
        return peak;
    }

    // What valgrind's memcheck counts of one run's heap: its allocations
    // and the bytes they asked for, in all.
    struct HeapUse {
        unsigned long allocations = 0;
        unsigned long bytes = 0;
    };
    HeapUse heap_use(const std::vector<std::string>& args) {
        std::vector<std::string> command = {"--tool=memcheck", PAK_SHARED_BIN};
        command.insert(command.end(), args.begin(), args.end());
        const RunResult result = run_program(VALGRIND, command);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        std::smatch match;
        const std::regex usage(
            R"(total heap usage: ([\d,]+) allocs, [\d,]+ frees, ([\d,]+) bytes)");
        EXPECT_TRUE(std::regex_search(result.err, match, usage)) << result.err;
        const auto number = [](std::string text) {
            text.erase(std::remove(text.begin(), text.end(), ','), text.end());
            return std::stoul(text);
        };
        HeapUse use;
        if (!match.empty()) {
            use.allocations = number(match[1]);
            use.bytes = number(match[2]);
        }
        return use;
    }

    // The page faults of one run (its minor faults: the pages it was
    // given, of fresh memory or of the page cache), standard output and
    // error to /dev/null.
    long page_faults(const std::vector<std::string>& args) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(PAK_BIN.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = -1;
        struct rusage usage {};
        EXPECT_EQ(wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return usage.ru_minflt;
    }

    // The instructions of one run, by callgrind; with `only`, those within
    // the functions it names (a callgrind pattern).
    double instructions(const std::vector<std::string>& args, const std::string& only = "",
                        int status = 0) {
        std::vector<std::string> command = {"--tool=callgrind",
                                            "--callgrind-out-file=" + tmp.path("callgrind")};
        if (!only.empty()) {
            command.push_back("--collect-atstart=no");
            command.push_back("--toggle-collect=" + only);
        }
        command.push_back(PAK_BIN);
        command.insert(command.end(), args.begin(), args.end());
        const RunResult result = run_program(VALGRIND, command);
        EXPECT_EQ(result.status, status) << result.out << result.err;
        std::smatch match;
        const std::regex collected(R"(Collected : (\d+))");
        EXPECT_TRUE(std::regex_search(result.err, match, collected)) << result.err;
        return match.empty() ? 0.0 : std::stod(match[1]);
    }
};

// An input larger than any image is said to be none, and is not read
// further than one byte past the largest: an endless stream, a large
// sparse file, a file one byte too long; the largest itself is judged
// from its first bank (every table of its banks is there) and the block
// after it (where a raw pak's comment block would begin).
struct ReadCase {
    const char* name;
    const char* path;   // in the temporary directory, or absolute; "-" reads /dev/zero
    size_t size;        // of the file made there; 0 for none
    const char* cause;  // after "not a MemPak image: ", or "" for an image
    size_t most_read;   // bytes read from it at most
};

const ReadCase READ_CASES[] = {
    {"EndlessStream", "-", 0, "more than 2031616 bytes, larger than any pak", LARGEST_IMAGE + 1},
    {"HundredMebibyteFile", "huge.mpk", 100 * 1024 * 1024, "104857600 bytes, larger than any pak",
     0},
    {"OneByteMoreThanTheLargest", "over.mpk", LARGEST_IMAGE + 1,
     "2031617 bytes, larger than any pak", 0},
    {"TheLargestImage", "largest.mpk", LARGEST_IMAGE, "", 32768 + 4096},
};

struct ReadCap : PakCosts, ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCap, InputIsReadNoFurtherThanTheLargestImage) {
    if (access(STRACE.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const ReadCase& c = GetParam();
    std::string path = c.path;
    if (path[0] != '/' && path != "-") {
        path = tmp.path(path);
        if (c.size == LARGEST_IMAGE) {
            write_file(path, formatted_banked_pak(62));
        } else {
            write_text(path, "");
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        }
    }
    RunResult result;
    const size_t read = bytes_read({"check", path}, path, result, path == "-" ? "/dev/zero" : "");
    EXPECT_LE(read, c.most_read);
    if (path == "-") {
        EXPECT_GT(read, LARGEST_IMAGE) << "the stream was not read";
    }
    if (c.cause[0] != '\0') {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, path + ": not a MemPak image: " + c.cause + "\n");
    } else {
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out.rfind(path + ": ok\n  62-bank pak", 0), 0u) << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReadCap, ::testing::ValuesIn(READ_CASES), case_name<ReadCase>);

// The heap of each command on the largest image and on an endless input
// stays within 6 MiB: with the program's own pages, 8 MB at most. A
// command holds no more than the pak read, its changed copy and the
// written file read back.
TEST_F(PakCosts, NoCommandHoldsMoreThanSixMebibytesOfHeap) {
    if (access(VALGRIND.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    const std::string pak = tmp.path("full.mpk");
    Bytes full = pak_full_of_notes(62);
    write_file(pak, full);
    // A note of 1900 pages into the 1937 that slots 0-3 leave (7748 data
    // pages in 16 notes of 484 or 485): a basic note, the entry with CA FE
    // as its first page, then the pages.
    const std::string roomy = tmp.path("roomy.mpk");
    ASSERT_EQ(run_program(PAK_BIN, {"rm", "-o", roomy, pak, "0", "1", "2", "3"}).status, 0);
    Bytes note(32, 0);
    put_bytes(note, 0, "NQZE01\xCA\xFE"_b);
    note[8] = 0x02;
    note[0x10] = 0x33;  // "Z"
    note += Bytes(1900 * 256, 0x5A);
    write_file(tmp.path("big.note"), note);
    // A damaged copy: the publisher code of slot 5 zeroed.
    Bytes damaged = full;
    put_bytes(damaged, (1 + 2 * 62) * 256 + 5 * 32 + 4, Bytes(2, 0));
    write_file(tmp.path("damaged.mpk"), damaged);
    mkdir(tmp.path("notes").c_str(), 0755);

    const size_t bound = 6 * 1024 * 1024;
    const std::vector<std::vector<std::string>> commands = {
        {"check", "-", "</dev/zero"},
        {"check", pak},
        {"ls", "--json", pak},
        {"repair", tmp.path("damaged.mpk"), tmp.path("repaired.mpk")},
        {"import", "-o", tmp.path("imported.mpk"), roomy, tmp.path("big.note")},
        {"rm", "-o", tmp.path("removed.mpk"), pak, "7"},
        {"rename", "-o", tmp.path("renamed.mpk"), pak, "8", "NEW"},
        {"export", "--all", "--dir", tmp.path("notes"), pak},
        {"convert", "--to", "raw", pak, tmp.path("converted.mpk")},
    };
    for (const auto& args : commands) {
        std::string shown;
        for (const std::string& word : args) {
            shown += " " + word;
        }
        EXPECT_LE(peak_heap(args), bound) << "ruvo-pak" << shown;
    }
    EXPECT_TRUE(file_exists(tmp.path("imported.mpk")));
    EXPECT_TRUE(file_exists(tmp.path("repaired.mpk")));
}

// Judging a pak costs the same per byte whatever its banks: a 62-bank
// pak full of notes makes no more heap allocations than a 1-bank one, and
// allocates no more than its own bytes once beyond it, plus 2 KiB a bank
// for the tables (no copies of the image as it is read, no allocation a
// page); and it takes no more instructions, start-up aside, than 62 1-bank
// paks full of notes, the same bytes, checked in one call.
TEST_F(PakCosts, BankedPakCostsNoMorePerByteThanOneBankPaks) {
    if (access(VALGRIND.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    const std::string banked = tmp.path("banked.mpk");
    write_file(banked, pak_full_of_notes(62));
    std::vector<std::string> singles = {"check"};
    const Bytes one = pak_full_of_notes(1);
    for (int i = 0; i < 62; ++i) {
        singles.push_back(tmp.path("one" + std::to_string(i) + ".mpk"));
        write_file(singles.back(), one);
    }

    const HeapUse heap_banked = heap_use({"check", banked});
    const HeapUse heap_one = heap_use({"check", singles[1]});
    EXPECT_LE(heap_banked.allocations, heap_one.allocations + 8);
    EXPECT_LE(heap_banked.bytes, heap_one.bytes + LARGEST_IMAGE + 1 + 62 * 2048);

    const double start_up = instructions({"--version"});
    const double banked_cost = instructions({"check", banked}) - start_up;
    const double ones_cost = instructions(singles) - start_up;
    ASSERT_GT(ones_cost, 0.0);
    EXPECT_LE(banked_cost, ones_cost)
        << "62 banks: " << banked_cost << ", 62 paks of 1 bank: " << ones_cost;
}

// check reads of a large pak only the blocks the judge reads (its first
// bank), not the whole of it into fresh memory a page fault a page: a
// 62-bank pak full of notes costs no more page faults than a 1-bank one
// plus a quarter of its 496 pages. Copied whole, it cost 505 more.
TEST_F(PakCosts, LargePakIsJudgedWithoutAPageFaultAPage) {
    const std::string banked = tmp.path("banked.mpk");
    write_file(banked, pak_full_of_notes(62));
    const std::string one = tmp.path("one.mpk");
    write_file(one, pak_full_of_notes(1));
    const long faults_banked = page_faults({"check", banked});
    const long faults_one = page_faults({"check", one});
    EXPECT_LE(faults_banked, faults_one + 496 / 4)
        << "62 banks: " << faults_banked << ", 1 bank: " << faults_one;
}

// check's text report is built in one string, the notes' lines through a
// buffer on the stack, and each note's title is looked up by halves in
// the list of titles: for a pak full of notes, at most 30 instructions a
// byte of the report (18 now; 47 with an append to the string a piece).
// Built a string a line, and searched from the list's start, it took 145.
TEST_F(PakCosts, TextReportCostsFewInstructionsAByte) {
    if (access(VALGRIND.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
#ifndef __OPTIMIZE__
    GTEST_SKIP() << "the limit is that of an optimised build";
#endif
    const std::string full = tmp.path("full.mpk");
    write_file(full, pak_full_of_notes(1));
    const RunResult checked = run_program(PAK_BIN, {"check", full});
    ASSERT_EQ(checked.status, 0) << checked.out;
    const double cost = instructions({"check", full}, "text_report*");
    const double bytes = static_cast<double>(checked.out.size());
    EXPECT_LE(cost, 30 * bytes) << cost << " instructions for a report of " << bytes << " bytes";
}

}  // namespace

// check of many files makes five system calls a file (open, fstat, one
// read of the first 4 KiB, where the tables of a 1-bank pak are, an fstat
// that sees the size unchanged, close), reads no more of a raw pak than
// those 4 KiB (8 KiB before: each page more of the buffer met is a page
// fault) nor of a DexDrive image than 8 KiB, and writes its text in blocks of 64
// KiB, not of the C library's 4 KiB: check of the bench's 200 images made
// 41 write calls for 166 KB of text, and makes 3.
TEST_F(PakCosts, CheckMakesFiveSystemCallsAFile) {
    if (access(STRACE.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const Bytes full = pak_full_of_notes(1);
    std::vector<std::string> many = {"check"};
    for (int i = 0; i < 41; ++i) {
        many.push_back(tmp.path("pak" + std::to_string(i) + ".mpk"));
        write_file(many.back(), full);
    }
    // The calls of one run with standard output to a file, and its text.
    auto calls = [&](const std::vector<std::string>& args, std::string& text) {
        const std::string log = tmp.path("strace.log");
        std::vector<std::string> command = {
            "-c", "exec \"$@\" > \"$0\"", tmp.path("stdout"), STRACE, "-qq", "-o", log, PAK_BIN};
        command.insert(command.end(), args.begin(), args.end());
        const RunResult result = run_program("/bin/sh", command);
        EXPECT_EQ(result.status, 0) << result.err;
        text = read_text(tmp.path("stdout"));
        return read_lines(log);
    };
    std::string one_text;
    std::string many_text;
    const auto one = calls({"check", many[1]}, one_text);
    const auto all = calls(many, many_text);
    ASSERT_FALSE(one.empty());
    EXPECT_LE(all.size(), one.size() + 5 * 40);
    RunResult result;
    EXPECT_LE(bytes_read({"check", many[1]}, many[1], result), 4096u);
    EXPECT_EQ(result.out, one_text);
    // Of a DexDrive image, 8 KiB: its header and the pak's tables.
    const std::string dexdrive = tmp.path("pak.n64");
    write_file(dexdrive, as_dexdrive(full));
    EXPECT_LE(bytes_read({"check", dexdrive}, dexdrive, result), 8192u);
    EXPECT_EQ(result.out.rfind(dexdrive + ": ok\n  DexDrive image", 0), 0u) << result.out;
    ASSERT_GT(many_text.size(), 40 * one_text.size());
    size_t writes = 0;
    for (const std::string& call : all) {
        writes += call.rfind("write(", 0) == 0 ? 1 : 0;
    }
    EXPECT_LE(writes, many_text.size() / (64 * 1024) + 1) << many_text.size() << " bytes";
}

// ls lists what the judge reports, so of a raw pak it reads what check
// reads, 4 KiB of the 32768 bytes (it read the whole file, zeroed first:
// 57 page faults against check's 51, and a third of its instructions in
// the zeroing), and lists the same as from the whole file (standard input
// is read whole).
TEST_F(PakCosts, LsReadsWhatCheckReadsAndListsTheSame) {
    if (access(STRACE.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::string path = tmp.path("pak.mpk");
    write_file(path, pak_full_of_notes(1));
    RunResult in_part;
    EXPECT_LE(bytes_read({"ls", path}, path, in_part), 4096u);
    RunResult whole;
    EXPECT_EQ(bytes_read({"ls", "-"}, "-", whole, path), 32768u);
    ASSERT_EQ(in_part.status, 0) << in_part.err;
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto listing = [](const std::string& text) { return text.substr(text.find('\n')); };
    EXPECT_GT(std::count(in_part.out.begin(), in_part.out.end(), '\n'), 16) << in_part.out;
    EXPECT_EQ(listing(in_part.out), listing(whole.out));
}

// ls of a 1-bank pak meets few pages beyond those of any run (counted as
// --version's): its stack, heap, buffers and code as it meets them, each
// page a fault. Against --version, at most 13 more (5 to 7 now): 16 or
// 17 when the judge kept room on the stack for 62 banks' tables (seven
// pages more of the stack), the first read of a raw pak was 8 KiB, the
// listing was joined from a string a field (two pages more of the heap)
// and the code ls runs lay among every command's (two windows of 64 KiB
// more). The fewest of three runs each, so that no other program's
// moment counts.
TEST_F(PakCosts, LsOfAOneBankPakMeetsFewPagesBeyondTheStartUp) {
    const std::string path = tmp.path("pak.mpk");
    write_file(path, pak_full_of_notes(1));
    const auto fewest = [this](const std::vector<std::string>& args) {
        long least = page_faults(args);
        for (int run = 1; run < 3; ++run) {
            least = std::min(least, page_faults(args));
        }
        return least;
    };
    const long start_up = fewest({"--version"});
    const long listed = fewest({"ls", path});
    EXPECT_LE(listed, start_up + 13) << "ls: " << listed << ", --version: " << start_up;
}

// The judge reads a sound pak's index once and rebuilds none of it: on a
// 1-bank pak with three notes (1, 4 and 12 pages), checked twenty times in
// one call, at most 12000 instructions an image, the notes' names and
// codes decoded included (10900 now, 12500 with each note built apart
// and moved into the report). It took 25900 when it
// gathered every index entry by the page it names, read the index into
// vectors and built the index anew for every pak.
TEST_F(PakCosts, JudgeOfASoundPakCostsFewInstructions) {
    if (access(VALGRIND.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
#ifndef __OPTIMIZE__
    GTEST_SKIP() << "the limit is that of an optimised build";
#endif
    const int images = 20;
    std::vector<std::string> args = {"check"};
    for (int i = 0; i < images; ++i) {
        args.push_back(tmp.path("sound" + std::to_string(i) + ".mpk"));
        write_file(args.back(), pak_with_notes());
    }
    const RunResult checked = run_program(PAK_BIN, args);
    ASSERT_EQ(checked.status, 0) << checked.out;
    ASSERT_EQ(checked.out.find("damaged"), std::string::npos) << checked.out;
    const double cost = instructions(args, "check_image*") / images;
    EXPECT_LE(cost, 12000.0) << cost << " instructions an image";
}

namespace {

// The instructions of one run of `argv` with no terminal (a dump waits
// for no key), by callgrind; with `only`, those within the functions it
// names. 0 when valgrind says nothing.
double run_instructions(const std::string& dir, const std::vector<std::string>& argv,
                        const std::string& only = "") {
    std::vector<std::string> command = {"-w", VALGRIND, "--tool=callgrind",
                                        "--callgrind-out-file=" + dir + "/callgrind"};
    if (!only.empty()) {
        command.push_back("--collect-atstart=no");
        command.push_back("--toggle-collect=" + only);
    }
    command.insert(command.end(), argv.begin(), argv.end());
    const RunResult result = run_program("/usr/bin/setsid", command);
    EXPECT_LE(result.status, 1) << result.err;
    std::smatch match;
    const std::regex collected(R"(Collected : (\d+))");
    EXPECT_TRUE(std::regex_search(result.err, match, collected)) << result.err;
    return match.empty() ? 0.0 : std::stod(match[1]);
}

// ruvo-pak and ruvo-sim are linked statically, so that what runs outside
// main (the loader, the C library's and the C++ runtime's start-up and
// exit, static constructors) costs less than the whole of an empty C
// program on the shared C library: that program's process is the least a
// shell pays for a command. `ruvo-pak --version` took 1.75 million
// instructions with the C++ runtime shared, 165000 with only the C
// library shared (129000 for the empty program), and 45000 linked
// statically. Each run holds it: the instructions outside main at most
// half the empty program's, and the whole of the runs that do little
// within it at most the empty program's (`ls` of a pak with three notes,
// its judge and listing, 0.85 of it: 75000 now that it reads what the
// judge asks, 106000 when it read the whole file into a buffer zeroed
// first, 1.8 million with the runtime shared).
TEST(StartUp, CostsLessThanAnEmptyCProgram) {
    if (access(VALGRIND.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    TempDir tmp;
    const std::string image = tmp.path("pak.mpk");
    write_file(image, pak_with_notes());
    const double empty = run_instructions(tmp.dir(), {EMPTY_PROGRAM});
    ASSERT_GT(empty, 0.0);
    struct Run {
        std::vector<std::string> argv;
        double whole;  // the whole run's bound, in empty programs; 0 none
    };
    const Run runs[] = {
        {{PAK_BIN, "--version"}, 1.0},
        {{PAK_BIN, "ls", image}, 0.85},
        {{SIM}, 1.0},  // its usage
        {{SIM, "dp", tmp.path("dump.mpk")}, 0.0},
        {{PAK_BIN, "check", image}, 0.0},
    };
    for (const Run& run : runs) {
        std::string shown;
        for (const std::string& word : run.argv) {
            shown += " " + word;
        }
        SCOPED_TRACE(shown);
        const double all = run_instructions(tmp.dir(), run.argv);
        const double in_main = run_instructions(tmp.dir(), run.argv, "main");
        ASSERT_GT(in_main, 0.0) << "main was not found";
        EXPECT_LE(all - in_main, empty / 2)
            << all - in_main << " outside main, " << empty << " for the empty program";
        if (run.whole > 0) {
            EXPECT_LE(all, run.whole * empty)
                << all << " in all, " << empty << " for the empty program";
        }
        unlink(tmp.path("dump.mpk").c_str());
    }
}

}  // namespace

namespace {

// `count` copies of `pak` in `tmp`, named pak0.mpk, pak1.mpk, ...
std::vector<std::string> pak_copies(const TempDir& tmp, const Bytes& pak, int count) {
    std::vector<std::string> images;
    for (int i = 0; i < count; ++i) {
        images.push_back(tmp.path("pak" + std::to_string(i) + ".mpk"));
        write_file(images.back(), pak);
    }
    return images;
}

// The calls of each kind that `strace -c -o PATH` counted. A row of its
// table: % time, seconds, usecs/call, calls, [errors,] the call.
using CallCounts = std::map<std::string, double>;
CallCounts strace_call_counts(const std::string& path) {
    CallCounts counts;
    for (const std::string& line : read_lines(path)) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string word; words >> word;) {
            row.push_back(word);
        }
        if (row.size() >= 5 && std::isdigit(static_cast<unsigned char>(row[0][0])) != 0 &&
            row.back() != "total") {
            counts[row.back()] = std::stod(row[3]);
        }
    }
    return counts;
}

// The calls of each kind one run of ruvo-pak with `args` made, counted by
// strace into `tmp`; the run must succeed and write.
CallCounts calls_of_run(const TempDir& tmp, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"-qq", "-c", "-o", tmp.path("counts"), PAK_BIN};
    command.insert(command.end(), args.begin(), args.end());
    const RunResult result = run_program(STRACE, command);
    EXPECT_EQ(result.status, 0) << result.err;
    CallCounts counts = strace_call_counts(tmp.path("counts"));
    EXPECT_GT(counts["write"], 0.0) << read_text(tmp.path("counts"));
    return counts;
}

// What each image of an export of many costs in system calls, counted
// over 20 images of two notes beyond a first 10 (so that the start-up
// and the first files, kept open, drop out), the heap's calls aside.
// Into a new DIR, made under a temporary name and named once, each
// image's directory is made in it (a stat that finds nothing, mkdirat,
// open, close) and each note created in that under its own name: create,
// write, read back, close; reading the image is four more. Into a DIR
// that is there, each image's directory is made under a temporary name
// of its own (two stats more, the mask of signals set and put back around
// mkdirat, flock) and renamed. 49 calls an image in both before, when
// each note had a temporary of its own with a flock, two stats to check
// its name, a getrandom and six changes of the signal mask, and a rename.
// Into the directories that export made (--force): each note's temporary
// beside the old file, its mode and owner kept, and renamed over it; 58
// before.
TEST(BatchSyscalls, EachImageOfAnExportCostsFewCalls) {
    if (access(STRACE.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    TempDir tmp;
    const std::vector<std::string> images = pak_copies(tmp, two_note_pak(), 30);
    using Counts = CallCounts;
    const auto calls = [&](const std::string& out, size_t count, bool force) {
        std::vector<std::string> args = {"export", "--all"};
        if (force) {
            args.push_back("--force");
        }
        args.insert(args.end(), {"--dir", out});
        args.insert(args.end(), images.begin(),
                    images.begin() + static_cast<std::ptrdiff_t>(count));
        return calls_of_run(tmp, args);
    };
    // Calls an image of the 20 more, the heap's and the pooled random
    // bytes' aside.
    const auto each_image = [](Counts few, Counts many, std::string& shown) {
        double all = 0;
        for (const auto& [call, number] : many) {
            const double more = (number - few[call]) / 20;
            if (more != 0 && call != "brk" && call != "mmap" && call != "munmap" &&
                call != "mremap" && call != "getrandom") {
                all += more;
                shown += " " + call + " " + std::to_string(more);
            }
        }
        return all;
    };
    const auto renames = [](Counts few, Counts many) {
        return (many["renameat2"] - few["renameat2"]) / 20;
    };
    std::string made;
    const Counts made_few = calls(tmp.path("few"), 10, false);
    const Counts made_many = calls(tmp.path("many"), 30, false);
    EXPECT_LE(each_image(made_few, made_many, made), 16.0) << made;
    EXPECT_EQ(renames(made_few, made_many), 0.0) << made;
    std::string there;
    ASSERT_EQ(mkdir(tmp.path("there-few").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.path("there-many").c_str(), 0755), 0);
    const Counts there_few = calls(tmp.path("there-few"), 10, false);
    const Counts there_many = calls(tmp.path("there-many"), 30, false);
    EXPECT_LE(each_image(there_few, there_many, there), 21.0) << there;
    EXPECT_EQ(renames(there_few, there_many), 1.0) << there;
    std::string replaced;
    const Counts replaced_few = calls(tmp.path("few"), 10, true);
    const Counts replaced_many = calls(tmp.path("many"), 30, true);
    EXPECT_LE(each_image(replaced_few, replaced_many, replaced), 40.0) << replaced;
}

// A batch of more than 16 files is synced with one syncfs for its file
// system before any file takes its name, and one after for the names,
// rather than an fsync a file and one a directory: export --all of nine
// images of two notes each, in one call. A batch of 16 or fewer syncs
// each file, as before.
TEST(BatchSyncs, ALargeBatchSyncsOnceAFileSystemBeforeAnyName) {
    if (access(STRACE.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    TempDir tmp;
    const auto traced = [&](int images) {
        std::vector<std::string> command = {
            "-qq",
            "-e",
            "trace=fsync,fdatasync,syncfs,sync,rename,renameat,renameat2,linkat",
            "-o",
            tmp.path("strace.log"),
            PAK_BIN,
            "export",
            "--all",
            "--dir",
            tmp.path("out" + std::to_string(images))};
        for (int i = 0; i < images; ++i) {
            command.push_back(tmp.path("pak" + std::to_string(i) + ".mpk"));
            write_file(command.back(), two_note_pak());
        }
        const RunResult result = run_program(STRACE, command);
        EXPECT_EQ(result.status, 0) << result.err;
        return read_lines(tmp.path("strace.log"));
    };
    // A call that gives a note file its name (not a temporary its own),
    // or the directory of the notes, made under a temporary name.
    const std::regex named(
        R"(^(rename|link)\w*\(.*"[^."][^"]*\.note".*|^renameat2\(.*"\.ruvo-\w+\.dir", \d+, "out\d".*)");

    const auto large = traced(9);
    size_t first_name = large.size();
    for (size_t i = 0; i < large.size() && first_name == large.size(); ++i) {
        first_name = std::regex_match(large[i], named) ? i : first_name;
    }
    ASSERT_LT(first_name, large.size()) << "no file took its name";
    const std::vector<std::string> before(large.begin(),
                                          large.begin() + static_cast<std::ptrdiff_t>(first_name));
    EXPECT_EQ(count_calls(before, "syncfs"), 1u);
    EXPECT_EQ(count_calls(large, "syncfs"), 2u);
    EXPECT_EQ(
        count_calls(large, "fsync") + count_calls(large, "fdatasync") + count_calls(large, "sync"),
        0u);
    size_t names = 0;
    for (const std::string& call : large) {
        names += std::regex_match(call, named) ? 1 : 0;
    }
    EXPECT_EQ(names, 1u) << "out, its directories and files in it";

    // Two images, four files: an fsync each, then each of their two
    // directories and out once (before out takes its name), then the
    // directory out was made in, no syncfs.
    const auto small = traced(2);
    EXPECT_EQ(count_calls(small, "syncfs"), 0u);
    EXPECT_EQ(count_calls(small, "fsync"), 4u + 3u + 1u);
}

}  // namespace

// rescue plans a note's file, and asks whether its name is free, as it
// reads the note, and makes the file's bytes only when it writes it: a
// run that may not write (a planned file exists, no --force) refuses
// before it reads the next image. Over 41 paks full of notes it costs
// fewer instructions than check of them (a ninth now); when it made
// every file and its JSON, then looked, it cost fifteen times check's.
TEST_F(PakCosts, RescueRefusesBeforeItReadsOn) {
    if (access(VALGRIND.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    const std::vector<std::string> images = pak_copies(tmp, pak_full_of_notes(1), 41);
    ASSERT_EQ(mkdir(tmp.path("d").c_str(), 0755), 0);
    write_text(tmp.path("d/NQAE-01-A.note"), "mine");  // slot 0's file
    std::vector<std::string> rescue = {"rescue", "--dir", tmp.path("d")};
    rescue.insert(rescue.end(), images.begin(), images.end());
    const RunResult refused = run_program(PAK_BIN, rescue);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "ruvo-pak: cannot write '" + tmp.path("d/NQAE-01-A.note") +
                               "': it exists; give --force to replace it\n");
    EXPECT_EQ(refused.out, "");
    std::vector<std::string> check = {"check"};
    check.insert(check.end(), images.begin(), images.end());
    const double checked = instructions(check);
    const double cost = instructions(rescue, "", 2);
    EXPECT_LE(cost, checked) << "rescue refused at " << cost << ", check " << checked;
}

// A rescue that writes into a DIR there already asks of each planned
// file's name once whether it is free, and of no IMAGE more than its
// open: 8 paks of 16 notes, 128 files. It asked twice (whether the name
// was an IMAGE's, then whether it was free) and looked up every IMAGE
// once more.
TEST_F(PakCosts, RescueAsksOfEachNameOnce) {
    if (access(STRACE.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const Bytes full = pak_full_of_notes(1);
    const std::string dir = tmp.path("d");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::vector<std::string> command = {"-qq",   "-o", tmp.path("strace.log"), PAK_BIN, "rescue",
                                        "--dir", dir};
    const std::vector<std::string> images = pak_copies(tmp, full, 8);
    command.insert(command.end(), images.begin(), images.end());
    const RunResult run = run_program(STRACE, command);
    ASSERT_EQ(run.status, 0) << run.err;
    // Of each path under DIR and each IMAGE, the calls that looked it up
    // or opened it by its name.
    std::map<std::string, int> asked;
    std::map<std::string, int> image_calls;
    const std::regex named(R"re("([^"]*)")re");
    const std::regex looks_up(R"(^(newfstatat|statx|stat|lstat|access|faccessat2?|openat)\()");
    for (const std::string& line : read_lines(tmp.path("strace.log"))) {
        if (!std::regex_search(line, looks_up)) {
            continue;
        }
        for (auto at = std::sregex_iterator(line.begin(), line.end(), named);
             at != std::sregex_iterator(); ++at) {
            const std::string path = (*at)[1];
            if (path.rfind(dir + "/", 0) == 0) {
                ++asked[path];
            }
            if (std::find(images.begin(), images.end(), path) != images.end()) {
                ++image_calls[path];
            }
        }
    }
    EXPECT_EQ(asked.size(), 128u);
    for (const auto& [path, calls] : asked) {
        EXPECT_EQ(calls, 1) << path;
    }
    EXPECT_EQ(image_calls.size(), images.size());
    for (const auto& [path, calls] : image_calls) {
        EXPECT_EQ(calls, 1) << path;
    }
}

// What each note of a rescue costs in system calls, counted over the 64
// notes of 4 paks beyond those of a first 2 (so that the start-up and the
// files kept open drop out), the heap's calls aside. Into a new DIR, made
// under a temporary name and named once with its files, each note is
// created in it under its own name: create, write, read back, close, and
// no look-up of its name, no rename; reading its image is a sixteenth of
// four more (4.25 a note). Into a DIR there already each note keeps its
// look-up and its temporary, two stats and the mask of signals set and
// put back around its rename: 9.25, as it cost into a new DIR too.
TEST_F(PakCosts, RescueIntoANewDirectoryCostsFewCallsANote) {
    if (access(STRACE.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::vector<std::string> images = pak_copies(tmp, pak_full_of_notes(1), 6);
    using Counts = CallCounts;
    const auto calls = [&](const std::string& out, size_t count) {
        std::vector<std::string> args = {"rescue", "--dir", out};
        args.insert(args.end(), images.begin(),
                    images.begin() + static_cast<std::ptrdiff_t>(count));
        return calls_of_run(tmp, args);
    };
    // Calls a note of the 64 more, the heap's aside; `renames` those that
    // name a file.
    const auto each_note = [](Counts few, Counts many, std::string& shown, double& renames) {
        double all = 0;
        for (const auto& [call, number] : many) {
            const double more = (number - few[call]) / 64;
            if (more != 0 && call != "brk" && call != "mmap" && call != "munmap" &&
                call != "mremap" && call != "getrandom") {
                all += more;
                shown += " " + call + " " + std::to_string(more);
            }
        }
        renames = (many["renameat2"] + many["rename"] + many["renameat"] + many["linkat"] -
                   few["renameat2"] - few["rename"] - few["renameat"] - few["linkat"]) /
                  64;
        return all;
    };
    std::string made;
    double made_renames = 0;
    const Counts made_few = calls(tmp.path("new-few"), 2);
    const Counts made_many = calls(tmp.path("new-many"), 6);
    EXPECT_LE(each_note(made_few, made_many, made, made_renames), 5.0) << made;
    EXPECT_EQ(made_renames, 0.0) << made;
    EXPECT_EQ(names_in(tmp.path("new-many")).size(), 96u);

    std::string there;
    double there_renames = 0;
    ASSERT_EQ(mkdir(tmp.path("there-few").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tmp.path("there-many").c_str(), 0755), 0);
    const Counts there_few = calls(tmp.path("there-few"), 2);
    const Counts there_many = calls(tmp.path("there-many"), 6);
    EXPECT_LE(each_note(there_few, there_many, there, there_renames), 10.0) << there;
    EXPECT_EQ(there_renames, 1.0) << there;
}

// A file that a kind's bytes show was meant to be of it, but that no size
// of the kind fits, is tried at every size through one copy of it, to
// which zeros are added as the sizes grow, not a copy a size: a DexDrive header and a megabyte of
// noise, at most 20 instructions a byte (5 now). Copied anew for each
// larger size, it took 180.
TEST_F(PakCosts, RescueOfAFileNoSizeFitsCopiesItOnce) {
    if (access(VALGRIND.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
#ifndef __OPTIMIZE__
    GTEST_SKIP() << "the limit is that of an optimised build";
#endif
    Bytes file = "123-456-STD"_b + Bytes(0x1040 - 11, 0) + noise_bytes(5, 1000000);
    const std::string path = tmp.path("meant.n64");
    write_file(path, file);
    const double cost = instructions({"rescue", "--dir", tmp.path("d"), path}, "", 1);
    EXPECT_LE(cost, 20.0 * static_cast<double>(file.size())) << cost;
}

// A rescue that writes makes each file's bytes once, as the batch takes
// it, and its lines, not JSON no one asked for: 8 paks full of notes, 128
// files, at most 30000 instructions a file, the batch's own work
// included (17400 now). It made every file whole before it wrote the
// first, from one more copy of the pages, and the JSON with the lines:
// 43300.
TEST_F(PakCosts, RescueCostsFewInstructionsAFile) {
    if (access(VALGRIND.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "valgrind is not installed";
    }
#ifndef __OPTIMIZE__
    GTEST_SKIP() << "the limit is that of an optimised build";
#endif
    const Bytes full = pak_full_of_notes(1);
    std::vector<std::string> rescue = {"rescue", "--dir", tmp.path("d")};
    for (int i = 0; i < 8; ++i) {
        rescue.push_back(tmp.path("pak" + std::to_string(i) + ".mpk"));
        write_file(rescue.back(), full);
    }
    const double start_up = instructions({"--version"});
    const double cost = instructions(rescue) - start_up;
    EXPECT_LE(cost, 30000.0 * 128) << cost / 128 << " instructions a file";
}
