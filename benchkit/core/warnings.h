// The one list of warnings about a machine or build unfit for measuring. Warnings are recorded
// and shown; they never fail a run.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/build_info.h"
#include "core/machine_info.h"

namespace benchkit {

enum class WarningId {
    load_average_before,  // other work kept the processors busy before the first program
    load_average_after,   // ... or during the run, as seen after the last
    frequency_scaling,    // a cpufreq governor other than "performance"
    unoptimised_build,    // no optimisation level above -O0
    sanitizer_build,      // sanitizers slow every figure down
};

struct Warning {
    WarningId id;
    std::string message;
};

const char* warning_name(WarningId id);

// Thresholds of the 1-minute load average. Before the run nothing of the kit runs; after it the
// kit's own single-threaded program has just added up to one.
inline constexpr double busy_load_before = 1.0;
inline constexpr double busy_load_after = 2.0;

std::vector<Warning> machine_warnings(const FrequencyScaling& scaling, const LoadAverage& before,
                                      const LoadAverage& after);
std::vector<Warning> build_warnings(const BuildInfo& build);

nlohmann::json to_json(const std::vector<Warning>& warnings);

}  // namespace benchkit
