// Runs to store: a recorded run of the test data, given a name, a start and a DMIPS of choice.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "history/history.h"
#include "test_data.h"

namespace history_test {

using namespace benchkit;
namespace fs = std::filesystem;

inline const std::string recorded_run =
    std::string(BENCHKIT_TEST_DATA) + "/compare/repeat-pair/20261221-133335-release/results.json";

inline ResultsDocument recorded_document() {
    return nlohmann::json::parse(read_test_file(recorded_run)).get<ResultsDocument>();
}

// Run `i` of a series: its own folder name and start (a minute apart), dhrybench's DMIPS set to
// `dmips` with that one sample.
inline ResultsDocument series_run(int i, double dmips, const std::string& build = "release") {
    ResultsDocument d = recorded_document();
    char name[64], started[64];
    std::snprintf(name, sizeof name, "20261222-%02d%02d00-%s", 10 + i / 60, i % 60, build.c_str());
    std::snprintf(started, sizeof started, "2026-12-22T%02d:%02d:00+00:00", 10 + i / 60, i % 60);
    d.run.folder = name;
    d.run.started = started;
    d.build.dir = "/tmp/builds/" + build;
    for (auto& f : d.figures) {
        if (f.program == "dhrybench" && f.figure == "dmips") {
            f.value = dmips;
            f.samples = {dmips};
        }
    }
    return d;
}

// The document written as a run folder below `parent`.
inline fs::path write_run_folder(const fs::path& parent, const ResultsDocument& d) {
    const fs::path folder = parent / d.run.folder;
    fs::create_directories(folder);
    std::ofstream(folder / "results.json") << to_json(d).dump(1);
    return folder;
}

inline long long stored_runs(const fs::path& path) {
    HistoryStore store;
    std::string error;
    if (!open_history(path, false, store, error)) return -1;
    std::vector<ListedRun> runs;
    return list_runs(store, {}, runs, error) ? static_cast<long long>(runs.size()) : -1;
}

}  // namespace history_test
