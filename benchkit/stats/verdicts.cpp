#include "stats/verdicts.h"

#include <algorithm>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>
#include <boost/math/statistics/univariate_statistics.hpp>
#include <cmath>
#include <set>
#include <numeric>
#include <random>

#include "stats/resampling.h"

namespace benchkit {

// For {0.01, empty, 0.04, 0.03} m is 3. From the largest down: 0.04 * 3/3 = 0.04, then 0.03 * 3/2
// = 0.045 held down to 0.04, then 0.01 * 3/1 = 0.03, giving {0.03, empty, 0.04, 0.04}.
std::vector<std::optional<double>> benjamini_hochberg(
    const std::vector<std::optional<double>>& p_values) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p_values.size(); ++i) {
        if (p_values[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return *p_values[a] < *p_values[b]; });
    std::vector<std::optional<double>> adjusted(p_values.size());
    const double m = static_cast<double>(order.size());
    // From the largest p down: each adjusted p is the least of m/rank * p over its rank and above.
    double least = 1.0;
    // The comparison comes before the decrement, so the unsigned index reaches 0 without wrapping
    // and an empty order skips the loop.
    for (std::size_t k = order.size(); k-- > 0;) {
        least = std::min(least, *p_values[order[k]] * m / static_cast<double>(k + 1));
        adjusted[order[k]] = least;
    }
    return adjusted;
}

std::map<std::string, double> family_shares(const std::vector<std::string>& families) {
    std::set<std::string> others;
    bool headline = false;
    for (const auto& f : families) {
        if (f == headline_family) {
            headline = true;
        } else {
            others.insert(f);
        }
    }
    std::map<std::string, double> shares;
    const double rest = headline && !others.empty() ? 0.5 : headline ? 0.0 : 1.0;
    if (headline) shares[headline_family] = 1.0 - rest;
    for (const auto& f : others) shares[f] = rest / static_cast<double>(others.size());
    return shares;
}

std::vector<std::optional<double>> adjust_in_families(
    const std::vector<std::optional<double>>& p, const std::vector<std::string>& family) {
    std::vector<std::string> tested;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i]) tested.push_back(family[i]);
    }
    const auto shares = family_shares(tested);
    std::vector<std::optional<double>> q(p.size());
    for (const auto& [name, share] : shares) {
        std::vector<std::optional<double>> within(p.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (family[i] == name) within[i] = p[i];
        }
        const auto adjusted = benjamini_hochberg(within);
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (adjusted[i]) q[i] = std::min(1.0, *adjusted[i] / share);
        }
    }
    return q;
}

namespace {

// Sign assignments up to this many nonzero differences are counted exactly; the counts stay far
// inside a double's range.
constexpr std::size_t exact_signed_rank_limit = 400;

}  // namespace

