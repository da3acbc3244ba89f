/*
 * Writes a comparison as one self-contained HTML page: static markup from the write_ functions,
 * and the chart data as JSON in a script element near its end. comparison_html calls the writers
 * in page order and chooses between one column per run and the shorter form by groups of a
 * summarised fleet. Run i is the same run in the cards, the table cells, the JSON lists and the
 * choice of colour, so the order of c.runs must hold throughout. The data-slot names in the markup
 * are built from the chart ids in html_chart_data and have to change together with them.
 */
#include "compare/html_report.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "compare/copies_comparison.h"
#include "compare/fleet.h"
#include "compare/run_columns.h"
#include "page_assets.h"
#include "programs/programs.h"
#include "results/results.h"
#include "stats/statistics.h"
#include "util/util.h"

namespace benchkit {
using nlohmann::json;

namespace {

// One look per run, the same in every chart, card and legend: a colour of the Okabe-Ito
// palette, which readers with any common colour-vision deficiency can tell apart, together with
// a marker shape and a dash pattern, so that even runs of one colour (from the ninth on) differ.
// 8 colours, 5 markers and 4 dashes give 40 distinct looks.
const char* const run_palette[] = {"#0072b2", "#e69f00", "#009e73", "#d55e00",
                                   "#cc79a7", "#56b4e9", "#000000", "#f0e442"};
// Taken from the array, so a new colour is picked up by itself. The marker and dash functions
// below use the literal lengths 5 and 4, which must follow their arrays by hand.
constexpr std::size_t palette_size = sizeof run_palette / sizeof run_palette[0];
const char* const run_markers[] = {"circle", "square", "triangle", "diamond", "cross"};
const char* const run_dashes[] = {"", "7 3", "2 3", "8 3 2 3"};

// The three lengths 8, 5 and 4 first come round together after 40 runs. Run index 8 has the colour
// of run 0 again but a diamond in place of the circle, although its dash is the same.
const char* run_colour(std::size_t run) { return run_palette[run % palette_size]; }
const char* run_marker(std::size_t run) { return run_markers[run % 5]; }
const char* run_dash(std::size_t run) { return run_dashes[run % 4]; }

}  // namespace

namespace {

// A missing value still takes its place in the list, as the position says which run it belongs to.
json values_json(const std::vector<std::optional<double>>& values) {
    json list = json::array();
    for (const auto& v : values) list.push_back(json_number(v));
    return list;
}

// Uses the same format_figure as the table cells, so a chart's label and the table show one and
// the same text.
json texts_json(const std::vector<std::optional<double>>& values, const std::string& unit) {
    json list = json::array();
    for (const auto& v : values) list.push_back(format_figure(json_number(v), unit));
    return list;
}

// Gives one end of the samples' range per run, the maximum if high is set and the minimum
// otherwise, in the order of row.values.
json spread_json(const FigureRow& row, bool high) {
    json list = json::array();
    for (const auto& st : row.stats) list.push_back(json_number(high ? st.maximum : st.minimum));
    return list;
}

// Builds all that one bar chart needs as lists with an entry per run. The row's stats and ratios
// must be at least as long as its values, since they are read at the same index without a check.
json bar_json(const Comparison& c, const std::string& id, const std::string& title,
              const std::string& better, const FigureRow& row) {
    json ratios = json::array(), words = json::array(), verdicts = json::array(),
         cvs = json::array(), counts = json::array(), p = json::array(), q = json::array();
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        // The first run is the base and has no ratio to itself; it gets an empty text so that the
        // lists stay aligned.
        ratios.push_back(i == 0 || !row.values[i] ? "" : format_ratio(compared_ratio(row, i)));
        words.push_back(ratio_words(c, row, i));
        const RatioEstimate& e = row.ratios[i];
        // The order of the cases matters: a count is exact and shows its change, whatever its
        // number of samples, and only a timed figure with more than one sample gets a verdict in
        // words.
        verdicts.push_back(i == 0 || !e.ratio        ? ""
                           : is_count_unit(row.unit) ? count_change(row, i)
                           : e.one_sample            ? "one sample"
                                                     : verdict_text(e.verdict));
        const Statistics& st = row.stats[i];
        // The cv is stored as a fraction, so 0.02 is formatted as 2 and the percent sign is added
        // here.
        cvs.push_back(st.cv ? "cv " + format_figure(json_number(*st.cv * 100.0), "%") + "%" +
                                  (st.noisy() ? " NOISY" : "")
                            : "");
        counts.push_back(st.count);
        // The raw p beside the one adjusted over the comparison, which the verdict reads.
        p.push_back(json_number(e.p_value));
        q.push_back(json_number(e.p_adjusted));
    }
    return {{"id", id},
            {"title", title},
            {"unit", row.unit},
            {"better", better},
            {"values", values_json(row.values)},
            {"texts", texts_json(row.values, row.unit)},
            {"lows", spread_json(row, false)},
            {"highs", spread_json(row, true)},
            {"n", counts},
            {"cvs", cvs},
            {"ratios", ratios},
            {"words", words},
            {"verdicts", verdicts},
            {"p", p},
            {"q", q}};
}

}  // namespace

