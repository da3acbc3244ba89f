// What the history commands ask of the store: the runs, one figure's series with its changes,
// the baselines' names, and the run a name such as latest, previous, 12 or baseline:NAME means.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/change_points.h"
#include "history/store.h"

namespace benchkit {

struct RunFilter {
    std::string machine;       // a host name, or a machine's id; empty: every machine
    std::string build;         // a build's name (its folder's, e.g. release), or its id
    std::string since, until;  // as time_bound reads them; empty: no bound
    int limit = 0;             // the newest this many; 0: all
};

// A --since or --until bound on a run's start: an ISO date (2026-12-21) or time (2026-12-21T14:30,
// 2026-12-21 14:30:05), both inclusive to the precision given and read as the run's own clock
// wrote its start; a time with its offset (Z, +01:00) an instant; 7d seven days before now;
// today or yesterday the reader's own date. Anything else: false with the reason.
struct TimeBound {
    std::optional<std::string> wall;  // YYYY-MM-DDTHH:MM:SS, against the start as written
    std::optional<double> julian;     // an instant, as a Julian day
};
bool time_bound(const std::string& text, bool until, TimeBound& bound, std::string& error);

struct HeadlineValue {
    std::string title;  // e.g. "dhrybench DMIPS"
    std::optional<double> value;
};

struct ListedRun {
    long long id = 0;
    std::string started, name, folder, machine, build, revision;
    long long machine_id = 0, build_id = 0;
    bool passed = false, interrupted = false;
    std::vector<HeadlineValue> headlines;  // in the registry's order, those the run has
};

// The runs, newest first.
bool list_runs(HistoryStore& store, const RunFilter& filter, std::vector<ListedRun>& runs,
               std::string& error);

struct SeriesPoint {
    long long run_id = 0;
    std::string started, name, revision, compiler_version;
    std::optional<double> value, low, high;  // the run's value and the interval of its median
    bool interval_is_range = false;          // fewer than six samples: their least and greatest
    SeriesRun run;
};

// One machine's runs of one build. A build is its folder's name, build type, flags and its
// compiler, known by its id and version ("GNU 12.2.0"; where the id was not recorded, by the
// compiler's resolved path), however the compiler was named: /usr/bin/g++ and g++ are one build.
struct FigureSeries {
    std::string machine, build, unit;
    std::string compiler;  // "GNU 12.2.0", or the resolved path
    // What tells the series from another of the same machine's host name and build name ("GNU
    // 13.1.0"; then the flags; then "machine 4"); empty where no other shares them.
    std::string apart;
    std::string key;  // unique among the series of a figure, for a page's ids
    long long machine_id = 0, build_id = 0;  // the machine's id, the first run's build id
    std::vector<SeriesPoint> points;  // oldest first
    std::vector<ChangePoint> changes;
    std::vector<std::size_t> set_aside;  // the odd runs the changes leave out, into points
};

// One figure ("dhrybench.dmips", "sortbench.shell_sort.1000") on every machine and build the
// filter lets through, a series for each, with its changes.
bool figure_series(HistoryStore& store, const std::string& figure, const RunFilter& filter,
                   std::vector<FigureSeries>& series, std::string& error);

// A figure the store holds, by the id `benchkit history FIGURE` takes.
struct StoredFigureName {
    std::string id;     // "resizebench.ms_per_call"
    std::string unit;   // as recorded
    std::string label;  // the run summary's name for it ("640x480 to 1920x1080, per call"), if any
};

// Every figure of the store, by program and id.
bool stored_figure_names(HistoryStore& store, std::vector<StoredFigureName>& names,
                         std::string& error);

// "0.970x [0.962, 0.978]": a change's ratio and its interval.
std::string change_text(const ChangePoint& change);

// Names a baseline: `benchkit compare baseline:NAME` then means the run. A name already given
// moves to the new run.
bool tag_run(HistoryStore& store, const std::string& run, const std::string& name,
             std::string& error);

// Whether the text is one of the store's run names (latest, previous, an id, baseline:NAME).
bool is_run_name(const std::string& text);
// The run folder a run name means; false with the reason.
bool resolve_run_name(HistoryStore& store, const std::string& text, std::filesystem::path& folder,
                      std::string& error);

// How this run's headline figures stand against the passed runs before it of its series (its
// machine and build): one line for each that moved beyond `threshold` (a fraction) from the
// median of the last `window` of them, e.g. "dhrybench DMIPS 4.1% below the last 10 passed runs
// of this machine and build". Nothing until three such runs are stored.
std::vector<std::string> headline_moves(HistoryStore& store, long long run_id, int window,
                                        double threshold, std::string& error);

// The run folders below each folder (or the folder itself), each added once; `added` and
// `kept` count the new runs and those already stored; the folders that hold no results.json and
// the results.json files that are no run, each with its reason, are named in `skipped`. When
// `stop` says so, it ends before the next run (each run is stored whole or not at all).
bool import_runs(HistoryStore& store, const std::vector<std::filesystem::path>& folders, int& added,
                 int& kept, std::vector<std::string>& skipped, std::string& error,
                 const std::function<bool()>& stop = {});

}  // namespace benchkit
