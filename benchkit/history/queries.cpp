/*
 * Answers questions about the stored runs: lists them, collects a figure's values into series,
 * resolves and tags run names, reads time bounds, compares a run's headline figures with those
 * before it, and imports run folders. A series is one machine, one unit and one build, the build
 * being judged by its name, compiler and settings and not by its id. The SQL selects and orders
 * rows; grouping, intervals and labels are worked out here. Time bounds given as text pass through
 * time_bound before filter_sql's conditions use them. Functions that read the store put the reason
 * for a failure in error.
 */
#include "history/queries.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <tuple>
#include <utility>

#include "history/store_database.h"
#include "programs/programs.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The filter's conditions on runs r, machines m and builds b, bound from parameter 1 to 6. A
// bound is the start's wall time, compared as written (3 and 4), or an instant, as a Julian day
// (5 and 6).
std::string filter_sql(StoreDatabase* db) {
    // The bounds' types are said, so that a server can tell them when they are NULL.
    const std::string julian = db->julian_day_sql("r.started");
    // An empty name, or a bound that is NULL, switches its condition off, so the statement has the
    // same text and parameters for every filter. A machine or build may be given by name or by id,
    // the id compared as text. Numbered parameters let one bound value serve several places. Since
    // is inclusive and until exclusive, which is why time_bound moves an until to the end of what
    // it names.
    return "(?1 = '' OR m.hostname = ?1 OR CAST(m.id AS TEXT) = ?1) AND "
           "(?2 = '' OR b.name = ?2 OR CAST(b.id AS TEXT) = ?2) AND "
           "(CAST(?3 AS TEXT) IS NULL OR substr(r.started, 1, 19) >= CAST(?3 AS TEXT)) AND "
           "(CAST(?4 AS TEXT) IS NULL OR substr(r.started, 1, 19) < CAST(?4 AS TEXT)) AND "
           "(CAST(?5 AS DOUBLE PRECISION) IS NULL OR " +
           julian +
           " >= CAST(?5 AS DOUBLE PRECISION)) AND (CAST(?6 AS DOUBLE PRECISION) IS NULL OR " +
           julian + " < CAST(?6 AS DOUBLE PRECISION))";
}
constexpr int first_after_filter = 7;

bool bind_filter(Statement& s, const RunFilter& f, std::string& error) {
    // Both bounds are parsed before anything is bound. Each fills only wall or julian, so at most
    // one of the two since conditions and one of the two until conditions is active.
    TimeBound since, until;
    if (!f.since.empty() && !time_bound(f.since, false, since, error)) return false;
    if (!f.until.empty() && !time_bound(f.until, true, until, error)) return false;
    s.bind(1, f.machine);
    s.bind(2, f.build);
    s.bind(3, since.wall);
    s.bind(4, until.wall);
    s.bind(5, since.julian);
    s.bind(6, until.julian);
    return true;
}

std::string revision_text(const std::string& revision, bool dirty) {
    return revision.substr(0, 12) + (dirty ? "+dirty" : "");
}

// The ids under which a program's figure is stored (one per unit it was recorded with).
std::vector<long long> figure_name_ids(StoreDatabase* db, const std::string& program,
                                       const std::string& figure) {
    Statement s(db, "SELECT id FROM figure_names WHERE program = ? AND figure = ? ORDER BY id");
    s.bind(1, program);
    s.bind(2, figure);
    std::vector<long long> ids;
    while (s.row()) ids.push_back(s.integer(0));
    return ids;
}

// The value of a run's figure under the first name id that has a row for it; a row with a null
// value counts too and ends the search with nothing. The statement is the caller's, with the name
// id as parameter 1 and the run id as 2, and is reset after each look so that it can be bound
// again.
std::optional<double> value_of(Statement& s, const std::vector<long long>& name_ids,
                               long long run_id) {
    for (long long name_id : name_ids) {
        s.bind(1, name_id);
        s.bind(2, run_id);
        const bool found = s.row();
        std::optional<double> v = found ? s.maybe_real(0) : std::nullopt;
        s.reset();
        if (found) return v;
    }
    return std::nullopt;
}