namespace {

// Each flag whole on its line: "-ffp-contract=off" must not break at its hyphens.
std::string flag_spans(const std::string& flags) {
    // Splitting at white space also folds runs of blanks into one. The words are escaped before
    // the span is put around them, as escaping afterwards would destroy the markup.
    std::istringstream words(flags);
    std::string word, out;
    while (words >> word) {
        out += (out.empty() ? "" : " ") + ("<span class=\"flag\">" + html_escape(word) + "</span>");
    }
    return out;
}

// "Result column FLAGGED": the badge of a run whose checked values are beyond their tolerance.
std::string flagged_badge(const Comparison& c) {
    // Without a program that supplies a reference check there is no column name, and the general
    // wording stands in.
    return (c.checked.hook ? c.checked.hook->value_name + " column" : "checked values") +
           " FLAGGED";
}

void write_run_cards(std::ostream& out, const Comparison& c) {
    // The same condition is asked again at the end of the function to close the details element;
    // the two must stay alike or the page's nesting breaks.
    if (fleet_page_summarised(c)) {
        out << "<p class=\"host-search\"><label>Find a host <input type=\"search\" "
               "id=\"host-search\" placeholder=\"part of its name\" autocomplete=\"off\"></label> "
               "<span id=\"host-count\"></span></p>\n<details class=\"hosts\"><summary>All "
            << c.runs.size() << " hosts</summary>\n";
    }
    out << "<div class=\"runs\">\n";
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const RunColumn& r = c.runs[i];
        // The index attribute is the run's place in c.runs, which is also its place in the "runs"
        // list of the JSON. The colour is handed to the style sheet as the custom property --c.
        out << "<div class=\"run\" data-run-index=\"" << i << "\" data-name=\""
            << html_escape(r.label) << "\" style=\"--c: " << run_colour(i) << "\" title=\""
            << html_escape(r.source) << " (click: hide or show in the charts)\">"
            << "<div class=\"name\">" << html_escape(r.label) << "</div>";
        if (!r.description.empty())
            out << "<div class=\"what\">" << html_escape(r.description) << "</div>";
        out << "<div class=\"detail\">" << html_escape(join({r.compiler, r.build_type}, ", "))
            << "</div>"
            << "<div class=\"detail flags\">" << flag_spans(r.flags) << "</div>";
        // The line of labels appears only if the run has one, and the options label is dropped
        // where it merely repeats the flags shown just above.
        if (!r.compiler_label.empty() || !r.options_label.empty()) {
            out << "<div class=\"detail\">" << html_escape(labels_heading()) << ": "
                << html_escape(r.compiler_label);
            if (r.options_label != r.flags) out << " / " << html_escape(r.options_label);
            out << "</div>";
        }
        out << "<div class=\"detail\">" << html_escape(join({r.hostname, r.folder}, " · "))
            << "</div>";
        if (!r.started.empty())
            out << "<div class=\"detail started\">started " << html_escape(r.started) << "</div>";
        // The number in brackets is how many validation failures were recorded.
        out << (r.validation_passed ? "<span class=\"badge good\">validation passed</span>"
                                    : "<span class=\"badge bad\">validation FAILED (" +
                                          std::to_string(r.failures.size()) + ")</span>");
        // A run can pass its validation and still be flagged, so this badge is separate; hovering
        // over it shows the reasons.
        if (r.flagged()) {
            out << "<span class=\"badge bad\" title=\"" << html_escape(join(r.result_flags, "; "))
                << "\">" << html_escape(flagged_badge(c)) << "</span>";
        }
        for (const auto& w : r.warnings)
            out << "<span class=\"badge warn\">" << html_escape(w) << "</span>";
        out << "</div>\n";
    }
    out << "</div>\n";
    if (fleet_page_summarised(c)) out << "</details>\n";
}

