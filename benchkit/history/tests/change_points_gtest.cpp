// Change points on planted series: a step, a slow drift, pure noise, odd runs, a count; the
// segmentation against every segmentation there is; the noise scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "history/change_points.h"

using namespace benchkit;

namespace {

// Normal noise of a fixed sequence (Box-Muller on a 64-bit LCG), the same with every library.
struct Noise {
    std::uint64_t state;
    double uniform() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    }
    double normal() {
        return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    }
};

// 60 runs about 1000 with a relative noise of `cv`; `level(i)` the planted level of run i.
template <class Level>
std::vector<SeriesRun> planted(Level level, double cv, std::uint64_t seed, int repetitions = 0) {
    Noise noise{seed};
    std::vector<SeriesRun> runs;
    for (int i = 0; i < 60; ++i) {
        SeriesRun r;
        const double base = 1000 * level(i);
        std::vector<double> samples;
        for (int k = 0; k < std::max(1, repetitions); ++k)
            samples.push_back(base * (1 + cv * noise.normal()));
        std::vector<double> sorted = samples;
        std::sort(sorted.begin(), sorted.end());
        r.value = sorted[sorted.size() / 2];
        if (repetitions > 0) r.samples = samples;
        runs.push_back(r);
    }
    return runs;
}

std::vector<std::size_t> indices(const std::vector<ChangePoint>& changes) {
    std::vector<std::size_t> at;
    for (const auto& c : changes) at.push_back(c.index);
    return at;
}

// The noise is fixed by its seed; over many seeds about one series of pure noise in 200 shows a
// change, so these fixed ones stand for the rule, not for a rate.
TEST(ChangePoints, AStepOfThreePercentIsFoundAtItsRunWithItsSize) {
    for (std::uint64_t seed = 10; seed < 20; ++seed) {
        SCOPED_TRACE(seed);
        for (int repetitions : {0, 5}) {
            const auto runs =
                planted([](int i) { return i < 30 ? 1.0 : 1.03; }, 0.005, seed, repetitions);
            const auto changes = find_change_points(runs, false).changes;
            ASSERT_EQ(indices(changes), std::vector<std::size_t>{30});
            EXPECT_NEAR(changes[0].ratio, 1.03, 0.004);
            ASSERT_TRUE(changes[0].low && changes[0].high);
            EXPECT_GT(*changes[0].low, 1.0);
            EXPECT_LT(*changes[0].low, changes[0].ratio);
            EXPECT_GT(*changes[0].high, changes[0].ratio);
        }
    }
}

TEST(ChangePoints, PureNoiseHasNoChange) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        EXPECT_TRUE(
            find_change_points(planted([](int) { return 1.0; }, 0.01, seed), false).changes.empty());
        EXPECT_TRUE(
            find_change_points(planted([](int) { return 1.0; }, 0.01, seed, 5), false).changes.empty());
    }
}

TEST(ChangePoints, ASlowDriftIsFoundWhereItHasMovedTheLevelNeverBeforeItStarts) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // Flat for 30 runs, then 0.3 % lower with every run: 9 % by the end.
        const auto runs =
            planted([](int i) { return i < 30 ? 1.0 : 1 - 0.003 * (i - 29); }, 0.005, seed);
        const auto changes = find_change_points(runs, false).changes;
        ASSERT_FALSE(changes.empty());
        for (const auto& c : changes) {
            EXPECT_GE(c.index, 30u);
            EXPECT_LT(c.ratio, 1.0);
        }
    }
}

TEST(ChangePoints, ACountChangesExactlyWhereItsValueDoes) {
    std::vector<SeriesRun> runs;
    for (double v : {50.0, 50.0, 50.0, 60.0, 60.0, 60.0, 60.0, 50.0}) runs.push_back({v, {}});
    runs.insert(runs.begin() + 5, SeriesRun{});  // a run without the figure
    const auto changes = find_change_points(runs, true).changes;
    EXPECT_EQ(indices(changes), (std::vector<std::size_t>{3, 8}));
    EXPECT_EQ(changes[1].before, 60.0);
    EXPECT_EQ(changes[1].after, 50.0);
    // A measured figure whose runs agree to the last digit but for one move: that move.
    EXPECT_EQ(indices(find_change_points(runs, false).changes), (std::vector<std::size_t>{3, 8}));
}

// 60 runs: `before` for runs 0-29 and `after` from run 30 on, normal noise of `sd`, and the
// runs `odd` at `factor` times their level.
struct Planted {
    const char* name;
    double before, after, sd;
    std::vector<int> odd;
    double factor;
    std::vector<std::size_t> changes, set_aside;
};

std::vector<SeriesRun> planted_series(const Planted& p, std::uint64_t seed) {
    Noise noise{seed};
    std::vector<SeriesRun> runs;
    for (int i = 0; i < 60; ++i) {
        const double level = i < 30 ? p.before : p.after;
        double v = level + p.sd * noise.normal();
        if (std::find(p.odd.begin(), p.odd.end(), i) != p.odd.end()) v = level * p.factor;
        runs.push_back({v, {}});
    }
    return runs;
}

