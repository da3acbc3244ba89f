/*
 * Turns the command line of the `run` subcommand into a RunSettings, hands it to run_kit and
 * translates the outcome into messages and a process exit status. CLI11 fills the settings while
 * parsing and only then calls the callback, which first checks what single options cannot and then
 * starts the run. The summary goes to standard output and every other message to standard error.
 * The status is 0 when the run passed, 1 when it did not, 2 for bad settings or lost output, and
 * 128 plus the signal number when interrupted.
 */
#include "run_command.h"

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

#include "core/kit_run.h"

namespace benchkit {

CLI::Validator whole_number_from_one() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            int v = 0;
            // from_chars skips no blanks and takes no plus sign, and it stops at the first
            // character that does not fit. Comparing `end` with the end of the text therefore
            // rejects "5x" and "2.5", while a number too large for int comes back as an error
            // code.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 1) {
                return "a whole number of at least 1";
            }
            return "";
        },
        "N>=1");
}

CLI::Validator finite_number_from(double low, double high, const std::string& what) {
    char range[96];
    std::snprintf(range, sizeof range, "a number of %s from %g to %g", what.c_str(), low, high);
    // The validator outlives this call, so the lambda needs its own copy of the text rather than a
    // pointer into the local array.
    const std::string message = range;
    return CLI::Validator(
        [low, high, message](std::string& text) -> std::string {
            double v = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            // from_chars also accepts "inf" and "nan". A NaN compares false with both bounds, so
            // only the isfinite test stops it.
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
                !std::isfinite(v) || v < low || v > high) {
                return message;
            }
            return "";
        },
        "");
}

namespace {

// A stopped run still wrote what finished; the shell's convention says which signal ended it.
void report_outcome(const RunOutcome& outcome, int& exit_status) {
    std::cout << outcome.summary << std::flush;
    // Read after the flush, because buffered output may fail only when it is really written.
    const bool stdout_lost = !std::cout;
    // The order of the tests ranks the outcomes: an incomplete folder outranks an interruption,
    // which outranks a lost summary.
    if (!outcome.write_error.empty()) {
        std::cerr << "benchkit run: " << outcome.write_error << "; the run folder "
                  << outcome.folder.string() << " is incomplete\n";
        exit_status = 2;
        return;
    }
    if (outcome.interrupted_by != 0) {
        std::cerr << "benchkit run: interrupted by SIG" << sigabbrev_np(outcome.interrupted_by)
                  << "; what finished is in " << outcome.folder.string()
                  << " (results.json marks the run interrupted)\n";
        // SIGINT, number 2, gives 130.
        exit_status = 128 + outcome.interrupted_by;
        return;
    }
    std::cerr << "benchkit run: results in " << outcome.folder.string() << "\n";
    if (stdout_lost) {
        std::cerr << "benchkit run: cannot write the summary to standard output\n";
        exit_status = 2;
        return;
    }
    exit_status = outcome.passed ? 0 : 1;
}

}  // namespace

// The options keep references into `s`, so it must outlive parsing, and its defaults must be set
// beforehand because capture_default_str copies them into the help at once.
void add_repetition_options(CLI::App& cmd, RunSettings& s) {
    CLI::Option* repeat =
        cmd.add_option("--repeat", s.repeat,
                       "Runs of each short program (dhrybench, sortbench, resizebench); "
                       "whetbench runs once unless --repeat-whetbench")
            ->check(whole_number_from_one())
            ->capture_default_str();
    cmd.add_option("--warmup", s.warmup,
                   "Unrecorded runs of each short program before the measured ones")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    CLI::Option* target =
        cmd.add_option_function<double>(
               "--target-cv", [&s](double percent) { s.target_cv = percent / 100.0; },
               "Repeat each short program until its headline figure's coefficient of variation "
               "is at or below this many percent (or --max-runs is reached)")
            ->check(finite_number_from(0.001, 100, "percent"))
            ->excludes(repeat);
    cmd.add_option("--min-runs", s.min_runs, "With --target-cv: runs before the CV counts")
        ->check(CLI::Range(2, 1000))
        ->needs(target)
        ->capture_default_str();
    cmd.add_option("--max-runs", s.max_runs, "With --target-cv: runs at most")
        ->check(CLI::Range(2, 1000))
        ->needs(target)
        ->capture_default_str();
    cmd.add_flag("--repeat-whetbench", s.repeat_whetbench,
                 "whetbench too follows --repeat or --target-cv (about two minutes a run)");
}

// Each option's own check sees one value only. This runs after parsing and compares the pair, so
// it also catches one given limit that conflicts with the other's default.
std::string repetition_settings_error(const RunSettings& s) {
    if (s.target_cv && s.min_runs > s.max_runs) {
        return "--min-runs " + std::to_string(s.min_runs) + " is above --max-runs " +
               std::to_string(s.max_runs);
    }
    return "";
}

void add_run_command(CLI::App& app, int& exit_status) {
    // Shared ownership keeps the settings alive after this function returns: the callback's copy
    // of the pointer holds what the options write into.
    auto settings = std::make_shared<RunSettings>();
    settings->build_dir = default_build_dir();
    CLI::App* run = app.add_subcommand(
        "run", "Run the four programs of one build, validate them and record the results");
    run->add_option("--build", settings->build_dir, "Build folder holding the programs")
        ->capture_default_str();
    run->add_option("--out", settings->out_dir, "Folder under which the run folder is made")
        ->capture_default_str();
    add_repetition_options(*run, *settings);
    run->add_option("--only", settings->only, "Programs to run (comma-separated)")
        ->delimiter(',')
        ->check(CLI::IsMember(kit_programs));
    run->add_option("--dhrybench-target-ms", settings->dhrybench_target_ms,
                    "Aim of dhrybench's measured time (it must reach 2000 ms to count)")
        ->check(finite_number_from(2000, 600000, "milliseconds"))
        ->capture_default_str();
    run->add_option("--resizebench-target-ms", settings->resizebench_target_ms,
                    "Aim of resizebench's timed calls together")
        ->check(finite_number_from(1, 600000, "milliseconds"))
        ->capture_default_str();
    run->add_option("--time-limit", settings->time_limit_seconds,
                    "Seconds after which a program run is stopped and counted as failed "
                    "(default: 1800 for whetbench, 900 for the others)")
        ->check(finite_number_from(0.1, 86400, "seconds"));
    run->add_option("--copies", settings->copies,
                    "Copy counts to run at once, each copy pinned to its own processor, "
                    "e.g. 1,2,4,all (all: every processor the run may use)");
    run->add_option("--cpus", settings->cpus,
                    "Processors the copies may use, e.g. 0-7 (default: every online one)");
    run->callback([settings, &exit_status] {
        if (std::string error = repetition_settings_error(*settings); !error.empty()) {
            std::cerr << "benchkit run: " << error << "\n";
            exit_status = 2;
            return;
        }
        RunOutcome outcome = run_kit(*settings);
        // When nothing ran, only `error` is reported and report_outcome is skipped.
        if (!outcome.ran) {
            std::cerr << "benchkit run: " << outcome.error << "\n";
            exit_status = 2;
            return;
        }
        report_outcome(outcome, exit_status);
    });
}

}  // namespace benchkit
