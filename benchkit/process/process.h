// Runs programs as child processes (POSIX fork and exec, pipes, waitpid): one at a time, or
// several copies at once, each pinned to its own logical processor and all released at one
// moment. Standard input is fed, and the exact bytes of standard output and standard error kept.
//
// Each program runs in a process group of its own, with default signal dispositions and an empty
// signal mask, so that a time limit or an interrupt reaches everything it started and nothing of
// benchkit's own signal handling leaks into the measurement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace benchkit {

// What a run keeps in memory of each stream; the files get every byte.
inline constexpr std::size_t default_kept_bytes = 16u << 20;  // 16 MiB

struct ProcessCommand {
    std::filesystem::path executable;
    std::vector<std::string> arguments;     // without the program name
    std::optional<std::string> stdin_text;  // empty: standard input is /dev/null
    std::filesystem::path working_directory;
    std::filesystem::path stdout_file;  // when set, receives the exact stdout bytes as they come
    std::filesystem::path stderr_file;  // when set, receives the exact stderr bytes as they come
    double timeout_seconds = 0;         // 0: no limit
    std::size_t kept_bytes = default_kept_bytes;  // of each stream, in `out` and `err`
    // Set in its environment (NAME, value) besides what benchkit's own holds.
    std::vector<std::pair<std::string, std::string>> environment;
    // When set, what starts the executable: the child is `launcher executable arguments...`
    // (a Windows build's program under Wine).
    std::filesystem::path launcher;
    // The program writes text mode's CR LF line ends: `out` and `err` keep each as LF, so that
    // its output reads as any other's, and out_bytes and err_bytes count them so; the files keep
    // the exact bytes.
    bool text_mode = false;
};

struct ProcessResult {
    bool started = false;
    std::string start_error;  // why it could not be started
    int exit_status = -1;     // when it exited normally
    int signal = 0;           // the signal that ended it, if any
    bool timed_out = false;   // killed by the runner after timeout_seconds
    int interrupted_by = 0;   // the signal benchkit received while it ran, passed on to it
    std::string out, err;     // at most kept_bytes each
    std::uint64_t out_bytes = 0, err_bytes = 0;  // everything the program wrote
    // A program started through a launcher that did not end well: the last line the launcher
    // or the program wrote on standard error (Wine's reason when it could not start the
    // program), which describe_ending adds.
    std::string launcher_said;
    std::string file_error;   // "cannot write <file>: <reason>" when a file lost bytes
    // From its fork (a copy: the release) to its reaped exit, so never shorter than it ran.
    double wall_seconds = 0;
    double cpu_seconds = 0;  // its processor time, user and system, and that of what it waited for

    bool out_cut() const { return out_bytes > out.size(); }
    bool err_cut() const { return err_bytes > err.size(); }
    bool exited_zero() const {
        return started && signal == 0 && exit_status == 0 && interrupted_by == 0;
    }
};

// The kept text with each CR LF as LF, as text mode's output reads; the count of written bytes
// goes down by the CRs dropped, so that a kept text is cut short only where it really is.
void drop_carriage_returns(std::string& text, std::uint64_t& written);

// Called while the program runs: at most about once a second while it is quiet, and whenever it
// writes. Gets the seconds since the start and standard output so far (up to kept_bytes).
using ProcessWatcher = std::function<void(double elapsed_seconds, const std::string& out_so_far)>;

// Blocks in poll() on the child's pipes, with a one-second timeout for the watcher, so the
// runner itself takes no processor time from the program being measured. When the program
// ends, whatever it left running in its process group is stopped too.
ProcessResult run_process(const ProcessCommand& command, const ProcessWatcher& watcher = {});

struct CopyCommand {
    ProcessCommand command;  // stdin_text, if any, must fit a pipe's buffer (64 KiB)
    int cpu = 0;             // the logical processor it is pinned to
};

struct CopyResult {
    int cpu = 0;
    ProcessResult process;
    bool running = false;  // still running (seen by the watcher)
    // Seconds after the release: when its exec succeeded and when it ended.
    double started_seconds = 0, ended_seconds = 0;
    double cpu_seconds = 0;  // user and system time of the copy
};

// Called about once a second while copies run and whenever one ends: seconds since the release
// and every copy so far (output, running or ended).
using CopiesWatcher = std::function<void(double elapsed, const std::vector<CopyResult>& copies)>;

// Every copy is forked, pinned and set up first and waits on one pipe; closing that pipe
// releases them all at one moment into exec. Blocks in poll() until every copy has ended; a copy
// that runs past its timeout_seconds is killed, the others run on. Interrupts as for one program.
std::vector<CopyResult> run_copies(const std::vector<CopyCommand>& copies,
                                   const CopiesWatcher& watcher = {});

// "ended with status 3", "killed by signal 11", "could not be started: ...", "ran longer than".
std::string describe_ending(const ProcessResult& result);

// The facts of a run as results.json records them, in the shapes it has:
enum class ProcessJson {
    ending,  // exit_status and wall_seconds: a probe of a count search
    run,     // also started, start_error, signal and timed_out: a program's run
    full,    // also file_error and interrupted_by
};
nlohmann::json process_json(const ProcessResult& result, ProcessJson shape);
// A copy: the full shape with its processor and its times after the release (cpu,
// started_seconds, ended_seconds, cpu_seconds).
nlohmann::json process_json(const CopyResult& copy);

// In a child between fork and exec (async-signal-safe): a process group of its own, every
// signal at its default and none blocked, whatever benchkit ignores or catches.
void make_child_standard();

// From here on SIGTERM, SIGINT and SIGHUP to benchkit are noted instead of ending it: a program
// running then (every copy, when copies run) gets the same signal, and SIGKILL after
// `grace_seconds`, and no further program is started. Also ignores SIGPIPE and SIGXFSZ, so that
// a closed pipe or a full file shows as a failed write with its reason. Call once, early in main.
void catch_interrupts(double grace_seconds = 5.0);
// The first signal noted, 0 while none came.
int interrupt_signal();
// "SIGTERM" for SIGTERM.
std::string signal_name(int signal);

// A program of that name on PATH (or the path itself when it names a file); empty when absent.
std::filesystem::path find_program(const std::string& name);

}  // namespace benchkit
