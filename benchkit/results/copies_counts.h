// The copies of a results document as the summary and the comparison read them: per copy count,
// the aggregate, efficiency and spread of the headline figures.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "results/document.h"

namespace benchkit {

struct CopiesPoint {
    int copies = 0;
    std::optional<double> aggregate, efficiency, spread;
    int slowest_copy = 0, slowest_cpu = -1;
};

struct CopiesHeadline {
    std::string program, figure, title;
};

// The figures whose scaling is shown: the programs' headline figures, and sortbench at its
// largest array length, where the arrays leave the caches.
std::vector<CopiesHeadline> headlines_of(const std::vector<RecordedCount>& counts);
// A count's scaling entry of a figure, or null.
const RecordedScaling* scaling_entry(const RecordedCount& count, const std::string& program,
                                     const std::string& figure);
CopiesPoint point_of(const RecordedCount& count, const RecordedScaling& entry,
                     const std::string& program);

}  // namespace benchkit
