// Runs a program for a whole-program test: on pipes, capturing standard output and standard
// error apart, or on a real pseudo-terminal, capturing what the terminal receives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RunOptions {
    std::vector<std::string> args;
    // "NAME=value" entries. The child gets this process's environment without the locale
    // variables (LANG, LC_*), the clock scripts (FAKE_CLOCK_*), SORTBENCH_* and every variable
    // named here, then these entries.
    std::vector<std::string> environment;
    std::uint64_t address_space_limit = 0;  // bytes for RLIMIT_AS; 0 leaves the limit alone
};

struct RunResult {
    std::string out;
    std::string err;
    std::string terminal;  // run_in_terminal: both streams as the terminal received them
    int exit_status = -1;  // the exit code, or 128 + the signal that ended the program
};

RunResult run_program(const std::string& path, const RunOptions& options);

// The terminal keeps its usual settings: a line break reaches it as "\r\n".
RunResult run_in_terminal(const std::string& path, const RunOptions& options);
