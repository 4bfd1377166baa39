// Runs the built programs as a user would and reports what a user and the
// device see: exit status, stdout bytes, files and the virtual trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/bytes.h"

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct RunResult {
    int status = -1;  // exit status, or -1 when ended by a signal
    int signal = 0;   // the signal that ended it, if any
    std::string out;  // everything written to standard output, byte for byte
    std::string err;  // everything written to standard error
};

// Runs `program` with `args` in a new session with no controlling
// terminal, standard input from /dev/null, and only `env` (plus PATH) in
// its environment.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const EnvList& env = {});

// The same, as the unprivileged user nobody when the tests run as root:
// no capability, and none to be gained. A program nobody cannot reach (a
// tree in /root) runs as a copy in a directory under /tmp open to all.
RunResult run_unprivileged(const std::string& program, const std::vector<std::string>& args,
                           const EnvList& env = {});

// `program` as a path the user nobody can run: the program itself, or
// its copy under /tmp (for a program that another one, a shell, starts).
std::string program_for_others(const std::string& program);

// A fresh directory, removed with everything in it at destruction.
class TempDir {
   public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& dir() const { return dir_; }

   private:
    std::string dir_;
};

bool file_exists(const std::string& path);
Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
// A file of words (a list, a script, a note's comment): its bytes as text.
std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
std::vector<std::string> read_lines(const std::string& path);

// The bytes of the first rows of the banner screen, as the tool prints them.
std::string banner_rows(int rows);

// What the virtual device's trace holds for each part of a run.
std::vector<std::string> trace_release();
std::vector<std::string> trace_dump(const Bytes& pak);
std::vector<std::string> trace_upload(const Bytes& sent);

// A pak image in which every byte value, 0x00, 0x0A, 0x0D and 0x1A among
// them, appears many times at addresses that differ in both halves: an
// empty pak the console uses as it is, its free pages and the bytes its
// file system leaves alone patterned.
Bytes patterned_pak(uint8_t seed);
// patterned_pak with no ID copy whose checksum holds: a pak the console
// calls damaged, which the upload sends after a warning.
Bytes damaged_patterned_pak(uint8_t seed);

// The console text of a dump that read the whole pak, up to its last dot.
extern const char* const DUMP_DOTS;
// Names the cases of a parameterised test after their `name` field.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& case_info) {
    return case_info.param.name;
}

// The console text of a finished transfer, after the banner.
extern const char* const DUMP_TAIL;
extern const char* const UPLOAD_TAIL;

// ruvo-pak's commands and options as the program itself tells them, for
// the tests that hold its texts to its tables.
// The commands `program --help` lists under "Commands:", in its order.
std::vector<std::string> listed_commands(const std::string& program);
// One option of a command's table, as `program --list-options WORD`
// lists it ("ruvo-check" for ruvo-check's).
struct ListedOption {
    std::string name;    // --NAME
    std::string letter;  // -L where the texts show it, else ""
    std::string value;   // none, value or optional
    std::string words;   // its value's words for the completion, "" when none
};
std::vector<ListedOption> listed_options(const std::string& program, const std::string& word);

// What bash's completion offers: `script` sourced in directory `dir`,
// then `function` (what `complete -F` names) given `words` as a user has
// typed them, the program's name first and the word being completed
// last, with `env` in its environment; the candidates sorted. Bash must
// end well and say nothing.
std::vector<std::string> completion_candidates(const std::string& script, const std::string& dir,
                                               const std::vector<std::string>& words,
                                               const std::string& function,
                                               const EnvList& env = {});
