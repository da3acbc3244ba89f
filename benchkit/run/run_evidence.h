// What one run of a program shows: its parsed output, its figures and the checks it failed.
// Ordinary runs and copies running at once are judged alike.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process/process.h"
#include "programs/programs.h"

namespace benchkit {

struct RunEvidence {
    nlohmann::json parsed;
    std::vector<Measure> measures;
    std::vector<Failure> failures;  // how it ended, then what its output fails
};

// The exit_status failure of a run that did not exit with 0, or none.
std::vector<Failure> validate_exit(const std::string& program, int repetition,
                                   const ProcessResult& result);

// `count_given`: the run count written to dhrybench's standard input, or the call count given
// to resizebench with -c; unused for the others. `stdout_file`: where all of its output is, for
// the reason when more came than was kept in memory.
RunEvidence examine_run(const std::string& program, int repetition, const ProcessResult& result,
                        long long count_given, const std::string& stdout_file);

}  // namespace benchkit
