// `benchkit run`: runs the programs of one build in a fresh run folder, validates them and writes
// results.json, results.csv and summary.md there. `benchkit matrix` calls run_kit once per build.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

struct RunSettings {
    std::filesystem::path build_dir;
    std::filesystem::path out_dir = "results";
    int repeat = 1;  // repetitions of the short programs
    int warmup = 0;  // unrecorded runs of each short program before them
    // Adaptive repetition: with a target, the short programs run at least min_runs and at most
    // max_runs times, until their headline figure's CV is at or below the target.
    std::optional<double> target_cv;
    int min_runs = 3, max_runs = 10;
    bool repeat_whetbench = false;  // whetbench too takes part in the repetition
    std::vector<std::string> only;  // empty: all four
    // --<program>-target-ms of the programs whose count benchkit finds: the time the count aims
    // at. A program missing here aims at its description's default.
    std::map<std::string, double> target_ms;
    double time_limit_seconds = 0;     // per program run; 0: 1800 for whetbench, 900 others
    std::vector<std::string> defines;  // NAME=VALUE cache settings the build was made with
    bool show_progress = true;         // status on standard error
    // How long the processors are watched before the first program, for the busy-machine
    // warning; tests shorten it (BENCHKIT_TEST_LOAD_SAMPLE_SECONDS).
    double load_sample_seconds = 1.0;
    // --copies: copy counts such as "1,2,4,all"; empty: one ordinary run of each program.
    std::string copies;
    std::string cpus;         // --cpus: the processors the copies may use; empty: all online ones
    bool reportable = false;  // --reportable: a run not fit to publish fails
};

struct RunOutcome {
    bool ran = false;  // false: nothing could be run (see error)
    std::string error;
    std::filesystem::path folder;  // the run folder
    bool passed = false;           // validation passed
    int interrupted_by = 0;        // the signal that stopped the run early, 0 when none did
    std::string write_error;       // a results file that could not be written, and why
    nlohmann::json results;        // what results.json holds
    std::string summary;           // what summary.md holds
};

// The build folder that holds this benchkit executable (<build>/benchkit/benchkit), when it is
// one; for an installed benchkit (<prefix>/bin/benchkit) the installed programs of its own
// build; otherwise build/release below the current directory.
std::filesystem::path default_build_dir();

// The time the program's count aims at, in milliseconds: as set, else its default.
double count_target_ms(const RunSettings& settings, const std::string& program);

RunOutcome run_kit(const RunSettings& settings);

}  // namespace benchkit