// Puts value, copy note, cv and ratio into one cell. The run must be a valid index into the row's
// values and stats; only one_copy may be shorter, which is why its length is tested.
std::string number_cell(const Comparison& c, const FigureRow& row, std::size_t run) {
    std::string text = html_escape(format_figure(json_number(row.values[run]), row.unit));
    if (run < row.one_copy.size() && row.one_copy[run]) text += " 1 copy";
    const Statistics& st = row.stats[run];
    if (st.cv) {
        text += " <span class=\"" + std::string(st.noisy() ? "cv noisy" : "cv") + "\">cv " +
                format_figure(json_number(*st.cv * 100.0), "%") + "%" +
                (st.noisy() ? " NOISY" : "") + "</span>";
    }
    // ratio_words decides whether there is anything to compare; where it returns nothing, the cell
    // ends after the cv and the ratio estimate is not read.
    if (const std::string words = ratio_words(c, row, run); !words.empty()) {
        const RatioEstimate& e = row.ratios[run];
        // The attribute says "one-sample" with a hyphen, unlike the "one sample" that bar_json
        // writes for the chart, so a selector for one does not match the other.
        const std::string verdict = e.one_sample ? "one-sample" : verdict_text(e.verdict);
        text += " <span class=\"ratio\" data-verdict=\"" + html_escape(verdict) + "\">" +
                html_escape(words) + "</span>";
    }
    return "<td>" + text + "</td>";
}

