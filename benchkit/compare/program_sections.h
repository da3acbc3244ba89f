// The compared programs' own sections (programs/sections.h): each run's checked values against
// the reference, the per-part charts and the curves against a length, gathered through the hooks
// of the programs' descriptions.
#pragma once

#include <vector>

#include "compare/compare.h"

namespace benchkit {

// After the figure rows, whose rates, times and curve points they take.
void compare_reference_values(Comparison& c, const std::vector<LoadedRun>& runs);
void gather_curves(Comparison& c, const std::vector<LoadedRun>& runs);

}  // namespace benchkit
