// `benchkit run --copies LIST`: the programs run as 1, 2, 4 … copies at once, one per logical
// processor, and each count's figures are set against the one-copy figure of the same run.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "programs/programs.h"
#include "run/progress.h"
#include "run/warnings.h"

namespace benchkit {

// A copy that ran more than this share of its time outside the window in which all copies of
// its count ran is flagged: the others ran part of their measurement with fewer beside them.
inline constexpr double outside_window_limit = 0.05;

struct CopiesPlan {
    std::string requested;    // the ladder as given, e.g. "1,2,4,all"
    std::vector<int> ladder;  // copy counts, ascending, each once
    std::vector<int> cpus;    // the logical processors the run may use
    std::string cpus_from;    // where that list came from
    Topology topology;
};

// Reads --copies and --cpus against the machine: `cpus` empty means every online processor this
// process may run on; `all` in the ladder means as many copies as there are such processors.
// False with a message for the user when a list is malformed or asks for what is not there.
bool make_copies_plan(const std::string& copies, const std::string& cpus, const Topology& topology,
                      const std::vector<int>& usable, CopiesPlan& plan, std::string& error);

// One program as every copy of it runs: the counts are found once, before the ladder.
struct CopiesProgram {
    std::string name;
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::optional<std::string> stdin_text;
    long long count_given = 0;  // dhrybench's run count, resizebench's call count
    double time_limit = 0;
    std::optional<double> expected_seconds;  // for the time left on the status line
};

struct CopiesOutcome {
    nlohmann::json section = nlohmann::json::object();  // results.json's "copies"
    std::vector<Figure> figures;                        // copies<n>.<figure>[.aggregate …]
    std::vector<Failure> failures;
    std::vector<Warning> warnings;
    nlohmann::json whetbench_parsed;  // the first copy's, for the build's labels
    double copy_seconds = 0;          // sum over the programs' runs of copies × wall time
    // After an interrupt of benchkit: where it came and what did not run then.
    bool interrupted = false;
    std::string interrupted_during;
    std::vector<std::string> not_run;
};

// Runs every count of the ladder, the programs one after another at each count, in
// <folder>/copies-<n>/copy-<k>/. `step` counts the status line's steps on.
CopiesOutcome run_copies_ladder(const CopiesPlan& plan, const std::vector<CopiesProgram>& programs,
                                const std::filesystem::path& folder, StatusLine& status, int& step,
                                int steps);

// How a figure adds up over copies: "rate" (the sum), "time_per_call" (copies over the mean
// time, a rate per second), or "" (no aggregate: counts, totals, check values).
std::string aggregate_kind(const std::string& program, const std::string& figure,
                           const std::string& unit);

// The load warning of a run whose own copies were `own_tasks` on average: others' work is what
// the 1-minute load average shows above them.
std::optional<Warning> copies_load_warning(const LoadAverage& before, const LoadAverage& after,
                                           double seconds, double own_tasks);

}  // namespace benchkit
