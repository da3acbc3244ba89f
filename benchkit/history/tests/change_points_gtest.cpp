// Change points on planted series: a step, a slow drift, pure noise, a count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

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
            const auto changes = find_change_points(runs, false);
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
            find_change_points(planted([](int) { return 1.0; }, 0.01, seed), false).empty());
        EXPECT_TRUE(
            find_change_points(planted([](int) { return 1.0; }, 0.01, seed, 5), false).empty());
    }
}

TEST(ChangePoints, ASlowDriftIsFoundWhereItHasMovedTheLevelNeverBeforeItStarts) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // Flat for 30 runs, then 0.3 % lower with every run: 9 % by the end.
        const auto runs =
            planted([](int i) { return i < 30 ? 1.0 : 1 - 0.003 * (i - 29); }, 0.005, seed);
        const auto changes = find_change_points(runs, false);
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
    const auto changes = find_change_points(runs, true);
    EXPECT_EQ(indices(changes), (std::vector<std::size_t>{3, 8}));
    EXPECT_EQ(changes[1].before, 60.0);
    EXPECT_EQ(changes[1].after, 50.0);
    // A measured figure whose runs agree to the last digit but for one move: that move.
    EXPECT_EQ(indices(find_change_points(runs, false)), (std::vector<std::size_t>{3, 8}));
}

}  // namespace
