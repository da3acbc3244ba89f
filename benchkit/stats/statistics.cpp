#include "stats/statistics.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/statistics/univariate_statistics.hpp>
#include <cmath>
#include <limits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <numeric>
#include <random>

#include "stats/resampling.h"
#include "stats/verdicts.h"

namespace benchkit {

double median_of(std::vector<double> v) { return boost::math::statistics::median(v); }

double quantile(const std::vector<double>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(at));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

double resampled_median(const std::vector<double>& v, std::mt19937_64& random,
                        std::vector<double>& work) {
    work.resize(v.size());
    // The modulo keeps the draws the same with every standard library; its bias is below 1e-17
    // for the handful of samples a run has.
    for (auto& w : work) w = v[random() % v.size()];
    return median_of(work);
}

void interval_of(std::vector<double>& values, RatioEstimate& e) {
    std::sort(values.begin(), values.end());
    const double tail = (1.0 - interval_level) / 2.0;
    e.low = quantile(values, tail);
    e.high = quantile(values, 1.0 - tail);
}

Statistics summarise(const std::vector<double>& samples) {
    Statistics s;
    s.count = static_cast<int>(samples.size());
    if (samples.empty()) {
        s.cv_reason = "no samples";
        return s;
    }
    const auto [lowest, highest] = std::minmax_element(samples.begin(), samples.end());
    s.minimum = *lowest;
    s.maximum = *highest;
    s.median = median_of(samples);
    // Deviations first, then their MAD about 0: Boost 1.74's version returns |x| of the middle
    // element rather than |x - center|, right only for a center of 0.
    std::vector<double> deviations;
    for (double v : samples) deviations.push_back(v - *s.median);
    s.mad = boost::math::statistics::median_absolute_deviation(deviations, 0.0);
    if (samples.size() < 2) {
        s.mean = samples[0];
        s.cv_reason = "needs at least two samples";
        return s;
    }
    // Sample (n - 1) variance: the runs are a sample of the machine's behaviour.
    const auto [mean, variance] = boost::math::statistics::mean_and_sample_variance(samples);
    s.mean = mean;
    s.sd = std::sqrt(variance);
    if (mean == 0.0) {
        s.cv_reason = "mean is zero";
    } else {
        s.cv = *s.sd / std::fabs(mean);
    }
    // A zero MAD (most samples equal) would make every other sample an outlier; none is listed.
    if (*s.mad > 0 && samples.size() >= static_cast<std::size_t>(outlier_least_samples)) {
        const double limit = outlier_mads * mad_to_sd * *s.mad;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (std::fabs(samples[i] - *s.median) > limit) s.outliers.push_back(i);
        }
    }
    return s;
}

std::string outlier_rule_text() {
    char text[512];
    std::snprintf(text, sizeof text,
                  "more than %g median absolute deviations (scaled by %g) from the median, looked "
                  "for in figures of at least %d samples (on normally distributed samples about "
                  "1 %% of them at 10 samples, 0.3 %% at 20; below that such a rule flags mostly "
                  "noise); kept in every statistic",
                  outlier_mads, mad_to_sd, outlier_least_samples);
    return text;
}

namespace {

// Mid-ranks (1-based) of the pooled samples, and the tie term sum(t^3 - t) over tied groups.
std::vector<double> mid_ranks(const std::vector<double>& pooled, double& tie_term) {
    std::vector<std::size_t> order(pooled.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return pooled[a] < pooled[b]; });
    std::vector<double> ranks(pooled.size());
    tie_term = 0;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        while (j + 1 < order.size() && pooled[order[j + 1]] == pooled[order[i]]) ++j;
        const double rank = (static_cast<double>(i + 1) + static_cast<double>(j + 1)) / 2.0;
        for (std::size_t k = i; k <= j; ++k) ranks[order[k]] = rank;
        const double t = static_cast<double>(j - i + 1);
        tie_term += t * t * t - t;
        i = j + 1;
    }
    return ranks;
}

// Pooled samples up to this many: the exact distribution is counted.
constexpr std::size_t exact_pooled_limit = 40;

