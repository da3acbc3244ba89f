// The comparison's figure rows: every figure of every run with its samples, spread and ratio to
// the first run, and sortbench's table gathered from them.
#pragma once

#include <vector>

#include "compare/compare.h"

namespace benchkit {

void gather_figure_rows(Comparison& c, const std::vector<LoadedRun>& runs);
// After the figure rows: sortbench's routines by array length, for the page.
void gather_sort_rows(Comparison& c, const std::vector<LoadedRun>& runs);

}  // namespace benchkit
