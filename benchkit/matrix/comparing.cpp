// The matrix's builds compared, as `benchkit compare` compares runs, in the matrix folder.
#include "compare/compare_kit.h"
#include "matrix/steps.h"

namespace benchkit {

namespace {

// What became of a build that is not compared, said above the tables.
void note_entry(const Entry& e, std::vector<std::string>& notes) {
    if (e.status == "skipped") notes.push_back("skipped " + e.preset.name + ": " + e.reason);
    if (e.status == "failed") notes.push_back("FAILED " + e.preset.name + ": " + e.reason);
    if (e.status == "interrupted")
        notes.push_back("INTERRUPTED " + e.preset.name + ": " + e.reason);
}

}  // namespace

// Each entry's fate becomes a note and each results file that loads becomes a run for compare_kit,
// whose text ends up in outcome.markdown. `trouble` is only raised here, never cleared, so a
// failure from the build or run phase survives. On false, outcome.error holds the reason and
// run_matrix returns with its exit status still 2.
bool compare_builds(const std::vector<Entry>& entries, MatrixOutcome& outcome, bool& trouble,
                    double equivalence_percent, int looks) {
    CompareSettings settings;
    for (const auto& e : entries) {
        note_entry(e, settings.notes);
        // Skipped and failed builds have no results file. A build that failed validation or was
        // interrupted between rounds has one, so it is compared too, the interrupted one with its
        // note above the tables.
        if (e.results_file.empty()) continue;
        LoadedRun run;
        std::string error;
        if (!load_run_file(e.results_file, run, error)) {
            settings.notes.push_back("FAILED " + e.preset.name + ": " + error);
            trouble = true;
            continue;
        }
        // `runs` and `descriptions` grow together, so one index means the same build in both; a
        // file that did not load adds to neither.
        settings.runs.push_back(std::move(run));
        settings.descriptions.push_back(e.preset.display_name);
    }
    if (settings.runs.empty()) {
        outcome.error = "no build could be run; see " + (outcome.folder / "matrix.json").string();
        for (const auto& n : settings.notes) outcome.error += "\n  " + n;
        return false;
    }
    if (looks > 1)
        settings.notes.push_back(
            "the rounds went on until the headline figures were decided, looking at most " +
            std::to_string(looks) +
            " times: every verdict is held to the rate over that many looks (see "
            "matrix.json's until_decided)");
    settings.out = outcome.folder;
    settings.equivalence_percent = equivalence_percent;
    settings.looks = looks;
    const CompareOutcome compared = compare_kit(settings);
    if (compared.exit_status == 2) {
        for (const auto& line : compared.said)
            outcome.error += (outcome.error.empty() ? "" : "\n") + line;
        return false;
    }
    outcome.markdown = compared.text;
    trouble = trouble || compared.flagged;
    return true;
}

}  // namespace benchkit
