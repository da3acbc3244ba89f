/*
 * Turns a set of benchmark runs into one comparison, its files on disk and an exit status. Data
 * goes one way: runs are gathered, compared, annotated with descriptions and notes, held to the
 * limits, then written. Each step that can fail puts its reason in `said` and returns early, which
 * leaves the status at its default of 2.
 */
#include "compare/compare_kit.h"

#include <map>

namespace benchkit {
namespace fs = std::filesystem;

namespace {

// The runs of the inputs, then those read already; the folders skipped in `skipped`.
bool gather_runs(const CompareSettings& s, std::vector<LoadedRun>& runs,
                 std::vector<std::string>& skipped, CompareOutcome& outcome) {
    std::string error;
    if (!s.inputs.empty() && !load_runs(s.inputs, runs, error, &skipped)) {
        outcome.said.push_back(error);
        return false;
    }
    runs.insert(runs.end(), s.runs.begin(), s.runs.end());
    // Has to come before the comparison, because ratios are taken against whichever run is first.
    if (s.fleet) group_runs_by_build(runs);
    return true;
}

// A limit that cannot be held to these runs: every reason, and false.
bool limits_apply(const GateOutcome& gate, CompareOutcome& outcome) {
    if (!gate.refused.empty()) {
        outcome.said.insert(outcome.said.end(), gate.refused.begin(), gate.refused.end());
        return false;
    }
    for (const auto& u : gate.unmatched)
        outcome.said.push_back("--max-increase " + u +
                               ": no figure of the runs has that name or unit");
    if (!gate.unmatched.empty()) return false;
    outcome.said.insert(outcome.said.end(), gate.unjudged.begin(), gate.unjudged.end());
    return gate.unjudged.empty();
}

// Each run read already described as the caller describes it, wherever the order put it.
void describe_runs(const CompareSettings& s, const std::vector<LoadedRun>& runs, Comparison& c) {
    // Matched by file, not by index, since gathering puts other runs ahead and may regroup them.
    // With three runs and two descriptions, the third keeps the description it had.
    std::map<fs::path, std::string> described;
    for (std::size_t i = 0; i < s.runs.size() && i < s.descriptions.size(); ++i)
        described[s.runs[i].file] = s.descriptions[i];
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (auto it = described.find(runs[i].file); it != described.end())
            c.runs[i].description = it->second;
    }
}

}  // namespace

CompareOutcome compare_kit(const CompareSettings& s) {
    CompareOutcome outcome;
    std::vector<LoadedRun> runs;
    std::vector<std::string> skipped;
    if (!gather_runs(s, runs, skipped, outcome)) return outcome;
    FleetRunFacts facts;
    std::string error;
    if (!s.fleet_run.empty() && !read_fleet_run_facts(s.fleet_run, facts, error)) {
        outcome.said.push_back("--fleet-run " + error);
        return outcome;
    }
    Comparison c = compare_runs(runs, s.fleet ? ColumnNames::by_host : ColumnNames::by_build,
                                s.equivalence_percent, s.looks);
    if (!s.fleet_run.empty()) note_fleet_run(c, facts);
    describe_runs(s, runs, c);
    std::vector<std::string> notes = skipped;
    notes.insert(notes.end(), s.notes.begin(), s.notes.end());
    // Final order: skipped folders, the caller's notes, then the comparison's own.
    c.notes.insert(c.notes.begin(), notes.begin(), notes.end());
    // Limits are judged before a folder is made, so one that cannot be applied leaves no files
    // behind. A figure past its limit does not stop here: the files are still written and the
    // status becomes 1.
    const GateOutcome gate = apply_limits(c, s.limits);
    if (!limits_apply(gate, outcome)) return outcome;
    outcome.said = skipped;
    outcome.folder = fresh_comparison_folder(s.out, error);
    if (outcome.folder.empty() || !write_comparison_files(c, outcome.folder, error)) {
        outcome.said.push_back(error);
        return outcome;
    }
    outcome.text = gate_text(gate) + comparison_markdown(c);
    outcome.past = gate.past;
    outcome.flagged = c.any_flagged();
    // A skipped folder alone gives 1, even when every run compared has passed.
    outcome.exit_status =
        c.all_passed() && !outcome.flagged && skipped.empty() && gate.past.empty() ? 0 : 1;
    return outcome;
}

}  // namespace benchkit
