#include "history/change_points.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stats/stats.h"

namespace benchkit {

namespace {

// The noise of one run's value about its level: the median absolute difference of neighbouring
// runs, scaled to a standard deviation of normal noise (a difference has twice its variance).
double noise_of(const std::vector<double>& x) {
    std::vector<double> differences;
    for (std::size_t i = 1; i < x.size(); ++i) differences.push_back(std::fabs(x[i] - x[i - 1]));
    return differences.empty() ? 0 : median_of(differences) / (0.6744897501960817 * std::sqrt(2.0));
}

// The standard deviation of the runs about the means of their levels.
double spread_about_levels(const std::vector<double>& x, const std::vector<std::size_t>& points) {
    double squares = 0;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= points.size(); ++k) {
        const std::size_t to = k < points.size() ? points[k] : x.size();
        double mean = 0;
        for (std::size_t i = from; i < to; ++i) mean += x[i] / static_cast<double>(to - from);
        for (std::size_t i = from; i < to; ++i) squares += (x[i] - mean) * (x[i] - mean);
        from = to;
    }
    const double freedom = static_cast<double>(x.size()) - static_cast<double>(points.size()) - 1;
    return freedom > 0 ? std::sqrt(squares / freedom) : 0;
}

// The runs a side that measure a change's levels.
constexpr std::size_t level_runs = 30;

// A new level needs this many runs before the next change, so one stray run is no level.
constexpr std::size_t least_level_runs = 3;

// The optimal change points of a change in the mean under the penalty; indices into x.
std::vector<std::size_t> pelt(const std::vector<double>& x, double sigma) {
    const std::size_t n = x.size();
    std::vector<double> s1(n + 1, 0), s2(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        s1[i + 1] = s1[i] + x[i];
        s2[i + 1] = s2[i] + x[i] * x[i];
    }
    const double variance = sigma * sigma;
    auto cost = [&](std::size_t s, std::size_t t) {
        const double len = static_cast<double>(t - s);
        const double sum = s1[t] - s1[s];
        return std::max(0.0, (s2[t] - s2[s]) - sum * sum / len) / variance;
    };
    const double beta = 4 * std::log(static_cast<double>(n));
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> best(n + 1, inf);
    std::vector<std::size_t> last(n + 1, 0);
    best[0] = -beta;
    std::vector<std::size_t> candidates = {0};
    for (std::size_t t = 1; t <= n; ++t) {
        for (std::size_t s : candidates) {
            if (t - s < least_level_runs) continue;
            const double c = best[s] + cost(s, t) + beta;
            if (c < best[t]) {
                best[t] = c;
                last[t] = s;
            }
        }
        std::vector<std::size_t> kept;
        for (std::size_t s : candidates) {
            // Pruning: a start that cannot beat the best now never will (the cost only grows).
            if (t - s < least_level_runs || best[s] + cost(s, t) <= best[t]) kept.push_back(s);
        }
        if (best[t] < inf) kept.push_back(t);
        candidates = std::move(kept);
    }
    std::vector<std::size_t> points;
    for (std::size_t t = n; t > 0 && best[t] < inf; t = last[t]) {
        if (last[t] > 0) points.push_back(last[t]);
    }
    std::reverse(points.begin(), points.end());
    return points;
}

std::vector<ChangePoint> exact_changes(const std::vector<SeriesRun>& series) {
    std::vector<ChangePoint> changes;
    std::optional<double> previous;
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (!series[i].value) continue;
        if (previous && *series[i].value != *previous) {
            ChangePoint c;
            c.index = i;
            c.before = *previous;
            c.after = *series[i].value;
            c.ratio = c.before != 0 ? c.after / c.before : 0;
            changes.push_back(c);
        }
        previous = series[i].value;
    }
    return changes;
}

// Each change with its levels and interval, from the runs between its neighbours.
std::vector<ChangePoint> measured(const std::vector<SeriesRun>& series,
                                  const std::vector<std::size_t>& known,
                                  const std::vector<std::size_t>& points) {
    std::vector<ChangePoint> changes;
    for (std::size_t k = 0; k < points.size(); ++k) {
        // The levels as they stand next to the change: at most level_runs runs a side, which
        // also keeps the bootstrap quick on a long series.
        const std::size_t from = std::max(k == 0 ? 0 : points[k - 1],
                                          points[k] > level_runs ? points[k] - level_runs : 0);
        const std::size_t to =
            std::min(k + 1 == points.size() ? known.size() : points[k + 1], points[k] + level_runs);
        std::vector<double> before, after;
        for (std::size_t i = from; i < to; ++i)
            (i < points[k] ? before : after).push_back(*series[known[i]].value);
        ChangePoint c;
        c.index = known[points[k]];
        c.before = median_of(before);
        c.after = median_of(after);
        c.ratio = c.before != 0 ? c.after / c.before : 0;
        // The runs are the units: their repetitions vary less than runs of one level do.
        const RatioEstimate e = estimate_ratio(before, after, true);
        c.low = e.low;
        c.high = e.high;
        changes.push_back(c);
    }
    return changes;
}

bool excludes_one(const ChangePoint& c) { return c.low && c.high && (*c.low > 1 || *c.high < 1); }

}  // namespace

std::vector<ChangePoint> find_change_points(const std::vector<SeriesRun>& series,
                                            bool count_valued) {
    if (count_valued) return exact_changes(series);
    std::vector<std::size_t> known;
    std::vector<double> x;
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (series[i].value && std::isfinite(*series[i].value)) {
            known.push_back(i);
            x.push_back(*series[i].value);
        }
    }
    if (x.size() < 2 * least_level_runs) return {};
    double sigma = noise_of(x);
    // Runs that agree to the last digit but for a jump: every jump is a change.
    if (sigma == 0) return exact_changes(series);
    std::vector<std::size_t> points = pelt(x, sigma);
    // The differences of neighbours tell the noise robustly but loosely; where the spread of
    // the runs about their levels is wider, it is the noise, and the levels are found again.
    for (int pass = 0; pass < 5; ++pass) {
        const double spread = spread_about_levels(x, points);
        if (spread <= sigma) break;
        sigma = spread;
        points = pelt(x, sigma);
    }
    // A change its runs' own samples cannot tell from noise is dropped, and the levels on either
    // side of it measured again as one.
    for (;;) {
        const std::vector<ChangePoint> changes = measured(series, known, points);
        std::vector<std::size_t> kept;
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (excludes_one(changes[k])) kept.push_back(points[k]);
        }
        if (kept.size() == points.size()) return changes;
        points = std::move(kept);
    }
}

}  // namespace benchkit
