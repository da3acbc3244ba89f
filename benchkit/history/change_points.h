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

// The changes of a series in run order. `count_valued`: the exact rule.
std::vector<ChangePoint> find_change_points(const std::vector<SeriesRun>& series,
                                            bool count_valued);

}  // namespace benchkit
