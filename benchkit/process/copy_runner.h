// Runs several copies of a program at once, each pinned to its own logical processor: every
// child is forked, pinned and set up first and waits on one pipe; closing that pipe releases
// them all at one moment into exec.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "process/process.h"

namespace benchkit {

struct CopyCommand {
    ProcessCommand command;  // stdin_text, if any, must fit a pipe's buffer (64 KiB)
    int cpu = 0;             // the logical processor it is pinned to
};

struct CopyResult {
    int cpu = 0;
    ProcessResult process;  // wall_seconds: from its exec to its end
    bool running = false;   // still running (seen by the watcher)
    // Seconds after the release: when its exec succeeded and when it ended.
    double started_seconds = 0, ended_seconds = 0;
    double cpu_seconds = 0;  // user and system time of the copy
};

// Called about once a second while copies run and whenever one ends: seconds since the release
// and every copy so far (output, running or ended).
using CopiesWatcher = std::function<void(double elapsed, const std::vector<CopyResult>& copies)>;

// Blocks in poll() until every copy has ended; a copy that runs past its timeout_seconds is
// killed, the others run on. Each copy is a process group of its own; an interrupt noted by
// catch_interrupts() goes on to every running copy (SIGKILL 5 s later), and after one none
// starts.
std::vector<CopyResult> run_copies(const std::vector<CopyCommand>& copies,
                                   const CopiesWatcher& watcher = {});

}  // namespace benchkit
