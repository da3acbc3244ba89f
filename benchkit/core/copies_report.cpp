/*
 * Reports how the benchmarks scale when several copies run at once, reading the "copies" part of a
 * run's JSON results. headlines_of chooses the figures, scaling_entry finds a figure's entry for
 * one number of copies, and point_of turns that entry into a CopiesPoint. copies_summary_markdown
 * does this for a single run, while gather_copies collects the points of many runs into series.
 * The two comparison writers take such series from Comparison::copies and rely on each series'
 * runs having the same order and length as the comparison's columns. Absent or mistyped JSON
 * becomes an empty or zero value and does not throw.
 */
#include "core/copies_report.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "core/cpu_topology.h"
#include "core/figures.h"
#include "core/html_report.h"
#include "page_assets.h"
#include "core/result_writers.h"

namespace benchkit {
using nlohmann::json;

namespace {

// A missing key, or a j that is no object, yields a shared null, so calls can be nested without a
// test at each level. The result is a reference into j or to that null, so j must outlive it.
const json& member(const json& j, const char* key) {
    static const json none;
    return j.is_object() && j.contains(key) ? j[key] : none;
}

std::string text_of(const json& j, const char* key) {
    const json& v = member(j, key);
    return v.is_string() ? v.get<std::string>() : "";
}

// Anything but a JSON integer counts as 0, including a number written with a fraction such as 2.0.
int int_of(const json& j) { return j.is_number_integer() ? j.get<int>() : 0; }

std::optional<double> number_of(const json& j) {
    if (!j.is_number()) return std::nullopt;
    return j.get<double>();
}

// Takes a fraction, not a percentage: 0.953 becomes "95.3 %".
std::string percent_text(std::optional<double> share) {
    if (!share) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", *share * 100.0);
    return text;
}

// Elements that are not integers are dropped, so the list can be shorter than the array.
std::vector<int> int_list(const json& j) {
    std::vector<int> list;
    if (!j.is_array()) return list;
    for (const auto& v : j) {
        if (v.is_number_integer()) list.push_back(v.get<int>());
    }
    return list;
}

// program and figure are the key that scaling_entry searches by; title is only for display.
struct Headline {
    std::string program, figure, title;
};

// The figures whose scaling is shown: the programs' headline figures, and sortbench at its
// largest array length, where the arrays leave the caches.
std::vector<Headline> headlines_of(const json& counts) {
    // All the counts are scanned first, so that one array length, the longest seen with any number
    // of copies, is used throughout. The pairs returned are candidates: the callers skip those for
    // which a count has no entry.
    std::vector<Headline> found;
    long long longest = -1;
    std::set<std::string> routines;
    for (const auto& count : counts) {
        const json& sort = member(member(member(count, "programs"), "sortbench"), "scaling");
        // When the member is an array the conditional makes a copy of it, which the range-for
        // keeps alive until the loop ends.
        for (const auto& s : sort.is_array() ? sort : json::array()) {
            const std::string figure = text_of(s, "figure");
            // A sortbench figure is the routine, a dot and the length: "c_qsort.4096" gives
            // routine c_qsort and length 4096.
            const auto dot = figure.rfind('.');
            if (dot == std::string::npos) continue;
            try {
                // stoll throws on text that is not a number or is too large. Such a suffix leaves
                // longest as it was, yet the routine is still recorded below.
                longest = std::max(longest, std::stoll(figure.substr(dot + 1)));
            } catch (const std::exception&) {
            }
            routines.insert(figure.substr(0, dot));
        }
    }
    found.push_back({"whetbench", "mwips", "whetbench MWIPS"});
    found.push_back({"dhrybench", "dmips", "dhrybench DMIPS"});
    found.push_back({"resizebench", "ms_per_call", "resizebench, 640x480 to 1920x1080"});
    // longest is still -1 when no usable length was found, and then sortbench gets no headline.
    if (longest > 0) {
        for (const char* routine :
             {"shell_sort", "comb_sort", "quick_insert_sort", "c_qsort", "my_qsort"}) {
            // The order comes from the fixed list, not from the results, so sortbench rows are
            // arranged alike for every run.
            if (!routines.count(routine)) continue;
            found.push_back({"sortbench", std::string(routine) + "." + std::to_string(longest),
                             std::string("sortbench ") + routine + ", " + std::to_string(longest) +
                                 " elements"});
        }
    }
    return found;
}

// Returns a pointer into count, valid as long as that JSON is neither changed nor destroyed, or
// nullptr when the program or the figure is absent. The first match wins.
const json* scaling_entry(const json& count, const std::string& program,
                          const std::string& figure) {
    const json& list = member(member(member(count, "programs"), program.c_str()), "scaling");
    if (!list.is_array()) return nullptr;
    for (const auto& s : list) {
        if (text_of(s, "figure") == figure) return &s;
    }
    return nullptr;
}

CopiesPoint point_of(const json& count, const json& entry, const std::string& program) {
    CopiesPoint p;
    p.copies = int_of(member(count, "copies"));
    p.aggregate = number_of(member(entry, "aggregate"));
    p.efficiency = number_of(member(entry, "efficiency"));
    p.spread = number_of(member(entry, "spread"));
    const json& slowest = member(entry, "slowest_copy");
    if (slowest.is_number_integer()) {
        p.slowest_copy = slowest.get<int>();
        const json& copies = member(member(member(count, "programs"), program.c_str()), "copies");
        // Copies are numbered from 1 while the array starts at 0, so copy 3 is read from
        // copies[2]. A number outside the array keeps slowest_copy but leaves slowest_cpu at its
        // default.
        if (copies.is_array() && p.slowest_copy >= 1 &&
            static_cast<std::size_t>(p.slowest_copy) <= copies.size()) {
            const json& cpu = member(copies[p.slowest_copy - 1], "cpu");
            if (cpu.is_number_integer()) p.slowest_cpu = cpu.get<int>();
        }
    }
    return p;
}

std::string seconds_text(std::optional<double> seconds) {
    if (!seconds) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", *seconds);
    return text;
}

// Going through json_number hands format_figure a JSON null for a missing or non-finite aggregate.
std::string aggregate_text(std::optional<double> v, const std::string& unit) {
    return format_figure(json_number(v), unit);
}

}  // namespace

std::string copies_summary_markdown(const json& results) {
    const json& copies = member(results, "copies");
    const json& counts = member(copies, "counts");
    // A run made without copies has no counts, and the empty string lets it go without the
    // section.
    if (!counts.is_array() || counts.empty()) return "";
    std::ostringstream out;
    const json& topology = member(copies, "topology");
    out << "## Copies at once: " << text_of(copies, "requested") << " on processors "
        << cpu_list_text(int_list(member(copies, "cpus"))) << "\n\n";
    // The test comes before the subscript because operator[] on a const JSON object requires the
    // key to exist.
    const std::size_t cores = member(topology, "cores").is_array() ? topology["cores"].size() : 0;
    const std::size_t nodes = member(topology, "nodes").is_array() ? topology["nodes"].size() : 0;
    out << "Each copy pinned to its own logical processor, one per core before SMT siblings. "
        << "This machine: " << cores << " cores, "
        << (member(topology, "smt_siblings") == true ? "with" : "no") << " SMT siblings, " << nodes
        << " NUMA node" << (nodes == 1 ? "" : "s");
    std::vector<std::string> shared;
    for (const auto& cache : member(topology, "caches")) {
        const std::vector<int> cpus = int_list(member(cache, "cpus"));
        // A cache listed for fewer than two processors is not shared, so it is left out of the
        // sentence.
        if (cpus.size() < 2) continue;
        shared.push_back("L" + std::to_string(int_of(member(cache, "level"))) + " " +
                         text_of(cache, "size") + " (" + cpu_list_text(cpus) + ")");
    }
    out << "; shared caches: " << (shared.empty() ? "none" : join(shared, ", ")) << ".\n";
    out << "Aggregate: the sum of the copies' rates, or copies over the mean time per call. "
           "Efficiency: the aggregate over copies times the one-copy aggregate. Spread: fastest "
           "copy over slowest, less 1.\n\n";

    std::vector<std::vector<std::string>> rows;
    // Figures form the outer loop, so the rows for each number of copies of one figure stand
    // together and its scaling reads downwards.
    for (const auto& h : headlines_of(counts)) {
        for (const auto& count : counts) {
            const json* entry = scaling_entry(count, h.program, h.figure);
            if (!entry) continue;
            const CopiesPoint p = point_of(count, *entry, h.program);
            const std::string unit = text_of(*entry, "aggregate_unit");
            std::string slowest = "n/a";
            if (p.slowest_copy > 0) {
                slowest =
                    std::to_string(p.slowest_copy) + " (cpu " + std::to_string(p.slowest_cpu) + ")";
            }
            rows.push_back({h.title, std::to_string(p.copies),
                            cpu_list_text(int_list(member(count, "cpus"))),
                            aggregate_text(p.aggregate, unit), unit, percent_text(p.efficiency),
                            percent_text(p.spread), slowest});
        }
    }
    if (!rows.empty()) {
        out << markdown_table({"figure", "copies", "processors", "aggregate", "unit", "efficiency",
                               "spread", "slowest copy"},
                              rows, {false, true, false, true, false, true, true, false})
            << "\n";
    }

    // Who else used the machine while the copies ran, the copy that got the least of its
    // processor (other work on it), and copies that ran apart.
    std::vector<std::vector<std::string>> load_rows;
    for (const auto& count : counts) {
        for (const auto& [program, p] : member(count, "programs").items()) {
            const auto others = number_of(member(p, "others_busy_processors"));
            const json& window = member(p, "window");
            // The text starts as "n/a" and is overwritten only when the measurement exists.
            char text[32] = "n/a";
            if (others) std::snprintf(text, sizeof text, "%.2f", *others);
            int outside = 0;
            std::optional<double> least_share;  // processor time over wall time, lowest copy
            for (const auto& c : member(p, "copies")) {
                // The comparison adds 1 for a JSON true and 0 for anything else, so a copy without
                // the member counts as inside the window.
                outside += member(c, "outside_window") == true;
                const auto cpu = number_of(member(c, "cpu_seconds"));
                const auto wall = number_of(member(c, "wall_seconds"));
                // A copy lacking either time, or with a wall time of 0, is passed over. The huge
                // starting value makes the first real share win: 0.98 followed by 0.91 ends as
                // 0.91, shown as "91.0 %". With no usable copy the share stays empty and prints as
                // "n/a".
                if (cpu && wall && *wall > 0)
                    least_share = std::min(least_share.value_or(1e9), *cpu / *wall);
            }
            load_rows.push_back({program, std::to_string(int_of(member(count, "copies"))),
                                 seconds_text(number_of(member(p, "wall_seconds"))),
                                 seconds_text(number_of(member(window, "seconds"))), text,
                                 percent_text(least_share), std::to_string(outside)});
        }
    }
    out << markdown_table({"program", "copies", "wall time", "all copies running",
                           "others' busy processors", "least processor share", "copies outside"},
                          load_rows, {false, true, true, true, true, true, true})
        << "\n";
    return out.str();
}

// Merges the runs into one series per program and figure, in order of first appearance. Headlines
// are chosen for each run alone, so runs whose longest sortbench arrays differ, say 1000 and 4096
// elements, end up in separate series and are not compared with each other.
std::vector<CopiesSeries> gather_copies(const std::vector<LoadedRun>& runs) {
    std::vector<CopiesSeries> series;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const json& counts = member(member(runs[i].results, "copies"), "counts");
        if (!counts.is_array()) continue;
        for (const auto& h : headlines_of(counts)) {
            std::vector<CopiesPoint> points;
            std::string unit;
            for (const auto& count : counts) {
                const json* entry = scaling_entry(count, h.program, h.figure);
                if (!entry) continue;
                points.push_back(point_of(count, *entry, h.program));
                unit = text_of(*entry, "aggregate_unit");
            }
            // Without points no series is created, so each series has at least one run with data.
            if (points.empty()) continue;
            auto it = std::find_if(series.begin(), series.end(), [&](const CopiesSeries& s) {
                return s.program == h.program && s.figure == h.figure;
            });
            if (it == series.end()) {
                series.push_back({h.program, h.figure, h.title, unit, {}});
                // push_back may move the vector's storage, which invalidates the old iterator, so
                // it is set again.
                it = series.end() - 1;
            }
            // Each run gets a slot before slot i is filled; an empty slot means that the run has
            // no points for this figure.
            it->runs.resize(runs.size());
            it->runs[i] = std::move(points);
        }
    }
    for (auto& s : series) s.runs.resize(runs.size());
    return series;
}

