// Runs a program the way a user would, for whole-program tests: with arguments, text on
// standard input, extra environment settings, in a folder of its own and under a resource
// limit if the test asks; both output streams are captured apart, or, on a pseudo-terminal,
// together as the terminal receives them.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct ResourceLimit {
    int resource;  // e.g. RLIMIT_AS, RLIMIT_DATA
    rlim_t bytes;
};

struct RunOptions {
    std::vector<std::string> args;
    // "NAME=value" entries. The child gets this process's environment without the locale
    // variables (LANG, LC_*), the clock scripts (FAKE_CLOCK_*), the programs' own test settings
    // (DHRYBENCH_*, RESIZEBENCH_*, SORTBENCH_*, WHETBENCH_*) and every variable named here,
    // then these entries.
    std::vector<std::string> environment;
    // Written to standard input, which is then closed; without it standard input is /dev/null.
    // It must fit in a pipe's buffer (64 KiB), which keeps the writing from blocking.
    std::optional<std::string> input = std::nullopt;
    std::string folder = "";  // the working folder; empty keeps the test's own
    // Under RLIMIT_FSIZE a write past the limit ends the program with SIGXFSZ unless it ignores
    // that signal; then the write fails with EFBIG. The signal can also be ignored before the
    // program starts, as a shell or another program may leave it.
    std::optional<ResourceLimit> limit = std::nullopt;
    bool ignore_file_size_signal = false;
    // Where standard output goes instead of the capture, such as "/dev/full"; out stays empty.
    std::string out_file = "";
    // Standard error joins standard output, as "2>&1" does: out holds both in the order written.
    bool err_to_out = false;
    // Standard descriptors (0, 1, 2) closed in the program, as "<&-" or ">&-" do.
    std::vector<int> closed = {};
};

struct RunResult {
    std::string out;
    std::string err;
    std::string terminal;  // run_in_terminal: both streams as the terminal received them
    // The exit code, or 128 + the signal that ended the program; 127 when it could not be
    // started; -1 when no process could be made.
    int exit_status = -1;
};

// A program started and not yet waited for; its output streams go to files.
struct StartedRun {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
    bool text_mode = false;  // a Windows program: its output comes back through from_text_mode
};

// A program still running after a minute is killed: a test that went wrong fails, it does not
// hang the suite.
StartedRun start_program(const std::string& path, const RunOptions& options);
RunResult finish_program(const StartedRun& run);
// Whether the program has ended; it is left for finish_program to collect.
bool program_ended(const StartedRun& run);
RunResult run_program(const std::string& path, const RunOptions& options);

// The terminal keeps its usual settings: a line break reaches it as "\r\n". Standard input is
// the terminal; options.input is not used.
RunResult run_in_terminal(const std::string& path, const RunOptions& options);

// A new empty folder, or file, under the system's temporary folder.
std::string make_temp_folder();
std::string make_temp_file();

// A file's bytes; read_file gives a file that a Windows build's program wrote (see below) back
// through from_text_mode.
std::string read_bytes(const std::string& path);
std::string read_file(const std::string& path);

// Whole-program tests may run a Windows build's programs through a launcher in place of the
// host build's (KIT_TEST_PROGRAMS and KIT_TEST_LAUNCHER, see run_program.cpp): then their
// standard output and error come back with each CR LF as LF, and a bare LF, which text mode
// never writes, marked "<LF without CR>" so that it fails the comparison.
bool runs_windows_programs();
// The Windows build's .exe that runs in place of a host build's program; empty when none does.
std::string windows_program(const std::string& path);
std::string from_text_mode(const std::string& text);
