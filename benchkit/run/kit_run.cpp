/*
 * Runs the benchmark programs of a build folder and records the outcome in a new run folder. A run
 * first turns its settings into a checked plan, then makes the folder, then gathers program
 * records, machine and load readings in the context's result, and at the end derives labels,
 * warnings and result files from that record. run_kit does this in one call; the functions for
 * rounds split the same path so that a caller can alternate builds, in the order start, prepare,
 * rounds, finish. Problems found before the folder exists come back in outcome.error, later ones
 * join the context's failures. An interrupt is polled between programs, so a stopped run still
 * reaches the step that writes its results.
 */
#include "run/kit_run.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "machine/machine.h"
#include "programs/programs.h"
#include "run/repetition_warnings.h"
#include "run/run_context.h"
#include "run/run_history.h"
#include "run/run_record.h"
#include "run/utf8_copies.h"
#include "run/warnings.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The load sample of a test run, from BENCHKIT_TEST_LOAD_SAMPLE_SECONDS when set; false, with
// the reason, when it holds anything but a number of seconds above 0.
bool read_test_settings(RunSettings& settings, std::string& error) {
    const char* name = "BENCHKIT_TEST_LOAD_SAMPLE_SECONDS";
    const char* text = std::getenv(name);
    if (text == nullptr) return true;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // strtod alone would take a leading number and ignore the rest, so the end pointer must have
    // moved and must stand at the terminator: "2.5" passes, "2s" stops at the s and is refused,
    // and so is an empty text. The finite check is needed because strtod also reads "inf" and
    // "nan".
    if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) {
        error = std::string(name) + " is \"" + text + "\", not a number of seconds above 0";
        return false;
    }
    settings.load_sample_seconds = seconds;
    return true;
}

}  // namespace

// Looks from the running executable, not the working directory: for
// /src/build/release/bin/benchkit the two parent steps give /src/build/release. The error code
// keeps a failed lookup from throwing; it only moves the search on to the next candidate.
fs::path default_build_dir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path build = self.parent_path().parent_path();
        if (fs::exists(build / "CMakeCache.txt", ec)) return build;
        // Installed: <prefix>/bin/benchkit, its build's programs in <prefix>/libexec/benchkit/.
        const fs::path installed =
            (self.parent_path() / BENCHKIT_PROGRAMS_FROM_BIN).lexically_normal();
        // The settings file is the mark of an installed build, as CMakeCache.txt is of a build
        // tree. The path was normalised as text, so its ".." parts are gone even when the folder
        // does not exist.
        if (fs::exists(installed / installed_build_settings, ec)) return installed;
    }
    // The last resort is relative, so it depends on where benchkit was started, and nothing here
    // checks that it exists.
    return "build/release";
}

// A target given in the settings for this program wins over the program's own default. The result
// is 0 for a program that has no description or no target.
double count_target_ms(const RunSettings& settings, const std::string& program) {
    if (auto it = settings.target_ms.find(program); it != settings.target_ms.end())
        return it->second;
    const ProgramDescription* described = program_description(program);
    return described && described->launch.target ? described->launch.target->default_ms : 0;
}

// results/20261221-093012-release, or with -2, -3 … when a run started in the same second.
std::optional<fs::path> make_run_folder(const fs::path& out_dir, const std::string& build_name,
                                        std::time_t now, std::string& error) {
    // create_directories reports no error for a folder that is already there, so repeated runs
    // into one results folder pass.
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec) {
        error = "cannot create " + out_dir.string() + ": " + ec.message();
        return std::nullopt;
    }
    const std::string base = local_time(now, "%Y%m%d-%H%M%S") + "-" + build_name;
    // An empty path means no folder could be made; error then holds the reason, and the caller
    // gets an empty optional.
    fs::path folder = fresh_folder(out_dir / base, "too many run folders named " + base, error);
    if (folder.empty()) return std::nullopt;
    return folder;
}