std::string copies_comparison_markdown(const Comparison& c) {
    if (c.copies.empty()) return "";
    std::ostringstream out;
    out << "## Copies at once\n\n"
        << "Aggregate over all copies (efficiency: over copies times the run's own one-copy "
           "aggregate; spread: fastest copy over slowest, less 1).\n\n";
    // Only the runs that ran copies get a column.
    std::vector<bool> ran_copies(c.runs.size(), false);
    for (const auto& s : c.copies) {
        for (std::size_t i = 0; i < s.runs.size() && i < ran_copies.size(); ++i)
            ran_copies[i] = ran_copies[i] || !s.runs[i].empty();
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& s : c.copies) {
        // The set merges the runs' numbers of copies without duplicates and in rising order: runs
        // with 1, 4 and 1, 8 give the rows 1, 4, 8.
        std::set<int> counts;
        for (const auto& points : s.runs) {
            for (const auto& p : points) counts.insert(p.copies);
        }
        for (int n : counts) {
            std::vector<std::string> row = {s.title, s.unit, std::to_string(n)};
            for (std::size_t i = 0; i < s.runs.size(); ++i) {
                // This is the same test as for the header below, so cells and headings stay in
                // step. A run that made copies but lacks this number gets an empty cell instead.
                if (!ran_copies[i]) continue;
                const auto& points = s.runs[i];
                auto p = std::find_if(points.begin(), points.end(),
                                      [&](const CopiesPoint& q) { return q.copies == n; });
                if (p == points.end()) {
                    row.push_back("");
                    continue;
                }
                row.push_back(aggregate_text(p->aggregate, s.unit) + " (" +
                              percent_text(p->efficiency) + ", spread " + percent_text(p->spread) +
                              ")");
            }
            rows.push_back(std::move(row));
        }
    }
    std::vector<std::string> header = {"figure", "unit", "copies"};
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        if (ran_copies[i]) header.push_back(c.runs[i].label);
    }
    std::vector<bool> right(header.size(), true);
    // The first two columns hold text and are aligned left; the number of copies and the runs'
    // columns are aligned right.
    right[0] = right[1] = false;
    out << markdown_table(header, rows, right) << "\n";
    return out.str();
}

