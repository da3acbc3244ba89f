// The work of an instruction-counting run, shared by the programs' descriptions: which spans
// between clock readings hold the timed work and how many units of it they did.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "programs/program.h"

namespace benchkit {

// A program that reads its clock twice, once on each side of its timed work: the one span
// between, of `units` units (empty: `units_missing` says why not known).
std::vector<CountedWork> one_timed_span(std::optional<long long> units, std::size_t spans,
                                        const std::string& units_missing, std::string& problem);

// "expected 16 clock readings, found 15": a run whose readings do not fit its output.
std::string readings_problem(std::size_t expected_readings, std::size_t spans);

}  // namespace benchkit