// The distribution-free 95 % interval of a median: the order statistics k and n + 1 - k for
// the greatest k whose binomial coverage is still 95 %. Six samples are the fewest that give one.
void median_interval(std::vector<double> samples, SeriesPoint& p) {
    // A single sample gives no interval, so the point's bounds are left as they were. Two to five
    // give the whole range, least to greatest, marked as a range since it is no 95 % interval.
    if (samples.size() < 2) return;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    p.interval_is_range = n < 6;
    std::size_t k = 1;
    if (n >= 6) {
        // P(B <= j) for B ~ Binomial(n, 1/2), summed as j grows.
        double term = std::pow(0.5, static_cast<double>(n)), below = 0;
        // term steps from C(n, j) to C(n, j + 1) over 2^n. For n = 10: j = 0 adds 1/1024 and
        // leaves a coverage of 0.998, so k = 1; j = 1 adds 10/1024, coverage 0.979, k = 2; j = 2
        // adds 45/1024, coverage 0.891, and the loop stops. The interval is then the 2nd to the
        // 9th value.
        for (std::size_t j = 0; j < n; ++j) {
            below += term;  // P(B <= j)
            if (1 - 2 * below < 0.95) break;
            k = j + 1;
            term = term * static_cast<double>(n - j) / static_cast<double>(j + 1);
        }
        // Coverage of [x_(k), x_(n+1-k)] is 1 - 2 P(B <= k - 1); k found above keeps it >= 95 %.
        k = std::max<std::size_t>(k, 1);
    }
    p.low = samples[k - 1];
    p.high = samples[n - k];
}

// A compiler as a build knows it: its id and version ("GNU 12.2.0") where CMake told them, else
// its path with links resolved (and, for a bare name, found on PATH), so that however it was
// named one compiler is one build.
std::string compiler_identity(const std::string& id, const std::string& version,
                              const std::string& path) {
    if (!id.empty()) return version.empty() ? id : id + " " + version;
    std::error_code ec;
    fs::path found = path;
    if (path.find('/') == std::string::npos) {
        const char* search = std::getenv("PATH");
        std::string dirs = search ? search : "";
        // An entry ends at the next colon or at the end of the string: "/usr/bin:/bin" gives 0 to
        // 8 and 9 to 13, then from is 14, past the size, and the loop ends. Empty entries are
        // passed over.
        for (std::size_t from = 0; from <= dirs.size();) {
            const std::size_t to = std::min(dirs.find(':', from), dirs.size());
            const fs::path candidate = fs::path(dirs.substr(from, to - from)) / path;
            if (to > from && fs::is_regular_file(candidate, ec)) {
                found = candidate;
                break;
            }
            from = to + 1;
        }
    }
    const fs::path resolved = fs::canonical(found, ec);
    return ec ? path : resolved.string();
}

// For example "Release, flags -Wall -O3, sanitized". The text serves both as a label and as part
// of SeriesBuild's key, so whatever should separate two series has to appear in it.
std::string settings_text(const std::string& type, const std::string& flags,
                          const std::string& type_flags, bool sanitize) {
    std::string text = type.empty() ? "no build type" : type;
    const std::string all = flags + (flags.empty() || type_flags.empty() ? "" : " ") + type_flags;
    text += all.empty() ? ", no flags" : ", flags " + all;
    return text + (sanitize ? ", sanitized" : "");
}

// The columns that make a build of a series, from runs r and builds b, in build_of's order.
const char* const build_columns =
    "b.name, b.compiler, b.compiler_id, r.compiler_version, b.build_type, b.cxx_flags, "
    "b.cxx_flags_build_type, b.sanitize";

// What makes two builds one series: rows whose build ids differ still meet in one series when
// these three texts agree. key joins them with newlines so that the end of one does not run into
// the start of the next.
struct SeriesBuild {
    std::string name, compiler, settings;
    std::string key() const { return name + "\n" + compiler + "\n" + settings; }
};

