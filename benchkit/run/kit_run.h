// `benchkit run`: runs the programs of one build in a fresh run folder, validates them and writes
// results.json, results.csv and summary.md there. `benchkit matrix` calls run_kit once per build.
#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

// A run measured in interleaved rounds beside other builds (benchkit matrix).
struct RoundsSetting {
    std::string group;  // the matrix folder's name: runs of one group shared their rounds
    long long seed = 0;
    int planned = 0;  // the rounds the matrix meant to run (0: not said)
};

struct RunSettings {
    std::filesystem::path build_dir;
    std::filesystem::path out_dir = "results";
    int repeat = 1;  // repetitions of the short programs
    int warmup = 0;  // unrecorded runs of each short program before them
    // Adaptive repetition: with a target, the short programs run at least min_runs and at most
    // max_runs times, until their headline figure's CV is at or below the target.
    std::optional<double> target_cv;
    int min_runs = 5, max_runs = 10;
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
    std::string cpus;  // --cpus: the processors the copies may use; empty: all online ones
    // --instructions: each program once under callgrind, all at once on processors of their
    // own, recording executed instructions per unit of work instead of times.
    bool instructions = false;
    // --launcher: what starts a Windows build's .exe programs; empty: the build's own (its
    // CMAKE_CROSSCOMPILING_EMULATOR). Set by the plan for a Windows build, empty otherwise.
    std::string launcher;
    bool cache_sim = false;         // --cache-sim: misses and mispredicted branches too
    std::string d1_cache, ll_cache; // --d1, --ll: the simulated caches, else the host's
    std::optional<RoundsSetting> rounds;  // set by benchkit matrix for interleaved rounds
    // The history store the run is added to; empty: BENCHKIT_HISTORY, else
    // <out_dir>/history.sqlite.
    std::filesystem::path history_file;
    bool reportable = false;  // --reportable: a run not fit to publish fails
};

struct RunOutcome {
    bool ran = false;  // false: nothing could be run (see error)
    std::string error;
    std::filesystem::path folder;  // the run folder
    std::string identity;          // the run's own id, drawn when it starts (results.json's run.id)
    bool passed = false;           // validation passed
    int interrupted_by = 0;        // the signal that stopped the run early, 0 when none did
    std::string write_error;       // a results file that could not be written, and why
    nlohmann::json results;        // what results.json holds
    std::string summary;           // what summary.md holds
    // The run's files are written, but the history store or <out>/latest is not updated: why.
    std::string history_error;
    long long history_run_id = 0;  // the run's id in the store
    // The headline figures that moved past the threshold against the earlier runs of this
    // machine and build, one sentence each.
    std::vector<std::string> headline_moves;
};

// The build folder that holds this benchkit executable (<build>/benchkit/benchkit), when it is
// one; for an installed benchkit (<prefix>/bin/benchkit) the installed programs of its own
// build; otherwise build/release below the current directory.
std::filesystem::path default_build_dir();

// The time the program's count aims at, in milliseconds: as set, else its default.
double count_target_ms(const RunSettings& settings, const std::string& program);

RunOutcome run_kit(const RunSettings& settings);

// A fresh run folder below out_dir named by the time and the build (-2, -3 … when one of that
// name exists); empty, with the reason, when none can be made.
std::optional<std::filesystem::path> make_run_folder(const std::filesystem::path& out_dir,
                                                     const std::string& build_name,
                                                     std::time_t now, std::string& error);
// The build folder's name as a run folder's name ends: letters, digits, '-', '_' and '.'.
std::string build_name_of(const std::filesystem::path& build_dir);

// run_kit in steps, so that `benchkit matrix` can interleave the runs of several builds: the
// session starts (its run folder made, the machine read), prepares every program (count
// searches, warm-ups), then runs rounds, each one measured repetition of every program that
// still repeats, and ends writing its result files. The session is the run's context, which it
// holds from start to end. Null, with outcome.error, when nothing can be run.
struct RunContext;
struct RunContextDeleter {
    void operator()(RunContext* c) const;
};
using RunContextHandle = std::unique_ptr<RunContext, RunContextDeleter>;
RunContextHandle start_run_in_rounds(const RunSettings& settings, RunOutcome& outcome);
void prepare_run_in_rounds(RunContext& session);
// Round `round` (from 1), this build at `position` (from 1) in it; false when no program of
// the build ran in it (every repetition has ended).
bool run_kit_round(RunContext& session, int round, int position);
RunOutcome finish_run_in_rounds(RunContext& session);

// The headline figure of every program of the session that has one, its samples so far by the
// round they ran in: what a matrix looks at between rounds.
struct HeadlineSamples {
    std::string program, figure, unit;
    std::map<int, double> by_round;
};
std::vector<HeadlineSamples> run_headlines_by_round(const RunContext& session);
// Ends the session's repetitions before the rounds it planned: `why` is what results.json
// records as having stopped them (e.g. "decided").
void end_run_rounds(RunContext& session, const std::string& why);

}  // namespace benchkit
