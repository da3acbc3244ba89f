/*
 * Reduces a list of samples to count, median, extremes, mean and relative spread. Figures that are
 * not defined for the list stay empty.
 */
#include "core/statistics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace benchkit {

Statistics summarise(const std::vector<double>& samples) {
    Statistics s;
    s.count = static_cast<int>(samples.size());
    if (samples.empty()) {
        s.cv_reason = "no samples";
        return s;
    }
    // Works on a copy, so the caller's samples keep their order.
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    s.minimum = sorted.front();
    s.maximum = sorted.back();
    // An even count averages the middle pair: 1, 2, 3, 10 gives 2.5.
    s.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    const double mean = std::accumulate(sorted.begin(), sorted.end(), 0.0) / static_cast<double>(n);
    s.mean = mean;
    if (n < 2) {
        s.cv_reason = "needs at least two samples";
        return s;
    }
    if (mean == 0.0) {
        s.cv_reason = "mean is zero";
        return s;
    }
    double squares = 0.0;
    for (double v : sorted) squares += (v - mean) * (v - mean);
    // Sample (n - 1) standard deviation: the runs are a sample of the machine's behaviour.
    const double sd = std::sqrt(squares / static_cast<double>(n - 1));
    // The absolute mean keeps the ratio from going negative. Samples 9 and 11 give about 1.414 /
    // 10 = 0.141.
    s.cv = sd / std::fabs(mean);
    return s;
}

}  // namespace benchkit
