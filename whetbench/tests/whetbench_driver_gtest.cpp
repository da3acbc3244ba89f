// The driver's decisions: run mode, end of calibration, pass count and rating.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "whetbench_driver.h"

namespace {

struct ModeCase {
    std::vector<const char*> arguments;
    int interactive;
};

TEST(InteractiveMode, FirstCharacterOfTheFirstArgumentDecides) {
    const ModeCase cases[] = {
        {{}, 1},    {{"N"}, 0}, {{"n"}, 0},      {{"No"}, 0},     {{"nothing"}, 0}, {{"-n"}, 1},
        {{"x"}, 1}, {{""}, 1},  {{"x", "n"}, 1}, {{"n", "x"}, 0}, {{" N"}, 1},
    };
    for (const ModeCase& c : cases) {
        std::vector<const char*> argv = {"whetbench"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        argv.push_back(nullptr);
        EXPECT_EQ(interactive_mode(static_cast<int>(argv.size()) - 1, argv.data()), c.interactive)
            << (c.arguments.empty() ? "(no argument)" : c.arguments[0]);
    }
}

TEST(Calibration, EndsOnlyOnMoreThanTwoSeconds) {
    EXPECT_FALSE(calibration_done(0.0f));
    EXPECT_FALSE(calibration_done(1.99f));
    EXPECT_FALSE(calibration_done(2.0f));
    EXPECT_TRUE(calibration_done(std::nextafter(2.0f, 3.0f)));
    EXPECT_TRUE(calibration_done(150.0f));
}

struct PassesCase {
    int target;
    std::int32_t passes;
    float time_used;
    std::int32_t expected;
};

TEST(MeasuredPasses, TargetTimesPassesOverTimeTruncatedAtLeastOneAtMostInt32) {
    const PassesCase cases[] = {
        {100, 1, 2.5f, 40},
        {100, 1, 3.0f, 33},  // truncated, not rounded
        {100, 25, 3.0f, 833},
        {100, 1, 100.0f, 1},
        {100, 1, 150.0f, 1},  // a quotient of 0 becomes 1 pass
        {100, 7, 0.0f, 7},    // a clock that did not advance: not recomputed
        {100, 9765625, 0.0f, 9765625},
        // The quotient is single precision: 976562500 is held as 976562496.
        {100, 9765625, 0.5f, 1953124992},
        {100, 9765625, 0.4f, 2147483647},  // beyond the range: clamped
        {100, 9765625, 1e-30f, 2147483647},
        {1, 25, 0.05f, 500},
    };
    for (const PassesCase& c : cases) {
        EXPECT_EQ(measured_passes(c.target, c.passes, c.time_used), c.expected)
            << c.target << " s, " << c.passes << " passes, " << c.time_used << " s";
    }
}

TEST(Mwips, PassesTimesLoopScaleOverTenTimesTheSectionTime) {
    EXPECT_EQ(mwips_rating(40, 10.0f), 40.0f);
    EXPECT_EQ(mwips_rating(3, 7.0f), 300.0f / 70.0f);
    EXPECT_EQ(mwips_rating(40, 0.0f), 0.0f);
    // The product of passes and loop scale is rounded to single precision.
    EXPECT_EQ(mwips_rating(16777217, 1.0f), 16777216.0f * 100.0f / 10.0f);
}

}  // namespace
