#include "history/change_points.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stats/stats.h"

namespace benchkit {

namespace {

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

}  // namespace

// A difference of two runs has twice the variance of one, and the median of its absolute value
// is 0.6745 of its standard deviation.
double series_noise(const std::vector<double>& x) {
    std::vector<double> differences;
    for (std::size_t i = 1; i < x.size(); ++i) differences.push_back(std::fabs(x[i] - x[i - 1]));
    return differences.empty() ? 0 : median_of(differences) / (0.6744897501960817 * std::sqrt(2.0));
}

std::vector<std::size_t> odd_runs(const std::vector<double>& x, double sigma) {
    constexpr std::size_t window = 5;
    std::vector<std::size_t> odd;
    if (x.size() < window || !(sigma > 0)) return odd;
    // The median of the five runs from `from` on, the window moved inward at the ends of the
    // series so that it always holds five: two odd runs there are still the fewer.
    auto median_from = [&](std::size_t from) {
        from = std::min(from, x.size() - window);
        std::vector<double> near(x.begin() + static_cast<std::ptrdiff_t>(from),
                                 x.begin() + static_cast<std::ptrdiff_t>(from + window));
        return median_of(near);
    };
    auto far_from = [&](std::size_t i, std::size_t from) {
        return std::fabs(x[i] - median_from(from)) > odd_run_limit * sigma;
    };
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Far from the runs about it, and from those ending and those starting with it: a run
        // at a step is near its own side even where an odd run on that side tips the window
        // about it to the other level.
        if (far_from(i, i > 2 ? i - 2 : 0) && far_from(i, i > 4 ? i - 4 : 0) && far_from(i, i))
            odd.push_back(i);
    }
    return odd;
}

std::vector<std::size_t> optimal_changes(const std::vector<double>& x, double sigma) {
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
    // A start and, once it cannot win any more, the end it lost to.
    struct Candidate {
        std::size_t start;
        std::size_t lost_at = 0;
    };
    std::vector<Candidate> candidates = {{0}};
    for (std::size_t t = 1; t <= n; ++t) {
        for (const Candidate& c : candidates) {
            if (t - c.start < least_level_runs) continue;
            const double total = best[c.start] + cost(c.start, t) + beta;
            if (total < best[t]) {
                best[t] = total;
                last[t] = c.start;
            }
        }
        std::vector<Candidate> kept;
        for (Candidate c : candidates) {
            // Pruning: a start that does worse than a change at t can never beat that change
            // (the cost of a level only grows by splitting it less), but the change at t only
            // competes once its level is long enough: until then the start stays.
            if (c.lost_at == 0 && best[t] < inf &&
                best[c.start] + cost(c.start, t) > best[t])
                c.lost_at = t;
            if (c.lost_at == 0 || t < c.lost_at + least_level_runs - 1) kept.push_back(c);
        }
        if (best[t] < inf) kept.push_back({t});
        candidates = std::move(kept);
    }
    std::vector<std::size_t> points;
    for (std::size_t t = n; t > 0 && best[t] < inf; t = last[t]) {
        if (last[t] > 0) points.push_back(last[t]);
    }
    std::reverse(points.begin(), points.end());
    return points;
}

namespace {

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
        const RatioEstimate e = median_ratio_interval(before, after);
        c.low = e.low;
        c.high = e.high;
        changes.push_back(c);
    }
    return changes;
}

bool excludes_one(const ChangePoint& c) { return c.low && c.high && (*c.low > 1 || *c.high < 1); }

}  // namespace

SeriesChanges find_change_points(const std::vector<SeriesRun>& series, bool count_valued) {
    if (count_valued) return {exact_changes(series), {}};
    std::vector<std::size_t> known;
    std::vector<double> x;
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (series[i].value && std::isfinite(*series[i].value)) {
            known.push_back(i);
            x.push_back(*series[i].value);
        }
    }
    if (x.size() < 2 * least_level_runs) return {};
    double sigma = series_noise(x);
    // Runs that agree to the last digit but for a jump: every jump is a change.
    if (sigma == 0) return {exact_changes(series), {}};
    SeriesChanges found;
    const std::vector<std::size_t> odd = odd_runs(x, sigma);
    if (!odd.empty()) {
        std::vector<std::size_t> kept_known;
        std::vector<double> kept_x;
        for (std::size_t i = 0, k = 0; i < x.size(); ++i) {
            if (k < odd.size() && odd[k] == i) {
                found.set_aside.push_back(known[i]);
                ++k;
                continue;
            }
            kept_known.push_back(known[i]);
            kept_x.push_back(x[i]);
        }
        known = std::move(kept_known);
        x = std::move(kept_x);
        if (x.size() < 2 * least_level_runs) return found;
    }
    std::vector<std::size_t> points = optimal_changes(x, sigma);
    // The differences of neighbours tell the noise robustly but loosely; where the spread of
    // the runs about their levels is wider, it is the noise, and the levels are found again.
    for (int pass = 0; pass < 5; ++pass) {
        const double spread = spread_about_levels(x, points);
        if (spread <= sigma) break;
        sigma = spread;
        points = optimal_changes(x, sigma);
    }
    // A change the runs on its two sides cannot tell from noise is dropped, and the levels on
    // either side of it measured again as one.
    for (;;) {
        std::vector<ChangePoint> changes = measured(series, known, points);
        std::vector<std::size_t> kept;
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (excludes_one(changes[k])) kept.push_back(points[k]);
        }
        if (kept.size() == points.size()) {
            found.changes = std::move(changes);
            return found;
        }
        points = std::move(kept);
    }
}

}  // namespace benchkit