// For {1, 2, 3} the doubled ranks are 2, 4 and 6, so the positive sum is 12 around a centre of 6.
// Of the 8 sign assignments only the sums 0 and 12 lie that far out: p = 2/8 = 0.25.
std::optional<double> wilcoxon_signed_rank_p(const std::vector<double>& differences) {
    std::vector<double> nonzero;
    for (double d : differences) {
        // NaN compares unequal to 0, so it needs its own test; let through, it would break the
        // ordering the sort relies on.
        if (std::isfinite(d) && d != 0.0) nonzero.push_back(d);
    }
    if (nonzero.empty()) return std::nullopt;
    std::vector<std::size_t> order(nonzero.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::fabs(nonzero[a]) < std::fabs(nonzero[b]);
    });
    // Doubled mid-ranks are whole numbers.
    std::vector<int> doubled(nonzero.size());
    double tie_term = 0;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        while (j + 1 < order.size() &&
               std::fabs(nonzero[order[j + 1]]) == std::fabs(nonzero[order[i]]))
            ++j;
        // Positions i to j hold ranks i+1 to j+1, whose mean is (i+j+2)/2. A tie at positions 1
        // and 2 gets 5, standing for rank 2.5.
        for (std::size_t k = i; k <= j; ++k) doubled[order[k]] = static_cast<int>(i + j + 2);
        const double t = static_cast<double>(j - i + 1);
        tie_term += t * t * t - t;
        i = j + 1;
    }
    int total = 0, positive = 0;
    for (std::size_t i = 0; i < nonzero.size(); ++i) {
        total += doubled[i];
        if (nonzero[i] > 0) positive += doubled[i];
    }
    const double expected = total / 2.0;
    const double observed = std::fabs(positive - expected);
    if (nonzero.size() <= exact_signed_rank_limit) {
        // ways[s]: sign assignments whose positive doubled rank sum is s; every one is as likely.
        std::vector<double> ways(static_cast<std::size_t>(total) + 1, 0.0);
        ways[0] = 1;
        for (int r : doubled) {
            // Downwards, so that ways[s - r] does not yet include this difference; upwards would
            // count the same rank more than once.
            for (int s = total; s >= r; --s) ways[s] += ways[s - r];
        }
        double as_extreme = 0, all = 0;
        for (int s = 0; s <= total; ++s) {
            all += ways[s];
            // Distance from the centre takes in both tails. Rank sums are whole numbers, so the
            // small slack lets in no further sum.
            if (std::fabs(s - expected) >= observed - 1e-9) as_extreme += ways[s];
        }
        return std::min(1.0, as_extreme / all);
    }
    const double n = static_cast<double>(nonzero.size());
    // In doubled ranks: four times the usual variance n(n+1)(2n+1)/24 less the ties' share.
    const double variance = 4.0 * (n * (n + 1) * (2 * n + 1) / 24.0 - tie_term / 48.0);
    if (variance <= 0) return 1.0;
    const double z = observed / std::sqrt(variance);
    const boost::math::normal standard;
    return std::min(1.0, 2.0 * boost::math::cdf(boost::math::complement(standard, z)));
}

void decide_verdict(RatioEstimate& e, bool higher_is_better) {
    const bool apart = e.low && e.high && (*e.low > 1.0 || *e.high < 1.0);
    const std::optional<double> p = e.p_adjusted ? e.p_adjusted : e.p_value;
    const std::optional<double> same =
        e.equivalence_adjusted ? e.equivalence_adjusted : e.equivalence_p;
    if (e.ratio && apart && p && *p < significance_level) {
        const bool higher = *e.ratio > 1.0;
        e.verdict = higher == higher_is_better ? Verdict::faster : Verdict::slower;
    } else if (e.ratio && same && *same < significance_level) {
        e.verdict = Verdict::equivalent;
    } else {
        e.verdict = Verdict::no_clear_difference;
    }
}

void decide_at_look(RatioEstimate& e, bool higher_is_better, int looks) {
    if (looks <= 1) return decide_verdict(e, higher_is_better);
    const auto spread = [looks](std::optional<double> p) -> std::optional<double> {
        if (!p) return p;
        return std::min(1.0, *p * std::max(1, looks));
    };
    e.p_adjusted = spread(e.p_adjusted ? e.p_adjusted : e.p_value);
    e.equivalence_adjusted = spread(e.equivalence_adjusted ? e.equivalence_adjusted : e.equivalence_p);
    decide_verdict(e, higher_is_better);
}

