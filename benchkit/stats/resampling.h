// The bootstrap's pieces that the unpaired and the paired ratio share.
#pragma once

#include <random>
#include <vector>

#include "stats/statistics.h"

namespace benchkit {

// One seed everywhere, so that the same files give the same interval on every machine.
inline constexpr unsigned long long bootstrap_seed = 20261221;

// Quantile of sorted values, linear between neighbours.
double quantile(const std::vector<double>& sorted, double q);
double resampled_median(const std::vector<double>& v, std::mt19937_64& random,
                        std::vector<double>& work);
// The interval_level interval of bootstrap values (sorted here): the estimate's low and high.
void interval_of(std::vector<double>& values, RatioEstimate& e);

}  // namespace benchkit
