// The one list of warnings about a machine or build unfit for measuring. Warnings are recorded
// and shown; they never fail a run.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace benchkit {

enum class WarningId {
    load_average_before,    // other work kept the processors busy before the first program
    load_average_after,     // ... or during the run, as seen after the last
    frequency_scaling,      // a cpufreq governor other than "performance"
    unoptimised_build,      // no optimisation level above -O0
    sanitizer_build,        // sanitizers slow every figure down
    copies_outside_window,  // a copy ran well outside the time in which all copies ran
    target_cv_missed,       // adaptive repetition stopped at its most runs above the target
    repetition_drift,       // a program's figures trend with the repetition order
    copies_interference,    // a copy's processor share or an efficiency says others' work ran
    wall_beyond_processor,  // a program timed on the wall clock waited: its figures hold the load
};

// A program that times its work on the wall clock and ran this much longer than its processor
// time spent waiting for the processor or the disk, and its figures measure that too.
inline constexpr double most_wall_over_processor = 1.02;

struct Warning {
    WarningId id;
    std::string message;
};

const char* warning_name(WarningId id);

// Before the run: the 1-minute load average at least 1.0 and, where a one-second sample of
// /proc/stat was taken, at least half a processor busy at that moment. The load average alone
// also echoes work that has just ended, such as the kit's own build.
inline constexpr double busy_load_before = 1.0;
inline constexpr double busy_processors_now = 0.5;
// During the run: the average number of runnable tasks, from the load averages before and after
// (below), at least 2.0: the kit's single-threaded program and at least one other.
inline constexpr double busy_load_during = 2.0;

// The 1-minute load average moves toward the number of runnable tasks with a time constant of
// 60 s: after = before * d + during * (1 - d), d = exp(-seconds / 60). Solved for `during`, but
// only over runs of at least this long: over a few seconds the load average barely moves and the
// solution divides by almost nothing (-2814 tasks after a short run). Shorter runs take the
// processors' busy time over the run instead (`busy_during`, from two readings of /proc/stat),
// which cannot leave what the machine holds.
inline constexpr double load_average_least_seconds = 60;
inline bool load_from_busy_time(double seconds, std::optional<double> busy_during) {
    return busy_during.has_value() && seconds < load_average_least_seconds;
}
std::optional<double> load_during_run(const LoadAverage& before, const LoadAverage& after,
                                      double seconds,
                                      std::optional<double> busy_during = std::nullopt);

std::vector<Warning> machine_warnings(const FrequencyScaling& scaling, const LoadAverage& before,
                                      const LoadAverage& after, double run_seconds,
                                      std::optional<double> busy_before = std::nullopt,
                                      std::optional<double> busy_during = std::nullopt);
std::vector<Warning> build_warnings(const BuildInfo& build);

// The load warning of a run whose own copies were `own_tasks` on average: others' work is what
// the 1-minute load average shows above them.
std::optional<Warning> copies_load_warning(const LoadAverage& before, const LoadAverage& after,
                                           double seconds, double own_tasks,
                                           std::optional<double> busy_during = std::nullopt);

// A copy that ran more than this share of its time outside the window in which all copies of
// its count ran is flagged: the others ran part of their measurement with fewer beside them.
inline constexpr double outside_window_limit = 0.05;

// Copies of one program at one count that ran outside that window: "copy 2 (cpu 5) 31.0 %".
struct OutsideWindow {
    int copies = 0;
    std::string program;
    std::vector<std::string> copies_outside;
};
Warning outside_window_warning(const OutsideWindow& o);

// A pinned copy whose processor time is below this share of its wall time shared its processor
// with other work; an efficiency above this ran faster beside other copies than alone, which
// says that the one-copy run was slowed.
inline constexpr double least_copy_share = 0.9;
inline constexpr double most_efficiency = 1.01;

// What a run's warnings are made from.
struct RunConditions {
    FrequencyScaling scaling;
    LoadAverage before, after;
    double programs_seconds = 0;
    std::optional<double> busy_before, busy_during;
    BuildInfo build;
    // With --copies: the copies' tasks on average over the programs' time, and the copies that
    // ran outside their window.
    std::optional<double> copies_own_tasks;
    std::vector<OutsideWindow> outside_window;
    // Found by the run from its repetitions and its copies: added as they are.
    std::vector<Warning> found;
};

// Every warning of a run, in one place: the machine's, the build's and the copies'.
std::vector<Warning> run_warnings(const RunConditions& conditions);

nlohmann::json to_json(const std::vector<Warning>& warnings);

}  // namespace benchkit
