// The comparison in long form: one row per run and figure, with fixed column names, so that a
// data-frame or spreadsheet reads it as it is (the wide comparison.csv names its columns after
// the runs).
#include <cmath>
#include <cstdio>
#include <sstream>

#include "compare/compare.h"
#include "util/util.h"

namespace benchkit {

namespace {

std::string number(std::optional<double> v) {
    char text[32] = "";
    if (v && std::isfinite(*v)) std::snprintf(text, sizeof text, "%.6g", *v);
    return text;
}

}  // namespace

std::string comparison_long_csv(const Comparison& c) {
    std::ostringstream out;
    out << "program,figure,unit,run,run_folder,host,value,n,cv_percent,ratio,ratio_low,"
           "ratio_high,p,q,verdict\n";
    for (const FigureRow& f : c.figures) {
        const bool ratio = has_ratio(f.unit) && !is_checked_figure(f);
        // A total over a count that differs between the runs gets no ratio, as in the wide file.
        auto no_ratio = [&](std::size_t i) { return i < f.no_ratio.size() && !f.no_ratio[i].empty(); };
        bool any_ratio = false;
        for (std::size_t i = 1; i < c.runs.size(); ++i) any_ratio = any_ratio || !no_ratio(i);
        for (std::size_t i = 0; i < c.runs.size() && i < f.values.size(); ++i) {
            const RunColumn& run = c.runs[i];
            const Statistics* s = i < f.stats.size() ? &f.stats[i] : nullptr;
            out << csv_field(f.program) << "," << csv_field(f.figure) << "," << csv_field(f.unit)
                << "," << csv_field(run.label) << "," << csv_field(run.folder) << ","
                << csv_field(run.hostname) << ","
                << csv_number(json_number(f.values[i]), i < f.decimals.size() ? f.decimals[i] : -1)
                << "," << (s ? std::to_string(s->count) : "") << ","
                << (s ? number(cv_percent(s->cv)) : "") << ",";
            // The first run is the baseline the others are set against.
            if (!ratio || (i == 0 ? !any_ratio : no_ratio(i))) {
                out << ",,,,,\n";
            } else if (i == 0) {
                out << "1,,,,,baseline\n";
            } else {
                const RatioEstimate& e = f.ratios[i];
                out << number(compared_ratio(f, i)) << "," << number(e.low) << ","
                    << number(e.high) << "," << number(e.p_value) << "," << number(e.p_adjusted)
                    << ","
                    << csv_field(is_count_unit(f.unit) ? count_change(f, i)
                                 : e.one_sample        ? "one sample"
                                                       : verdict_text(e.verdict))
                    << "\n";
            }
        }
    }
    return out.str();
}

bool write_comparison_long_csv(const Comparison& c, std::ostream& out, std::string&) {
    out << comparison_long_csv(c);
    return true;
}

}  // namespace benchkit
