// `benchkit run --plan`: the most time a run with these options may take, per program and in
// all, from each program's time limit and the runs the options ask of it. ./kit fleet gives a
// host's measuring step this long before it gives up on the host.
#pragma once

#include <nlohmann/json.hpp>

#include "run/kit_run.h"

namespace benchkit {

// The emulator runs the programs 20 to 100 times slower than the processor does: a counted
// run's time limit is this many times the program's.
inline constexpr double emulated_time_limit_factor = 4;

// {"programs": [{"program", "time_limit_seconds", "runs", "budget_seconds"}...],
//  "copy_counts", "budget_seconds"}: every run at its time limit.
nlohmann::json run_budget(const RunSettings& settings);

}  // namespace benchkit
