// One measured or derived number of a program run, and the same number over repeated runs.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "util/util.h"

namespace benchkit {

// A figure of one program run. A value that cannot be known (the program printed "---", a
// division by a zero time, a line that is missing) is empty and says why in `reason`.
struct Measure {
    std::string name;  // stable identifier, e.g. "mwips", "N3.rate", "shell_sort.1000"
    std::string unit;  // e.g. "MWIPS", "MOPS", "s", "ms", "us", "" for a plain number
    std::optional<double> value;
    std::string reason;
    int decimals = -1;  // the digits after the point the program printed; -1 when not known
};

// A figure over all repetitions of a program: the samples that are known and their statistics.
struct Figure {
    std::string program;
    std::string name;
    std::string unit;
    std::vector<double> samples;   // known values, in run order
    std::vector<int> repetitions;  // the repetition (from 1) of each sample
    int missing = 0;               // repetitions whose value was not known
    std::string reason;            // why values are missing (the first reason seen)
    int decimals = -1;             // the most any sample was printed with; -1 when not known
};

// A measure with a value that is finite; anything else becomes empty with a reason.
Measure known(std::string name, std::string unit, double value);
Measure unknown(std::string name, std::string unit, std::string reason);

// The decimals that carry as many significant digits as `printed` (a number as the program
// printed it) has, for a value derived from it; -1 when `printed` is not a plain number.
int decimals_for_digits_of(const std::string& printed, double derived);
// The value rounded to that many decimals (unchanged for -1).
double rounded_to(double value, int decimals);

// Gathers the measures of each repetition (outer index) into figures, keeping the order in which
// the names first appear.
std::vector<Figure> gather_figures(const std::string& program,
                                   const std::vector<std::vector<Measure>>& repetitions);

// Which way a figure is better, from its unit: rates up, times down. Control counts (runs,
// calls, passes) are settings of the run rather than results and get no ratio, nor does a
// figure without a unit (whetbench's Result column). Each program's description says what its
// units mean; a unit no description gives is plain.
enum class Direction { higher_is_better, lower_is_better, control_count, plain };
Direction figure_direction(const std::string& unit);
// Whether a ratio between two runs means anything for a figure of this unit.
inline bool has_ratio(const std::string& unit) {
    const Direction d = figure_direction(unit);
    return d == Direction::higher_is_better || d == Direction::lower_is_better;
}

// The units of counts of executed work under Valgrind (instructions, misses, mispredicted
// branches): exact, so that a ratio needs no samples and carries no interval; fewer is better.
bool is_count_unit(const std::string& unit);

// Units of rates, which add up over copies as a sum.
bool is_rate_unit(const std::string& unit);

// DMIPS: Dhrystones per second relative to the 1757 of the reference machine.
inline constexpr double dhrystones_per_mips = 1757.0;

}  // namespace benchkit