// Reads the eight columns of build_columns starting at column first; a query has to place them
// together and pass the number of columns before them, 11 in figure_series.
SeriesBuild build_of(Statement& s, int first) {
    return {s.text(first),
            compiler_identity(s.text(first + 2), s.text(first + 3), s.text(first + 1)),
            settings_text(s.text(first + 4), s.text(first + 5), s.text(first + 6),
                          s.integer(first + 7) != 0)};
}

// Series whose heading (machine's host name, build's name) is another's too are told apart by
// their compiler, then their build type and flags, then the machine's id.
void tell_apart(std::vector<FigureSeries>& series) {
    std::vector<std::string> settings;
    // figure_series leaves each series' settings in apart; they are moved out here, so a series
    // whose heading is unique ends with an empty apart.
    for (auto& f : series) settings.push_back(std::exchange(f.apart, ""));
    auto shared = [&](std::size_t i, auto same) {
        for (std::size_t j = 0; j < series.size(); ++j) {
            if (j != i && series[j].machine == series[i].machine &&
                series[j].build == series[i].build && series[j].unit == series[i].unit && same(j))
                return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < series.size(); ++i) {
        FigureSeries& f = series[i];
        if (!shared(i, [](std::size_t) { return true; })) continue;
        // The compiler is given whenever a heading is shared; settings follow only if another such
        // series has the same compiler, and the machine's id only if the settings agree as well.
        // Two series built with different compilers get the compiler alone.
        std::vector<std::string> parts = {f.compiler};
        const bool same_compiler =
            shared(i, [&](std::size_t j) { return series[j].compiler == f.compiler; });
        if (same_compiler) parts.push_back(settings[i]);
        if (same_compiler && shared(i, [&](std::size_t j) {
                return series[j].compiler == f.compiler && settings[j] == settings[i];
            }))
            parts.push_back("machine " + std::to_string(f.machine_id));
        f.apart = join(parts, ", ");
    }
    // The position makes the key unique within the list even where one machine has several series:
    // the second series, on machine 3, gets 3-2.
    for (std::size_t i = 0; i < series.size(); ++i)
        series[i].key = std::to_string(series[i].machine_id) + "-" + std::to_string(i + 1);
}

// A store that fails while it is read (a damaged page) is named with SQLite's reason.
std::string read_error(const HistoryStore& store, const std::string& reason) {
    return "cannot read the history store " + store.path.string() + ": " + reason;
}

// Turns a run's name into its id. In each branch a missing row and a failed read both end the
// query without a row; s.ok() separates them so that a damaged store is not reported as a missing
// run.
bool run_id_of(HistoryStore& store, const std::string& text, long long& id, std::string& error) {
    StoreDatabase* db = store.db.get();
    if (text == "latest" || text == "previous") {
        Statement s(db, "SELECT id FROM runs ORDER BY started DESC, id DESC LIMIT 1 OFFSET ?");
        s.bind(1, text == "latest" ? 0 : 1);
        if (s.row()) {
            id = s.integer(0);
            return true;
        }
        error = s.ok() ? (text == "latest" ? "the history store holds no run yet"
                                           : "the history store holds no run before the latest")
                       : read_error(store, s.error());
        return false;
    }
    if (text.rfind("baseline:", 0) == 0) {
        const std::string name = text.substr(9);
        Statement s(db, "SELECT run_id FROM tags WHERE name = ?");
        s.bind(1, name);
        if (s.row()) {
            id = s.integer(0);
            return true;
        }
        error = s.ok() ? "no baseline named \"" + printable(name) +
                             "\" (benchkit history tag RUN NAME names one)"
                       : read_error(store, s.error());
        return false;
    }
    // At most 18 digits always fit a long long, so stoll cannot throw.
    if (!text.empty() && text.size() < 19 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        Statement s(db, "SELECT id FROM runs WHERE id = ?");
        s.bind(1, std::stoll(text));
        if (s.row()) {
            id = s.integer(0);
            return true;
        }
        error = s.ok() ? "no run " + text + " in the history store" : read_error(store, s.error());
        return false;
    }
    error = "\"" + printable(text) +
            "\" names no run: give latest, previous, a run's id or baseline:NAME";
    return false;
}

}  // namespace