// A step of 17 noise sd (resizebench's 35 to 40 ms per call; dhrybench's DMIPS 5 % down) with
// one odd run at twice, three times or a tenth of its level, anywhere: the step is found at its
// run and the odd run is set aside, never a change. Two odd runs in a row are no level either;
// three are.
TEST(ChangePoints, OddRunsNeitherHideAStepNorShowAsAChange) {
    const double ms = 5.0 / 17;
    const Planted cases[] = {
        {"ms step", 35, 40, ms, {}, 1, {30}, {}},
        {"ms step, x2 early", 35, 40, ms, {12}, 2, {30}, {12}},
        {"ms step, x3 late", 35, 40, ms, {45}, 3, {30}, {45}},
        {"ms step, x0.1 last before it", 35, 40, ms, {29}, 0.1, {30}, {29}},
        {"ms step, x2 first after it", 35, 40, ms, {30}, 2, {31}, {30}},
        {"ms step, two runs x1.3", 35, 40, ms, {20, 21}, 1.3, {30}, {20, 21}},
        {"ms noise", 35, 35, ms, {}, 1, {}, {}},
        {"ms noise, x2", 35, 35, ms, {7}, 2, {}, {7}},
        {"ms noise, x0.1 first run", 35, 35, ms, {0}, 0.1, {}, {0}},
        {"ms noise, x3 last run", 35, 35, ms, {59}, 3, {}, {59}},
        {"ms noise, two runs x1.3 at the start", 35, 35, ms, {0, 1}, 1.3, {}, {0, 1}},
        {"ms noise, three runs x1.3: a level", 35, 35, ms, {40, 41, 42}, 1.3, {40, 43}, {}},
        {"dmips step", 18000, 17100, 53, {}, 1, {30}, {}},
        {"dmips step, x2", 18000, 17100, 53, {12}, 2, {30}, {12}},
        {"dmips step, x3", 18000, 17100, 53, {45}, 3, {30}, {45}},
        {"dmips step, x0.1 last before it", 18000, 17100, 53, {29}, 0.1, {30}, {29}},
        {"dmips noise, x0.1", 18000, 18000, 53, {33}, 0.1, {}, {33}},
    };
    for (const Planted& c : cases) {
        for (std::uint64_t seed = 1; seed <= 10; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const SeriesChanges found = find_change_points(planted_series(c, seed), false);
            EXPECT_EQ(indices(found.changes), c.changes);
            EXPECT_EQ(found.set_aside, c.set_aside);
            for (const auto& change : found.changes)
                EXPECT_TRUE(change.low && (*change.low > 1 || *change.high < 1));
        }
    }
}

// The penalised cost of a segmentation as the rule defines it, worked from its definition.
double penalised_cost(const std::vector<double>& x, const std::vector<std::size_t>& starts,
                      double sigma) {
    double total = 4 * std::log(static_cast<double>(x.size())) * static_cast<double>(starts.size());
    std::vector<std::size_t> bounds = {0};
    bounds.insert(bounds.end(), starts.begin(), starts.end());
    bounds.push_back(x.size());
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        double mean = 0;
        for (std::size_t i = bounds[k]; i < bounds[k + 1]; ++i) mean += x[i];
        mean /= static_cast<double>(bounds[k + 1] - bounds[k]);
        for (std::size_t i = bounds[k]; i < bounds[k + 1]; ++i)
            total += (x[i] - mean) * (x[i] - mean) / (sigma * sigma);
    }
    return total;
}

bool levels_long_enough(const std::vector<std::size_t>& starts, std::size_t n) {
    std::size_t from = 0;
    for (std::size_t s : starts) {
        if (s - from < 3) return false;
        from = s;
    }
    return n - from >= 3;
}

// Random series of a few levels, each of a random length and height.
std::vector<double> random_steps(Noise& noise, std::size_t n) {
    std::vector<double> x;
    double level = 0;
    while (x.size() < n) {
        level += 4 * noise.normal();
        const std::size_t length = 1 + static_cast<std::size_t>(noise.uniform() * 8);
        for (std::size_t i = 0; i < length && x.size() < n; ++i) x.push_back(level + noise.normal());
    }
    return x;
}

