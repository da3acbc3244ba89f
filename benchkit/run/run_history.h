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

// A run's own id: 128 random bits as a UUID (version 4), so that two runs of one machine that
// start in the same second, or of two machines alike to their host names, stay two.
std::string new_run_identity();

void record_in_history(RunOutcome& outcome, const ResultsDocument& document,
                       const RunSettings& settings);

}  // namespace benchkit
