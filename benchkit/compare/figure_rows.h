// The comparison's figure rows: every figure of every run with its samples, spread and ratio to
// the first run.
#pragma once

#include <vector>

#include "compare/compare.h"

namespace benchkit {

void gather_figure_rows(Comparison& c, const std::vector<LoadedRun>& runs);

}  // namespace benchkit
