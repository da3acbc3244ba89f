// Checks of each program's own evidence. A failure names the program, the check and a reason a
// person can act on.
#pragma once

#include <string>
#include <vector>

#include "core/parsers.h"
#include "core/process.h"

namespace benchkit {

struct Failure {
    std::string program;
    int repetition = 1;
    std::string check;  // see the table in README.md: exit_status, format, should_be, ...
    std::string reason;
    int copies = 0;  // with --copies: the count that ran, and which copy failed (from 1)
    int copy = 0;
};

// The Result column of the reference arithmetic (single precision throughout, the release
// build), section N1 to N8. N3, N4 and N7 are exact in every build.
extern const double whet_reference_results[8];
// Relative tolerance of each section's Result (0 for the exact N3, N4, N7): wide enough for the
// trailing digits of the kit's build variants, no wider.
extern const double whet_result_tolerance[8];

std::vector<Failure> validate_exit(const std::string& program, int repetition,
                                   const ProcessResult& result);
std::vector<Failure> validate_whetbench(const WhetOutput& w, int repetition = 1);
// `runs_given`: the count benchkit wrote to dhrybench's standard input.
std::vector<Failure> validate_dhrybench(const DhryOutput& d, long long runs_given,
                                        int repetition = 1);
std::vector<Failure> validate_sortbench(const SortOutput& s, int repetition = 1);
std::vector<Failure> validate_resizebench(const ResizeOutput& r, long long calls_given,
                                          int repetition = 1);

}  // namespace benchkit
