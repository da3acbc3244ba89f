/*
 * Registers two CLI11 subcommands and turns the outcome of each into an exit status. The options
 * are bound to a shared settings object at registration; the work happens in a callback that runs
 * later, once the command line is parsed, and that shares ownership of the object. `compare` loads
 * the runs, compares them, writes the files and prints the Markdown, while `matrix` hands its
 * settings to run_matrix. Both print results on standard output and messages on standard error, so
 * redirected output holds the comparison alone. exit_status is kept by reference and must outlive
 * the parse.
 */
#include "compare_command.h"

#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

#include "core/compare.h"
#include "core/matrix.h"
#include "run_command.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

fs::path default_compare_folder() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // With a four-digit year the name takes 8 + 8 + 1 + 6 = 23 characters, so the buffer has room.
    // The returned path is relative and lands under the current directory.
    char name[64];
    std::strftime(name, sizeof name, "compare-%Y%m%d-%H%M%S", &tm);
    return fs::path("results") / name;
}

}  // namespace

void add_compare_command(CLI::App& app, int& exit_status) {
    struct Options {
        std::vector<fs::path> inputs;
        fs::path out;
        bool fleet = false;
    };
    // The options write into this object after the function has returned, so a local variable
    // would dangle; the callback's copy of the pointer keeps it alive.
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "compare",
        "Set runs side by side: every figure, one column per run, with the ratio of its median "
        "to the first run's\n"
        "(where both repeated: its 95% interval, the Mann-Whitney p and a verdict);\n"
        "whetbench's Result column checked against the reference arithmetic. Writes comparison.md\n"
        "(also shown here), comparison.csv and comparison.html (charts, self-contained).\n"
        "Exit status: 0 compared, 1 a run failed its validation or its Result column is flagged,\n"
        "2 an input could not be read");
    cmd->add_option("RUN", o->inputs,
                    "Run folders, their results.json, or folders of run folders (benchkit matrix)")
        ->required();
    cmd->add_option("--out", o->out,
                    "Folder for the three files (default: results/compare-<date>-<time>)");
    cmd->add_flag("--fleet", o->fleet,
                  "Runs of many machines, <fleet>/<host>/<run folder>: columns named after the "
                  "host,\ngrouped by build, each headed by the machine (processor, memory, OS, "
                  "compiler)");
    cmd->callback([o, &exit_status] {
        std::vector<LoadedRun> runs;
        std::vector<std::string> skipped;
        std::string error;
        if (!load_runs(o->inputs, runs, error, &skipped)) {
            std::cerr << "benchkit compare: " << error << "\n";
            exit_status = 2;
            return;
        }
        // Any regrouping has to come before compare_runs, because the comparison's columns are
        // matched to runs by position; the labelling further down takes both and needs them in the
        // same order.
        if (o->fleet) group_runs_by_build(runs);
        Comparison c = compare_runs(runs);
        if (o->fleet) label_columns_by_host(c, runs);
        // The skipped inputs go ahead of the comparison's own notes, in their original order, and
        // before any output is made from the comparison.
        c.notes.insert(c.notes.begin(), skipped.begin(), skipped.end());
        for (const auto& s : skipped) std::cerr << "benchkit compare: " << s << "\n";
        const fs::path out =
            fresh_comparison_folder(o->out.empty() ? default_compare_folder() : o->out, error);
        // An empty path means that no folder could be had, and the short circuit then keeps the
        // writer from running. Either failure leaves its text in error.
        if (out.empty() || !write_comparison_files(c, out, error)) {
            std::cerr << "benchkit compare: " << error << "\n";
            exit_status = 2;
            return;
        }
        // The flush forces the text out now, so that a full disk or a closed pipe shows in the
        // stream state tested below, before the exit status is settled.
        std::cout << comparison_markdown(c) << std::flush;
        std::cerr << "benchkit compare: comparison.md, comparison.csv and comparison.html in "
                  << out.string() << "\n";
        if (!std::cout) {
            std::cerr << "benchkit compare: cannot write the comparison to standard output\n";
            exit_status = 2;
            return;
        }
        // Status 0 needs all three conditions: one skipped input gives 1 even when every compared
        // run passed and nothing is flagged.
        exit_status = c.all_passed() && !c.any_flagged() && skipped.empty() ? 0 : 1;
    });
}

