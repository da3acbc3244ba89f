// The comparison in wide form: one value column per run, the ratios, then each run's spread and
// each ratio's interval, p and verdict.
#include <cmath>
#include <cstdio>
#include <sstream>

#include "compare/compare.h"
#include "report/report.h"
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
        for (const char* what : {"low", "high", "p", "verdict"})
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
    const bool ratio = has_ratio(f.unit) && !is_result_figure(f);
    for (std::size_t i = 1; i < c.runs.size(); ++i) {
        out << "," << (ratio ? csv_ratio(ratio_to_first(f, i)) : "");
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
        out << "," << csv_ratio(e.low) << "," << csv_ratio(e.high) << "," << csv_ratio(e.p_value)
            << "," << (e.one_sample ? "one sample" : verdict_text(e.verdict));
    }
    out << "\n";
}

}  // namespace

std::string comparison_csv(const Comparison& c) {
    std::ostringstream out;
    write_header(out, c);
    for (const auto& f : c.figures) write_row(out, c, f);
    return out.str();
}

}  // namespace benchkit
