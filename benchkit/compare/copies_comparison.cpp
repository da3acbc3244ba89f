/*
 * Turns the copy counts of the loaded runs into one series per program and headline figure, and
 * writes such series as a Markdown table or as HTML cards with the data for their charts.
 * gather_copies builds the series from the runs; the two writers read theirs from the Comparison
 * and return an empty string when it has none. Slot i of a series belongs to run i throughout, and
 * a run without the figure keeps an empty slot, so table columns and chart lines find their labels
 * by index.
 */
#include "compare/copies_comparison.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "page_assets.h"
#include "results/results.h"
#include "util/util.h"

namespace benchkit {

using json = nlohmann::json;

namespace {

std::string aggregate_text(std::optional<double> v, const std::string& unit) {
    return format_figure(json_number(v), unit);
}

}  // namespace

std::vector<CopiesSeries> gather_copies(const std::vector<LoadedRun>& runs) {
    std::vector<CopiesSeries> series;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // A run without copies is passed over but still uses up its index, so the slots of later
        // runs stay in line with the run labels.
        if (!runs[i].results.copies) continue;
        const std::vector<RecordedCount>& counts = runs[i].results.copies->counts;
        for (const auto& h : headlines_of(counts)) {
            std::vector<CopiesPoint> points;
            std::string unit;
            for (const auto& count : counts) {
                const RecordedScaling* entry = scaling_entry(count, h.program, h.figure);
                // A count that lacks this headline adds no point, so two runs of a series may hold
                // different counts.
                if (!entry) continue;
                points.push_back(point_of(count, *entry, h.program));
                unit = entry->aggregate_unit;
            }
            // A headline without points makes no series, which would otherwise show up as an empty
            // card.
            if (points.empty()) continue;
            auto it = std::find_if(series.begin(), series.end(), [&](const CopiesSeries& s) {
                return s.program == h.program && s.figure == h.figure;
            });
            // The first run that has the program and figure sets the series' title and unit; later
            // runs only add their points.
            if (it == series.end()) {
                series.push_back({h.program, h.figure, h.title, unit, {}});
                // push_back may move the storage and leave the old iterator dangling, so it is
                // taken anew from the end.
                it = series.end() - 1;
            }
            // Gives a new series a slot per run before slot i is written; a known series already
            // has them.
            it->runs.resize(runs.size());
            it->runs[i] = std::move(points);
        }
    }
    for (auto& s : series) s.runs.resize(runs.size());
    return series;
}

namespace {

// The copy counts any run of the series ran, ascending.
std::set<int> copy_counts(const CopiesSeries& s) {
    // The set merges the runs' counts without duplicates: 1, 2, 4 and 1, 4, 8 give 1, 2, 4, 8.
    std::set<int> counts;
    for (const auto& points : s.runs) {
        for (const auto& p : points) counts.insert(p.copies);
    }
    return counts;
}

// A run's point at n copies, or null.
const CopiesPoint* point_at(const std::vector<CopiesPoint>& points, int n) {
    auto p = std::find_if(points.begin(), points.end(),
                          [&](const CopiesPoint& q) { return q.copies == n; });
    // The pointer leads into the caller's vector and holds only while that vector is unchanged.
    return p == points.end() ? nullptr : &*p;
}

// Only the runs that ran copies get a column.
std::vector<bool> runs_with_copies(const Comparison& c) {
    // One series with points is enough to set a run's flag, so all figures share the same columns
    // even where a run lacks some of them.
    std::vector<bool> ran_copies(c.runs.size(), false);
    for (const auto& s : c.copies) {
        for (std::size_t i = 0; i < s.runs.size() && i < ran_copies.size(); ++i)
            ran_copies[i] = ran_copies[i] || !s.runs[i].empty();
    }
    return ran_copies;
}

}  // namespace