// Gives a name fit for one path component. "build/release/" has an empty last component and "."
// names nothing useful, so both are made absolute and the parent's name is taken, which for the
// first gives "release".
std::string build_name_of(const fs::path& build_dir) {
    std::string name = build_dir.filename().string();
    if (name.empty() || name == ".")
        name = fs::absolute(build_dir).parent_path().filename().string();
    for (char& c : name) {
        // The cast is needed because isalnum is undefined for negative char values, which bytes
        // above 127 can be. Each refused byte becomes one underscore: "my build+lto" turns into
        // "my_build_lto".
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    }
    // The root folder has no name even after the step to its parent, hence the fixed fallback.
    return name.empty() ? "build" : name;
}

namespace {

// ---- plan: the settings checked before anything runs -------------------------------------------

bool check_build_dir(const RunSettings& settings, const fs::path& build_dir, std::string& error) {
    // Tests the absolute path but reports settings.build_dir, so that the message shows the folder
    // as the user gave it.
    std::error_code ec;
    if (!fs::is_directory(build_dir, ec)) {
        error = "no build folder " + settings.build_dir.string() +
                " (build it first, e.g. cmake --preset release && cmake --build --preset release)";
        return false;
    }
    if (!fs::is_regular_file(build_settings_file(build_dir), ec)) {
        error = settings.build_dir.string() +
                " is not a build folder: it has no CMakeCache.txt, nor the " +
                installed_build_settings +
                " of an installed build (give the folder CMake built the kit in, e.g. --build "
                "build/release, or one below libexec/benchkit/ of an installation)";
        return false;
    }
    return true;
}

// Leaves plan empty when no copies are asked for; run_programs later reads that emptiness as the
// choice to run the programs one after another.
bool plan_copies(const RunSettings& settings, std::optional<CopiesPlan>& plan, std::string& error) {
    if (settings.copies.empty()) {
        if (settings.cpus.empty()) return true;
        error = "--cpus chooses the processors of --copies; give --copies too";
        return false;
    }
    if (settings.repeat > 1) {
        error = "--repeat and --copies do not go together: every copy is a sample";
        return false;
    }
    const Topology topology = read_topology();
    // The plan must hold a value before it is filled in place. If filling fails the optional stays
    // engaged, but plan_run then returns false and the run is not started.
    plan.emplace();
    return make_copies_plan(settings.copies, settings.cpus, topology, usable_cpus(topology), *plan,
                            error);
}

// --instructions: one run of each program under Valgrind, which must be there.
bool plan_counting(const RunSettings& settings, std::optional<Valgrind>& valgrind,
                   std::string& error) {
    // The cache options mean nothing without counting, so they are refused and not silently
    // dropped. On success without --instructions, valgrind stays empty, which run_programs takes
    // as "not counting".
    if (!settings.instructions) {
        if (settings.cache_sim || !settings.d1_cache.empty() || !settings.ll_cache.empty()) {
            error = "--cache-sim, --d1 and --ll simulate caches for --instructions; give it too";
            return false;
        }
        return true;
    }
    if (!settings.copies.empty() || settings.repeat > 1 || settings.target_cv ||
        settings.warmup > 0) {
        error = "--instructions counts each program once: it takes no --copies, --repeat, "
                "--target-cv or --warmup (counts do not vary from run to run)";
        return false;
    }
    if (!settings.cache_sim && (!settings.d1_cache.empty() || !settings.ll_cache.empty())) {
        error = "--d1 and --ll set the caches that --cache-sim simulates; give it too";
        return false;
    }
    valgrind = find_valgrind(error);
    if (!valgrind) return false;
    // The geometry is tried while still planning, so a cache that valgrind refuses ends the run
    // before a run folder is made.
    const std::string refused = refused_cache_geometry(
        *valgrind, CacheSimulation{true, settings.d1_cache, settings.ll_cache, {}});
    if (!refused.empty()) {
        // Names just the options that were given, with a comma only between two: "--d1 X", "--ll
        // Y" or "--d1 X, --ll Y".
        std::string given;
        if (!settings.d1_cache.empty()) given += "--d1 " + settings.d1_cache;
        if (!settings.ll_cache.empty())
            given += (given.empty() ? "" : ", ") + std::string("--ll ") + settings.ll_cache;
        error = given + ": valgrind takes no such simulated cache: " + refused;
        return false;
    }
    return true;
}

// Walks the registry and not the user's list, so the programs run in registry order and a name
// given twice runs once. An empty list chooses them all.
std::vector<std::string> chosen_programs(const RunSettings& settings) {
    if (settings.only.empty()) return program_names();
    std::vector<std::string> chosen;
    for (const auto& p : program_names()) {
        if (std::find(settings.only.begin(), settings.only.end(), p) != settings.only.end())
            chosen.push_back(p);
    }
    return chosen;
}

// A Windows build's programs start through a launcher: the run's --launcher, else the one in the
// build's settings; without one, or with --instructions, nothing runs.
bool plan_launcher(RunSettings& settings, const fs::path& build_dir, std::string& error) {
    // On success settings.launcher is non-empty exactly when the build is a Windows one.
    // program_executable relies on this to choose the .exe name, so this check must come before
    // any executable path is made.
    const BuildInfo build = read_build_info(build_dir);
    if (!windows_build(build)) {
        if (!settings.launcher.empty()) {
            error = "--launcher starts the .exe programs of a Windows build; " +
                    settings.build_dir.string() + " is not one";
            return false;
        }
        return true;
    }
    if (settings.instructions) {
        error = "--instructions cannot count " + settings.build_dir.string() +
                ", a Windows build: under Wine, callgrind would count Wine's own work with the "
                "program's, and no Windows build of callgrind runs here";
        return false;
    }
    if (!settings.copies.empty()) {
        error = "--copies cannot run " + settings.build_dir.string() +
                ", a Windows build: its copies would start without the build's launcher";
        return false;
    }
    if (settings.launcher.empty()) settings.launcher = build.launcher;
    std::error_code ec;
    const fs::path launcher = settings.launcher;
    // A launcher that differs from the build's own needs only to exist itself. The build's own
    // one, whether taken by default or named again with --launcher, also needs the Wine recorded
    // in the build settings.
    if (settings.launcher.empty() || !fs::is_regular_file(launcher, ec) ||
        (build.launcher == settings.launcher && !fs::is_regular_file(build.wine, ec))) {
        error = settings.build_dir.string() + " is a Windows build and " +
                (settings.launcher.empty() ? std::string("has no launcher")
                                           : "its launcher " + settings.launcher + " is missing") +
                ": install Wine (Debian packages wine, wine64 and wine32, which ./kit deps "
                "installs) and configure the build again, or name one with --launcher";
        return false;
    }
    return true;
}

fs::path program_executable(const RunSettings& settings, const fs::path& build_dir,
                            const std::string& name) {
    // Each program has a folder of its own name: <build>/whetbench/whetbench, or
    // <build>/whetbench/whetbench.exe when a launcher is set.
    return build_dir / name / (settings.launcher.empty() ? name : name + ".exe");
}

// Works on a copy of the settings, since the test variable and the build's launcher are written
// into it; later steps must read plan.settings, not the settings given. The first failing check
// ends the planning with its reason in error.
bool plan_run(const RunSettings& given, RunPlan& plan, std::string& error) {
    plan.settings = given;
    if (!read_test_settings(plan.settings, error)) return false;
    std::error_code ec;
    // An absolute path keeps the executables found below it independent of the working directory a
    // program is started in.
    plan.build_dir = fs::absolute(plan.settings.build_dir, ec);
    if (!check_build_dir(plan.settings, plan.build_dir, error)) return false;
    if (!plan_launcher(plan.settings, plan.build_dir, error)) return false;
    if (!plan_copies(plan.settings, plan.copies, error)) return false;
    if (!plan_counting(plan.settings, plan.valgrind, error)) return false;
    plan.programs = chosen_programs(plan.settings);
    return true;
}

// ---- execute: the programs run, one after another or as copies -------------------------------

// The record of a program of the plan, its executable where the build has it.
ProgramRecord program_record(const RunContext& c, const std::string& name) {
    // Fills in only what is known before a run; the executable's path is composed here, and
    // program_found tests whether it exists.
    ProgramRecord p;
    p.described = program_description(name);
    p.name = name;
    p.executable = program_executable(c.settings, c.plan.build_dir, name);
    return p;
}

// Whether the build has the program; a failure of the run when not.
bool program_found(RunContext& c, const ProgramRecord& p) {
    std::error_code ec;
    if (fs::exists(p.executable, ec)) return true;
    c.failures.push_back({p.name, 1, "exit_status",
                          p.name + " not found at " + p.executable.string() + " (is it built?)"});
    c.status.note(step_text(c, p.name + ": not found at " + p.executable.string()));
    return false;
}

// Each program of the plan run in turn (with --copies: only looked up, the ladder runs them).
void run_programs(RunContext& c) {
    const RunPlan& plan = c.plan;
    RunRecord& e = c.result;
    // What the programs after the one under way are expected to take, from what they aim at.
    auto later = [&](std::size_t k, bool& known) {
        // Sums over the programs behind index k: with three programs, k = 0 covers the second and
        // third, and the last k gives 0. The records made here are throwaway ones, used only for
        // the estimate.
        double seconds = 0;
        for (std::size_t j = k + 1; j < plan.programs.size(); ++j)
            seconds += expected_seconds_left(c, program_record(c, plan.programs[j]), false, known);
        return seconds;
    };
    for (std::size_t k = 0; k < plan.programs.size(); ++k) {
        const std::string& name = plan.programs[k];
        // The loop goes on after an interrupt instead of breaking, so that each remaining program
        // is named in not_run. These programs get no record.
        if (interrupt_signal() != 0) {
            e.not_run.push_back(name);
            continue;
        }
        ++c.step;
        ProgramRecord p = program_record(c, name);
        // program_found stands first in the condition so that a missing program is reported in the
        // copies and counting modes too, where nothing is run at this point.
        if (program_found(c, p) && !plan.copies && !plan.valgrind) {
            bool known = true;
            const double after = later(k, known);
            run_program(c, p, after, known);
            // Only the first program caught by the signal is kept as the one it interrupted.
            if (interrupt_signal() != 0 && e.interrupted_during.empty())
                e.interrupted_during = name;
        }
        // The record is kept even when the program was not found or was stopped; such a record may
        // have no runs, which readers of records must allow for.
        e.records.push_back(std::move(p));
    }
    begin_measuring(c);  // the counted runs and the copies' own searches take no share of it
    // Counting and copies cannot both be planned, because plan_counting refuses the pair, so
    // returning here skips no copies.
    if (plan.valgrind) {
        e.counting = run_counted(c, e.records, *plan.valgrind);
        if (interrupt_signal() != 0 && e.interrupted_during.empty())
            e.interrupted_during = "instruction counts";
        return;
    }
    if (!plan.copies) return;
    e.copies = run_with_copies(c, e.records, *plan.copies);
    if (e.copies->interrupted) {
        e.interrupted_during = e.copies->interrupted_during;
        e.not_run = e.copies->not_run;
    }
}

// A stopped run is a failure that says where it stopped and what did not run.
void note_interrupt(RunContext& c) {
    // The reason is built from interrupted_during and not_run, so both must be complete before
    // this is called. Stopped in program a with b and c to come, it ends in "during a; not run: b,
    // c".
    RunRecord& e = c.result;
    e.interrupted_by = interrupt_signal();
    if (e.interrupted_by == 0) return;
    std::string reason = "benchkit received " + signal_name(e.interrupted_by);
    if (!e.interrupted_during.empty()) reason += " during " + e.interrupted_during;
    if (!e.not_run.empty()) reason += "; not run: " + join(e.not_run, ", ");
    c.failures.push_back({"benchkit", 1, "interrupted", reason});
    c.status.note("interrupted: " + reason);
}

// Processor seconds of benchkit and of every child it has reaped.
double own_processor_seconds() {
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        // User and system time are added in whole seconds and microseconds apart: 1 s 600000 µs of
        // user time and 0 s 700000 µs of system time give 1 + 1.3 = 2.3 seconds.
        seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return seconds;
}

// The load sample before the first measured run, over at least `seconds` that the count
// searches share: others' work is what /proc/stat shows busy, less the processor time of
// benchkit and of its probes (all reaped by then) over the sample.
struct LoadSample {
    // Constructing the struct starts the sample: the members take these initial values in the
    // order written, the clock last.
    std::string stat_before = read_proc_stat();
    double own_before = own_processor_seconds();
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Blocks until the sample is at least `seconds` long, then turns benchkit's own processor time
// into processors and subtracts it: 3 s used over 10 s is 0.3, so 1.5 busy leaves 1.2 for others.
// Empty when the busy share could not be told.
std::optional<double> others_busy(const LoadSample& sample, double seconds) {
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sample.started).count();
    // Only the remainder is slept: with 2 s wanted and 1.4 s gone it waits 0.6 s, and after 5 s it
    // does not wait and the sample simply covers the longer time.
    if (waited < seconds)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds - waited));
    const std::string stat_after = read_proc_stat();
    const double own = own_processor_seconds() - sample.own_before;
    // Measured anew after the sleep, since a sleep may last longer than asked and the division
    // needs the real length.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sample.started).count();
    const std::optional<double> busy = busy_processors(sample.stat_before, stat_after);
    if (!busy || elapsed <= 0) return busy;
    // /proc/stat counts in clock ticks, more coarsely than getrusage, so the difference can fall
    // slightly below zero on an idle machine.
    return std::max(0.0, *busy - own / elapsed);
}