// The heading has a column per entry of c.runs and the body one per entry of row.cells, so the
// cells must come in the order of the runs, with absent ones present as placeholders.
void write_result_table(std::ostream& out, const Comparison& c) {
    out << "<div class=\"table-wrap\"><table class=\"results\"><thead><tr><th "
           "class=\"text\">section</th>"
           "<th>reference</th><th>tolerance</th>";
    for (const auto& r : c.runs) out << "<th>" << html_escape(r.label) << "</th>";
    out << "</tr></thead><tbody>\n";
    for (const auto& row : c.checked_rows) {
        char reference[64];
        // Seventeen decimals are enough to show the last bits of a double near 1, where
        // neighbouring values lie about 2e-16 apart.
        std::snprintf(reference, sizeof reference, "%.17f", row.reference);
        out << "<tr><td class=\"text\">" << html_escape(row.title) << "</td><td>" << reference
            << "</td><td>" << format_tolerance(row.tolerance) << "</td>";
        for (const auto& cell : row.cells) {
            if (!cell.present) {
                out << "<td>n/a</td>";
                continue;
            }
            std::string note, kind = "near";
            if (cell.relative_difference) {
                char text[48];
                // Only a difference of exactly 0 counts as equal to the reference; one of 1e-16
                // already reads "1.0e-16 off" and keeps the class "near".
                if (*cell.relative_difference == 0) {
                    std::snprintf(text, sizeof text, "= reference");
                    kind = "same";
                } else {
                    std::snprintf(text, sizeof text, "%.1e off", *cell.relative_difference);
                }
                note = text;
            }
            // Tested last so that the flag replaces whichever class the difference chose, while
            // its note is kept and extended.
            if (cell.flagged) {
                kind = "flag";
                note += ", beyond the tolerance";
            }
            out << "<td class=\"" << kind << "\">" << html_escape(cell.text)
                << "<span class=\"note\">" << html_escape(note) << "</span></td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody></table></div>\n";
}

void write_all_figures(std::ostream& out, const Comparison& c) {
    out << "<div class=\"table-wrap\"><table class=\"figures\"><thead><tr><th "
           "class=\"text\">program</th>"
           "<th class=\"text\">figure</th><th class=\"text\">unit</th>";
    for (const auto& r : c.runs) out << "<th>" << html_escape(r.label) << "</th>";
    out << "</tr></thead><tbody>\n";
    for (const auto& f : c.figures) {
        // The checked values are skipped because they have a table of their own, with reference
        // and tolerance.
        if (is_checked_figure(f)) continue;
        out << "<tr><td class=\"text\">" << html_escape(f.program) << "</td><td class=\"text\">"
            << html_escape(f.figure) << "</td><td class=\"text\">" << html_escape(f.unit)
            << "</td>";
        // Goes over c.runs and not over the row's own length, so that the cells match the heading;
        // a row must therefore cover all runs.
        for (std::size_t i = 0; i < c.runs.size(); ++i) out << number_cell(c, f, i);
        out << "</tr>\n";
    }
    out << "</tbody></table></div>\n";
}

// For a fleet shown by its groups: each figure's median per group, with the least and the
// greatest of the group's hosts, in place of a column per host.
void write_group_figures(std::ostream& out, const Comparison& c) {
    // The fleet must be set; comparison_html calls this only for the page shown by groups.
    const FleetSummary& f = *c.fleet;
    out << "<div class=\"table-wrap\"><table class=\"figures by-group\"><thead><tr><th "
           "class=\"text\">program</th><th class=\"text\">figure</th><th "
           "class=\"text\">unit</th>";
    // The group's number counts from 1, as in the Markdown tables. Its identity is too long for a
    // heading and goes into the tooltip, and the number in brackets is the size of the group.
    for (std::size_t g = 0; g < f.groups.size(); ++g)
        out << "<th title=\"" << html_escape(f.groups[g].identity) << "\">group " << g + 1 << " ("
            << f.groups[g].runs.size() << ")</th>";
    out << "</tr></thead><tbody>\n";
    for (const auto& row : c.figures) {
        if (is_checked_figure(row)) continue;
        out << "<tr><td class=\"text\">" << html_escape(row.program) << "</td><td class=\"text\">"
            << html_escape(row.figure) << "</td><td class=\"text\">" << html_escape(row.unit)
            << "</td>";
        for (const auto& group : f.groups) {
            std::vector<double> values;
            for (std::size_t run : group.runs)
                if (row.values[run]) values.push_back(*row.values[run]);
            // The test must come before minmax_element, whose iterators could not be dereferenced
            // for an empty list.
            if (values.empty()) {
                out << "<td>n/a</td>";
                continue;
            }
            // These are iterators into values, so the list must stay unchanged until the cell is
            // written. For hosts with 10, 12 and 20 the cell shows the median 12 and the range 10
            // to 20; if the group has five hosts, ", 3 hosts" is added to say how many that
            // covers.
            const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
            out << "<td>" << html_escape(format_figure(json(median_of(values)), row.unit))
                << "<span class=\"note\">"
                << html_escape(format_figure(json(*least), row.unit) + " to " +
                               format_figure(json(*greatest), row.unit))
                << (values.size() < group.runs.size()
                        ? ", " + std::to_string(values.size()) + " hosts"
                        : "")
                << "</span></td>";
        }
        out << "</tr>\n";
    }
    out << "</tbody></table></div>\n";
}

// For a fleet shown by its groups: per part of the values checked against a reference, how many
// hosts lie within its tolerance, and the hosts beyond it by name.
void write_group_results(std::ostream& out, const Comparison& c) {
    out << "<div class=\"table-wrap\"><table class=\"results by-group\"><thead><tr><th "
           "class=\"text\">section</th><th>reference</th><th>tolerance</th><th>hosts within "
           "it</th><th class=\"text\">hosts beyond it</th><th>hosts without it</th></tr></thead>"
           "<tbody>\n";
    for (const auto& row : c.checked_rows) {
        char reference[64];
        std::snprintf(reference, sizeof reference, "%.17f", row.reference);
        // A cell falls into exactly one of three classes, so within, beyond and missing add up to
        // the number of hosts. Absence is tested first because a host without the value can be
        // neither inside nor outside the tolerance.
        std::size_t within = 0, missing = 0;
        std::vector<std::string> beyond;
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            if (!row.cells[i].present)
                ++missing;
            else if (row.cells[i].flagged)
                beyond.push_back(c.runs[i].label);
            else
                ++within;
        }
        // Up to 12 names are asked of some_names, which keeps the row readable when many hosts are
        // beyond; the class "flag" is set only if there is at least one.
        out << "<tr><td class=\"text\">" << html_escape(row.title) << "</td><td>" << reference
            << "</td><td>" << format_tolerance(row.tolerance) << "</td><td>" << within << "</td>"
            << "<td class=\"text" << (beyond.empty() ? "" : " flag") << "\">"
            << html_escape(beyond.empty() ? "none" : some_names(beyond, 12)) << "</td><td>"
            << missing << "</td></tr>\n";
    }
    out << "</tbody></table></div>\n";
}

// Outliers are shown, never dropped: each with its run, figure and place among the samples.
void write_outliers(std::ostream& out, const Comparison& c) {
    out << "<h2 id=\"outliers\">Outliers</h2>\n<p class=\"sub\">Samples "
        << html_escape(outlier_rule_text()) << ".</p>\n<ul class=\"outliers\">";
    std::size_t listed = 0;
    // All figures are searched, the checked ones included, although the tables of figures leave
    // those out.
    for (const auto& f : c.figures) {
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            // The outliers are indices from 0 into the samples of the same figure and run, so
            // those must keep the order the statistics were taken in. Index 4 of 5 samples is
            // shown as "sample 5 of 5".
            for (std::size_t k : f.stats[i].outliers) {
                out << "<li data-run=\"" << html_escape(c.runs[i].label) << "\">"
                    << html_escape(c.runs[i].label + ", " + f.program + " " + f.figure +
                                   ": sample " + std::to_string(k + 1) + " of " +
                                   std::to_string(f.stats[i].count) + ", " +
                                   format_figure(json(f.samples[i][k]), f.unit) + " (median " +
                                   format_figure(json_number(f.stats[i].median), f.unit) + ")")
                    << "</li>";
                ++listed;
            }
        }
    }
    // The count spans all figures and runs, so "None." appears once and only for an otherwise
    // empty list.
    if (listed == 0) out << "<li>None.</li>";
    out << "</ul>\n";
}

