// Runs one program as a child process (POSIX fork and exec, pipes, waitpid), feeding its standard
// input and keeping the exact bytes of its standard output and standard error.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

struct ProcessCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;     // without the program name
    std::optional<std::string> stdin_text;  // empty: standard input is /dev/null
    std::filesystem::path working_directory;
    std::filesystem::path stdout_file;  // when set, receives the exact stdout bytes
    std::filesystem::path stderr_file;  // when set, receives the exact stderr bytes
    double timeout_seconds = 0;         // 0: no limit
};

struct ProcessResult {
    bool started = false;
    std::string start_error;  // why it could not be started
    int exit_status = -1;     // when it exited normally
    int signal = 0;           // the signal that ended it, if any
    bool timed_out = false;   // killed by the runner after timeout_seconds
    std::string out, err;
    double wall_seconds = 0;

    bool exited_zero() const { return started && signal == 0 && exit_status == 0; }
};

// Called while the program runs: at most about once a second while it is quiet, and whenever it
// writes. Gets the seconds since the start and standard output so far.
using ProcessWatcher = std::function<void(double elapsed_seconds, const std::string& out_so_far)>;

// Blocks in poll() on the child's pipes, with a one-second timeout for the watcher, so the
// runner itself takes no processor time from the program being measured.
ProcessResult run_process(const ProcessCommand& command, const ProcessWatcher& watcher = {});

// "ended with status 3", "killed by signal 11", "could not be started: ...", "ran longer than".
std::string describe_ending(const ProcessResult& result);

}  // namespace benchkit