// The programs' end: an interrupt noted, and the machine's load and the time they took.
void end_programs(RunContext& c) {
    // Needs programs_start and stat_before, set just before the programs began, to close the spans
    // they opened. Both execute and finish_run_in_rounds end their measuring here.
    RunRecord& e = c.result;
    note_interrupt(c);
    e.load_after = read_load_average();
    e.finished = std::time(nullptr);
    e.programs_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - c.programs_start).count();
    e.busy_during = busy_processors(c.stat_before, read_proc_stat());
}

void execute(RunContext& c) {
    const RunPlan& plan = c.plan;
    RunRecord& e = c.result;
    e.machine = read_machine_info();
    e.build = read_build_info(plan.build_dir);
    // The record must name the launcher the programs really start through, which --launcher may
    // have made another than the build's.
    if (!plan.settings.launcher.empty()) e.build.launcher = plan.settings.launcher;
    const LoadSample sample;
    // The callback refers to the local sample, so it must not be called once execute has returned.
    c.before_measuring = [&] {
        e.busy_before = others_busy(sample, plan.settings.load_sample_seconds);
    };
    e.load_before = read_load_average();
    // Taken before run_programs, so busy_during and programs_seconds span the probes and searches
    // as well as the measured runs.
    c.stat_before = read_proc_stat();
    c.programs_start = std::chrono::steady_clock::now();
    run_programs(c);
    begin_measuring(c);  // where nothing was measured
    end_programs(c);
}