// A series' line per run (a sortbench routine's), with the least and greatest of each point.
json sort_routine_json(const Comparison& c, const CurveRows& r) {
    // The outer lists go by run and the inner lists of lows and highs by c.curve_lengths, matching
    // the "lengths" that html_chart_data writes beside them.
    json series = json::array(), lows = json::array(), highs = json::array();
    for (std::size_t i = 0; i < r.points.size(); ++i) {
        series.push_back(values_json(r.points[i]));
        json low = json::array(), high = json::array();
        for (long long n : c.curve_lengths) {
            // The figure's name is made from the series id and the length by the same hook that
            // describes the curves, and then looked up like any other figure.
            const FigureRow* f = find_figure(c, c.curves.program, c.curves.hook->figure(r.id, n));
            // A length that was not measured gives a null instead of being skipped; otherwise the
            // later points would slide to the wrong length.
            low.push_back(f ? json_number(f->stats[i].minimum) : json());
            high.push_back(f ? json_number(f->stats[i].maximum) : json());
        }
        lows.push_back(low);
        highs.push_back(high);
    }
    return {{"id", r.id}, {"title", r.title}, {"series", series}, {"lows", lows}, {"highs", highs}};
}

// Each counted program's instructions for all its work ("instructions"), with the chart's title.
struct CountChart {
    // The row is borrowed from the comparison and not owned, so a chart must not outlive it.
    std::string program, title;
    const FigureRow* row;
};
// Both html_chart_data and write_count_cards take their charts from here, so a card and its bar
// data exist for the same programs. A program is left out if it does no counting or if the
// comparison has no "instructions" figure for it.
std::vector<CountChart> count_charts(const Comparison& c) {
    std::vector<CountChart> charts;
    for (const auto& p : program_registry()) {
        if (!p.counting) continue;
        if (const FigureRow* row = find_figure(c, p.name, "instructions"))
            charts.push_back(
                {p.name, p.name + " instructions per " + p.counting->unit_of_work, row});
    }
    return charts;
}

}  // namespace