bool list_runs(HistoryStore& store, const RunFilter& filter, std::vector<ListedRun>& runs,
               std::string& error) {
    StoreDatabase* db = store.db.get();
    Statement s(db, (std::string("SELECT r.id, r.started, r.name, r.folder, m.hostname, b.name, "
                                 "r.source_revision, r.source_dirty, r.passed, r.interrupted, "
                                 "r.machine_id, r.build_id FROM runs r JOIN machines m ON m.id = "
                                 "r.machine_id JOIN builds b ON b.id = r.build_id WHERE ") +
                     filter_sql(db) + " ORDER BY r.started DESC, r.id DESC LIMIT ?7")
                        .c_str());
    if (!bind_filter(s, filter, error)) return false;
    // LIMIT is given a number in any case, and PostgreSQL refuses a negative one, so no limit is
    // the greatest 64-bit integer.
    s.bind(first_after_filter,
           filter.limit > 0 ? static_cast<long long>(filter.limit) : 9223372036854775807LL);
    struct Headline {
        std::string title;
        std::vector<long long> ids;
    };
    std::vector<Headline> headlines;
    // The name ids are looked up once here and not again for each run. A headline no run has
    // stored has no ids and is passed over below.
    for (const auto& p : program_registry()) {
        if (p.headline)
            headlines.push_back(
                {p.headline->title, figure_name_ids(db, p.name, p.headline->figure)});
    }
    Statement value(db, "SELECT value FROM figures WHERE name_id = ? AND run_id = ?");
    // Reads one row by the column order of the SELECT above, so the two must change together. It
    // runs value, a second statement, while s still stands on its row.
    const auto listed = [&](const Statement& q) {
        ListedRun r;
        r.id = q.integer(0);
        r.started = q.text(1);
        r.name = q.text(2);
        r.folder = q.text(3);
        r.machine = q.text(4);
        r.build = q.text(5);
        r.revision = revision_text(q.text(6), q.integer(7) != 0);
        r.passed = q.integer(8) != 0;
        r.interrupted = q.integer(9) != 0;
        r.machine_id = q.integer(10);
        r.build_id = q.integer(11);
        for (const auto& h : headlines) {
            if (h.ids.empty()) continue;
            const std::optional<double> v = value_of(value, h.ids, r.id);
            if (v) r.headlines.push_back({h.title, v});
        }
        return r;
    };
    if (!s.read_rows(runs, error, listed)) {
        error = read_error(store, error);
        return false;
    }
    return true;
}

