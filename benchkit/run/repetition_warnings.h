// Warnings a run finds in its own figures: a target CV that adaptive repetition did not reach, a
// drift of a program's figures with the repetition order, and copies that others' work slowed.
#pragma once

#include <vector>

#include "results/results.h"
#include "run/run_context.h"
#include "run/warnings.h"

namespace benchkit {

std::vector<Warning> target_cv_warnings(const std::vector<ProgramRecord>& records);
// `figures`: the run's figures; a program with a trend whose p is below drift_level.
std::vector<Warning> drift_warnings(const std::vector<Figure>& figures);
std::vector<Warning> copies_interference_warnings(const RecordedCopies& copies);
// Every run of a program timed on the wall clock whose wall time exceeds its processor time by
// more than most_wall_over_processor, with its figures; none for a counted run (--instructions).
std::vector<Warning> wall_clock_warnings(const std::vector<ProgramRecord>& records);

}  // namespace benchkit
