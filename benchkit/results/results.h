// The results document: what results.json holds of the figures and failures of a run, and the
// schema numbers that readers accept.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "programs/programs.h"
#include "results/copies_counts.h"
#include "results/json_access.h"

namespace benchkit {

// 2 added "copies" (runs of several copies at once); a schema-1 file reads as one without them.
inline constexpr int results_schema_version = 2;
inline constexpr int oldest_results_schema = 1;

// The "figures" list: one object per figure with value (median), samples and statistics.
nlohmann::json figures_json(const std::vector<Figure>& figures);
// The thresholds behind the "noisy" and "outliers" members, for results.json.
nlohmann::json spread_rules_json();
// The known values of a results.json figure's "samples".
std::vector<double> known_samples(const nlohmann::json& figure);
nlohmann::json failures_json(const std::vector<Failure>& failures);

}  // namespace benchkit