bool figure_series(HistoryStore& store, const std::string& figure, const RunFilter& filter,
                   std::vector<FigureSeries>& series, std::string& error) {
    StoreDatabase* db = store.db.get();
    // Split at the first dot only: sortbench.shell_sort.1000 is program sortbench and figure
    // shell_sort.1000. A text without a dot gets an empty figure name.
    const auto dot = figure.find('.');
    const std::string program = figure.substr(0, dot);
    const std::string name = dot == std::string::npos ? "" : figure.substr(dot + 1);
    Statement names(db, "SELECT id, unit FROM figure_names WHERE program = ? AND figure = ?");
    names.bind(1, program);
    names.bind(2, name);
    std::vector<std::pair<long long, std::string>> ids;
    while (names.row()) ids.emplace_back(names.integer(0), names.text(1));
    if (!names.done()) {
        error = read_error(store, names.error());
        return false;
    }
    if (ids.empty()) {
        error = "no figure \"" + figure +
                "\" in the history store (a figure is named PROGRAM.FIGURE, e.g. dhrybench.dmips "
                "or sortbench.shell_sort.1000)";
        return false;
    }
    Statement s(db, (std::string("SELECT r.id, r.started, r.name, r.source_revision, "
                                 "r.source_dirty, r.compiler_version, r.machine_id, r.build_id, "
                                 "m.hostname, f.id, f.value, ") +
                     build_columns +
                     " FROM figures f JOIN runs r ON r.id = f.run_id JOIN machines m ON m.id = "
                     "r.machine_id JOIN builds b ON b.id = r.build_id WHERE f.name_id = ?7 AND " +
                     filter_sql(db) + " ORDER BY r.machine_id, r.started, r.id")
                        .c_str());
    Statement samples(db, "SELECT value FROM samples WHERE figure_id = ? ORDER BY repetition");
    // A figure recorded under two units is two series.
    std::map<std::tuple<long long, long long, std::string>, std::size_t> index;
    for (const auto& [name_id, unit] : ids) {
        if (!bind_filter(s, filter, error)) return false;
        s.bind(first_after_filter, name_id);
        while (s.row()) {
            const SeriesBuild build = build_of(s, 11);
            // Rows come in start order within a machine, with builds mixed; the index finds the
            // series a row belongs to, so every series stays in run order, as the search for
            // changes needs. Two build ids with the same key share a series, which keeps the build
            // id of its first row.
            const auto key = std::make_tuple(s.integer(6), name_id, build.key());
            auto [it, fresh] = index.emplace(key, series.size());
            if (fresh) {
                FigureSeries f;
                f.machine = s.text(8);
                f.build = build.name;
                f.unit = unit;
                f.compiler = build.compiler;
                f.apart = build.settings;  // kept here until the headings are told apart
                f.machine_id = s.integer(6);
                f.build_id = s.integer(7);
                series.push_back(std::move(f));
            }
            SeriesPoint p;
            p.run_id = s.integer(0);
            p.started = s.text(1);
            p.name = s.text(2);
            p.revision = revision_text(s.text(3), s.integer(4) != 0);
            p.compiler_version = s.text(5);
            p.value = s.maybe_real(10);
            p.run.value = p.value;
            samples.bind(1, s.integer(9));
            while (samples.row()) {
                if (!samples.null(0)) p.run.samples.push_back(samples.real(0));
            }
            if (!samples.done()) {
                error = read_error(store, samples.error());
                return false;
            }
            samples.reset();
            median_interval(p.run.samples, p);
            series[it->second].points.push_back(std::move(p));
        }
        if (!s.done()) {
            error = read_error(store, s.error());
            return false;
        }
        s.reset();
    }
    // Needed before the series go out: until then apart holds the raw settings, and key is not
    // set.
    tell_apart(series);
    const Direction direction = figure_direction(ids.front().second);
    // Counts of executed work are exact too: any change of them is a change.
    const bool count_valued = direction == Direction::control_count ||
                              direction == Direction::plain || is_count_unit(ids.front().second);
    for (auto& f : series) {
        std::vector<SeriesRun> runs;
        for (const auto& p : f.points) runs.push_back(p.run);
        // Each point gives exactly one run, so the indexes in changes and set_aside are valid for
        // points too.
        SeriesChanges found = find_change_points(runs, count_valued);
        f.changes = std::move(found.changes);
        f.set_aside = std::move(found.set_aside);
    }
    return true;
}

bool stored_figure_names(HistoryStore& store, std::vector<StoredFigureName>& names,
                         std::string& error) {
    // The registry's order of programs, each program's figures in the order first recorded.
    Statement s(store.db.get(), "SELECT program, figure, unit FROM figure_names ORDER BY id");
    // The rank is the program's place in the registry; a program not in it gets the count of
    // programs and comes last. The sort is by rank alone and stable, so the order by id holds
    // within each program.
    std::vector<std::pair<std::size_t, StoredFigureName>> found;
    const std::vector<std::string>& programs = program_names();
    while (s.row()) {
        StoredFigureName n{s.text(0) + "." + s.text(1), s.text(2), ""};
        if (const ProgramDescription* p = program_description(s.text(0))) {
            for (const auto& row : p->summary_rows) {
                if (row.figure == s.text(1)) n.label = row.label;
            }
        }
        const std::size_t rank = static_cast<std::size_t>(
            std::find(programs.begin(), programs.end(), s.text(0)) - programs.begin());
        found.emplace_back(rank, std::move(n));
    }
    if (!s.done()) {
        error = read_error(store, s.error());
        return false;
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [rank, n] : found) names.push_back(std::move(n));
    return true;
}

