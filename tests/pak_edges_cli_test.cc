// ruvo-pak at the edges, run as a user would: a standard output that was
// closed, a file that is not what it seems (a FIFO, a device, a link
// where a directory should be), an owner who is not the caller, a run
// killed at any moment, and the advice a refusal gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/mempak_fixtures.h"

namespace {

const std::string PAK_BIN = RUVO_PAK_BIN;

struct PakEdges : ::testing::Test {
    TempDir tmp;
    const Bytes sound = two_note_pak();
    std::string file(const std::string& name, const Bytes& bytes) const {
        const std::string path = tmp.path(name);
        write_file(path, bytes);
        return path;
    }
    // `ruvo-pak ARGS` from a shell, with REDIRECTION after it.
    RunResult shell(const std::vector<std::string>& args, const std::string& redirection) const {
        std::string script = "exec \"$0\"";
        for (size_t i = 0; i < args.size(); ++i) {
            script += " \"$" + std::to_string(i + 1) + "\"";
        }
        script += " " + redirection;
        std::vector<std::string> argv = {"-c", script, PAK_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program("/bin/sh", argv);
    }
};

// Every command writes to standard output (a listing, what it did, or a
// file's bytes for "-"); with it closed, the bytes or the report would go
// nowhere and the run still say "ok". Refused before anything is done.
TEST_F(PakEdges, AClosedStandardOutputRefusesEveryCommandAndWritesNothing) {
    const std::string image = file("pak.mpk", sound);
    const std::string dexdrive_image = file("pak.n64", dexdrive(sound, {"hello"}));
    struct Case {
        const char* name;
        std::vector<std::string> args;  // "IMAGE" is pak.mpk, "DEX" pak.n64, "OUT" a new file
    };
    const Case cases[] = {
        {"extract_to_stdout", {"extract", "DEX", "-"}},
        {"export_to_stdout", {"export", "-o", "-", "IMAGE", "0"}},
        {"convert_to_stdout", {"convert", "--to", "dexdrive", "IMAGE", "-"}},
        {"format_to_stdout", {"format", "-"}},
        {"repair_to_stdout", {"repair", "IMAGE", "-"}},
        {"ls", {"ls", "IMAGE"}},
        {"check", {"check", "IMAGE"}},
        {"check_json", {"check", "--json", "IMAGE"}},
        {"map", {"map", "IMAGE"}},
        {"help", {"help"}},
        {"help_command", {"help", "check"}},
        {"help_codes", {"help", "codes"}},
        {"long_help", {"--help"}},
        {"command_help", {"ls", "--help"}},
        {"version", {"--version"}},
        {"change_in_place", {"rm", "IMAGE", "0"}},
        {"extract_to_file", {"extract", "DEX", "OUT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(arg == "IMAGE" ? image
                           : arg == "DEX" ? dexdrive_image
                           : arg == "OUT" ? tmp.path("out.mpk")
                                          : arg);
        }
        const RunResult result = shell(args, ">&-");
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err,
                  "ruvo-pak: cannot write to standard output: it is closed; nothing done\n");
        EXPECT_EQ(hex_of(read_file(image)), hex_of(sound));
        EXPECT_EQ(names_in(tmp.dir()), (std::vector<std::string>{"pak.mpk", "pak.n64"}));
    }
    // The old name says the same.
    const std::string check_link = tmp.path("ruvo-check");
    ASSERT_EQ(symlink(PAK_BIN.c_str(), check_link.c_str()), 0);
    const RunResult alias =
        run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" >&-", check_link, image});
    EXPECT_EQ(alias.status, 2);
    EXPECT_EQ(alias.err,
              "ruvo-check: cannot write to standard output: it is closed; nothing done\n");
    // Standard output open on /dev/null is the caller's choice: done.
    EXPECT_EQ(shell({"ls", image}, ">/dev/null").status, 0);
}

}  // namespace