// Every segmentation of series of up to 14 runs tried: the one found costs the least of all
// whose levels have three runs, and is that one.
TEST(ChangePoints, TheSegmentationIsTheBestOfEverySegmentation) {
    Noise noise{2027};
    for (int k = 0; k < 2000; ++k) {
        const std::size_t n = 6 + static_cast<std::size_t>(noise.uniform() * 9);
        const std::vector<double> x = random_steps(noise, n);
        double least = std::numeric_limits<double>::infinity();
        std::vector<std::size_t> best;
        for (unsigned mask = 0; mask < (1u << (n - 1)); ++mask) {
            std::vector<std::size_t> starts;
            for (std::size_t i = 1; i < n; ++i) {
                if (mask & (1u << (i - 1))) starts.push_back(i);
            }
            if (!levels_long_enough(starts, n)) continue;
            const double cost = penalised_cost(x, starts, 1.0);
            if (cost < least) {
                least = cost;
                best = starts;
            }
        }
        const std::vector<std::size_t> found = optimal_changes(x, 1.0);
        ASSERT_EQ(found, best) << "series " << k << " of " << n << " runs";
    }
}

// Longer series, where pruning drops most starts: the same segmentation as trying every start
// for every end (the unpruned recursion, written out here).
TEST(ChangePoints, PruningDropsNoStartTheBestSegmentationNeeds) {
    Noise noise{40};
    for (int k = 0; k < 2000; ++k) {
        const std::size_t n = 40 + static_cast<std::size_t>(noise.uniform() * 160);
        const std::vector<double> x = random_steps(noise, n);
        const double beta = 4 * std::log(static_cast<double>(n));
        std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
        std::vector<std::size_t> last(n + 1, 0);
        best[0] = -beta;
        for (std::size_t t = 3; t <= n; ++t) {
            // The runs s..t-1 as one level: its sum of squares about its mean, s going down.
            double sum = 0, squares = 0;
            for (std::size_t s = t; s-- > 0;) {
                sum += x[s];
                squares += x[s] * x[s];
                const double length = static_cast<double>(t - s);
                if (t - s < 3) continue;
                const double c = best[s] + (squares - sum * sum / length) + beta;
                if (c < best[t]) {
                    best[t] = c;
                    last[t] = s;
                }
            }
        }
        std::vector<std::size_t> expected;
        for (std::size_t t = n; last[t] > 0; t = last[t]) expected.insert(expected.begin(), last[t]);
        const std::vector<std::size_t> found = optimal_changes(x, 1.0);
        ASSERT_NEAR(penalised_cost(x, found, 1.0), penalised_cost(x, expected, 1.0), 1e-9)
            << "series " << k << " of " << n << " runs";
    }
}

// Two runs far off their level would be cheaper as a level of their own: they are none (a
// level has three runs).
TEST(ChangePoints, TwoRunsAreNoLevel) {
    Noise noise{5};
    std::vector<double> x;
    for (int i = 0; i < 40; ++i) x.push_back(noise.normal());
    x[20] += 12;
    x[21] += 12;
    const std::vector<std::size_t> found = optimal_changes(x, 1.0);
    EXPECT_TRUE(levels_long_enough(found, x.size()));
    x[22] += 12;  // three are
    EXPECT_EQ(optimal_changes(x, 1.0), (std::vector<std::size_t>{20, 23}));
}

// The segmentation puts a change at run 4 (100 to 103), but the last run is back at 100: in the
// bootstrap's resamples of the runs the new level's median meets the old one's, so the
// interval of the ratio holds 1 and the change is not said.
TEST(ChangePoints, AChangeTheRunsCannotTellFromNoiseIsDropped) {
    const std::vector<double> x = {100, 100, 99, 100, 103, 102, 103, 103, 100};
    ASSERT_EQ(optimal_changes(x, series_noise(x)), std::vector<std::size_t>{4});
    std::vector<SeriesRun> runs;
    for (double v : x) runs.push_back({v, {}});
    const SeriesChanges found = find_change_points(runs, false);
    EXPECT_TRUE(found.changes.empty());
    EXPECT_TRUE(found.set_aside.empty());
}

// Neighbours differing by 1 throughout (0, 1, 0, ...): a noise sd of 1 / (0.6745 sqrt 2) =
// 1.0484, six of which a run 6.35 from the median of the runs about it exceeds and one 6.2 away
// does not; normal noise of
// sd 3 reads as 3, a step and an odd run in it not moving that.
TEST(ChangePoints, TheNoiseIsTheNeighboursMedianDifferenceAsAStandardDeviation) {
    std::vector<double> alternating;
    for (int i = 0; i < 30; ++i) alternating.push_back(i % 2);
    EXPECT_NEAR(series_noise(alternating), 1.0484, 0.0001);
    for (const auto& [value, odd] : {std::pair{7.35, true}, {7.2, false}, {-6.35, true},
                                      {-6.2, false}}) {
        SCOPED_TRACE(value);
        std::vector<double> x = alternating;
        x[10] = value;
        EXPECT_EQ(odd_runs(x, series_noise(x)),
                  odd ? std::vector<std::size_t>{10} : std::vector<std::size_t>{});
    }
    Noise noise{3};
    std::vector<double> x;
    for (int i = 0; i < 50000; ++i) x.push_back((i < 25000 ? 1000 : 1150) + 3 * noise.normal());
    x[100] = 5000;
    EXPECT_NEAR(series_noise(x), 3, 0.06);
}

}  // namespace
