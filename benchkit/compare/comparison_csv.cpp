// The comparison in wide form: one value column per run, the ratios, then each run's spread and
// each ratio's interval, p and verdict.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "compare/compare.h"
#include "compare/fleet.h"
#include "util/util.h"

namespace benchkit {

using nlohmann::json;

namespace {

std::string csv_optional(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return "";
    return json(*v).dump();
}

std::string csv_ratio(std::optional<double> v) {
    char text[32] = "";
    if (v) std::snprintf(text, sizeof text, "%.6g", *v);
    return text;
}

// program,figure,unit, the runs, their ratios, then the spread of each run and the interval, p
// and verdict of each ratio.
void write_header(std::ostream& out, const Comparison& c) {
    out << "program,figure,unit";
    for (const auto& r : c.runs) out << "," << csv_field(r.label);
    for (std::size_t i = 1; i < c.runs.size(); ++i) {
        out << "," << csv_field(c.runs[i].label + "/" + c.runs[0].label);
    }
    for (const auto& r : c.runs) {
        for (const char* what : {"n", "mean", "sd", "min", "max", "cv_percent"})
            out << "," << csv_field(r.label + " " + what);
    }
    for (std::size_t i = 1; i < c.runs.size(); ++i) {
        const std::string ratio = c.runs[i].label + "/" + c.runs[0].label;
        for (const char* what : {"low", "high", "p", "q", "verdict", "test"})
            out << "," << csv_field(ratio + " " + what);
    }
    out << "\n";
}

void write_row(std::ostream& out, const Comparison& c, const FigureRow& f) {
    out << csv_field(f.program) << "," << csv_field(f.figure) << "," << csv_field(f.unit);
    for (std::size_t i = 0; i < f.values.size(); ++i) {
        out << ","
            << csv_number(json_number(f.values[i]), i < f.decimals.size() ? f.decimals[i] : -1);
    }
    const bool ratio = has_ratio(f.unit) && !is_checked_figure(f);
    for (std::size_t i = 1; i < c.runs.size(); ++i) {
        const bool counted = i < f.no_ratio.size() && !f.no_ratio[i].empty();
        // The ratio its interval and verdict are about.
        const std::optional<double> r = compared_ratio(f, i);
        out << "," << (ratio && !counted ? csv_ratio(r) : "");
    }
    // Mean, min and max with the decimals the program printed; sd and cv as computed.
    for (std::size_t i = 0; i < f.stats.size(); ++i) {
        const Statistics& s = f.stats[i];
        const int decimals = i < f.decimals.size() ? f.decimals[i] : -1;
        out << "," << s.count << "," << csv_number(json_number(s.mean), decimals) << ","
            << csv_optional(s.sd) << "," << csv_number(json_number(s.minimum), decimals) << ","
            << csv_number(json_number(s.maximum), decimals) << ","
            << csv_optional(cv_percent(s.cv));
    }
    for (std::size_t i = 1; i < c.runs.size(); ++i) {
        const RatioEstimate& e = f.ratios[i];
        const bool tested = e.p_value.has_value();
        out << "," << csv_ratio(e.low) << "," << csv_ratio(e.high) << "," << csv_ratio(e.p_value)
            << "," << csv_ratio(e.p_adjusted) << ","
            << csv_field(is_count_unit(f.unit) ? count_change(f, i)
                         : e.one_sample        ? "one sample"
                                               : verdict_text(e.verdict))
            << "," << csv_field(!tested ? "" : !e.low ? "U" : e.paired ? "paired t" : "Welch t");
    }
    out << "\n";
}

// The header's columns: program,figure,unit, per run a value, per ratio one, per run six of
// spread, per ratio six (low, high, p, q, verdict, test).
std::size_t column_count(const Comparison& c) {
    const std::size_t n = c.runs.size(), ratios = n > 0 ? n - 1 : 0;
    return 3 + n + ratios + 6 * n + 6 * ratios;
}

// program,figure,unit as text; the cells after them as given (numbers, or text made a field).
void write_text_row(std::ostream& out, const std::vector<std::string>& cells) {
    for (std::size_t k = 0; k < cells.size(); ++k)
        out << (k ? "," : "") << (k < 3 ? csv_field(cells[k]) : cells[k]);
    out << "\n";
}

// Which run each column is and when it started, so that results kept from an earlier run show
// as such; in a fleet, each host's group and distance from its group's median.
void write_run_rows(std::ostream& out, const Comparison& c) {
    const std::size_t columns = column_count(c);
    for (const auto& [figure, field] :
         {std::pair{"folder", &RunColumn::folder}, std::pair{"started", &RunColumn::started}}) {
        std::vector<std::string> cells(columns);
        cells[0] = "run";
        cells[1] = figure;
        for (std::size_t i = 0; i < c.runs.size(); ++i) cells[3 + i] = csv_field(c.runs[i].*field);
        write_text_row(out, cells);
    }
    for (const auto& row : fleet_csv_rows(c, columns)) write_text_row(out, row);
}

}  // namespace

std::string comparison_csv(const Comparison& c) {
    std::ostringstream out;
    write_header(out, c);
    write_run_rows(out, c);
    for (const auto& f : c.figures) write_row(out, c, f);
    return out.str();
}

bool write_comparison_csv(const Comparison& c, std::ostream& out, std::string&) {
    out << comparison_csv(c);
    return true;
}

}  // namespace benchkit
