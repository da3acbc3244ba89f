// `benchkit matrix` from start to end: the presets' builds, their runs in rounds, matrix.json and
// the comparison.
#include <nlohmann/json.hpp>

#include "machine/machine.h"
#include "matrix/steps.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

// Without presets in the current folder, the cache of benchkit's own build names the source:
// CMAKE_HOME_DIRECTORY is the folder that build was configured from. With no such entry the
// current folder is returned all the same, and read_configure_presets then reports the missing
// file.
fs::path default_source_dir() {
    if (fs::exists("CMakePresets.json")) return fs::current_path();
    const fs::path build = default_build_dir();
    const auto cache = read_cmake_cache(build / "CMakeCache.txt");
    auto it = cache.find("CMAKE_HOME_DIRECTORY");
    return it == cache.end() ? fs::current_path() : fs::path(it->second);
}

namespace {

// A value that is absent is written as null, not left out: `results` for a build with no results
// file, `budget_seconds` without a budget. `rounds_run` counts the rounds in which at least one
// build ran, since run_round records no others.
json matrix_json(const std::vector<Entry>& entries, const MatrixSettings& s,
                 const RoundsRecord& rounds) {
    json list = json::array();
    for (const auto& e : entries) {
        list.push_back(
            {{"preset", e.preset.name},
             {"display_name", e.preset.display_name},
             {"build_dir", e.build_dir.string()},
             {"status", e.status},
             {"reason", e.reason},
             {"results", e.results_file.empty() ? json() : json(e.results_file.string())},
             {"passed", e.passed}});
    }
    json j = {{"schema", 1}, {"defines", s.defines}, {"presets", list}};
    j["rounds"] = {{"seed", rounds.seed}, {"order", rounds.order}};
    if (s.until_decided) {
        const LookPlan& plan = *s.until_decided;
        j["until_decided"] = {
            {"first_look", plan.first_round},
            {"max_rounds", plan.max_rounds},
            {"looks_planned", plan.looks()},
            {"level_per_look", plan.level()},
            {"budget_seconds", s.budget_seconds ? json(*s.budget_seconds) : json()},
            {"rounds_run", rounds.order.size()},
            {"looks", rounds.looks},
            {"decided", rounds.decided},
            {"stopped", rounds.stopped}};
    }
    return j;
}

}  // namespace

MatrixOutcome run_matrix(const MatrixSettings& s) {
    MatrixOutcome outcome;
    std::vector<Entry> entries;
    if (!plan_entries(s, entries, outcome.error)) return outcome;
    const fs::path cmake = find_program("cmake");
    if (cmake.empty()) {
        outcome.error = "cmake is not on PATH";
        return outcome;
    }
    // cmake is looked up before this, so that its absence leaves no empty matrix folder behind.
    // The path is made absolute because the build steps run in the source folder, not the current
    // one.
    if (!make_matrix_folder(fs::absolute(s.run.out_dir), outcome.folder, outcome.error))
        return outcome;
    const fs::path logs = outcome.folder / "build-logs";
    fs::create_directories(logs);

    StatusLine status(stderr, s.run.show_progress);
    // Every build first, so that no compiler runs between or beside the measurements.
    for (std::size_t i = 0; i < entries.size() && interrupt_signal() == 0; ++i) {
        configure_and_build(s, cmake, logs, status, entries[i], i, entries.size());
    }
    RoundsRecord rounds;
    rounds.seed = s.round_seed ? *s.round_seed : drawn_seed();
    // Called even after an interrupt: it marks the builds that were built but not run as failed,
    // which matrix.json then records.
    bool trouble = run_builds_in_rounds(s, outcome.folder, status, entries, rounds);
    outcome.interrupted_by = interrupt_signal();
    // Written before the comparison, whose error for no usable run points to this file. The
    // replace handler turns invalid UTF-8, which a quoted tool message may hold, into U+FFFD where
    // dump would otherwise throw.
    if (!write_file(outcome.folder / "matrix.json",
                    matrix_json(entries, s, rounds).dump(2, ' ', false,
                                                         json::error_handler_t::replace) +
                        "\n",
            outcome.error)) {
        return outcome;
    }
    if (!compare_builds(entries, outcome, trouble, s.equivalence_percent,
                        s.until_decided ? s.until_decided->looks() : 1))
        return outcome;
    for (const auto& e : entries) {
        if (!e.history_error.empty())
            outcome.not_stored.push_back(e.preset.name + ": " + e.history_error);
    }
    // A failed build or check (1) hides a run the history did not take (3), though not_stored
    // still lists it. A signal outranks both: SIGINT, number 2, gives 130.
    outcome.exit_status = trouble ? 1 : outcome.not_stored.empty() ? 0 : 3;
    if (outcome.interrupted_by != 0) outcome.exit_status = 128 + outcome.interrupted_by;
    return outcome;
}

}  // namespace benchkit
