// A written run joins the history: <out>/latest names its folder, the store gets the run, and
// its headline figures are set against the earlier runs of the same machine and build.
#pragma once

#include "results/document.h"
#include "run/kit_run.h"

namespace benchkit {

// A headline figure that moves more than this against the median of the last runs is said so
// at the end of the run.
inline constexpr double headline_move_threshold = 0.03;
inline constexpr int headline_move_window = 10;

void record_in_history(RunOutcome& outcome, const ResultsDocument& document,
                       const RunSettings& settings);

}  // namespace benchkit
