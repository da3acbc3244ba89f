// results.json as a typed document (document.h), read leniently and written back unchanged; the
// figures and failures of a run as the document records them; the copies' counts as the summary
// and the comparison read them.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "programs/programs.h"
#include "results/copies_counts.h"
#include "results/document.h"
#include "results/figure_checks.h"
#include "results/run_outputs.h"

namespace benchkit {

// The "figures" list: one entry per figure with value (median), samples and statistics.
std::vector<RecordedFigure> recorded_figures(const std::vector<Figure>& figures);
nlohmann::json figures_json(const std::vector<Figure>& figures);
// The thresholds behind the "noisy" and "outliers" members ("spread").
RecordedSpreadRules spread_rules();
nlohmann::json spread_rules_json();
std::vector<RecordedFailure> recorded_failures(const std::vector<Failure>& failures);
nlohmann::json failures_json(const std::vector<Failure>& failures);

// The known values of a figure's samples: its finite numbers.
std::vector<double> known_samples(const RecordedFigure& figure);

}  // namespace benchkit
