// whetbench's Result column in the comparison: each run's section results against the reference
// arithmetic, with the tolerance `benchkit run` validates them by; and the sections' rates.
#pragma once

#include <vector>

#include "compare/compare.h"

namespace benchkit {

// After the figure rows, whose section rates and times it takes.
void compare_whet_results(Comparison& c, const std::vector<LoadedRun>& runs);

}  // namespace benchkit