// ---- assemble: the build's labels and the warnings ---------------------------------------------

// The labels as the program that prints them printed them are the build's own; the cache has
// them otherwise.
void label_build(RunRecord& e) {
    // Takes the labels from the first run only; a program without runs is passed over, so an
    // interrupted or missing one leaves the labels to the fallback below.
    for (const auto& p : e.records) {
        if (p.described && p.described->labels_build && !p.runs.empty()) {
            e.build.compiler_label = p.runs[0].parsed.value("compiler_label", "");
            e.build.options_label = p.runs[0].parsed.value("options_label", "");
        }
    }
    if (e.copies) {
        // With --copies the records hold no runs of their own, so the labels come from the copies'
        // parsed output. The is_object test matters because value() throws on JSON that is not an
        // object.
        for (const auto& [name, parsed] : e.copies->first_parsed) {
            const ProgramDescription* described = program_description(name);
            if (!described || !described->labels_build || !parsed.is_object()) continue;
            e.build.compiler_label = parsed.value("compiler_label", "");
            e.build.options_label = parsed.value("options_label", "");
        }
    }
    // Each label falls back on its own, so one may be the program's and the other the cache's.
    if (e.build.compiler_label.empty()) e.build.compiler_label = e.build.cache_compiler_label;
    if (e.build.options_label.empty()) e.build.options_label = e.build.cache_options_label;
}