void add_matrix_command(CLI::App& app, int& exit_status) {
    auto s = std::make_shared<MatrixSettings>();
    CLI::App* cmd = app.add_subcommand(
        "matrix",
        "Configure and build the variant presets whose compiler this machine has, run the kit on\n"
        "each build in turn, and compare them. Everything lands in <out>/matrix-<date>-<time>/:\n"
        "a run folder per build, build-logs/, matrix.json and the comparison files.\n"
        "Exit status: 0 every build ran and passed, 1 a build, a check or a Result failed,\n"
        "2 nothing could be run");
    // The delimiter splits "a,b" into two presets. The string joined here is only what the help
    // shows as the default; the presets really used without the option are those MatrixSettings
    // starts with.
    cmd->add_option("--presets", s->presets, "Configure presets to build (comma-separated)")
        ->delimiter(',')
        ->default_str([] {
            std::string list;
            for (const auto& p : matrix_default_presets) list += (list.empty() ? "" : ",") + p;
            return list;
        }());
    cmd->add_option("--source", s->source_dir,
                    "The kit's source folder, holding CMakePresets.json (default: the current "
                    "folder, else the source of this benchkit's build)");
    cmd->add_option("--build-root", s->build_root,
                    "Build each preset in <build-root>/<preset> instead of its own build folder");
    cmd->add_option("-D,--define", s->defines,
                    "NAME=VALUE: a CMake cache setting for every build (e.g. "
                    "WHETBENCH_TARGET_SECONDS=10 for a quick look, with --build-root)");
    cmd->add_option("-j,--jobs", s->jobs, "Parallel build jobs (default: the build tool's own)")
        ->check(whole_number_from_one());
    cmd->add_option("--out", s->run.out_dir, "Folder under which the matrix folder is made")
        ->capture_default_str();
    add_repetition_options(*cmd, s->run);  // passed to benchkit run
    cmd->add_option("--only", s->run.only, "Passed to benchkit run: programs to build and run")
        ->delimiter(',')
        ->check(CLI::IsMember(kit_programs));
    cmd->add_option("--dhrybench-target-ms", s->run.dhrybench_target_ms, "Passed to benchkit run")
        ->check(finite_number_from(2000, 600000, "milliseconds"))
        ->capture_default_str();
    cmd->add_option("--resizebench-target-ms", s->run.resizebench_target_ms,
                    "Passed to benchkit run")
        ->check(finite_number_from(1, 600000, "milliseconds"))
        ->capture_default_str();
    cmd->add_option("--time-limit", s->run.time_limit_seconds, "Passed to benchkit run")
        ->check(finite_number_from(0.1, 86400, "seconds"));
    cmd->callback([s, &exit_status] {
        if (std::string error = repetition_settings_error(s->run); !error.empty()) {
            std::cerr << "benchkit matrix: " << error << "\n";
            exit_status = 2;
            return;
        }
        // The default source folder is filled into a copy, so the object the options are bound to
        // keeps what the user gave.
        MatrixSettings settings = *s;
        if (settings.source_dir.empty()) settings.source_dir = default_source_dir();
        const MatrixOutcome outcome = run_matrix(settings);
        if (!outcome.error.empty()) {
            std::cerr << "benchkit matrix: " << outcome.error << "\n";
            // An error must not end as success, so an outcome that carries an error text but
            // status 0 is reported as 2.
            exit_status = outcome.exit_status == 0 ? 2 : outcome.exit_status;
        } else {
            std::cout << outcome.markdown << std::flush;
            std::cerr << "benchkit matrix: everything in " << outcome.folder.string() << "\n";
            exit_status = outcome.exit_status;
        }
        if (outcome.interrupted_by != 0) {
            std::cerr << "benchkit matrix: interrupted by SIG"
                      << sigabbrev_np(outcome.interrupted_by) << "; what finished is in "
                      << outcome.folder.string() << "\n";
            // This comes last because an interruption overrides either status above, by the
            // shell's convention of 128 plus the signal number: SIGINT, number 2, gives 130.
            exit_status = 128 + outcome.interrupted_by;
        }
    });
}

}  // namespace benchkit
