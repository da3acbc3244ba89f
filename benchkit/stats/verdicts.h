// What makes a comparison's verdicts hold over many figures and over a drifting machine: the
// Benjamini-Hochberg step over the figures of one comparison, the paired comparison of runs
// that shared their rounds, and the test of a trend with the repetition order.
#pragma once

#include <optional>
#include <vector>

#include "stats/statistics.h"

namespace benchkit {

// The false discovery rate the verdicts of one comparison are held to.
inline constexpr double false_discovery_rate = 0.05;
// A trend of a program's figures with the repetition order below this p is called a drift.
inline constexpr double drift_level = 0.01;

// Benjamini-Hochberg adjusted p-values (step-up, monotone, at most 1), in the order given;
// empty entries stay empty and do not count among the tests.
std::vector<std::optional<double>> benjamini_hochberg(
    const std::vector<std::optional<double>>& p_values);

// Two-sided p of the Wilcoxon signed-rank test of the differences about 0: zero differences
// dropped, ties given their mid-ranks, the exact distribution of the signed rank sum counted.
// Empty without a difference other than 0.
std::optional<double> wilcoxon_signed_rank_p(const std::vector<double>& differences);

// Two runs measured in the same rounds: `baseline[k]` and `other[k]` ran side by side in round k.
// The ratio is the median of the per-round ratios, its interval a bootstrap of those ratios'
// median (fixed seed), p the signed-rank test of their logarithms.
RatioEstimate estimate_paired_ratio(const std::vector<double>& baseline,
                                    const std::vector<double>& other, bool higher_is_better);

// Gives the verdict from the interval and the adjusted p: faster or slower in the figure's own
// direction where the interval excludes 1 and the adjusted p is below the rate.
void decide_verdict(RatioEstimate& e, bool higher_is_better);

// A trend of repeated samples with their order. `figures[f][k]`: figure f's sample of
// repetition k (every figure of one program, the same repetitions). Each figure's samples are
// ranked among themselves; the mean rank per repetition is correlated (Spearman) with the
// repetition's number; p counts the orders of the repetitions as extreme (every order up to
// eight repetitions, else 20000 drawn with a fixed seed), so that figures measured in one
// process run, which move together, count once.
struct Trend {
    double rho = 0;  // +1: the values rise with the repetition
    double p = 1;
    int repetitions = 0;
};
std::optional<Trend> repetition_trend(const std::vector<std::vector<double>>& figures);

}  // namespace benchkit
