// The benchkit executable of this build, started as a user starts it, for the tests that say
// RUNS_BENCHKIT (only they know BENCHKIT_EXE, and only they are built after it).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "process/process.h"
#include "scratch_folder.h"

// benchkit with these arguments in `folder`, standard input empty; killed after
// `timeout_seconds` where that is above 0.
inline benchkit::ProcessResult run_benchkit(std::vector<std::string> arguments,
                                            const std::filesystem::path& folder,
                                            double timeout_seconds = 0) {
    benchkit::ProcessCommand command;
    command.executable = BENCHKIT_EXE;
    command.arguments = std::move(arguments);
    command.working_directory = folder;
    command.timeout_seconds = timeout_seconds;
    return benchkit::run_process(command);
}

// A scratch folder that benchkit runs in.
class BenchkitInFolder : public ScratchFolder {
   protected:
    explicit BenchkitInFolder(const std::string& prefix, double timeout_seconds = 0)
        : ScratchFolder(prefix), timeout_seconds_(timeout_seconds) {}
    benchkit::ProcessResult benchkit(std::vector<std::string> arguments) {
        return run_benchkit(std::move(arguments), dir, timeout_seconds_);
    }

   private:
    double timeout_seconds_;
};