std::vector<Warning> warnings_of(const RunRecord& e) {
    RunConditions conditions;
    conditions.scaling = e.machine.frequency_scaling;
    conditions.before = e.load_before;
    conditions.after = e.load_after;
    conditions.programs_seconds = e.programs_seconds;
    conditions.busy_before = e.busy_before;
    conditions.busy_during = e.busy_during;
    conditions.build = e.build;
    // The copies' processor time over the elapsed time is how many processors the run itself kept
    // busy: 120 copy seconds in 30 s is 4. With no elapsed time 1 is used, which avoids a division
    // by zero.
    if (e.copies) {
        conditions.copies_own_tasks =
            e.programs_seconds > 0 ? e.copies->copy_seconds / e.programs_seconds : 1.0;
        conditions.outside_window = e.copies->outside_window;
        // This assigns the whole list while the loops below append to it, so it has to come first
        // or it would discard their warnings.
        conditions.found = copies_interference_warnings(e.copies->section.get<RecordedCopies>());
    }
    for (auto& w : target_cv_warnings(e.records)) conditions.found.push_back(std::move(w));
    for (auto& w : wall_clock_warnings(e.records)) conditions.found.push_back(std::move(w));
    for (auto& w : drift_warnings(program_figures(e.records))) conditions.found.push_back(std::move(w));
    return run_warnings(conditions);
}

}  // namespace

