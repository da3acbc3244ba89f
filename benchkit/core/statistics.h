// Summary statistics of repeated measurements.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace benchkit {

struct Statistics {
    int count = 0;
    std::optional<double> median, minimum, maximum, mean;
    // Coefficient of variation: sample standard deviation over the mean. Empty when it is not
    // defined (fewer than two samples, or a mean of zero); `cv_reason` says which.
    std::optional<double> cv;
    std::string cv_reason;
};

Statistics summarise(const std::vector<double>& samples);

}  // namespace benchkit
