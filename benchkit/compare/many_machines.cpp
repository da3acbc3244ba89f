// Results of many machines (<fleet>/<host>/<run folder>/, what `./kit fleet` fetches): the runs
// grouped by build, each column named after its host and headed by its machine.
#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "compare/compare.h"
#include "compare/run_columns.h"
#include "util/util.h"

namespace benchkit {

// Builds rank by where they first appear in the runs, not by name. Runs of builds B, A, B give the
// list {B, A} and the ranks 0, 1, 0, so the result is B, B, A.
void group_runs_by_build(std::vector<LoadedRun>& runs) {
    std::vector<std::string> builds;
    for (const auto& r : runs) {
        const std::string b = build_name(r.results);
        if (std::find(builds.begin(), builds.end(), b) == builds.end()) builds.push_back(b);
    }
    auto rank = [&](const LoadedRun& r) {
        return std::find(builds.begin(), builds.end(), build_name(r.results)) - builds.begin();
    };
    // The sort has to be stable: runs of one build compare equal and must keep the order they came
    // in. The list was filled from these same runs, so rank finds a place for each of them.
    std::stable_sort(runs.begin(), runs.end(),
                     [&](const LoadedRun& a, const LoadedRun& b) { return rank(a) < rank(b); });
}

namespace {

// <host>/<run folder>/results.json: the host's name.
std::string host_folder_of(const LoadedRun& run) {
    // Works on the path alone, two levels up from the file; a path with too few folders gives an
    // empty name.
    return run.file.parent_path().parent_path().filename().string();
}

// Each row gets one cell per run, in run order, so cell i belongs under column i. The columns must
// therefore match the runs one to one.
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
        // The processor count is optional; without it this text stays empty.
        if (machine.logical_processors)
            processors = std::to_string(*machine.logical_processors) + " logical";
        rows[0].cells.push_back(build_name(runs[i].results));
        rows[1].cells.push_back(join({machine.cpu_model, processors}, ", "));
        rows[2].cells.push_back(memory_text(machine.memory_bytes));
        rows[3].cells.push_back(join({machine.os, machine.kernel}, ", "));
        rows[4].cells.push_back(columns[i].compiler);
    }
    return rows;
}

}  // namespace

// Needs c.runs in the same order as runs, since both are read with one index. The build goes into
// the label only when the runs have more than one: host "a" is labelled "a", or "a:" and its build
// name.
void label_columns_by_host(Comparison& c, const std::vector<LoadedRun>& runs) {
    std::set<std::string> builds;
    for (const auto& r : runs) builds.insert(build_name(r.results));
    for (std::size_t i = 0; i < runs.size() && i < c.runs.size(); ++i) {
        const std::string host = host_folder_of(runs[i]);
        c.runs[i].label = builds.size() > 1 ? host + ":" + build_name(runs[i].results) : host;
    }
    // One host's build given twice: the run folder tells them apart.
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        // Labels change while the loop runs, so later passes compare against the new ones. Of two
        // columns labelled "a", the first becomes "a:" and its folder; the second then has no
        // equal left and stays "a".
        for (std::size_t j = 0; j < c.runs.size(); ++j) {
            if (i != j && c.runs[i].label == c.runs[j].label) {
                c.runs[i].label = host_folder_of(runs[i]) + ":" + c.runs[i].folder;
                break;
            }
        }
    }
    c.context = machine_context(runs, c.runs);
}

// Entries are appended to facts as they are read, so a file that fails halfway leaves the earlier
// ones there. Use facts only when this returns true; error is set on both failing paths.
bool read_fleet_run_facts(const std::filesystem::path& file, FleetRunFacts& facts,
                          std::string& error) {
    std::ifstream in(file);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    // Bad syntax, a missing key and a value of the wrong type all throw exceptions derived from
    // the one caught below. The three lists must each be present, though they may be empty.
    try {
        const nlohmann::json j = nlohmann::json::parse(in);
        for (const auto& h : j.at("not_answered"))
            facts.not_answered.emplace_back(h.at("host").get<std::string>(),
                                            h.at("reason").get<std::string>());
        for (const auto& k : j.at("kept"))
            facts.kept.emplace_back(k.at("host").get<std::string>(), k.at("run").get<std::string>());
        for (const auto& h : j.at("clocks"))
            facts.clocks.emplace_back(h.at("host").get<std::string>(),
                                      h.at("offset_seconds").get<long long>());
    } catch (const nlohmann::json::exception& e) {
        error = file.string() + ": not a fleet run's facts: " + e.what();
        return false;
    }
    return true;
}

// Call this after the columns have their final labels, because the note on older results quotes
// them. The new notes gather in a list of their own, and a kind with nothing to report adds none.
void note_fleet_run(Comparison& c, const FleetRunFacts& facts) {
    std::vector<std::string> notes;
    if (!facts.not_answered.empty()) {
        std::vector<std::string> hosts;
        for (const auto& [host, why] : facts.not_answered) hosts.push_back(host + " (" + why + ")");
        notes.push_back("not compared: " + std::to_string(facts.not_answered.size()) +
                        " of the hosts asked did not answer: " + some_names(hosts, 8, "; "));
    }
    // Which results are older is what the fleet fetched, not what the hosts' clocks say.
    c.notes.erase(std::remove_if(c.notes.begin(), c.notes.end(),
                                 [](const std::string& n) { return n.rfind("older results: ", 0) == 0; }),
                  c.notes.end());
    std::vector<std::string> older;
    for (const auto& r : c.runs) {
        // The host is taken from the run's path because the label may also carry a build or folder
        // name.
        const std::string host = std::filesystem::path(r.source).parent_path().parent_path()
                                     .filename().string();
        for (const auto& [kept_host, run] : facts.kept) {
            // Host and run folder must both match: a host can have several columns, and only the
            // kept run is an older result. Stopping at the first match names a column once even if
            // facts repeat the entry.
            if (kept_host == host && run == r.folder) {
                older.push_back(r.label + " (run " + r.folder + ", started " + r.started + ")");
                break;
            }
        }
    }
    if (!older.empty()) {
        notes.push_back("older results: " + some_names(older, 8, "; ") +
                        " kept from an earlier fleet run, of hosts this one did not ask; each "
                        "run's start is in the Runs table");
    }
    if (!facts.clocks.empty()) {
        std::vector<std::string> hosts;
        for (const auto& [host, offset] : facts.clocks) {
            // The sign becomes a word: an offset of -90 reads "90 s behind", and 90 reads "90 s
            // ahead".
            hosts.push_back(host + " " + std::to_string(offset < 0 ? -offset : offset) + " s " +
                            (offset < 0 ? "behind" : "ahead"));
        }
        notes.push_back("host clocks more than a minute off from the controller's: " +
                        some_names(hosts, 8, "; ") + "; their runs' start times are their own");
    }
    // One insertion at the front keeps the new notes in the order built above, ahead of those the
    // comparison already had.
    c.notes.insert(c.notes.begin(), notes.begin(), notes.end());
}

}  // namespace benchkit
