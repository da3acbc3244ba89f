// dhrybench: integer and string work, its benchmark variables checked against their "should be"
// values, Dhrystones per second and DMIPS.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "programs/program.h"

namespace benchkit {

struct DhryValue {
    std::string name;       // e.g. "Int_Glob", "Ptr_Glob->Ptr_Comp"
    std::string value;      // as printed, from column 22
    std::string should_be;  // as printed on its "should be" line, from column 22
};

struct DhryOutput {
    std::optional<long long> runs;  // "Execution starts, N runs through Dhrystone"
    bool execution_ended = false;
    std::vector<DhryValue> values;
    bool too_small = false;  // "Measured time too small to obtain meaningful results"
    std::optional<double> usec_per_run, dhrystones_per_second;
    std::string dhrystones_per_second_text;  // as printed
    std::vector<std::string> problems;
};

DhryOutput parse_dhrybench(const std::string& out);

// Its figures, named as README.md lists them.
std::vector<Measure> dhrybench_measures(const DhryOutput& d);
// `runs_given`: the count benchkit wrote to dhrybench's standard input.
std::vector<Failure> validate_dhrybench(const DhryOutput& d, long long runs_given,
                                        int repetition = 1);
nlohmann::json to_json(const DhryOutput& output);
// Its figures against each other (the time per run from the rate, both above 0) and its
// measured time, runs over rate, against the wall time it ran.
std::vector<Failure> check_dhrybench_consistency(const DhryOutput& d, const RunFacts& facts);

// Everything benchkit knows of dhrybench, for the registry.
const ProgramDescription& dhrybench_description();

}  // namespace benchkit
