// Costs that must hold whatever the machine's load: heap allocations and
// system calls of a dump and an upload on the virtual device.
#include <gtest/gtest.h>

#include <regex>

#include "tests/harness.h"

namespace {

const std::string SIM = RUVO_SIM_BIN;
const std::string STRACE = "/usr/bin/strace";
const std::string VALGRIND = "/usr/bin/valgrind";

struct Costs : ::testing::Test {
    TempDir tmp;
    std::string image = tmp.path("image.mpk");
    void SetUp() override { write_file(image, patterned_pak(7)); }

    unsigned long allocations(const std::string& program, const std::vector<std::string>& args) {
        const std::string count_file = tmp.path("allocations");
        const RunResult result = run_program(
            program, args, {{"LD_PRELOAD", ALLOC_COUNT_LIB}, {"ALLOC_COUNT_FILE", count_file}});
        EXPECT_EQ(result.status, 0) << result.out;
        const Bytes count = read_file(count_file);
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
    EXPECT_EQ(allocations(SIM, {"dp", tmp.path("dump.mpk")}), runtime);
    // The upload's only ones are the image judge's report on its file, made
    // once before the pak is taken: far fewer than one a byte moved.
    const unsigned long upload = allocations(SIM, {"up", image});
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
    EXPECT_EQ(read_file(tmp.path("stdout")), banner_rows(14) + DUMP_TAIL);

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
    // patterned image is no pak the console would use).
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
    EXPECT_EQ(read_file(tmp.path("stdout")), banner_rows(14) + UPLOAD_TAIL);
}

}  // namespace