json html_chart_data(const Comparison& c) {
    json runs = json::array();
    for (const auto& r : c.runs) {
        // Read before the push, the size of the list is the index of this run, which picks its
        // colour, marker and dash.
        const std::size_t i = runs.size();
        runs.push_back({{"label", r.label},
                        {"description", r.description},
                        {"folder", r.folder},
                        {"started", r.started},
                        {"passed", r.validation_passed},
                        {"flagged", r.flagged()},
                        {"colour", run_colour(i)},
                        {"marker", run_marker(i)},
                        {"dash", run_dash(i)}});
    }
    json bars = json::array();
    // Takes the headline figures under the same conditions as write_headline_cards, so a card
    // finds its data. The data is built for a fleet too, where comparison_html writes no such
    // cards.
    for (const auto& p : program_registry()) {
        if (!p.headline) continue;
        const Headline& h = *p.headline;
        if (const FigureRow* f = find_figure(c, p.name, h.figure)) {
            bars.push_back(bar_json(c, h.chart_id, h.chart_title, h.better, *f));
        }
    }
    // The prefix "count-" and the program's name form the slot name that write_count_cards puts
    // into the markup.
    for (const auto& [program, title, row] : count_charts(c))
        bars.push_back(bar_json(c, "count-" + program, title, "lower is better", *row));
    json sections = json::array();
    for (const auto& s : c.part_rows) {
        // The hook is dereferenced inside the loop, so it is needed only where there are parts to
        // chart.
        const PartCharts& charts = *c.charted.hook;
        const FigureRow* rate = find_figure(c, c.charted.program, charts.rate_figure(s.number));
        // A part whose rate no run recorded gets no entry in the data.
        if (!rate) continue;
        json item =
            bar_json(c, "section-" + std::to_string(s.number), s.title, charts.better, *rate);
        // Adds the bare number to the chart's fields, so a reader of the data need not cut it out
        // of the id.
        item["number"] = s.number;
        sections.push_back(item);
    }
    json routines = json::array();
    for (const auto& r : c.curve_rows) routines.push_back(sort_routine_json(c, r));
    return {{"runs", runs},
            {"bars", bars},
            {"sections", sections},
            {"sort", {{"lengths", c.curve_lengths}, {"routines", routines}}}};
}

