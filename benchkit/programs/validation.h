// Checks of each program's own evidence. A failure names the program, the check and a reason a
// person can act on.
#pragma once

#include <string>
#include <vector>

#include "programs/parsers.h"
#include "programs/whet_reference.h"

namespace benchkit {

struct Failure {
    std::string program;
    int repetition = 1;
    std::string check;  // see the table in README.md: exit_status, format, should_be, ...
    std::string reason;
    int copies = 0;  // with --copies: the count that ran, and which copy failed (from 1)
    int copy = 0;
};

std::vector<Failure> validate_whetbench(const WhetOutput& w, int repetition = 1);
// `runs_given`: the count benchkit wrote to dhrybench's standard input.
std::vector<Failure> validate_dhrybench(const DhryOutput& d, long long runs_given,
                                        int repetition = 1);
std::vector<Failure> validate_sortbench(const SortOutput& s, int repetition = 1);
std::vector<Failure> validate_resizebench(const ResizeOutput& r, long long calls_given,
                                          int repetition = 1);

}  // namespace benchkit
