#include "run_command.h"

#include <iostream>
#include <memory>

#include "core/kit_run.h"

namespace benchkit {

void add_run_command(CLI::App& app, int& exit_status) {
    auto settings = std::make_shared<RunSettings>();
    settings->build_dir = default_build_dir();
    CLI::App* run = app.add_subcommand(
        "run", "Run the four programs of one build, validate them and record the results");
    run->add_option("--build", settings->build_dir, "Build folder holding the programs")
        ->capture_default_str();
    run->add_option("--out", settings->out_dir, "Folder under which the run folder is made")
        ->capture_default_str();
    run->add_option("--repeat", settings->repeat,
                    "Runs of each short program (dhrybench, sortbench, resizebench); "
                    "whetbench runs once")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    run->add_option("--only", settings->only, "Programs to run (comma-separated)")
        ->delimiter(',')
        ->check(CLI::IsMember(kit_programs));
    run->add_option("--dhrybench-target-ms", settings->dhrybench_target_ms,
                    "Aim of dhrybench's measured time (it must reach 2000 ms to count)")
        ->check(CLI::Range(2000.0, 600000.0))
        ->capture_default_str();
    run->add_option("--resizebench-target-ms", settings->resizebench_target_ms,
                    "Aim of resizebench's timed calls together")
        ->check(CLI::Range(1.0, 600000.0))
        ->capture_default_str();
    run->add_option("--copies", settings->copies,
                    "Copy counts to run at once, each copy pinned to its own processor, "
                    "e.g. 1,2,4,all (all: every processor the run may use)");
    run->add_option("--cpus", settings->cpus,
                    "Processors the copies may use, e.g. 0-7 (default: every online one)");
    run->callback([settings, &exit_status] {
        RunOutcome outcome = run_kit(*settings);
        if (!outcome.ran) {
            std::cerr << "benchkit run: " << outcome.error << "\n";
            exit_status = 2;
            return;
        }
        std::cout << outcome.summary << std::flush;
        std::cerr << "benchkit run: results in " << outcome.folder.string() << "\n";
        exit_status = outcome.passed ? 0 : 1;
    });
}

}  // namespace benchkit
