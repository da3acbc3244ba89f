// Results of many machines (<fleet>/<host>/<run folder>/, what `./kit fleet` fetches): the runs
// grouped by build, each column named after its host and headed by its machine.
#include <algorithm>
#include <set>

#include "compare/compare.h"
#include "compare/run_columns.h"
#include "report/report.h"
#include "util/util.h"

namespace benchkit {

// Orders the runs of a fleet by build and then rewrites a finished Comparison so that its columns
// carry host names and its context rows describe the machines. Both halves take a run's build from
// build_name. The labelling pairs runs[i] with c.runs[i] by position, so the grouping has to come
// before the columns are made from the runs.
void group_runs_by_build(std::vector<LoadedRun>& runs) {
    std::vector<std::string> builds;
    for (const auto& r : runs) {
        const std::string b = build_name(r.results);
        if (std::find(builds.begin(), builds.end(), b) == builds.end()) builds.push_back(b);
    }
    // A build's rank is its place in order of first appearance: runs of builds b, a, b get ranks
    // 0, 1, 0 and end up as b, b, a.
    auto rank = [&](const LoadedRun& r) {
        return std::find(builds.begin(), builds.end(), build_name(r.results)) - builds.begin();
    };
    // The stable sort keeps the loaded order within a build.
    std::stable_sort(runs.begin(), runs.end(),
                     [&](const LoadedRun& a, const LoadedRun& b) { return rank(a) < rank(b); });
}

namespace {

// <host>/<run folder>/results.json: the host's name.
std::string host_folder_of(const LoadedRun& run) {
    // For fleet/host1/run1/results.json the two parent steps give fleet/host1, whose last part is
    // host1. The path must therefore include the host's folder.
    return run.file.parent_path().parent_path().filename().string();
}

// Each row gets one cell per run, in the order of `runs`, so `columns` must be at least as long.
std::vector<ContextRow> machine_context(const std::vector<LoadedRun>& runs,
                                        const std::vector<RunColumn>& columns) {
    std::vector<ContextRow> rows = {{"build", {}},
                                    {"processor", {}},
                                    {"memory", {}},
                                    {"operating system", {}},
                                    {"compiler", {}}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const RecordedMachine& machine = runs[i].results.machine;
        std::string processors;
        if (machine.logical_processors)
            processors = std::to_string(*machine.logical_processors) + " logical";
        rows[0].cells.push_back(build_name(runs[i].results));
        rows[1].cells.push_back(join({machine.cpu_model, processors}, ", "));
        rows[2].cells.push_back(memory_text(machine.memory_bytes));
        rows[3].cells.push_back(join({machine.os, machine.kernel}, ", "));
        // Taken from the column because run_column already falls back to the plain compiler field
        // when id and version are empty.
        rows[4].cells.push_back(columns[i].compiler);
    }
    return rows;
}

}  // namespace

void label_columns_by_host(Comparison& c, const std::vector<LoadedRun>& runs) {
    std::set<std::string> builds;
    for (const auto& r : runs) builds.insert(build_name(r.results));
    for (std::size_t i = 0; i < runs.size() && i < c.runs.size(); ++i) {
        const std::string host = host_folder_of(runs[i]);
        // The build is added only when the runs have more than one: host1 alone for a single
        // build, host1:gcc and host1:clang for two.
        c.runs[i].label = builds.size() > 1 ? host + ":" + build_name(runs[i].results) : host;
    }
    // One host's build given twice: the run folder tells them apart.
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        for (std::size_t j = 0; j < c.runs.size(); ++j) {
            if (i != j && c.runs[i].label == c.runs[j].label) {
                c.runs[i].label = host_folder_of(runs[i]) + ":" + c.runs[i].folder;
                break;
            }
        }
    }
    c.context = machine_context(runs, c.runs);
}

}  // namespace benchkit
