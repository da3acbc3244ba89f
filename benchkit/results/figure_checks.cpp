/*
 * Checks the figures in the raw JSON rather than in the typed document, whose lenient reading
 * would turn a mistyped value into an empty one and hide it. impossible_figures walks the list and
 * figure_problem stops at the first fault, so an entry yields at most one problem.
 */
#include "results/figure_checks.h"

#include <cmath>

#include "programs/programs.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {

using nlohmann::json;

namespace {

std::string text_member(const json& f, const char* key) {
    // contains is false for anything but an object, so this may be called on any entry; it also
    // guards f[key], which must not be used on a const object lacking the key.
    return f.contains(key) && f[key].is_string() ? f[key].get<std::string>() : "";
}

// The first thing wrong with one figure, or "".
std::string figure_problem(const json& f) {
    if (!f.is_object()) return "is not a figure";
    const std::string unit = text_member(f, "unit");
    const bool positive = has_ratio(unit);  // rates and times are above 0
    const json value = f.contains("value") ? f["value"] : json();
    if (!value.is_null() && !value.is_number()) return "value " + value.dump() + " is not a number";
    if (positive && value.is_number() && value.get<double>() <= 0)
        return "value " + value.dump() + " " + unit + " cannot be 0 or below";
    if (f.contains("samples") && !f["samples"].is_array()) return "samples are not a list";
    std::vector<double> known;
    for (const auto& s : f.value("samples", json::array())) {
        // A null stands for a missing sample and takes no part in the median.
        if (s.is_null()) continue;
        if (!s.is_number()) return "sample " + s.dump() + " is not a number";
        if (positive && s.get<double>() <= 0)
            return "sample " + s.dump() + " " + unit + " cannot be 0 or below";
        known.push_back(s.get<double>());
    }
    const Statistics st = summarise(known);
    // The tolerance is relative: for a median of 2000 the value may differ by 0.000002, and for a
    // median of 0 it must match exactly. A null value is not compared.
    if (value.is_number() && st.median &&
        std::fabs(value.get<double>() - *st.median) > 1e-9 * std::fabs(*st.median)) {
        return "value " + value.dump() + " is not the median of its samples, " +
               json(*st.median).dump();
    }
    return "";
}

}  // namespace

std::vector<FigureProblem> impossible_figures(const json& results) {
    std::vector<FigureProblem> problems;
    if (!results.is_object() || !results.contains("figures")) return problems;
    const json& figures = results["figures"];
    if (!figures.is_array()) return {{0, "figures is not a list of figures"}};
    for (std::size_t i = 0; i < figures.size(); ++i) {
        const std::string problem = figure_problem(figures[i]);
        if (problem.empty()) continue;
        // With neither text present the name is a single space and is dropped: a bare 7 as the
        // third entry gives "figures[2]: is not a figure".
        std::string name =
            text_member(figures[i], "program") + " " + text_member(figures[i], "figure");
        problems.push_back({i, "figures[" + std::to_string(i) + "]" +
                                   (name == " " ? "" : " " + name) + ": " + problem});
    }
    return problems;
}

}  // namespace benchkit
