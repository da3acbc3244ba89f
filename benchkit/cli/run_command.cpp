/*
 * Adds the run command and turns the outcome of a run into messages and an exit status. The
 * options fill shared settings, and the callback then goes through its exits in a fixed order:
 * settings that clash, --check-options, --plan, and only after those the run itself. A run that
 * took place is handed to report_recorded_run, which ranks what went wrong by returning at the
 * first outcome that decides the status. exit_status is held by reference and must live until the
 * command has been parsed and run.
 */
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/colour.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "run/run.h"

namespace benchkit {

// The more serious outcome wins: results not whole (2), a stopped run (128 + the signal), a
// failed check or a run not fit to publish (1), files written but the history store or
// <out>/latest not updated (3). Every one that happened is said.
void report_recorded_run(const RunOutcome& outcome, const std::string& who,
                         const std::string& recorded, int& exit_status) {
    std::cout << for_standard_output(outcome.summary) << std::flush;
    // Taken right after the flush, so it covers the whole summary; it decides the status only for
    // a run that was written and not interrupted.
    const bool stdout_lost = !std::cout;
    if (!outcome.write_error.empty()) {
        std::cerr << who << ": " << outcome.write_error << "; the run folder "
                  << outcome.folder.string() << " is incomplete\n";
        exit_status = 2;
        return;
    }
    // Said here but not yet decisive: an interruption, lost output or a failed check further down
    // still outranks it. The import hint appears only when the run has no id in the history.
    if (!outcome.history_error.empty())
        std::cerr << who << ": " << outcome.history_error << "; the run folder is complete"
                  << (outcome.history_run_id == 0 ? " (benchkit history import adds it later)" : "")
                  << "\n";
    if (outcome.interrupted_by != 0) {
        std::cerr << who << ": interrupted by SIG" << sigabbrev_np(outcome.interrupted_by)
                  << "; what finished is in " << outcome.folder.string()
                  << " (results.json marks the run interrupted)\n";
        // SIGTERM is 15, so a run it stops ends with 143, the number a shell gives for a process
        // killed by that signal.
        exit_status = 128 + outcome.interrupted_by;
        return;
    }
    std::cerr << who << ": " << recorded << "\n";
    for (const auto& move : outcome.headline_moves) std::cerr << who << ": " << move << "\n";
    if (stdout_lost) {
        std::cerr << who << ": cannot write the summary to standard output\n";
        exit_status = 2;
        return;
    }
    if (!outcome.passed) {
        exit_status = 1;
        return;
    }
    // Reached only by a run that was written, not interrupted and passed, so 3 never hides a
    // failed check.
    exit_status = outcome.history_error.empty() ? 0 : 3;
}

void add_run_command(CLI::App& app, int& exit_status) {
    // The options refer to these fields and are filled after this function returns, so the
    // callback shares their ownership.
    auto settings = std::make_shared<RunSettings>();
    // Set before --build is added, because capture_default_str copies the value held at that
    // moment into the help.
    settings->build_dir = default_build_dir();
    CLI::App* run = app.add_subcommand(
        "run",
        "Run the four programs of one build, validate them and record the results.\n"
        "Exit status: 0 passed and stored, 1 a check failed or --reportable refused the run, 2 "
        "nothing could be run or its files are incomplete, 3 the files are written but the "
        "history store or <out>/latest is not updated, 128+N stopped by signal N. Where several "
        "hold, the more serious wins, in the order 2, 128+N, 1, 3");
    run->add_option("--build", settings->build_dir, "Build folder holding the programs")
        ->capture_default_str();
    run->add_option("--out", settings->out_dir, "Folder under which the run folder is made")
        ->capture_default_str();
    add_repetition_options(*run, *settings);
    add_program_options(*run, *settings);
    // Not for matrix, whose builds each start their programs as their settings say.
    run->add_option("--launcher", settings->launcher,
                    "What starts the .exe programs of a Windows build (default: the launcher in\n"
                    "the build's settings, its Wine launcher)");
    add_history_option(*run, settings->history_file);
    run->add_option("--copies", settings->copies,
                    "Copy counts to run at once, each copy pinned to its own processor, "
                    "e.g. 1,2,4,all (all: every processor the run may use)")
        ->check(not_empty("copy counts such as 1,2,4,all"));
    run->add_option("--cpus", settings->cpus,
                    "Processors the copies may use, e.g. 0-7 (default: every online one)")
        ->check(not_empty("a processor list such as 0-7"));
    run->add_flag("--reportable", settings->reportable,
                  "The run must be fit to publish: it fails (exit status 1) on a load warning, "
                  "no repetitions or a CV target not met, non-standard settings, a source tree "
                  "with uncommitted changes or a failed check, every reason in the summary and "
                  "results.json");
    // The flag writes to this bool during parsing, so it too is shared with the callback instead
    // of being a local.
    auto check_only = std::make_shared<bool>(false);
    // ./kit fleet asks this once on its controller, before any host copies and builds.
    run->add_flag("--check-options", *check_only,
                  "Check the options and end without running anything (exit status 0: accepted)");
    auto plan_only = std::make_shared<bool>(false);
    // ./kit fleet gives each host's measuring step the budget this prints.
    run->add_flag("--plan", *plan_only,
                  "Check the options and print, as JSON, the most time the run may take: per "
                  "program its time limit, its runs (probes, warm-ups, repetitions and copy "
                  "counts) and their product, and the sum; nothing runs");
    run->callback([settings, check_only, plan_only, &exit_status] {
        if (std::string error = repetition_settings_error(*settings); !error.empty()) {
            std::cerr << "benchkit run: " << error << "\n";
            exit_status = 2;
            return;
        }
        // Each option's own check has passed by now, as CLI11 makes them while parsing, and the
        // clash of run limits was tested above. Given together with --plan, this one wins and no
        // JSON is printed.
        if (*check_only) {
            exit_status = 0;
            return;
        }
        if (*plan_only) {
            std::cout << run_budget(*settings).dump(1) << "\n";
            // The JSON is the whole result of --plan, so failing to write it counts as failure;
            // the flush brings such a failure out before the status is chosen.
            exit_status = std::cout.flush() ? 0 : 2;
            return;
        }
        RunOutcome outcome = run_kit(*settings);
        // A run that did not take place skips report_recorded_run, so only its error is printed.
        if (!outcome.ran) {
            std::cerr << "benchkit run: " << outcome.error << "\n";
            exit_status = 2;
            return;
        }
        report_recorded_run(outcome, "benchkit run", "results in " + outcome.folder.string(),
                            exit_status);
    });
}

}  // namespace benchkit
