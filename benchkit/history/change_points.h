// Where the level of a series of runs moved. A measured figure: PELT (pruned exact linear time,
// Killick, Fearnhead and Eckley 2012) on a change in the mean, each run standing for its median,
// the noise taken from the median absolute difference of neighbouring runs (which a step barely
// moves; re-estimated from the spread about the levels found, where that is wider), a penalty
// of 4 ln n per change and at least three runs per level, which keeps a false change to about
// one series of pure noise in 200. It finds the optimal segmentation exactly, in about linear
// time and without random permutations, so the same store always gives the same changes and a
// series of 10,000 runs answers at once. Each change is then kept only where the runs on either
// side (up to 30 a side, to the neighbouring change) give a bootstrap interval of the ratio of
// their medians that excludes 1 (the runs are the
// units: a run's repetitions vary less than runs of one level do; they give each run's own
// interval). A count (runs, calls, passes, check values) changes exactly where its value does.
//
// Odd runs first: a run more than `odd_run_limit` noise units from the median of the five runs
// about it (and from those of the five ending and of the five starting with it) is set aside,
// named, and takes no part in the levels. One or two such runs are no
// level (a level has three runs), and left in they hide a step (the spread they add is taken
// for noise) or show as a change of their own; an excursion of three runs or more keeps its
// median and is judged as a level.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace benchkit {

struct SeriesRun {
    std::optional<double> value;  // the run's median; missing runs take no part
    std::vector<double> samples;  // its repetitions, the median alone where it has none
};

struct ChangePoint {
    std::size_t index = 0;            // the first run of the new level, into the series
    double before = 0, after = 0;     // the medians of the levels on either side
    double ratio = 1;                 // after / before
    std::optional<double> low, high;  // the 95 % interval of the ratio; empty for counts
};

struct SeriesChanges {
    std::vector<ChangePoint> changes;   // in run order
    std::vector<std::size_t> set_aside;  // the odd runs, into the series, in run order
};

// The changes of a series in run order. `count_valued`: the exact rule (nothing set aside).
SeriesChanges find_change_points(const std::vector<SeriesRun>& series, bool count_valued);

// The parts of the rule, for their tests.

// A new level needs this many runs before the next change, so one stray run is no level.
inline constexpr std::size_t least_level_runs = 3;
// Noise units (see series_noise) from the median of the five runs about it that make a run odd.
inline constexpr double odd_run_limit = 6;

// The noise of one run's value about its level: the median absolute difference of neighbouring
// runs, scaled to the standard deviation of normal noise. 0 for fewer than two values.
double series_noise(const std::vector<double>& x);

// The odd runs of x (indices into it), by the rule above.
std::vector<std::size_t> odd_runs(const std::vector<double>& x, double sigma);

// The segmentation of x minimising the sum of squares about each level's mean over sigma^2
// plus 4 ln n per change, with every level at least least_level_runs long: the first index of
// each new level.
std::vector<std::size_t> optimal_changes(const std::vector<double>& x, double sigma);

}  // namespace benchkit
