// Summary statistics of repeated measurements, and the comparison of two sets of them: the ratio
// of their medians with a bootstrap interval and the Mann-Whitney U test.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

// A coefficient of variation above this marks a figure as noisy wherever it is shown.
inline constexpr double noisy_cv = 0.03;
// A sample farther than this many scaled median absolute deviations from the median is listed
// as an outlier (and kept), in a figure of at least outlier_least_samples samples. On normally
// distributed samples the rule then flags about 1 % of them at 10 samples and 0.3 % at 20; at
// the kit's usual 5 samples any rule of this kind flags mostly noise (3 MADs: 7 % of samples,
// one or more in a quarter of the sets), so none is looked for there.
inline constexpr double outlier_mads = 4.0;
inline constexpr int outlier_least_samples = 10;
// The interval of a ratio covers this share of the bootstrap's ratios.
inline constexpr double interval_level = 0.95;
// A verdict of faster or slower needs an adjusted p below this and an interval that excludes 1.
inline constexpr double significance_level = 0.05;
inline constexpr int bootstrap_resamples = 10000;
// A ratio shown within this many percent of 1 either way (in log terms: between 1/(1 + m) and
// 1 + m) is equivalent.
inline constexpr double default_equivalence_percent = 1.0;
// A median absolute deviation times this estimates the standard deviation of normal samples.
inline constexpr double mad_to_sd = 1.4826;

// The median of the values (of two middle ones, their mean); the values must not be empty.
double median_of(std::vector<double> v);

struct Statistics {
    int count = 0;
    std::optional<double> median, minimum, maximum, mean;
    std::optional<double> sd;  // sample (n - 1) standard deviation, from two samples
    // Coefficient of variation: sample standard deviation over the mean. Empty when it is not
    // defined (fewer than two samples, or a mean of zero); `cv_reason` says which.
    std::optional<double> cv;
    std::string cv_reason;
    std::optional<double> mad;          // median absolute deviation, unscaled
    std::vector<std::size_t> outliers;  // indices into the samples, in run order
    bool noisy() const { return cv && *cv > noisy_cv; }
};

Statistics summarise(const std::vector<double>& samples);

// The half-width of the mean's interval at interval_level (Student's t, n - 1 degrees of
// freedom) over the mean, from the samples' coefficient of variation: t * cv / sqrt(n).
double relative_half_width(double cv, std::size_t n);

// The outlier rule for people: "more than 4 median absolute deviations … kept in every
// statistic".
std::string outlier_rule_text();

// How a figure of one run stands against the same figure of the first run.
// `equivalent`: shown to lie within the equivalence margin of the first run (paired runs only).
enum class Verdict { none, faster, slower, equivalent, no_clear_difference };

struct RatioEstimate {
    // Unpaired: median of `other` over median of `baseline`. Paired: the geometric mean of the
    // per-round ratios, the ratio the interval and the test are about.
    std::optional<double> ratio;
    std::optional<double> low, high;  // the interval of the ratio
    std::optional<double> p_value;    // two-sided: Welch's t, the paired t, or the U test
    // p adjusted within the figure's family (and for the family's share of the comparison's
    // rate); the verdict reads it. Alone (one figure) it is p itself.
    std::optional<double> p_adjusted;
    // Paired only: p of the two one-sided tests that the ratio lies within the equivalence
    // margin, and the same adjusted like p_adjusted.
    std::optional<double> equivalence_p, equivalence_adjusted;
    double equivalence_percent = 0;  // the margin it was tested against, in percent
    // The family the figure's p was adjusted in: "headline" or a program's name; empty when
    // it was not adjusted.
    std::string family;
    bool paired = false;              // per-round ratios of runs that shared their rounds
    int pairs = 0;                    // the rounds both runs have a sample of, when paired
    bool one_sample = false;          // a side has a single sample: ratio only, no verdict
    Verdict verdict = Verdict::none;
};

// `higher_is_better`: rates; false for times. The bootstrap's generator has a fixed seed, so the
// same samples give the same interval on every machine.
// Positive samples: Welch's t test of their logarithms, the ratio that of their geometric means
// with its t interval (and the equivalence p); else the ratio of the medians, the U test's p
// and no interval, so no verdict.
RatioEstimate estimate_ratio(const std::vector<double>& baseline, const std::vector<double>& other,
                             bool higher_is_better,
                             double equivalence_percent = default_equivalence_percent);

// The ratio of the medians with its bootstrap interval (bootstrap_resamples, fixed seed), and
// no test: for levels of a series, whose runs a median judges better than a mean would.
RatioEstimate median_ratio_interval(const std::vector<double>& baseline,
                                    const std::vector<double>& other);

// Two-sided p-value of the Mann-Whitney U test: exact (every split of the pooled samples, ties
// given their mid-ranks) for small samples, the normal approximation with tie correction above.
std::optional<double> mann_whitney_p(const std::vector<double>& a, const std::vector<double>& b);

// "faster", "slower", "equivalent", "no clear difference"; "" for none.
const char* verdict_text(Verdict v);

}  // namespace benchkit
