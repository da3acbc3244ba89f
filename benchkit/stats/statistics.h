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
enum class Verdict { none, faster, slower, no_clear_difference };

struct RatioEstimate {
    std::optional<double> ratio;      // median of `other` over median of `baseline`
    std::optional<double> low, high;  // the interval of the ratio
    std::optional<double> p_value;    // two-sided: Mann-Whitney U, or signed-rank when paired
    // p after the Benjamini-Hochberg step over the comparison's figures; the verdict reads it.
    // Alone (one figure) it is p itself.
    std::optional<double> p_adjusted;
    bool paired = false;              // per-round ratios of runs that shared their rounds
    int pairs = 0;                    // the rounds both runs have a sample of, when paired
    bool one_sample = false;          // a side has a single sample: ratio only, no verdict
    Verdict verdict = Verdict::none;
};

// `higher_is_better`: rates; false for times. The bootstrap's generator has a fixed seed, so the
// same samples give the same interval on every machine.
RatioEstimate estimate_ratio(const std::vector<double>& baseline, const std::vector<double>& other,
                             bool higher_is_better);

// Two-sided p-value of the Mann-Whitney U test: exact (every split of the pooled samples, ties
// given their mid-ranks) for small samples, the normal approximation with tie correction above.
std::optional<double> mann_whitney_p(const std::vector<double>& a, const std::vector<double>& b);

// "faster", "slower", "no clear difference"; "" for none.
const char* verdict_text(Verdict v);

}  // namespace benchkit