namespace {

// Student's t on a mean log ratio: the estimate, its interval_level interval, the two-sided p of
// a mean of 0 and the equivalence p against a margin of log(1 + m) either way.
void log_ratio_t(double mean, double se, double df, double equivalence_percent,
                 RatioEstimate& e) {
    const double margin = std::log1p(equivalence_percent / 100.0);
    e.ratio = std::exp(mean);
    e.equivalence_percent = equivalence_percent;
    if (!(se > 0) || !(df > 0)) {
        // Every sample alike: no spread to doubt the ratio by.
        e.low = e.high = e.ratio;
        e.p_value = mean == 0 ? 1.0 : 0.0;
        e.equivalence_p = std::fabs(mean) < margin ? 0.0 : 1.0;
        return;
    }
    const boost::math::students_t t(df);
    const double reach =
        boost::math::quantile(boost::math::complement(t, (1.0 - interval_level) / 2.0)) * se;
    e.low = std::exp(mean - reach);
    e.high = std::exp(mean + reach);
    e.p_value =
        std::min(1.0, 2.0 * boost::math::cdf(boost::math::complement(t, std::fabs(mean) / se)));
    // Both one-sided nulls must fall: the mean at or below -margin, and at or above +margin.
    const double above_low = boost::math::cdf(boost::math::complement(t, (mean + margin) / se));
    const double below_high = boost::math::cdf(t, (mean - margin) / se);
    e.equivalence_p = std::max(above_low, below_high);
}

// Every round's ratio the same: the t statistic would be infinite, its p 0 and its interval a
// point, whatever the number of rounds, though the spread is only below what the printed figures
// resolve (times printed in steps of a clock tick give equal ratios round after round). What the
// rounds show is then that every one went the same way: p is the exact signed-rank test's, 2 of
// the 2^n sign patterns (1 where the ratio is 1), and each one-sided test against the margin a
// sign test, 1 of 2^n where the ratio lies within it. The interval is the ratio itself.
void shared_log_ratio(const std::vector<double>& logs, double equivalence_percent,
                      RatioEstimate& e) {
    const double margin = std::log1p(equivalence_percent / 100.0);
    e.ratio = std::exp(logs.front());
    e.equivalence_percent = equivalence_percent;
    e.low = e.high = e.ratio;
    e.p_value = wilcoxon_signed_rank_p(logs).value_or(1.0);
    e.equivalence_p =
        std::fabs(logs.front()) < margin ? std::ldexp(1.0, -static_cast<int>(logs.size())) : 1.0;
}

}  // namespace

void welch_log_ratio(const std::vector<double>& baseline, const std::vector<double>& other,
                     double equivalence_percent, RatioEstimate& e) {
    std::vector<double> a, b;
    for (double v : baseline) a.push_back(std::log(v));
    for (double v : other) b.push_back(std::log(v));
    const auto [mean_a, var_a] = boost::math::statistics::mean_and_sample_variance(a);
    const auto [mean_b, var_b] = boost::math::statistics::mean_and_sample_variance(b);
    const double na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
    const double wa = var_a / na, wb = var_b / nb;
    const double se = std::sqrt(wa + wb);
    // Welch-Satterthwaite degrees of freedom.
    const double df = (wa + wb) * (wa + wb) / (wa * wa / (na - 1) + wb * wb / (nb - 1));
    log_ratio_t(mean_b - mean_a, se, df, equivalence_percent, e);
}

RatioEstimate estimate_paired_ratio(const std::vector<double>& baseline,
                                    const std::vector<double>& other, bool higher_is_better,
                                    double equivalence_percent) {
    RatioEstimate e;
    e.paired = true;
    std::vector<double> ratios, logs;
    for (std::size_t k = 0; k < std::min(baseline.size(), other.size()); ++k) {
        if (!(std::isfinite(baseline[k]) && std::isfinite(other[k]) && baseline[k] > 0 &&
              other[k] > 0))
            continue;
        ratios.push_back(other[k] / baseline[k]);
        logs.push_back(std::log(ratios.back()));
    }
    e.pairs = static_cast<int>(ratios.size());
    if (ratios.empty()) return e;
    if (ratios.size() < 2) {
        e.ratio = ratios[0];
        e.one_sample = true;
        return e;
    }
    // Equal logarithms are no difference, however the division rounded.
    for (double& d : logs) {
        if (std::fabs(d) < 1e-12) d = 0;
    }
    const bool shared = std::all_of(logs.begin(), logs.end(), [&](double d) {
        return std::fabs(d - logs.front()) < 1e-12;
    });
    if (shared) {
        shared_log_ratio(logs, equivalence_percent, e);
    } else {
        const auto [mean, variance] = boost::math::statistics::mean_and_sample_variance(logs);
        const double n = static_cast<double>(logs.size());
        log_ratio_t(mean, std::sqrt(variance / n), n - 1, equivalence_percent, e);
    }
    e.p_adjusted = e.p_value;
    e.equivalence_adjusted = e.equivalence_p;
    decide_verdict(e, higher_is_better);
    return e;
}

