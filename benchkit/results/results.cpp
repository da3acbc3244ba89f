#include "results/results.h"

#include <cmath>

#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {

using nlohmann::json;

json figures_json(const std::vector<Figure>& figures) {
    json list = json::array();
    for (const auto& f : figures) {
        const Statistics s = summarise(f.samples);
        json item = {{"program", f.program},
                     {"figure", f.name},
                     {"unit", f.unit},
                     {"value", json_number(s.median)},
                     {"samples", json::array()},
                     {"missing", f.missing},
                     {"min", json_number(s.minimum)},
                     {"max", json_number(s.maximum)},
                     {"cv", json_number(s.cv)},
                     {"n", s.count},
                     {"mean", json_number(s.mean)},
                     {"sd", json_number(s.sd)},
                     {"mad", json_number(s.mad)},
                     {"noisy", s.noisy()},
                     {"outliers", json::array()}};
        for (double v : f.samples) item["samples"].push_back(json_number(v));
        for (std::size_t i : s.outliers) {
            item["outliers"].push_back(
                json({{"repetition", i < f.repetitions.size() ? json(f.repetitions[i]) : json()},
                      {"value", json_number(f.samples[i])}}));
        }
        if (f.decimals >= 0) item["decimals"] = f.decimals;
        if (f.missing > 0) item["reason"] = f.reason;
        if (!s.cv) item["cv_reason"] = s.cv_reason;
        list.push_back(item);
    }
    return list;
}

nlohmann::json spread_rules_json() {
    return {{"noisy_cv", noisy_cv},
            {"outlier_mads", outlier_mads},
            {"outlier_rule", "more than " + format_figure(json(outlier_mads)) +
                                 " median absolute deviations (scaled by 1.4826) from the "
                                 "median; kept in every statistic"}};
}

json failures_json(const std::vector<Failure>& failures) {
    json list = json::array();
    for (const auto& f : failures) {
        json item = {{"program", f.program},
                     {"repetition", f.repetition},
                     {"check", f.check},
                     {"reason", f.reason}};
        if (f.copies > 0) {
            item["copies"] = f.copies;
            item["copy"] = f.copy;
        }
        list.push_back(item);
    }
    return list;
}

std::vector<double> known_samples(const json& figure) {
    std::vector<double> samples;
    if (!figure.is_object() || !figure.contains("samples")) return samples;
    for (const auto& v : figure["samples"]) {
        if (v.is_number() && std::isfinite(v.get<double>())) samples.push_back(v.get<double>());
    }
    return samples;
}

}  // namespace benchkit
