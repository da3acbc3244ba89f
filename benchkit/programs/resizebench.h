// resizebench: bilinear enlargement of an image, milliseconds per call.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "programs/program.h"

namespace benchkit {

struct ResizeOutput {
    std::optional<long long> calls;  // from the header
    std::string name;                // the table line's test name
    bool line_found = false;
    std::optional<double> ms_per_call;  // empty when it printed "---"
    int ms_per_call_decimals = -1;
    std::vector<std::string> problems;
};

ResizeOutput parse_resizebench(const std::string& out);

// Its figures, named as README.md lists them.
std::vector<Measure> resizebench_measures(const ResizeOutput& r);
std::vector<Failure> validate_resizebench(const ResizeOutput& r, long long calls_given,
                                          int repetition = 1);
nlohmann::json to_json(const ResizeOutput& output);
// Its time per call above 0, and its calls' time within the wall time it ran.
std::vector<Failure> check_resizebench_consistency(const ResizeOutput& r, const RunFacts& facts);

// Everything benchkit knows of resizebench, for the registry.
const ProgramDescription& resizebench_description();

}  // namespace benchkit