namespace {

// The plan checked and the run folder made; false, with outcome.error, when nothing can be run.
bool open_run(const RunSettings& given, RunPlan& plan, RunOutcome& outcome, std::time_t& started) {
    // Planning comes before the folder is made, so refused settings leave nothing on disk.
    // outcome.ran turns true only when the folder exists.
    if (!plan_run(given, plan, outcome.error)) return false;
    // One clock reading serves both the folder's name and the recorded start, so the two agree.
    started = std::time(nullptr);
    auto folder = make_run_folder(plan.settings.out_dir, build_name_of(plan.build_dir), started,
                                  outcome.error);
    if (!folder) return false;
    outcome.ran = true;
    outcome.folder = *folder;
    outcome.identity = new_run_identity();
    return true;
}

// The build's labels, the warnings and the result files, once every program has run.
void close_run(RunContext& c) {
    RunRecord& e = c.result;
    RunOutcome& outcome = c.outcome;
    // A UTF-8 copy of each output that is not UTF-8, beside its exact bytes.
    std::vector<std::string> copy_errors;
    // Done before the document is built, so that a copy that failed is listed among the failures
    // in it.
    write_utf8_copies(c.folder, copy_errors);
    for (const auto& error : copy_errors)
        c.failures.push_back({"benchkit", 1, "results_file", error});
    // Must precede warnings_of, which copies the build facts, labels included, into the conditions
    // it judges.
    label_build(e);
    e.started = c.started;
    e.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - c.wall_start).count();
    outcome.interrupted_by = e.interrupted_by;
    const std::vector<Warning> warnings = warnings_of(e);
    ResultsDocument document =
        results_document(c.plan, e, warnings, c.failures, outcome.folder.filename());
    document.run.id = outcome.identity;
    write_run_files(outcome, document);
    // A run whose files could not be written is kept out of the history.
    if (outcome.write_error.empty()) record_in_history(outcome, document, c.settings);
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here. plan
// must therefore be declared before status and steps, which read it, and folder before outcome,
// which moves the argument that folder is taken from.
RunContext::RunContext(RunPlan plan_, RunOutcome outcome_, std::time_t started_,
                       std::chrono::steady_clock::time_point wall_start_)
    : plan(std::move(plan_)),
      folder(fs::absolute(outcome_.folder)),
      status(stderr, plan.settings.show_progress),
      steps(static_cast<int>(plan.programs.size())),
      started(started_),
      wall_start(wall_start_),
      outcome(std::move(outcome_)) {}

// The clock starts before planning, so wall_seconds includes the checks. When open_run fails, the
// outcome returned carries the error and no run folder.
RunOutcome run_kit(const RunSettings& given) {
    RunOutcome outcome;
    RunPlan plan;
    std::time_t started = 0;
    const auto wall_start = std::chrono::steady_clock::now();
    if (!open_run(given, plan, outcome, started)) return outcome;
    RunContext c(std::move(plan), std::move(outcome), started, wall_start);
    execute(c);
    close_run(c);
    return c.outcome;
}

// ---- in steps: interleaved rounds ---------------------------------------------------------------

void RunContextDeleter::operator()(RunContext* c) const { delete c; }

// Returns null with outcome.error set when the run cannot start. Otherwise the caller owns the
// handle, and the programs still have to be prepared before the first round.
RunContextHandle start_run_in_rounds(const RunSettings& given, RunOutcome& outcome) {
    const auto wall_start = std::chrono::steady_clock::now();
    if (!given.copies.empty()) {
        outcome.error = "runs of copies are not measured in rounds";
        return nullptr;
    }
    RunPlan plan;
    std::time_t started = 0;
    if (!open_run(given, plan, outcome, started)) return nullptr;
    // The outcome is copied, not moved, because the caller's own object must keep its values; the
    // one finish_run_in_rounds returns is the context's.
    RunContextHandle c(new RunContext(std::move(plan), outcome, started, wall_start));
    RunRecord& e = c->result;
    e.machine = read_machine_info();
    e.build = read_build_info(c->plan.build_dir);
    // This sample is over before prepare_run_in_rounds starts a program, so there is no work of
    // count searches to subtract as others_busy does.
    e.busy_before = sample_busy_processors(c->settings.load_sample_seconds);
    e.load_before = read_load_average();
    c->stat_before = read_proc_stat();
    c->programs_start = std::chrono::steady_clock::now();
    return c;
}

// Adds a record for each planned program, prepared or not, so the records keep the plan's order
// and run_kit_round can use a record's index as its step number.
void prepare_run_in_rounds(RunContext& c) {
    for (const auto& name : c.plan.programs) {
        ++c.step;
        ProgramRecord p = program_record(c, name);
        // One never started is named among what did not run when the session ends.
        if (interrupt_signal() == 0 && program_found(c, p)) prepare_program(c, p);
        c.result.records.push_back(std::move(p));
    }
}

// Gives each program at most one more repetition and returns whether any ran; false tells the
// caller that this build had nothing left to do or was interrupted.
bool run_kit_round(RunContext& c, int round, int position) {
    bool ran = false;
    for (std::size_t i = 0; i < c.result.records.size() && interrupt_signal() == 0; ++i) {
        ProgramRecord& p = c.result.records[i];
        c.step = static_cast<int>(i) + 1;
        // What the whole run has left after this step: the runs still to come of every program.
        bool known = true;
        // The sum includes the current program, marked by the flag, because its later repetitions
        // are still to come after this step.
        double after = 0;
        for (const ProgramRecord& q : c.result.records)
            after += expected_seconds_left(c, q, &q == &p, known);
        c.status.set_time_after(after, known);
        if (!next_repetition(c, p)) continue;
        // Relies on next_repetition having appended a run when it returns true; the round number
        // is what run_headlines_by_round later sorts the values by.
        p.runs.back().round = round;
        ran = true;
        if (interrupt_signal() != 0 && c.result.interrupted_during.empty())
            c.result.interrupted_during = p.name;
    }
    // One entry per round in which something ran, even if an interrupt cut the round short.
    // note_rounds_not_run takes the size of this list as the number of rounds reached.
    if (ran) c.result.positions.push_back(position);
    return ran;
}

// Programs without a headline figure are left out; one with a headline but no usable value still
// gets an entry, with an empty unit and no rounds.
std::vector<HeadlineSamples> run_headlines_by_round(const RunContext& c) {
    std::vector<HeadlineSamples> all;
    for (const ProgramRecord& p : c.result.records) {
        if (!p.described || !p.described->headline) continue;
        HeadlineSamples h{p.name, p.described->headline->figure, "", {}};
        for (const ProgramRun& run : p.runs) {
            if (!run.round) continue;
            for (const Measure& m : run.measures) {
                if (m.name != h.figure || !m.value) continue;
                h.unit = m.unit;
                // Keyed by round number, so a round without a value leaves a gap and does not
                // shift the later ones: values from rounds 1 and 3 stay under 1 and 3.
                h.by_round[*run.round] = *m.value;
            }
        }
        all.push_back(std::move(h));
    }
    return all;
}

// Only stores the reason; the caller still has to stop asking for rounds and call
// finish_run_in_rounds.
void end_run_rounds(RunContext& c, const std::string& why) { c.rounds_ended = why; }

namespace {

// A matrix stopped between rounds: the rounds this build never reached are not run.
void note_rounds_not_run(RunContext& c) {
    RunRecord& e = c.result;
    const auto& rounds = c.settings.rounds;
    const int ran = static_cast<int>(c.result.positions.size());
    // Applies only to an interrupted session with planned rounds left; rounds that ended early
    // without a signal are not listed as not run.
    if (interrupt_signal() == 0 || !rounds || rounds->planned <= ran) return;
    const std::string first = std::to_string(ran + 1), last = std::to_string(rounds->planned);
    // With 5 rounds planned and 3 reached this gives "rounds 4-5"; with 4 reached, "round 5".
    e.not_run.push_back(ran + 1 == rounds->planned ? "round " + first
                                                   : "rounds " + first + "-" + last);
    // An empty name means the signal did not arrive during one of this build's own programs.
    if (e.interrupted_during.empty())
        e.interrupted_during = "the matrix's round " + first + " (another build's turn)";
}

}  // namespace

// Completes the list of what did not run before end_programs, because the interrupt's reason is
// composed there from that list, and close_run then writes the results.
RunOutcome finish_run_in_rounds(RunContext& c) {
    for (auto& p : c.result.records) {
        // What an interrupt left unfinished: its repetitions end here.
        if (p.prepared && p.repetition.is_null()) next_repetition(c, p);
        // Only a program with no run at all counts as not run; one stopped after some repetitions
        // keeps those in its record.
        if (interrupt_signal() != 0 && p.runs.empty()) c.result.not_run.push_back(p.name);
    }
    note_rounds_not_run(c);
    end_programs(c);
    close_run(c);
    return c.outcome;
}

}  // namespace benchkit