namespace {

// Opens the html, body and main elements and leaves them open; comparison_html closes them at its
// end, so this must come first and be called once.
void write_page_top(std::ostream& out, const Comparison& c, const std::string& title) {
    std::vector<std::string> labels;
    for (const auto& r : c.runs) labels.push_back(r.label);
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>" << html_escape(title) << "</title>\n<style>" << page_style
        << "</style>\n</head>\n<body>\n";
    // A fleet may have hundreds of names, so some_names gets a bound for them; an ordinary
    // comparison lists all its runs.
    out << "<header><h1>" << html_escape(title) << "</h1><p>"
        << html_escape(c.fleet ? some_names(labels, fleet_markdown_columns) : join(labels, " · "));
    // An empty comparison has no first run to name, and all uses of runs[0] in this function stay
    // within this test.
    if (!c.runs.empty()) {
        out << ". Ratios are to the first run, " << html_escape(c.runs[0].label) << ".";
        // Hosts of a fleet are machines of their own, whatever host name they report.
        bool one_machine = !c.fleet || c.runs.size() == 1;
        // A single run with another machine text clears the flag for good, and the machine is then
        // not named in the header.
        for (const auto& r : c.runs) one_machine = one_machine && r.machine == c.runs[0].machine;
        if (one_machine)
            out << " Machine: " << html_escape(join({c.runs[0].hostname, c.runs[0].machine}, ": "))
                << ".";
    }
    out << "</p></header>\n<main>\n<div id=\"render-errors\"></div>\n";
    if (!c.differences.empty()) {
        // A fleet's hosts differ as its groups show: the list stays folded there.
        const bool folded = fleet_page_summarised(c);
        // Folded, the heading and the number of differences become the clickable summary and the
        // list stays hidden until opened. The closing tag below depends on the same flag.
        out << (folded ? "<details class=\"differences\"><summary>" : "<div class=\"differences\">")
            << "<strong>The runs differ in:</strong>"
            << (folded ? " (" + std::to_string(c.differences.size()) + ")</summary>" : "")
            << "<ul>";
        for (const auto& d : c.differences) out << "<li>" << html_escape(d) << "</li>";
        out << "</ul>The ratios measure those differences too."
            << (folded ? "</details>\n" : "</div>\n");
    }
    // The function handed to verdict_rule returns labels unchanged, because the finished sentence
    // is escaped as a whole; escaping them there as well would do it twice.
    out << "<p class=\"sub rule\">Ratios are of medians, with the direction they mean. "
        << html_escape(verdict_rule(c, [](const std::string& label) { return label; })) << "</p>\n";
    if (!c.notes.empty()) {
        out << "<ul class=\"notes\">";
        for (const auto& n : c.notes) out << "<li>" << html_escape(n) << "</li>";
        out << "</ul>\n";
    }
}

// Beside the times, a bar chart per program whose instructions per unit of work a run counted.
void write_count_cards(std::ostream& out, const Comparison& c) {
    const auto charts = count_charts(c);
    // Leaving before the heading is written avoids an empty section when no run counted
    // instructions.
    if (charts.empty()) return;
    out << "<h2 id=\"counts\">Instruction counts</h2>\n<div class=\"grid three\">\n";
    for (const auto& [program, title, row] : charts) {
        // The drawing area is an empty element named by its slot; its name must equal the id that
        // html_chart_data gives the same program's bar.
        out << "<div class=\"card\"><h3>" << html_escape(title) << "</h3><div class=\"sub\">"
            << "executed instructions of the timed work under callgrind, fewer is better; exact, "
               "so no whisker</div><div data-slot=\"count-"
            << html_escape(program) << "\"></div></div>\n";
    }
    out << "</div>\n";
}

// A card per headline bar chart of html_chart_data: the programs' headline figures the runs have.
void write_headline_cards(std::ostream& out, const Comparison& c) {
    // Holds pointers into the entries of the program registry, which must stay in place until the
    // cards are written.
    std::vector<const Headline*> charts;
    for (const auto& p : program_registry()) {
        if (p.headline && find_figure(c, p.name, p.headline->figure))
            charts.push_back(&*p.headline);
    }
    if (charts.empty()) return;
    out << "<h2 id=\"headline\">Headline figures</h2>\n<div class=\"grid three\">\n";
    for (const Headline* h : charts) {
        out << "<div class=\"card\"><h3>" << html_escape(h->chart_title)
            << "</h3><div class=\"sub\">" << html_escape(h->chart_caption)
            << "</div><div data-slot=\"" << html_escape(h->chart_id) << "\"></div></div>\n";
    }
    out << "</div>\n";
}

// A chart per part, then the table of the values checked against the reference (whetbench's
// sections and Result column); for a fleet shown by its groups, the table by group alone.
void write_checked_parts(std::ostream& out, const Comparison& c) {
    // The hook is dereferenced only after this test, as rows of checked values exist only where a
    // program supplied the check.
    if (c.checked_rows.empty()) return;
    const ReferenceCheck& check = *c.checked.hook;
    if (fleet_page_summarised(c)) {
        out << "<h2 id=\"results\">" << html_escape(check.heading) << "</h2>\n<p class=\"sub\">"
            << html_escape(check.group_intro) << "</p>\n";
        write_group_results(out, c);
        return;
    }
    // The charts are optional even where checked values exist: they depend on part_rows, while the
    // table below depends on checked_rows.
    if (!c.part_rows.empty()) {
        const PartCharts& charts = *c.charted.hook;
        out << "<h2 id=\"sections\">" << html_escape(charts.heading)
            << "</h2>\n<div class=\"grid four\">\n";
        // The slot takes the part's number, the same that html_chart_data joins to "section-" for
        // the id.
        for (const auto& s : c.part_rows) {
            out << "<div class=\"card\"><h3>" << html_escape(s.title) << "</h3><div class=\"sub\">"
                << html_escape(s.kind + ", " + charts.better) << "</div>"
                << "<div data-slot=\"section-" << s.number << "\"></div></div>\n";
        }
        out << "</div>\n";
    }
    out << "<h2 id=\"results\">" << html_escape(check.heading) << "</h2>\n";
    out << "<p class=\"sub\">" << html_escape(check.page_intro) << "</p>\n";
    write_result_table(out, c);
}

// A panel per series against a length (sortbench's routines by array length).
void write_curve_panels(std::ostream& out, const Comparison& c) {
    if (c.curve_rows.empty()) return;
    const LengthCurves& curves = *c.curves.hook;
    out << "<h2 id=\"sort\">" << html_escape(curves.page_heading) << "</h2>\n<p class=\"sub\">"
        << html_escape(curves.page_caption) << "</p>\n";
    out << "<div class=\"sort-bar\">";
    // A view relative to the first run says nothing with one run alone, so the switch is written
    // from two runs on.
    if (c.runs.size() > 1) {
        out << "<div class=\"view-switch\"><button data-view=\"absolute\" class=\"on\">"
               "microseconds per call</button><button data-view=\"relative\">relative to "
            << html_escape(c.runs[0].label) << "</button></div>";
    }
    // The grid starts as "absolute" to agree with the button marked "on" above; changing the
    // starting view means changing both.
    out << "<div class=\"legend\" data-slot=\"legend\"></div></div>\n<div class=\"grid two "
           "sort-grid\" data-show=\"absolute\">\n";
    for (const auto& r : c.curve_rows) {
        // The slot has the prefix "sort-" while the JSON carries the bare series id, so the two
        // differ by that prefix.
        out << "<div class=\"card\"><h3>" << html_escape(r.title) << "</h3><div data-slot=\"sort-"
            << html_escape(r.id) << "\"></div></div>\n";
    }
    out << "</div>\n";
}

}  // namespace