std::string change_text(const ChangePoint& c) {
    // A ratio of 1.25 with its interval reads "1.250x [1.200, 1.300]"; a change of a count has no
    // interval and reads "1.250x".
    char text[96];
    if (c.low && c.high)
        std::snprintf(text, sizeof text, "%.3fx [%.3f, %.3f]", c.ratio, *c.low, *c.high);
    else
        std::snprintf(text, sizeof text, "%.3fx", c.ratio);
    return text;
}

bool tag_run(HistoryStore& store, const std::string& run, const std::string& name,
             std::string& error) {
    // A name is printed where runs are named: no control character, and no "|" to split a row.
    if (name.empty() || name.find_first_of(" :|") != std::string::npos ||
        std::any_of(name.begin(), name.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
        error =
            "a baseline's name is one word of printable characters without \":\" or \"|\", "
            "not \"" +
            printable(name) + "\"";
        return false;
    }
    long long id = 0;
    if (!run_id_of(store, run, id, error)) return false;
    // Tagging again with a used name moves it to the new run; the conflict clause needs name to be
    // unique in tags.
    Statement s(store.db.get(),
                "INSERT INTO tags(name, run_id) VALUES (?, ?) ON CONFLICT(name) DO UPDATE SET "
                "run_id = excluded.run_id");
    s.bind(1, name);
    s.bind(2, id);
    if (!s.run()) {
        error = "cannot update the history store " + store.path.string() + ": " + s.error();
        return false;
    }
    return true;
}

// Judges the form alone and does not ask the store, so a true answer does not mean that the run
// exists; resolve_run_name finds that out.
bool is_run_name(const std::string& text) {
    return text == "latest" || text == "previous" || text.rfind("baseline:", 0) == 0 ||
           (!text.empty() &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

bool resolve_run_name(HistoryStore& store, const std::string& text, fs::path& folder,
                      std::string& error) {
    long long id = 0;
    if (!run_id_of(store, text, id, error)) return false;
    Statement s(store.db.get(), "SELECT folder FROM runs WHERE id = ?");
    s.bind(1, id);
    if (!s.row()) {
        error = read_error(store, s.error());
        return false;
    }
    folder = s.text(0);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = text + " is run " + std::to_string(id) + ", whose folder " + folder.string() +
                " is no longer there";
        return false;
    }
    return true;
}

namespace {

// Days since 1970-01-01 of a calendar date, and the date of such a day.
long long days_of(const std::chrono::year_month_day& d) {
    return std::chrono::sys_days(d).time_since_epoch().count();
}

// seconds must lie in 0 to 86399. The result has 19 characters, the length filter_sql cuts started
// to, and its fixed-width fields make comparing the texts the same as comparing the times. Day 0
// and 3661 seconds give 1970-01-01T01:01:01.
std::string wall_text(long long day, long long seconds) {
    const std::chrono::year_month_day d{std::chrono::sys_days(std::chrono::days(day))};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(d.year()),
                  unsigned(d.month()), unsigned(d.day()), int(seconds / 3600),
                  int(seconds / 60 % 60), int(seconds % 60));
    return text;
}

double julian_of(long long unix_seconds) { return unix_seconds / 86400.0 + 2440587.5; }

}  // namespace

// Sets julian for an instant (a time with Z or an offset, or a count of days back from now) and
// wall for a time without a zone, which is compared with each run's start as written. until tells
// that the bound ends a range.
bool time_bound(const std::string& text, bool until, TimeBound& bound, std::string& error) {
    bound = {};
    error = "\"" + printable(text) +
            "\" is no date or time: give 2026-12-21, 2026-12-21T14:30, 2026-12-21T14:30:05 (each "
            "with Z or an offset such as +01:00 if you like), 7d (days before now), today or "
            "yesterday";
    static const std::regex iso(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?(Z|[+-]\d{2}:\d{2})?)?$)");
    static const std::regex days_ago(R"(^(\d{1,5})d$)");
    std::smatch m;
    const auto now = std::chrono::system_clock::now();
    const long long now_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (std::regex_match(text, m, days_ago)) {
        // An exact moment, not a day's start: 7d is 604800 seconds before now, and until does not
        // extend it.
        bound.julian = julian_of(now_seconds - std::stoll(m[1]) * 86400);
        error.clear();
        return true;
    }
    if (text == "today" || text == "yesterday") {
        // The calendar date is that of the local time zone. As an until the bound is the next
        // midnight, so that the named day is covered whole.
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&t, &local);
        const std::chrono::year_month_day d{std::chrono::year(local.tm_year + 1900),
                                            std::chrono::month(unsigned(local.tm_mon + 1)),
                                            std::chrono::day(unsigned(local.tm_mday))};
        const long long day = days_of(d) - (text == "yesterday" ? 1 : 0);
        bound.wall = wall_text(day + (until ? 1 : 0), 0);
        error.clear();
        return true;
    }
    if (!std::regex_match(text, m, iso)) return false;
    const std::chrono::year_month_day d{std::chrono::year(std::stoi(m[1])),
                                        std::chrono::month(unsigned(std::stoi(m[2]))),
                                        std::chrono::day(unsigned(std::stoi(m[3])))};
    const int hour = m[4].matched ? std::stoi(m[4]) : 0,
              minute = m[5].matched ? std::stoi(m[5]) : 0,
              second = m[6].matched ? std::stoi(m[6]) : 0;
    // ok() refuses dates that match the pattern but do not exist, such as 2026-02-30; hour 24 and
    // second 60 are refused too.
    if (!d.ok() || hour > 23 || minute > 59 || second > 59) return false;
    // An until takes in the whole of the day, minute or second it names.
    const long long step = !m[4].matched ? 86400 : m[6].matched ? 1 : 60;
    long long seconds =
        days_of(d) * 86400 + hour * 3600 + minute * 60 + second + (until ? step : 0);
    if (m[7].matched && m[7].str() != "Z") {
        const std::string offset = m[7];
        const int oh = std::stoi(offset.substr(1, 2)), om = std::stoi(offset.substr(4, 2));
        if (oh > 23 || om > 59) return false;
        // An offset says how far local time is ahead of UTC, so it is subtracted: 14:30+01:00 is
        // 13:30 UTC.
        seconds -= (offset[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    }
    // Division rounds towards zero, so a time before 1970 needs a day less and a remainder made
    // positive: -1 second is day -1 with 86399 seconds, 1969-12-31T23:59:59.
    if (m[7].matched)
        bound.julian = julian_of(seconds);
    else
        bound.wall = wall_text(seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0),
                               ((seconds % 86400) + 86400) % 86400);
    error.clear();
    return true;
}

