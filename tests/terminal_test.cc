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
const std::string STRACE = "/usr/bin/strace";

// Decides where standard output goes and so what reader is: a duplicate of the pty master, the
// read end of a pipe, or -1 for a file, which is read from disk afterwards.
enum class Output { Terminal, Pipe, File };

// How the tool is started, besides its output.
struct Launch {
    bool stdin_from_null = false;
    std::string pak;             // RUVO_SIM_PAK, if not empty
    bool ignore_hangup = false;  // SIGHUP ignored, as nohup starts a program
    bool block_usr1 = false;     // SIGUSR1 blocked by the caller
    std::string strace_log;      // run under strace, its log here, if not empty
};

// Compares the fields one by one, because a memcmp of the whole structure would also cover padding
// bytes.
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
    std::string seen;  // output read so far

    void SetUp() override {
        // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process
        // itself, so a hangup on it is not aimed at the test.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        // The tool must hold neither end but its own terminal: closing the
        // master is then a hangup.
        ASSERT_EQ(fcntl(master, F_SETFD, FD_CLOEXEC), 0);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
    }

    void TearDown() override {
        // A result of 0 means the child still runs, as after a failed assertion; it is killed and
        // reaped so that it does not outlive its test. After finish has collected the child, child
        // is -1 and this is skipped.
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

    void start(Output output, const Launch& launch = {}) {
        int pipe_fds[2] = {-1, -1};
        if (output == Output::Pipe) {
            ASSERT_EQ(pipe(pipe_fds), 0);
        }
        const std::string slave_name = ptsname(master);
        const std::string out_file = tmp.path("stdout");
        const std::string trace_env = "RUVO_SIM_TRACE=" + trace;
        const std::string pak_env = "RUVO_SIM_PAK=" + launch.pak;
        // The leak checker cannot run under ptrace.
        const std::string no_leak_check = "ASAN_OPTIONS=detect_leaks=0";
        char* envp[] = {const_cast<char*>(trace_env.c_str()),
                        const_cast<char*>(no_leak_check.c_str()),
                        launch.pak.empty() ? nullptr : const_cast<char*>(pak_env.c_str()), nullptr};
        child = fork();
        if (child == 0) {
            setsid();
            const int tty = open(slave_name.c_str(), O_RDWR);  // becomes the terminal
            ioctl(tty, TIOCSCTTY, 0);
            const struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            if (launch.ignore_hangup) {
                signal(SIGHUP, SIG_IGN);  // as nohup leaves it
            }
            if (launch.block_usr1) {
                sigset_t usr1;
                sigemptyset(&usr1);
                sigaddset(&usr1, SIGUSR1);
                sigprocmask(SIG_BLOCK, &usr1, nullptr);
            }
            dup2(launch.stdin_from_null ? open("/dev/null", O_RDONLY) : tty, STDIN_FILENO);
            if (output == Output::Terminal) {
                dup2(tty, STDOUT_FILENO);
            } else if (output == Output::Pipe) {
                dup2(pipe_fds[1], STDOUT_FILENO);
            } else {
                dup2(open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
            }
            dup2(tty, STDERR_FILENO);
            char* const argv[] = {const_cast<char*>(SIM.c_str()), const_cast<char*>("dp"),
                                  const_cast<char*>(image.c_str()), nullptr};
            if (!launch.strace_log.empty()) {
                char* const traced[] = {const_cast<char*>(STRACE.c_str()),
                                        const_cast<char*>("-qq"),
                                        const_cast<char*>("-o"),
                                        const_cast<char*>(launch.strace_log.c_str()),
                                        argv[0],
                                        argv[1],
                                        argv[2],
                                        nullptr};
                execve(STRACE.c_str(), traced, envp);
                _exit(127);
            }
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
        // The deadline is fixed once, so output arriving in small pieces does not extend the wait.
        // Everything read stays in seen, and a needle that arrived during an earlier call is found
        // at once.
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
    std::string output_within(int ms) {
        const size_t seen_before = seen.size();
        read_until("", ms);
        return seen.substr(seen_before);
    }

    // True once the tool has put its terminal into raw mode for the wait.
    bool wait_for_raw_mode() {
        // Settings belong to the terminal, not to a descriptor, so the test's slave handle shows
        // what the tool has set. 2000 tries with 5 ms pauses allow about 10 seconds.
        for (int i = 0; i < 2000; ++i) {
            termios now{};
            if (tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON) == 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void type(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // A child that has ended is reaped by this check, and its status is lost to a later finish.
    // Use it where the tool is expected to be still waiting.
    bool still_running_after(int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return waitpid(child, nullptr, WNOHANG) == 0;
    }

    // Waits for the tool to end; returns its wait status.
    int finish() {
        // Output is drained before waiting, because a tool blocked on a full pipe or terminal
        // would not end. On a pty the test's open slave prevents an end of file, so the closing
        // word serves as the stop.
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
    std::string left_on_terminal() {
        termios raw = before;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        tcsetattr(slave, TCSANOW, &raw);
        std::string left;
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

Launch with_pak(const std::string& pak) {
    Launch launch;
    launch.pak = pak;
    return launch;
}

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
    EXPECT_EQ(read_text(image), "");

    type("x");

    EXPECT_TRUE(exited_with(finish(), 0));
    EXPECT_NE(seen.find("press any key.\r\nControl passed back to PC.\r\nDumping MemPak"),
              std::string::npos)
        << "the key was echoed or the wait printed something";
    EXPECT_NE(seen.find(std::string(31, '.') + "Completed.\r\n"), std::string::npos);
    EXPECT_EQ(read_file(image).size(), 32768u);
    EXPECT_TRUE(settings_restored());
}

struct Key {
    const char* name;
    std::string bytes;  // what the keys send
};

// A failure names the case, not its bytes.
void PrintTo(const Key& c, std::ostream* out) {
    *out << c.name;
}

struct KeyDuringWait : PtyDump, ::testing::WithParamInterface<Key> {};

TEST_P(KeyDuringWait, EndsTheWaitAndIsReadWhole) {
    start(Output::File);
    ASSERT_TRUE(wait_for_raw_mode());
    EXPECT_TRUE(still_running_after(50));

    type(GetParam().bytes);

    const int status = finish();
    EXPECT_TRUE(exited_with(status, 0)) << status;
    EXPECT_EQ(read_file(image).size(), 32768u);
    // This check has to precede left_on_terminal, which puts the saved settings back itself and
    // would hide a tool that had not.
    EXPECT_TRUE(settings_restored());
    EXPECT_EQ(left_on_terminal(), "") << "part of the key was left for the shell";
}

// The cases cover keys the terminal would normally act on, such as Ctrl-C, and keys that send
// several bytes: ShiftArrow sends six, EuroSign three. Esc alone is also the first byte of the
// arrow and function keys, so the wait must end without demanding more bytes, yet leave none
// behind when they come.
const Key KEYS[] = {
    {"letter", "q"},
    {"CtrlC", "\x03"},
    {"CtrlS", "\x13"},
    {"CtrlBackslash", "\x1c"},
    {"Enter", "\r"},
    {"ArrowUp", "\x1b[A"},
    {"F5", "\x1b[15~"},
    {"F1", "\x1bOP"},
    {"ShiftArrow", "\x1b[1;2C"},
    {"Esc", "\x1b"},
    {"AltX", "\x1bx"},
    {"EAcute", "\xC3\xA9"},
    {"EuroSign", "\xE2\x82\xAC"},
};

INSTANTIATE_TEST_SUITE_P(Keys, KeyDuringWait, ::testing::ValuesIn(KEYS), case_name<Key>);

// No Enter follows the key, so a canonical read would not deliver it. The dump can end only if the
// tool keeps pending input when it changes the terminal's mode.
TEST_F(PtyDump, AKeyTypedBeforeThePromptEndsTheWaitAtOnce) {
    type("k");  // sits in the terminal's line buffer before the tool starts
    start(Output::File);
    EXPECT_TRUE(exited_with(finish(), 0));
    EXPECT_EQ(read_file(image).size(), 32768u);
    EXPECT_TRUE(settings_restored());
}

TEST_F(PtyDump, RedirectedStandardInputDoesNotFeedTheWait) {
    Launch from_null;
    from_null.stdin_from_null = true;
    start(Output::File, from_null);
    ASSERT_TRUE(wait_for_raw_mode());
    // /dev/null reports end of file immediately, so a wait on standard input would be over well
    // within 300 ms.
    EXPECT_TRUE(still_running_after(300)) << "the wait read standard input";
    type(" ");
    EXPECT_TRUE(exited_with(finish(), 0));
}

// C stdio fully buffers a pipe by default, so the prompt arrives this early only if it is flushed
// before the wait.
TEST_F(PtyDump, PromptReachesAPipeBeforeTheWait) {
    start(Output::Pipe);
    ASSERT_TRUE(wait_for_raw_mode());
    EXPECT_TRUE(read_until("then press any key.\n", 2000)) << "the prompt is still buffered";
    EXPECT_EQ(seen.find("Control passed back"), std::string::npos);
    type("y");
    EXPECT_TRUE(exited_with(finish(), 0));
    EXPECT_NE(seen.find(DUMP_TAIL), std::string::npos);
}

struct EndingSignal {
    const char* name;
    int number;
};

// A failure names the case, not its bytes.
void PrintTo(const EndingSignal& c, std::ostream* out) {
    *out << c.name;
}

// Signals whose default action ends the process, with a core or without.
// SIGKILL cannot be caught: the terminal stays raw, but the backup stays.
const EndingSignal ENDING_SIGNALS[] = {
    {"TERM", SIGTERM},     {"HUP", SIGHUP},     {"QUIT", SIGQUIT},     {"INT", SIGINT},
    {"USR1", SIGUSR1},     {"USR2", SIGUSR2},   {"ALRM", SIGALRM},     {"XCPU", SIGXCPU},
    {"XFSZ", SIGXFSZ},     {"PIPE", SIGPIPE},   {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF},
    {"ABRT", SIGABRT},     {"SYS", SIGSYS},     {"PWR", SIGPWR},       {"IO", SIGIO},
    {"STKFLT", SIGSTKFLT}, {"RTMIN", SIGRTMIN}, {"RTMAX", SIGRTMAX},   {"KILL", SIGKILL},
};

// A dump over an existing backup, on a virtual pak that reads all 0xFF.
struct BackupOverIdlePak : PtyDump {
    std::string pak = tmp.path("pak.mpk");
    Bytes backup = patterned_pak(12);
    void SetUp() override {
        PtyDump::SetUp();
        write_file(pak, Bytes(32768, 0xFF));
        write_file(image, backup);
    }
};

// The same, ended by a signal while it waits for the key.
struct SignalDuringWait : BackupOverIdlePak, ::testing::WithParamInterface<EndingSignal> {};

TEST_P(SignalDuringWait, RestoresTheTerminalEndsAsTheSignalAndKeepsTheBackup) {
    const int signal_number = GetParam().number;
    start(Output::File, with_pak(pak));
    ASSERT_TRUE(wait_for_raw_mode());

    kill(child, signal_number);

    const int status = finish();
    // The process must really die of the signal. An ordinary exit with a code such as 128 plus the
    // number would not satisfy this check.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    if (signal_number != SIGKILL) {
        EXPECT_TRUE(settings_restored());
    }
    // The trace still ends at the release sequence, so the pak was not taken after the signal.
    EXPECT_EQ(read_file(image), backup) << "an ended dump changed the backup";
    EXPECT_EQ(read_lines(trace), trace_release());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringWait, ::testing::ValuesIn(ENDING_SIGNALS),
                         case_name<EndingSignal>);

TEST_F(BackupOverIdlePak, SurvivesAClosedTerminal) {
    start(Output::File, with_pak(pak));
    ASSERT_TRUE(wait_for_raw_mode());

    // This is a hangup only because no other descriptor holds the master: the tool's copy closed
    // on exec, and with file output reader is no duplicate of it.
    close(master);  // the terminal window goes away: a hangup
    // Prevents TearDown from closing the same number twice, which could hit an unrelated
    // descriptor opened since.
    master = -1;

    const int status = finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
    EXPECT_EQ(read_file(image), backup);
}

TEST_F(BackupOverIdlePak, SurvivesADumpThatReadNothing) {
    start(Output::File, with_pak(pak));
    ASSERT_TRUE(wait_for_raw_mode());

    type("k");

    EXPECT_TRUE(exited_with(finish(), 1));
    EXPECT_TRUE(settings_restored());
    EXPECT_EQ(read_file(image), backup);
    EXPECT_EQ(read_text(tmp.path("stdout")).substr(banner_rows(14).size()),
              DUMP_DOTS + std::string("Error: dump read nothing: '") + image +
                  "' (every byte is 0xFF; check that the pak is in place and handed back to the "
                  "PC)\n");
}

TEST_F(PtyDump, AnIgnoredHangupStaysIgnored) {
    const std::string pak = tmp.path("pak.mpk");
    const Bytes content = patterned_pak(13);
    write_file(pak, content);
    Launch nohup = with_pak(pak);
    nohup.ignore_hangup = true;
    start(Output::File, nohup);
    ASSERT_TRUE(wait_for_raw_mode());

    kill(child, SIGHUP);

    EXPECT_TRUE(still_running_after(200)) << "an ignored SIGHUP ended the tool";
    // The key proves that the wait still works after the signal, and the complete image that the
    // dump went on normally.
    type("z");
    EXPECT_TRUE(exited_with(finish(), 0));
    EXPECT_EQ(read_file(image), content);
    EXPECT_TRUE(settings_restored());
}

TEST_F(PtyDump, ASignalTheCallerBlockedStaysBlocked) {
    Launch blocked;
    blocked.block_usr1 = true;
    start(Output::File, blocked);
    ASSERT_TRUE(wait_for_raw_mode());

    kill(child, SIGUSR1);

    EXPECT_TRUE(still_running_after(200)) << "a blocked SIGUSR1 ended the wait";
    type("b");
    EXPECT_TRUE(exited_with(finish(), 0));
    EXPECT_EQ(read_file(image).size(), 32768u);
    EXPECT_TRUE(settings_restored());
}

// The ending signals are held for the wait by one mask and read beside the
// key, rather than each given a handler and then its old one back: 155
// calls of sigaction for a dump on a terminal before, none now, and 14
// calls in all from the prompt to the key.
TEST_F(PtyDump, TheWaitHoldsTheSignalsInAFewCalls) {
    if (access(STRACE.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    Launch traced;
    traced.strace_log = tmp.path("strace.log");
    start(Output::Terminal, traced);
    ASSERT_TRUE(read_until("then press any key.\r\n", 5000)) << seen;
    ASSERT_TRUE(wait_for_raw_mode());
    type("s");
    EXPECT_TRUE(exited_with(finish(), 0));
    EXPECT_TRUE(settings_restored());

    // The calls from the prompt to the message after the key.
    std::vector<std::string> wait;
    bool waiting = false;
    for (const std::string& call : read_lines(traced.strace_log)) {
        if (call.find("\"Control passed to N64.") != std::string::npos) {
            waiting = true;
        } else if (call.find("\"Control passed back to PC.") != std::string::npos) {
            break;
        } else if (waiting) {
            wait.push_back(call);
        }
    }
    ASSERT_FALSE(wait.empty()) << "no wait seen";
    size_t actions = 0;
    size_t masks = 0;
    for (const std::string& call : wait) {
        actions += call.rfind("rt_sigaction(", 0) == 0 ? 1 : 0;
        masks += call.rfind("rt_sigprocmask(", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(actions, 0u);
    EXPECT_EQ(masks, 2u);
    EXPECT_LE(wait.size(), 20u);
}

TEST_F(PtyDump, ASignalDuringTheWaitLeavesANewFileEmpty) {
    start(Output::File);
    ASSERT_TRUE(wait_for_raw_mode());
    kill(child, SIGTERM);
    const int status = finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(file_exists(image));
    EXPECT_EQ(read_text(image), "") << "an ended dump left data in its file";
}

// Nobody types here, so an exit status of 0 and a full image mean that the wait ended by itself.
TEST(NoTerminal, TheWaitEndsAtOnce) {
    TempDir tmp;
    const RunResult result = run_program(SIM, {"dp", tmp.path("dump.mpk")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(tmp.path("dump.mpk")).size(), 32768u);
}

}  // namespace
