// The process engine behind run_process and run_copies, for the files of process/ only: one way
// to set up children, capture their streams, hold them to their limits and pass interrupts on.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "process/process.h"

namespace benchkit::engine {

// ---- how the children run ------------------------------------------------------------------

struct Settings {
    // Copies: each pinned to its CopyCommand::cpu and held before exec until all are released.
    bool pinned_and_released = false;
    // One program: the watcher sees every piece of output as it comes, not once a second.
    bool watch_each_read = false;
    // Runs once every child is started, before the runner looks at any: a runner held up there,
    // as a busy machine can hold it, sees the programs' starts late.
    std::function<void()> after_start;
};

using Watcher = std::function<void(double elapsed, const std::vector<CopyResult>& children)>;

// Runs every command as a child and returns when all have ended and their streams are closed.
std::vector<CopyResult> run_children(const std::vector<CopyCommand>& commands,
                                     const Settings& settings, const Watcher& watcher);

// ---- interrupts (interrupts.cpp) -----------------------------------------------------------

// The read end of the pipe the signal handler writes a byte to, so that poll() wakes; -1 before
// catch_interrupts().
int interrupt_wake_fd();
void drain_interrupt_wakes();
double interrupt_grace_seconds();
// Blocks the interrupt signals in this thread until the returned mask is given back to
// restore_interrupts: an interrupt between fork and the child's own dispositions would run
// benchkit's handler in the child.
sigset_t hold_interrupts();
void restore_interrupts(const sigset_t& previous);

// ---- the child's side (child.cpp) ----------------------------------------------------------

// The descriptors a child takes as its standard streams, and how it reports a failed step.
struct ChildEnds {
    int in = -1, out = -1, err = -1;
    int report = -1;                            // gets a ChildReport when a step before exec fails
    int release_read = -1, release_write = -1;  // the release pipe, when copies wait on one
};

struct ChildReport {
    int step = 0;
    int error = 0;
};

// Between fork and exec, async-signal-safe only: standard, pinned when `cpu` is set, its
// streams and folder, the release, then exec.
[[noreturn]] void become_program(const ProcessCommand& command, const int* cpu, char* const* argv,
                                 char* const* envp, const ChildEnds& ends);
// "<executable>: <reason>", a copy's with the step that failed ("... cannot be pinned to its
// processor: ...").
std::string start_failure(const ProcessCommand& command, const ChildReport& report,
                          bool name_the_step);

// ---- the streams (streams.cpp) -------------------------------------------------------------

// One stream of a child: its pipe, the file that receives every byte, what is kept in memory.
struct Stream {
    int pipe = -1;
    int file = -1;
    std::filesystem::path file_name;
    std::string* kept = nullptr;
    std::uint64_t* bytes = nullptr;
};

// Opens the file that receives the stream, if one is named; else "cannot create <file>: why".
bool open_stream_file(Stream& stream, const std::filesystem::path& name, std::string& error);
// Reads what the pipe holds now; at the stream's end the pipe is closed.
void read_stream(Stream& stream, std::size_t kept_bytes, std::string& file_error);
// Closes the pipe and the file; a file that cannot be closed is noted in file_error.
void close_stream(Stream& stream, std::string& file_error);

void close_fd(int& fd);

}  // namespace benchkit::engine