std::string copies_comparison_markdown(const Comparison& c) {
    if (c.copies.empty()) return "";
    std::ostringstream out;
    out << "## Copies at once\n\n"
        << "Aggregate over all copies (efficiency: over copies times the run's own one-copy "
           "aggregate; spread: fastest copy over slowest, less 1).\n\n";
    const std::vector<bool> ran_copies = runs_with_copies(c);
    std::vector<std::vector<std::string>> rows;
    for (const auto& s : c.copies) {
        for (int n : copy_counts(s)) {
            std::vector<std::string> row = {s.title, s.unit, std::to_string(n)};
            for (std::size_t i = 0; i < s.runs.size(); ++i) {
                // The header below is filtered by the same flags, which keeps the cells of a row
                // under their run's label.
                if (!ran_copies[i]) continue;
                const CopiesPoint* p = point_at(s.runs[i], n);
                // An empty cell holds the column where the run has no point at n copies.
                row.push_back(!p ? ""
                                 : aggregate_text(p->aggregate, s.unit) + " (" +
                                       percent_text(p->efficiency) + ", spread " +
                                       percent_text(p->spread) + ")");
            }
            rows.push_back(std::move(row));
        }
    }
    std::vector<std::string> header = {"figure", "unit", "copies"};
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        if (ran_copies[i]) header.push_back(c.runs[i].label);
    }
    // The copy count and the run columns keep the flag; the two text columns, figure and unit,
    // lose it.
    std::vector<bool> right(header.size(), true);
    right[0] = right[1] = false;
    out << markdown_table(header, rows, right) << "\n";
    return out.str();
}

namespace {

// The figures the page's copies script draws: per series and run, each count's aggregate with
// the ideal (copies times the run's one-copy aggregate), efficiency and spread.
json copies_chart_data(const Comparison& c, const std::vector<std::string>& palette) {
    json series = json::array();
    for (const auto& s : c.copies) {
        json runs = json::array();
        for (const auto& points : s.runs) {
            // The one-copy aggregate is looked up before any point is written, so the order of the
            // points does not matter. If one copy reaches 100, the ideal at 4 copies is 400;
            // without a one-copy aggregate the ideal is null.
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
            // A run without points still adds an empty list, so this array stays in step with the
            // labels.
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
    return {{"runs", labels}, {"palette", palette}, {"series", series}};
}

// A series' card: its chart's slot and the table of efficiency and spread per count.
void write_copies_card(std::ostream& out, const Comparison& c, std::size_t k) {
    // k is also the slot number in the markup, and copies_chart_data writes its series in the
    // order of c.copies, so slot k belongs to series k. The series needs a slot for each of
    // c.runs, as the loop over the labels reads them by index.
    const CopiesSeries& s = c.copies[k];
    out << "<div class=\"card\"><h3>" << html_escape(s.title) << "</h3><div class=\"sub\">"
        << html_escape(s.unit) << " over all copies, higher is better</div><div "
        << "data-copies-slot=\"" << k << "\"></div>";
    out << "<div class=\"table-wrap\"><table class=\"copies\"><thead><tr><th>copies</th>";
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        // The columns depend on this series alone, so two cards may show different runs, unlike
        // the Markdown table. The body skips runs by the same test.
        if (!s.runs[i].empty()) out << "<th>" << html_escape(c.runs[i].label) << "</th>";
    }
    out << "</tr></thead><tbody>";
    for (int n : copy_counts(s)) {
        out << "<tr><td>" << n << "</td>";
        for (const auto& points : s.runs) {
            if (points.empty()) continue;
            const CopiesPoint* p = point_at(points, n);
            // The run has other counts and therefore a column, so an empty cell keeps the runs
            // after it in place.
            if (!p) {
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

}  // namespace

std::string copies_comparison_html(const Comparison& c, const std::vector<std::string>& palette) {
    if (c.copies.empty()) return "";
    std::ostringstream out;
    out << "<h2 id=\"copies\">Copies at once</h2>\n<p class=\"sub\">The aggregate of all copies "
           "against the number of copies, one line per run; dashed: the ideal, copies times the "
           "run's own one-copy aggregate. Below: efficiency (aggregate over the ideal) and spread "
           "(fastest copy over slowest, less 1; a slow copy points at a busy or slow "
           "core).</p>\n<div class=\"grid three\">\n";
    for (std::size_t k = 0; k < c.copies.size(); ++k) write_copies_card(out, c, k);
    // Cards and JSON come before the script because an inline script runs as soon as it is parsed
    // and finds only the elements above it. The JSON goes through script_safe since a closing
    // script tag within a label would end the element early.
    out << "</div>\n<script type=\"application/json\" id=\"benchkit-copies\">"
        << script_safe(copies_chart_data(c, palette).dump()) << "</script>\n<script>"
        << copies_script << "</script>\n";
    return out.str();
}

}  // namespace benchkit
