// The key wait of a dump on a real pseudo-terminal: the tool's
// controlling terminal is the pty, and the test types on its master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "tests/harness.h"

namespace {

const std::string SIM = RUVO_SIM_BIN;

enum class Output { Terminal, Pipe, File };

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A dump of the virtual device running on a pty of its own.
struct PtyDump : ::testing::Test {
    TempDir tmp;
    std::string image = tmp.path("dump.mpk");
    std::string trace = tmp.path("trace");
    int master = -1;
    int slave = -1;   // the test's own handle on the tool's terminal
    int reader = -1;  // where the tool's standard output arrives, unless a file
    pid_t child = -1;
    termios before{};
    Bytes seen;  // output read so far

    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
    }

    void TearDown() override {
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        for (int fd : {master, slave, reader}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // A fresh terminal for the next case of a table.
    void restart() {
        TearDown();
        master = slave = reader = -1;
        child = -1;
        seen.clear();
        SetUp();
    }

    void start(Output output, bool stdin_from_null = false) {
        int pipe_fds[2] = {-1, -1};
        if (output == Output::Pipe) {
            ASSERT_EQ(pipe(pipe_fds), 0);
        }
        const std::string slave_name = ptsname(master);
        const std::string out_file = tmp.path("stdout");
        child = fork();
        if (child == 0) {
            setsid();
            const int tty = open(slave_name.c_str(), O_RDWR);  // becomes the terminal
            ioctl(tty, TIOCSCTTY, 0);
            const struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            dup2(stdin_from_null ? open("/dev/null", O_RDONLY) : tty, STDIN_FILENO);
            if (output == Output::Terminal) {
                dup2(tty, STDOUT_FILENO);
            } else if (output == Output::Pipe) {
                dup2(pipe_fds[1], STDOUT_FILENO);
            } else {
                dup2(open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            }
            dup2(tty, STDERR_FILENO);
            const std::string trace_env = "RUVO_SIM_TRACE=" + trace;
            char* const argv[] = {const_cast<char*>(SIM.c_str()), const_cast<char*>("dp"),
                                  const_cast<char*>(image.c_str()), nullptr};
            char* const envp[] = {const_cast<char*>(trace_env.c_str()), nullptr};
            execve(SIM.c_str(), argv, envp);
            _exit(127);
        }
        reader = output == Output::Terminal ? dup(master) : pipe_fds[0];
        if (output == Output::Pipe) {
            close(pipe_fds[1]);
        }
    }

    // Reads the tool's output for up to `ms`, or until `needle` shows; an
    // empty needle reads for the whole time. True when the needle showed.
    bool read_until(const std::string& needle, int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (needle.empty() || seen.find(needle) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || reader < 0) {
                return false;
            }
            struct pollfd ready = {reader, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[4096];
            const ssize_t got = read(reader, buffer, sizeof buffer);
            if (got <= 0) {
                return false;
            }
            seen.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    // What the tool prints within the next `ms`.
    Bytes output_within(int ms) {
        const size_t before = seen.size();
        read_until("", ms);
        return seen.substr(before);
    }

    // True once the tool has put its terminal into raw mode for the wait.
    bool wait_for_raw_mode() {
        for (int i = 0; i < 2000; ++i) {
            termios now{};
            if (tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void type(const Bytes& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    bool still_running_after(int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return waitpid(child, nullptr, WNOHANG) == 0;
    }

    // Waits for the tool to end; returns its wait status.
    int finish() {
        if (reader >= 0) {
            read_until("Completed.", 5000);
        }
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(child, &status, WNOHANG) == child) {
                child = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the tool did not end";
        return -1;
    }

    // Bytes the tool left unread on its terminal.
    Bytes left_on_terminal() {
        termios raw = before;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &raw);
        Bytes left;
        char buffer[64];
        for (ssize_t got; (got = read(slave, buffer, sizeof buffer)) > 0;) {
            left.append(buffer, static_cast<size_t>(got));
        }
        tcsetattr(slave, TCSANOW, &before);
        return left;
    }

    bool settings_restored() {
        termios after{};
        return tcgetattr(slave, &after) == 0 && same_settings(before, after);
    }
};

bool exited_with(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST_F(PtyDump, ShowsThePromptThenWaitsForAKey) {
    start(Output::Terminal);
    ASSERT_TRUE(read_until("then press any key.\r\n", 5000)) << seen;
    ASSERT_TRUE(wait_for_raw_mode());
    EXPECT_EQ(output_within(300), "") << "output after the prompt, before any key";
    EXPECT_EQ(seen.find("Control passed back"), std::string::npos);
    EXPECT_EQ(read_lines(trace), trace_release()) << "the pak was taken before the key";
    EXPECT_TRUE(file_exists(image)) << "the dump file is made before the wait";
    EXPECT_EQ(read_file(image), "");

    type("x");

    EXPECT_TRUE(exited_with(finish(), 0));
    EXPECT_NE(seen.find("press any key.\r\nControl passed back to PC.\r\nDumping MemPak"),
              std::string::npos)
        << "the key was echoed or the wait printed something";
    EXPECT_NE(seen.find(std::string(31, '.') + "Completed.\r\n"), std::string::npos);
    EXPECT_EQ(read_file(image).size(), 32768u);
    EXPECT_TRUE(settings_restored());
}

TEST_F(PtyDump, EveryKindOfKeyEndsTheWaitAndIsReadWhole) {
    struct Key {
        const char* name;
        Bytes bytes;
    };
    const Key keys[] = {
        {"letter", "q"},
        {"Ctrl+C", "\x03"},
        {"Ctrl+S", "\x13"},
        {"Ctrl+\\", "\x1c"},
        {"Enter", "\r"},
        {"arrow up", "\x1b[A"},
        {"F5", "\x1b[15~"},
        {"F1", "\x1bOP"},
        {"shift+arrow", "\x1b[1;2C"},
        {"Esc", "\x1b"},
        {"Alt+x", "\x1bx"},
        {"e acute", "\xC3\xA9"},
        {"euro sign", "\xE2\x82\xAC"},
    };
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        restart();
        start(Output::File);
        ASSERT_TRUE(wait_for_raw_mode());
        EXPECT_TRUE(still_running_after(50));

        type(key.bytes);

        const int status = finish();
        EXPECT_TRUE(exited_with(status, 0)) << status;
        EXPECT_EQ(read_file(image).size(), 32768u);
        EXPECT_TRUE(settings_restored());
        EXPECT_EQ(left_on_terminal(), "") << "part of the key was left for the shell";
    }
}

TEST_F(PtyDump, AKeyTypedBeforeThePromptEndsTheWaitAtOnce) {
    type("k");  // sits in the terminal's line buffer before the tool starts
    start(Output::File);
    EXPECT_TRUE(exited_with(finish(), 0));
    EXPECT_EQ(read_file(image).size(), 32768u);
    EXPECT_TRUE(settings_restored());
}

TEST_F(PtyDump, RedirectedStandardInputDoesNotFeedTheWait) {
    start(Output::File, /*stdin_from_null=*/true);
    ASSERT_TRUE(wait_for_raw_mode());
    EXPECT_TRUE(still_running_after(300)) << "the wait read standard input";
    type(" ");
    EXPECT_TRUE(exited_with(finish(), 0));
}

TEST_F(PtyDump, PromptReachesAPipeBeforeTheWait) {
    start(Output::Pipe);
    ASSERT_TRUE(wait_for_raw_mode());
    EXPECT_TRUE(read_until("then press any key.\n", 2000)) << "the prompt is still buffered";
    EXPECT_EQ(seen.find("Control passed back"), std::string::npos);
    type("y");
    EXPECT_TRUE(exited_with(finish(), 0));
    EXPECT_NE(seen.find(DUMP_TAIL), std::string::npos);
}

TEST_F(PtyDump, EndingSignalsRestoreTheTerminal) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        restart();
        start(Output::File);
        ASSERT_TRUE(wait_for_raw_mode());

        kill(child, signal_number);

        const int status = finish();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_TRUE(settings_restored());
        EXPECT_TRUE(file_exists(image));
        EXPECT_EQ(read_file(image), "") << "an ended dump left data in its file";
        EXPECT_EQ(read_lines(trace), trace_release());
    }
}

TEST(NoTerminal, TheWaitEndsAtOnce) {
    TempDir tmp;
    const RunResult result = run_program(SIM, {"dp", tmp.path("dump.mpk")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(tmp.path("dump.mpk")).size(), 32768u);
}

}  // namespace
