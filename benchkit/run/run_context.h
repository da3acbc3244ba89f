// The state of one `benchkit run` in three shapes: its plan (what is decided before anything
// runs), its context (what it holds while it runs: the run folder, the status line, the failures
// found so far, its clocks) and its result (each program's record as its runs come in, and what
// was seen around them), from which results.json is made.
#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "counting/counting.h"
#include "machine/machine.h"
#include "process/process.h"
#include "programs/programs.h"
#include "run/copies_run.h"
#include "run/kit_run.h"
#include "run/progress.h"
#include "run/warnings.h"

namespace benchkit {

struct ProgramRun {
    int repetition = 1;
    std::optional<int> round;  // the interleaved round it ran in
    ProcessResult process;
    std::string stdout_file, stderr_file;
    nlohmann::json parsed;
    std::vector<Measure> measures;
};

struct ProgramRecord {
    const ProgramDescription* described = nullptr;
    std::string name;
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::optional<std::string> stdin_text;
    long long count_given = 0;  // the count found for it, 0 when it takes none
    std::vector<ProgramRun> runs;
    nlohmann::json probes = nlohmann::json::array();
    nlohmann::json warmups = nlohmann::json::array();  // unrecorded runs before the measured ones
    nlohmann::json repetition;                         // how many runs and what stopped them
    bool prepared = false;                  // its count found and warm-ups run
    std::optional<double> expected;         // the time the next repetition should take
};

// What the run holds while it runs, defined below.
struct RunContext;

// Calls and clears c.before_measuring, where it is set.
void begin_measuring(RunContext& c);

// "[2/4] dhrybench 37000000 runs"
std::string step_text(const RunContext& c, const std::string& what);
// The command of one run of the program, its files named by `file_stem` in the run folder.
ProcessCommand command_for(const RunContext& c, const ProgramRecord& p,
                           const std::vector<std::string>& args,
                           const std::optional<std::string>& stdin_text,
                           const std::string& file_stem);
// "done in 5.2 s", with how it ended when that was not a clean exit.
std::string ending_text(const ProcessResult& r);
// A probe's or warm-up's entry in results.json.
nlohmann::json probe_json(const std::string& what, long long count, const ProcessResult& r,
                          const std::string& stem);

// The program's arguments and standard input for a count found for it.
struct ProgramInput {
    std::vector<std::string> arguments;
    std::optional<std::string> stdin_text;
};
ProgramInput input_for_count(const Launch& launch, long long count);
void give_count(ProgramRecord& p, long long count);
// "whetbench N", "dhrybench 37000000 runs", "resizebench -c12": the program as it is run.
std::string command_text(const std::string& program, const std::vector<std::string>& arguments,
                         const std::optional<std::string>& stdin_text, long long count);

// Every run of one program in an ordinary run: its count found, warm-up runs, then the measured
// repetitions (recorded in `p`, failures in `c`).
// `later_seconds`: what the programs after it are expected to take (`later_known`: all of it),
// for the whole run's time left in the progress.
void run_program(RunContext& c, ProgramRecord& p, double later_seconds = 0,
                 bool later_known = true);
// The same in steps, for rounds that interleave builds: the count search and the warm-ups
// (false when the count could not be found), then one measured repetition at a time: false,
// with what stopped the repetition recorded, once the settings ask for no more.
bool prepare_program(RunContext& c, ProgramRecord& p);
bool next_repetition(RunContext& c, ProgramRecord& p);
// The seconds the program's runs still to come are expected to take, after the one under way
// when `running` (a fixed number of runs, each as long as the program's expected time); `known`
// turns false where that cannot be told (no expected time yet, or repetition to a CV target).
double expected_seconds_left(const RunContext& c, const ProgramRecord& p, bool running,
                             bool& known);

// Finds the program's count by probes (pinned to c.probe_cpu when set); empty when a probe
// failed (recorded in c.failures).
std::optional<long long> search_count(RunContext& c, ProgramRecord& p);
// A measured run with `count` that stays under the program's minimum is retried with more runs;
// the count after a run `r` that did.
long long count_after_short_run(const ProgramRecord& p, long long count, const ProcessResult& r);
// Runs a probe of a count search, pinned like the copies it sizes when c.probe_cpu is set, and
// notes the pinning in the probe's entry.
ProcessResult run_probe(RunContext& c, const ProcessCommand& command);
void note_pinning(const RunContext& c, nlohmann::json& probe);

// The time the program is expected to take with its count, for the status line.
std::optional<double> expected_seconds(const RunContext& c, const ProgramRecord& p);
// Runs the count's check with copies: a pinned run with the count found, and more runs while
// it stays under the program's minimum. False when it failed (recorded in c.failures).
bool confirm_count(RunContext& c, ProgramRecord& p, long long& count);

// ---- instruction counts

// --instructions: every program of `records` once under callgrind, all at once on processors of
// their own; its figures are its counts per unit of work. Gives results.json's run.counting.
nlohmann::json run_counted(RunContext& c, std::vector<ProgramRecord>& records,
                           const Valgrind& valgrind);

// ---- copies at once ---------------------------------------------------------------------------

// One program as every copy of it runs: the counts are found once, before the ladder.
struct CopiesProgram {
    std::string name;
    std::filesystem::path executable;
    std::vector<std::string> arguments;
    std::optional<std::string> stdin_text;
    long long count_given = 0;  // the count found for it, 0 when it takes none
    double time_limit = 0;
    std::optional<double> expected_seconds;  // for the time left on the status line
    bool progress_from_output = false;       // the time left read from the first copy's output
};

struct CopiesOutcome {
    nlohmann::json section = nlohmann::json::object();  // results.json's "copies"
    std::vector<Figure> figures;                        // copies<n>.<figure>[.aggregate …]
    std::vector<Failure> failures;
    std::vector<OutsideWindow> outside_window;
    // Each program's output of its first copy that ran cleanly (whetbench's labels the build).
    std::map<std::string, nlohmann::json> first_parsed;
    double copy_seconds = 0;  // sum over the programs' runs of copies × wall time
    // After an interrupt of benchkit: where it came and what did not run then.
    bool interrupted = false;
    std::string interrupted_during;
    std::vector<std::string> not_run;
};

// Runs every count of the ladder, the programs one after another at each count, in
// <folder>/copies-<n>/copy-<k>/, counting the status line's steps on in `c`.
CopiesOutcome run_copies_ladder(const CopiesPlan& plan, const std::vector<CopiesProgram>& programs,
                                RunContext& c);
// --copies: the counts found once, pinned where the one-copy run goes, then the ladder.
CopiesOutcome run_with_copies(RunContext& c, std::vector<ProgramRecord>& records,
                              const CopiesPlan& plan);

// ---- the run's plan, context and result ------------------------------------------------------

// What is decided before anything runs: the settings checked, with what they lead to.
struct RunPlan {
    RunSettings settings;
    std::filesystem::path build_dir;
    std::optional<CopiesPlan> copies;
    std::vector<std::string> programs;  // in the registry's order
    std::optional<Valgrind> valgrind;   // with --instructions
};

// What the run produced: what ran and what was seen around it.
struct RunRecord {
    std::vector<ProgramRecord> records;
    std::optional<CopiesOutcome> copies;
    MachineInfo machine;
    BuildInfo build;
    std::optional<double> busy_before, busy_during;
    LoadAverage load_before, load_after;
    std::time_t started = 0, finished = 0;
    double programs_seconds = 0, wall_seconds = 0;
    // After an interrupt: the signal, where it came and what did not run.
    int interrupted_by = 0;
    std::string interrupted_during;
    std::vector<std::string> not_run;
    // With --instructions: how the counts were made (results.json's run.counting).
    nlohmann::json counting;
    // In interleaved rounds: [round - 1]: this build's place in the rounds it ran in, from 1.
    std::vector<int> positions;
};

// What the run holds while it runs, from its run folder made to its files written.
struct RunContext {
    // The run folder made (outcome.folder), at `started` and `wall_start`.
    RunContext(RunPlan plan, RunOutcome outcome, std::time_t started,
               std::chrono::steady_clock::time_point wall_start);
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    const RunPlan plan;
    const RunSettings& settings = plan.settings;
    const std::filesystem::path folder;  // absolute
    StatusLine status;
    std::vector<Failure> failures;
    int step = 0, steps = 0;
    std::optional<int> probe_cpu;  // with --copies: the count searches run pinned there
    double probe_cpu_seconds = 0;  // the last pinned probe's processor time
    // Set when a matrix ends its rounds early (its figures decided): why the repetitions stop.
    std::string rounds_ended;
    // Called once, just before the first measured run: the load sample, begun before the
    // count searches so that they overlap it, ends there.
    std::function<void()> before_measuring = nullptr;
    // The run's clocks: its start, and its programs' start with /proc/stat then.
    std::time_t started = 0;
    std::chrono::steady_clock::time_point wall_start, programs_start;
    std::string stat_before;
    RunRecord result;
    RunOutcome outcome;  // what the run gives its caller
};

}  // namespace benchkit
