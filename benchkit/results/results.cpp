/*
 * Turns the figures and failures of a run into the records the results document holds. The typed
 * functions do the conversion and the _json ones wrap them, so both forms carry the same content.
 * Statistics are computed here from the samples; known_samples goes the other way and takes the
 * usable numbers back out of a record.
 */
#include "results/results.h"

#include <cmath>

#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {

using nlohmann::json;

namespace {

RecordedFigure recorded_figure(const Figure& f) {
    const Statistics s = summarise(f.samples);
    RecordedFigure r;
    r.program = f.program;
    r.figure = f.name;
    r.unit = f.unit;
    r.value = s.median;
    r.samples.assign(f.samples.begin(), f.samples.end());
    r.missing = f.missing;
    r.min = s.minimum;
    r.max = s.maximum;
    r.cv = s.cv;
    // The reason is recorded only where the CV itself is unknown.
    if (!s.cv) r.cv_reason = s.cv_reason;
    // Negative decimals mean none were given, and the member stays unset.
    if (f.decimals >= 0) r.decimals = f.decimals;
    if (f.missing > 0) r.reason = f.reason;
    r.n = s.count;
    r.mean = s.mean;
    r.sd = s.sd;
    r.mad = s.mad;
    r.noisy = s.noisy();
    // Outliers are indices into the samples. The repetitions list may be shorter; such an outlier
    // is recorded by its value alone.
    for (std::size_t i : s.outliers) {
        RecordedOutlier& o = r.outliers.emplace_back();
        if (i < f.repetitions.size()) o.repetition = f.repetitions[i];
        o.value = f.samples[i];
    }
    return r;
}

template <class T>
json json_list(const std::vector<T>& parts) {
    // Starting from an array makes an empty list come out as [] and not null.
    json list = json::array();
    for (const auto& p : parts) list.push_back(p);
    return list;
}

}  // namespace

std::vector<RecordedFigure> recorded_figures(const std::vector<Figure>& figures) {
    std::vector<RecordedFigure> list;
    for (const auto& f : figures) list.push_back(recorded_figure(f));
    return list;
}

json figures_json(const std::vector<Figure>& figures) {
    return json_list(recorded_figures(figures));
}

RecordedSpreadRules spread_rules() {
    RecordedSpreadRules rules;
    rules.noisy_cv = noisy_cv;
    rules.outlier_mads = outlier_mads;
    rules.outlier_rule = outlier_rule_text();
    return rules;
}

json spread_rules_json() { return spread_rules(); }

std::vector<RecordedFailure> recorded_failures(const std::vector<Failure>& failures) {
    std::vector<RecordedFailure> list;
    for (const auto& f : failures) {
        RecordedFailure& r = list.emplace_back();
        r.program = f.program;
        r.repetition = f.repetition;
        r.check = f.check;
        r.reason = f.reason;
        // A count of 0 marks a failure from outside a copies run, whose copies and copy stay
        // unset.
        if (f.copies > 0) {
            r.copies = f.copies;
            r.copy = f.copy;
        }
    }
    return list;
}

json failures_json(const std::vector<Failure>& failures) {
    return json_list(recorded_failures(failures));
}

std::vector<double> known_samples(const RecordedFigure& figure) {
    std::vector<double> samples;
    for (const auto& v : figure.samples) {
        // A sample may be empty as well as not finite; both are skipped, so the result can be
        // shorter than the samples.
        if (v && std::isfinite(*v)) samples.push_back(*v);
    }
    return samples;
}

}  // namespace benchkit