std::string copies_comparison_html(const Comparison& c, const std::vector<std::string>& palette) {
    if (c.copies.empty()) return "";
    json series = json::array();
    for (const auto& s : c.copies) {
        json runs = json::array();
        for (const auto& points : s.runs) {
            // The one-copy aggregate is found in a pass of its own, because the points need not
            // start with one copy. The ideal is that rate times the copies: 100 alone makes 400
            // for 4 copies. If it is missing, each ideal of the run is null.
            std::optional<double> one;
            for (const auto& p : points) {
                if (p.copies == 1) one = p.aggregate;
            }
            json list = json::array();
            for (const auto& p : points) {
                list.push_back({{"copies", p.copies},
                                {"aggregate", json_number(p.aggregate)},
                                {"ideal", one ? json_number(*one * p.copies) : json()},
                                {"efficiency", json_number(p.efficiency)},
                                {"spread", json_number(p.spread)},
                                {"text", aggregate_text(p.aggregate, s.unit)},
                                {"efficiency_text", percent_text(p.efficiency)},
                                {"spread_text", percent_text(p.spread)}});
            }
            // A run without points still adds an empty list, which keeps the positions here equal
            // to those in labels.
            runs.push_back(list);
        }
        series.push_back({{"program", s.program},
                          {"figure", s.figure},
                          {"title", s.title},
                          {"unit", s.unit},
                          {"runs", runs}});
    }
    json labels = json::array();
    for (const auto& r : c.runs) labels.push_back(r.label);
    const json data = {{"runs", labels}, {"palette", palette}, {"series", series}};

    std::ostringstream out;
    out << "<h2 id=\"copies\">Copies at once</h2>\n<p class=\"sub\">The aggregate of all copies "
           "against the number of copies, one line per run; dashed: the ideal, copies times the "
           "run's own one-copy aggregate. Below: efficiency (aggregate over the ideal) and spread "
           "(fastest copy over slowest, less 1; a slow copy points at a busy or slow "
           "core).</p>\n<div class=\"grid three\">\n";
    for (std::size_t k = 0; k < c.copies.size(); ++k) {
        const CopiesSeries& s = c.copies[k];
        out << "<div class=\"card\"><h3>" << html_escape(s.title) << "</h3><div class=\"sub\">"
            << html_escape(s.unit) << " over all copies, higher is better</div><div "
            << "data-copies-slot=\"" << k << "\"></div>";
        std::set<int> counts;
        for (const auto& points : s.runs) {
            for (const auto& p : points) counts.insert(p.copies);
        }
        out << "<div class=\"table-wrap\"><table class=\"copies\"><thead><tr><th>copies</th>";
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            // Unlike the Markdown table, which drops only runs without any copies, this one drops
            // runs lacking this very figure. The body loop skips the same runs, so the columns
            // match.
            if (!s.runs[i].empty()) out << "<th>" << html_escape(c.runs[i].label) << "</th>";
        }
        out << "</tr></thead><tbody>";
        for (int n : counts) {
            out << "<tr><td>" << n << "</td>";
            for (const auto& points : s.runs) {
                if (points.empty()) continue;
                auto p = std::find_if(points.begin(), points.end(),
                                      [&](const CopiesPoint& q) { return q.copies == n; });
                if (p == points.end()) {
                    out << "<td></td>";
                    continue;
                }
                out << "<td data-efficiency=\"" << percent_text(p->efficiency) << "\">"
                    << percent_text(p->efficiency) << " <span class=\"ratio\">spread "
                    << percent_text(p->spread) << "</span></td>";
            }
            out << "</tr>";
        }
        out << "</tbody></table></div></div>\n";
    }
    // The JSON sits inside a script element, where a run label containing a closing tag could end
    // the element early, hence script_safe in place of HTML escaping. The data block comes before
    // the script, so it is already in the page when that script runs.
    out << "</div>\n<script type=\"application/json\" id=\"benchkit-copies\">"
        << script_safe(data.dump()) << "</script>\n<script>" << copies_script << "</script>\n";
    return out.str();
}

}  // namespace benchkit