// One sentence for each headline figure of the run that lies further than threshold from the
// median of up to window earlier passed runs of its series. threshold is a fraction: with 0.05, a
// value of 107 against a median of 100 gives a move of 0.07 and the text "7.0% above". An empty
// list means either no move to report or, with error set, a run that could not be read.
std::vector<std::string> headline_moves(HistoryStore& store, long long run_id, int window,
                                        double threshold, std::string& error) {
    StoreDatabase* db = store.db.get();
    std::vector<std::string> moves;
    Statement run(db, (std::string("SELECT r.machine_id, r.started, ") + build_columns +
                       " FROM runs r JOIN builds b ON b.id = r.build_id WHERE r.id = ?")
                          .c_str());
    run.bind(1, run_id);
    if (!run.row()) {
        error = read_error(store, run.error());
        return moves;
    }
    const SeriesBuild build = build_of(run, 2);
    Statement value(db, "SELECT value FROM figures WHERE name_id = ? AND run_id = ?");
    // The passed runs of its series (a failed run's figures are no level to hold it against),
    // newest first.
    Statement earlier(db, (std::string("SELECT f.value, ") + build_columns +
                           " FROM figures f JOIN runs r ON r.id = f.run_id JOIN builds b ON b.id "
                           "= r.build_id WHERE f.name_id = ? AND r.machine_id = ? AND b.name = ? "
                           "AND r.passed = 1 AND f.value IS NOT NULL AND (r.started < ? OR "
                           "(r.started = ? AND r.id < ?)) ORDER BY r.started DESC, r.id DESC")
                              .c_str());
    for (const auto& p : program_registry()) {
        if (!p.headline) continue;
        const std::vector<long long> ids = figure_name_ids(db, p.name, p.headline->figure);
        const std::optional<double> now = value_of(value, ids, run_id);
        if (!now || ids.empty()) continue;
        std::vector<double> before;
        earlier.bind(1, ids.front());
        earlier.bind(2, run.integer(0));
        earlier.bind(3, build.name);
        earlier.bind(4, run.text(1));
        earlier.bind(5, run.text(1));
        earlier.bind(6, run_id);
        // SQL narrows by the build's name only; compiler and settings are compared here because
        // compiler_identity may have to consult the file system. Rows of other builds do not count
        // towards window. A negative window is taken as 0.
        while (before.size() < static_cast<std::size_t>(std::max(window, 0)) && earlier.row()) {
            if (build_of(earlier, 1).key() == build.key()) before.push_back(earlier.real(0));
        }
        earlier.reset();
        if (before.size() < 3) continue;
        const double level = median_of(before);
        if (level == 0) continue;
        const double move = *now / level - 1;
        if (std::fabs(move) <= threshold) continue;
        char text[64];
        std::snprintf(text, sizeof text, "%.1f%%", std::fabs(move) * 100);
        moves.push_back(p.headline->title + " " + text + (move < 0 ? " below" : " above") +
                        " the last " + std::to_string(before.size()) +
                        " passed runs of this machine and build");
    }
    return moves;
}

