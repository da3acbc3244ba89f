#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

#include "cli/colour.h"
#include "cli/commands.h"
#include "compare/compare.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

fs::path default_compare_folder() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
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
    auto o = std::make_shared<Options>();
    CLI::App* cmd = app.add_subcommand(
        "compare",
        "Set runs side by side: every figure, one column per run, with the ratio of its median "
        "to the first run's\n"
        "(where both repeated: its 95% interval, the Mann-Whitney p and a verdict);\n"
        "whetbench's Result column checked against the reference arithmetic. Writes comparison.md\n"
        "(also shown here), comparison.csv, comparison-long.csv (one row per run and figure) and\n"
        "comparison.html (charts, self-contained).\n"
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
        if (o->fleet) group_runs_by_build(runs);
        Comparison c = compare_runs(runs, o->fleet ? ColumnNames::by_host : ColumnNames::by_build);
        c.notes.insert(c.notes.begin(), skipped.begin(), skipped.end());
        for (const auto& s : skipped) std::cerr << "benchkit compare: " << s << "\n";
        const fs::path out =
            fresh_comparison_folder(o->out.empty() ? default_compare_folder() : o->out, error);
        if (out.empty() || !write_comparison_files(c, out, error)) {
            std::cerr << "benchkit compare: " << error << "\n";
            exit_status = 2;
            return;
        }
        std::cout << for_standard_output(comparison_markdown(c)) << std::flush;
        std::cerr << "benchkit compare: comparison.md, comparison.csv, comparison-long.csv and "
                     "comparison.html in "
                  << out.string() << "\n";
        if (!std::cout) {
            std::cerr << "benchkit compare: cannot write the comparison to standard output\n";
            exit_status = 2;
            return;
        }
        exit_status = c.all_passed() && !c.any_flagged() && skipped.empty() ? 0 : 1;
    });
}

}  // namespace benchkit