namespace {

// Mid-ranks (1-based) of the values among themselves.
std::vector<double> ranks_of(const std::vector<double>& v) {
    std::vector<std::size_t> order(v.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
    std::vector<double> ranks(v.size());
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
        // For {5, 3, 5} the 3 gets rank 1 and both fives get 2.5.
        for (std::size_t k = i; k <= j; ++k) ranks[order[k]] = (i + j + 2) / 2.0;
        i = j + 1;
    }
    return ranks;
}

// Pearson correlation of the scores with 1, 2, … n (the scores in the order given).
double correlation_with_order(const std::vector<double>& scores) {
    const double n = static_cast<double>(scores.size());
    const double mean_index = (n + 1) / 2.0;
    const double mean_score = std::accumulate(scores.begin(), scores.end(), 0.0) / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t k = 0; k < scores.size(); ++k) {
        const double dx = static_cast<double>(k + 1) - mean_index, dy = scores[k] - mean_score;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // Scores that are all equal have no spread; 0 stands in for a division by zero.
    return syy > 0 ? sxy / std::sqrt(sxx * syy) : 0.0;
}

constexpr auto exact_trend_limit = static_cast<std::size_t>(trend_exact_orders);
constexpr int drawn_orders = 20000;

}  // namespace

std::optional<Trend> repetition_trend(const std::vector<std::vector<double>>& figures,
                                      const std::vector<bool>& higher_is_better) {
    std::size_t n = 0;
    for (const auto& f : figures) n = std::max(n, f.size());
    if (n < 3) return std::nullopt;
    // Each repetition's mean rank over the figures that have every repetition.
    std::vector<double> scores(n, 0.0);
    int used = 0;
    for (std::size_t i = 0; i < figures.size(); ++i) {
        if (figures[i].size() != n) continue;
        std::vector<double> oriented = figures[i];
        if (i < higher_is_better.size() && !higher_is_better[i]) {
            for (double& v : oriented) v = -v;
        }
        const std::vector<double> r = ranks_of(oriented);
        for (std::size_t k = 0; k < n; ++k) scores[k] += r[k];
        ++used;
    }
    if (used == 0) return std::nullopt;
    Trend t;
    t.repetitions = static_cast<int>(n);
    // Spearman's rho of the mean ranks against the order: the Pearson correlation of their ranks.
    const std::vector<double> ranked = ranks_of(scores);
    t.rho = correlation_with_order(ranked);
    const double observed = std::fabs(t.rho) - 1e-12;
    std::vector<double> order = ranked;
    long long as_extreme = 0, orders = 0;
    if (n <= exact_trend_limit) {
        std::sort(order.begin(), order.end());
        do {
            ++orders;
            if (std::fabs(correlation_with_order(order)) >= observed) ++as_extreme;
        } while (std::next_permutation(order.begin(), order.end()));
    } else {
        std::mt19937_64 random(bootstrap_seed);
        for (int i = 0; i < drawn_orders; ++i) {
            // Fisher-Yates with the modulo, the same draws with every standard library.
            for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[random() % k]);
            ++orders;
            if (std::fabs(correlation_with_order(order)) >= observed) ++as_extreme;
        }
        // The observed order is one of them.
        ++as_extreme;
        ++orders;
    }
    t.p = static_cast<double>(as_extreme) / static_cast<double>(orders);
    return t;
}

}  // namespace benchkit