namespace {

// The run folders at or below `folder`, in the order of their names; links are not followed,
// so results/latest does not import its run twice.
std::vector<fs::path> run_folders_below(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    // A folder that is itself a run is the only result, and nothing below it is searched.
    if (fs::is_regular_file(folder / "results.json", ec)) return {folder};
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
        if (fs::is_regular_file(it->path() / "results.json", ec)) {
            found.push_back(it->path());
            it.disable_recursion_pending();
        }
    }
    // Directory order is unspecified; sorting makes an import store the runs in the same order
    // each time.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

namespace {

// The results.json of a run folder, its bytes and what they hold; false with the reason it is no
// run of benchkit's (unreadable, not JSON, another schema, not a run).
bool read_results_file(const fs::path& file, std::string& bytes, json& results,
                       std::string& problem) {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that did not open leaves the stream failed without end of file; an empty file passes
    // here and is refused by the parser.
    if (!in && !in.eof()) {
        problem = "cannot be read";
        return false;
    }
    try {
        results = json::parse(bytes);
    } catch (const json::parse_error& e) {
        problem = std::string("not JSON (") + e.what() + ")";
        return false;
    }
    problem = results_document_problem(results);
    return problem.empty();
}

}  // namespace

// Stores the runs found at or below the given folders. A results.json that is no run is noted in
// skipped and the import goes on; a missing folder or a store that fails ends it, with the reason
// in error. A run that store_run does not report as fresh counts as kept. A stop returns true,
// with the counts reached so far.
bool import_runs(HistoryStore& store, const std::vector<fs::path>& folders, int& added, int& kept,
                 std::vector<std::string>& skipped, std::string& error,
                 const std::function<bool()>& stop) {
    added = kept = 0;
    for (const auto& given : folders) {
        std::error_code ec;
        if (!fs::is_directory(given, ec)) {
            error = given.string() + ": no such folder";
            return false;
        }
        const std::vector<fs::path> runs = run_folders_below(given);
        if (runs.empty())
            skipped.push_back(given.string() + " holds no run folder with results.json");
        for (const auto& folder : runs) {
            // Between two runs, each stored whole in its own transaction.
            if (stop && stop()) return true;
            std::string bytes, problem;
            json results;
            if (!read_results_file(folder / "results.json", bytes, results, problem)) {
                skipped.push_back((folder / "results.json").string() + ": " + problem);
                continue;
            }
            long long id = 0;
            bool fresh = false;
            const ResultsDocument document = results.get<ResultsDocument>();
            if (!store_run(store, document, run_identity(document, bytes), fs::absolute(folder), id,
                           fresh, error))
                return false;
            ++(fresh ? added : kept);
        }
    }
    return true;
}

}  // namespace benchkit
