// What makes a comparison's verdicts hold over many figures and over a drifting machine: the
// Benjamini-Hochberg step within families of figures, the paired comparison of runs that shared
// their rounds, and the test of a trend with the repetition order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "stats/statistics.h"

namespace benchkit {

// The false discovery rate the verdicts of one comparison are held to, over all its families.
inline constexpr double false_discovery_rate = 0.05;
// The family of the comparison's headline figures.
inline constexpr const char* headline_family = "headline";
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

// The share of the comparison's rate each family gets: the headline family half of it when
// there are other families, else all; the other families the rest, in equal parts.
std::map<std::string, double> family_shares(const std::vector<std::string>& families);

// p adjusted in families: Benjamini-Hochberg within each family (`family[i]` names the family
// of p[i]), then divided by the family's share of the rate (at most 1), so that every q is read
// against the one rate and, on identical builds, the families together keep it.
std::vector<std::optional<double>> adjust_in_families(
    const std::vector<std::optional<double>>& p, const std::vector<std::string>& family);

// Two runs measured in the same rounds: `baseline[k]` and `other[k]` ran side by side in round k.
// The test is on the per-round log ratios: the ratio is their mean taken back (the geometric
// mean of the per-round ratios), its interval Student's t interval of the mean, p the two-sided
// paired t test, and equivalence_p the larger p of the two one-sided t tests against the margin
// of `equivalence_percent` either way. Where every round has the same ratio (no spread the printed
// figures resolve) p is the exact signed-rank test's, 2 of 2^n rounds, and each one-sided test a
// sign test, 1 of 2^n where the ratio lies within the margin; the interval is the ratio itself.
RatioEstimate estimate_paired_ratio(const std::vector<double>& baseline,
                                    const std::vector<double>& other, bool higher_is_better,
                                    double equivalence_percent = default_equivalence_percent);

// Welch's t on the logarithms of two independent sets of positive samples: the ratio of their
// geometric means, its interval, p and the equivalence p, as for paired runs.
void welch_log_ratio(const std::vector<double>& baseline, const std::vector<double>& other,
                     double equivalence_percent, RatioEstimate& e);

// Gives the verdict from the interval and the adjusted p: faster or slower in the figure's own
// direction where the interval excludes 1 and the adjusted p is below the rate; else equivalent
// where the adjusted equivalence p is; else no clear difference.
void decide_verdict(RatioEstimate& e, bool higher_is_better);

// Looks at a comparison that grows a round at a time, stopping once every figure is decided:
// each look from round `first_round` to round `max_rounds` may end it, so each tests at
// significance_level / looks() (Bonferroni over the looks), and the chance of any false verdict
// over all of them stays within significance_level whatever round the looks stop at.
struct LookPlan {
    int first_round = 5;
    int max_rounds = 12;
    int looks() const { return max_rounds - first_round + 1; }
    double level() const { return significance_level / looks(); }
};
inline constexpr int default_max_rounds = 12;

// decide_verdict at one look of a plan of `looks` looks: the figure's (adjusted) p and
// equivalence p multiplied by the looks, at most 1, which tests them at the look's level.
void decide_at_look(RatioEstimate& e, bool higher_is_better, int looks);

// A trend of repeated samples with their order. `figures[f][k]`: figure f's sample of
// repetition k (every figure of one program, the same repetitions). Each figure's samples are
// ranked among themselves in its own direction (`higher_is_better[f]`: a rate ranks up, a time
// down, so that a time and its reciprocal rate add instead of cancelling; without directions
// every figure ranks up); the mean rank per repetition is correlated (Spearman) with the
// repetition's number; p counts the orders of the repetitions as extreme (every order up to
// trend_exact_orders repetitions, else 20000 drawn with a fixed seed), so that figures measured
// in one process run, which move together, count once.
struct Trend {
    double rho = 0;  // +1: the figures get better (faster) with the repetition
    double p = 1;
    int repetitions = 0;
};
inline constexpr int trend_exact_orders = 8;
std::optional<Trend> repetition_trend(const std::vector<std::vector<double>>& figures,
                                      const std::vector<bool>& higher_is_better = {});

}  // namespace benchkit
