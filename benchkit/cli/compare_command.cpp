/*
 * Adds the compare command and carries its options to compare_kit. The callback reads the limits,
 * turns names of stored runs into folders, picks the output folder and runs the comparison. The
 * comparison text goes to standard output and the messages go to standard error, so the output can
 * be piped alone. A limit or name that cannot be used ends the callback with status 2 before
 * anything is compared.
 */
#include <ctime>
#include <iostream>
#include <memory>

#include "cli/colour.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "compare/compare_kit.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

// The name holds the local time to the second, so two comparisons started within the same second
// get the same name.
fs::path default_compare_folder() {
    return fs::path("results") / local_time(std::time(nullptr), "compare-%Y%m%d-%H%M%S");
}

// The --max-increase limits; false, with the reason said, when one is not such a limit.
bool parse_limits(const std::vector<std::string>& texts, std::vector<IncreaseLimit>& limits) {
    // Stops at the first text that cannot be read; limits then holds those before it, and the
    // caller must not use it.
    for (const std::string& text : texts) {
        IncreaseLimit limit;
        std::string problem;
        if (!parse_increase_limit(text, limit, problem)) {
            std::cerr << "benchkit compare: " << problem << "\n";
            return false;
        }
        limits.push_back(limit);
    }
    return true;
}

}  // namespace

void add_compare_command(CLI::App& app, int& exit_status) {
    struct Options {
        std::vector<fs::path> inputs;
        fs::path out;
        bool fleet = false;
        fs::path fleet_run;
        std::vector<std::string> limits;
        fs::path history;
        double equivalence = default_equivalence_percent;
    };
    // CLI11 fills these fields and runs the callback during parsing, after this function has
    // returned, so the callback's copy of the pointer keeps them alive.
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "compare",
        "Set runs side by side: every figure, one column per run, with its ratio to the first "
        "run's\n"
        "(where both repeated: of the geometric means, or of the rounds when paired, with its 95%\n"
        "interval, the t test's p and q and a verdict);\n"
        "whetbench's Result column checked against the reference arithmetic. Writes comparison.md\n"
        "(also shown here), comparison.csv, comparison-long.csv (one row per run and figure) and\n"
        "comparison.html (charts, self-contained).\n"
        "Exit status: 0 compared, 1 a run failed its validation or its Result column is flagged\n"
        "or a figure is past a --max-increase limit, 2 an input could not be read or a limit\n"
        "judged no pair of runs");
    cmd->add_option("RUN", o->inputs,
                    "Run folders, their results.json, or folders of run folders (benchkit "
                    "matrix);\nor a run of the history store: latest, previous, its id, "
                    "baseline:NAME")
        ->required();
    add_history_option(*cmd, o->history);
    add_equivalence_option(*cmd, o->equivalence);
    cmd->add_option("--out", o->out,
                    "Folder for the three files (default: results/compare-<date>-<time>)");
    cmd->add_flag("--fleet", o->fleet,
                  "Runs of many machines, <fleet>/<host>/<run folder>: columns named after the "
                  "host,\ngrouped by build, each headed by the machine (processor, memory, OS, "
                  "compiler);\nfirst the hosts grouped by processor and memory with each "
                  "headline figure's median\nand spread per group, and the hosts that stray "
                  "from their group's median");
    cmd->add_option("--fleet-run", o->fleet_run,
                    "With --fleet: the fleet run's facts (fleet-run.json, written by ./kit "
                    "fleet):\nthe hosts asked that did not answer, the results kept from "
                    "earlier fleet runs,\nthe hosts whose clocks are off; said above the tables")
        ->needs("--fleet");
    cmd->add_option("--max-increase", o->limits,
                    "FIGURE_OR_UNIT=PERCENT, several allowed: exit status 1 when a figure moves\n"
                    "the wrong way past it against the first run (instructions=0.5%: counts may\n"
                    "rise by at most 0.5%; MWIPS=-3%: a rate may fall by at most 3%); a timed\n"
                    "figure fails with a verdict of slower and its 95% interval wholly past.\n"
                    "Absolute for counts: FIGURE_OR_UNIT=+N UNIT (dhrybench/instructions=+0\n"
                    "instructions: no rise)")
        // One limit per occurrence, so that a run named after it stays a run.
        ->allow_extra_args(false);
    cmd->callback([o, &exit_status] {
        CompareSettings settings;
        // The early returns before compare_kit leave this value; after it the outcome's own status
        // replaces it.
        exit_status = 2;
        if (!parse_limits(o->limits, settings.limits)) return;
        // A copy, because resolve_run_names overwrites names with folders in place.
        settings.inputs = o->inputs;
        std::string error;
        if (!resolve_run_names(settings.inputs, o->history, error)) {
            std::cerr << "benchkit compare: " << error << "\n";
            return;
        }
        // Worked out when the command runs, not when the option is defined, so the name carries
        // the time of the comparison.
        settings.out = o->out.empty() ? default_compare_folder() : o->out;
        settings.fleet = o->fleet;
        settings.fleet_run = o->fleet_run;
        settings.equivalence_percent = o->equivalence;
        const CompareOutcome outcome = compare_kit(settings);
        for (const auto& line : outcome.said) std::cerr << "benchkit compare: " << line << "\n";
        exit_status = outcome.exit_status;
        // Without a folder, or with status 2, no table is printed; the lines in said are already
        // out.
        if (outcome.folder.empty() || outcome.exit_status == 2) return;
        // The flush forces a failed write to show in the stream's state, which the test at the end
        // reads.
        std::cout << for_standard_output(outcome.text) << std::flush;
        // These lines follow the flushed table, so on a terminal they stand below it.
        for (const auto& line : outcome.past)
            std::cerr << "benchkit compare: past its limit: " << line << "\n";
        std::cerr << "benchkit compare: comparison.md, comparison.csv, comparison-long.csv and "
                     "comparison.html in "
                  << outcome.folder.string() << "\n";
        // A comparison that could not be shown counts as failed even if its files were written: 2
        // replaces a 0 or 1.
        if (!std::cout) {
            std::cerr << "benchkit compare: cannot write the comparison to standard output\n";
            exit_status = 2;
        }
    });
}

}  // namespace benchkit