// Uses the title derived from the comparison; the other overload lets a caller give its own.
std::string comparison_html(const Comparison& c) { return comparison_html(c, comparison_title(c)); }

std::string comparison_html(const Comparison& c, const std::string& title) {
    std::ostringstream out;
    write_page_top(out, c, title);
    // A fleet's answer first: which hosts are off, and by how much against their peers.
    out << fleet_html(c);
    // Asked once and used for the choices below. The run cards, the page top and the checked parts
    // ask for themselves and so have to get the same answer for the same comparison.
    const bool by_group = fleet_page_summarised(c);
    out << "<h2 id=\"runs\">" << (by_group ? "Hosts" : "Runs") << "</h2>\n";
    write_run_cards(out, c);
    // This tests for a fleet and not for by_group: a fleet small enough for one column per host
    // still goes without the headline cards, but keeps the count cards, the curves and the full
    // table.
    if (!c.fleet) write_headline_cards(out, c);
    if (!by_group) write_count_cards(out, c);
    // The whole palette is handed over, so that part of the page can draw from the same colours as
    // the rest.
    out << copies_comparison_html(c, {std::begin(run_palette), std::end(run_palette)});
    write_checked_parts(out, c);
    if (!by_group) write_curve_panels(out, c);
    if (by_group) {
        out << "<h2 id=\"figures\">All figures by group</h2>\n<p class=\"sub\">Each figure's "
               "median over the group's hosts, with their least and greatest; every host's "
               "figures are in comparison.csv and comparison-long.csv.</p>\n";
        write_group_figures(out, c);
    } else {
        out << "<h2 id=\"figures\">All figures</h2>\n<details open><summary>Every figure of "
               "every run, with the ratio to the first run</summary>\n";
        write_all_figures(out, c);
        out << "</details>\n";
    }
    write_outliers(out, c);
    out << "</main>\n";
    // A closing script tag inside a label would end the element early, so the dumped JSON goes
    // through script_safe. The data stands before the page script because an inline script runs as
    // soon as it is parsed and could not find an element that follows it.
    out << "<script type=\"application/json\" id=\"benchkit-data\">"
        << script_safe(html_chart_data(c).dump()) << "</script>\n<script>" << page_script
        << "</script>\n"
        << fleet_script_html(c) << "</body>\n</html>\n";
    return out.str();
}

// Shares the form of a writer that can fail with a message, but has no such case of its own: the
// error parameter is unnamed and left as it was, and the result is true.
bool write_comparison_html(const Comparison& c, std::ostream& out, std::string&) {
    out << comparison_html(c);
    return true;
}

}  // namespace benchkit