// The share of the ways to choose n of the pooled ranks whose sum lies at least `observed` from
// its expected value: the rank sums counted by size and sum, with doubled (whole) mid-ranks.
double exact_tail(const std::vector<double>& ranks, std::size_t n, double expected,
                  double observed) {
    std::vector<int> doubled;
    int total = 0;
    for (double r : ranks) {
        doubled.push_back(static_cast<int>(std::lround(2 * r)));
        total += doubled.back();
    }
    // ways[k][s]: subsets of k ranks seen so far whose doubled sum is s.
    std::vector<std::vector<double>> ways(n + 1, std::vector<double>(total + 1, 0.0));
    ways[0][0] = 1;
    for (int r : doubled) {
        for (std::size_t k = n; k >= 1; --k) {
            for (int sum = total; sum >= r; --sum) ways[k][sum] += ways[k - 1][sum - r];
        }
    }
    double as_extreme = 0, splits = 0;
    for (int sum = 0; sum <= total; ++sum) {
        splits += ways[n][sum];
        if (std::fabs(sum / 2.0 - expected) >= observed - 1e-9) as_extreme += ways[n][sum];
    }
    return as_extreme / splits;
}

}  // namespace

std::optional<double> mann_whitney_p(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.empty() || b.empty()) return std::nullopt;
    std::vector<double> pooled = a;
    pooled.insert(pooled.end(), b.begin(), b.end());
    double tie_term = 0;
    const std::vector<double> ranks = mid_ranks(pooled, tie_term);
    const std::size_t n = a.size(), total = pooled.size();
    const double rank_sum =
        std::accumulate(ranks.begin(), ranks.begin() + static_cast<long>(n), 0.0);
    const double expected = static_cast<double>(n) * static_cast<double>(total + 1) / 2.0;
    const double observed = std::fabs(rank_sum - expected);
    // Under the null hypothesis every choice of n of the pooled ranks is as likely.
    if (total <= exact_pooled_limit) return exact_tail(ranks, n, expected, observed);
    const double nm = static_cast<double>(n) * static_cast<double>(b.size());
    const double N = static_cast<double>(total);
    const double variance = nm / 12.0 * ((N + 1) - tie_term / (N * (N - 1)));
    if (variance <= 0) return 1.0;
    // Continuity correction: the rank sum moves in steps of at least one half.
    const double z = std::max(0.0, observed - 0.5) / std::sqrt(variance);
    const boost::math::normal standard;
    return std::min(1.0, 2.0 * boost::math::cdf(boost::math::complement(standard, z)));
}

namespace {

bool all_positive(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x) && x > 0; });
}

}  // namespace

RatioEstimate estimate_ratio(const std::vector<double>& baseline, const std::vector<double>& other,
                             bool higher_is_better, double equivalence_percent) {
    RatioEstimate e;
    if (baseline.empty() || other.empty()) return e;
    const double base_median = median_of(baseline);
    if (base_median == 0) return e;
    e.ratio = median_of(other) / base_median;
    if (baseline.size() < 2 || other.size() < 2) {
        e.one_sample = true;
        return e;
    }
    if (all_positive(baseline) && all_positive(other)) {
        welch_log_ratio(baseline, other, equivalence_percent, e);
    } else {
        e.p_value = mann_whitney_p(baseline, other);
    }
    e.p_adjusted = e.p_value;
    e.equivalence_adjusted = e.equivalence_p;
    decide_verdict(e, higher_is_better);
    return e;
}

RatioEstimate median_ratio_interval(const std::vector<double>& baseline,
                                    const std::vector<double>& other) {
    RatioEstimate e;
    if (baseline.empty() || other.empty()) return e;
    const double base_median = median_of(baseline);
    if (base_median == 0) return e;
    e.ratio = median_of(other) / base_median;
    e.one_sample = baseline.size() < 2 || other.size() < 2;
    if (e.one_sample || !all_positive(baseline) || !all_positive(other)) return e;
    std::mt19937_64 random(bootstrap_seed);
    std::vector<double> ratios, work;
    ratios.reserve(bootstrap_resamples);
    for (int i = 0; i < bootstrap_resamples; ++i) {
        const double b = resampled_median(baseline, random, work);
        ratios.push_back(resampled_median(other, random, work) / b);
    }
    interval_of(ratios, e);
    return e;
}

const char* verdict_text(Verdict v) {
    switch (v) {
        case Verdict::faster:
            return "faster";
        case Verdict::slower:
            return "slower";
        case Verdict::equivalent:
            return "equivalent";
        case Verdict::no_clear_difference:
            return "no clear difference";
        case Verdict::none:
            break;
    }
    return "";
}

double relative_half_width(double cv, std::size_t n) {
    if (n < 2) return std::numeric_limits<double>::infinity();
    const boost::math::students_t t(static_cast<double>(n - 1));
    const double q = boost::math::quantile(t, 1 - (1 - interval_level) / 2);
    return q * cv / std::sqrt(static_cast<double>(n));
}

}  // namespace benchkit
