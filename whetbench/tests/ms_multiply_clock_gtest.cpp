// The clock of builds configured with WHETBENCH_MS_MULTIPLY: the millisecond count times the
// single-precision 0.001 (0.0010000000474974513), whose error shows in the seconds where the
// division by 1000 would give the exact value.
#include <gtest/gtest.h>

#include <iomanip>
#include <string>

#include "fake_clocks.h"
#include "whetstone_kernel.h"
#include "whetstone_recorder.h"

namespace {

TEST(MillisecondMultiplyClock, SecondsAreTheMillisecondsTimesTheSinglePrecisionThousandth) {
    const struct {
        std::int64_t ms;
        float seconds;  // the product rounded to float; in the comment, the quotient by 1000
    } cases[] = {
        {3, 0.003000000026077032f},    // 0.003000000026077032, the same
        {10, 0.010000000707805157f},   // 0.009999999776482582
        {1234, 1.2340000867843628f},   // 1.2339999675750732
        {100000000, 100000.0078125f},  // 100000
    };
    for (const auto& c : cases) {
        fake_clock_script("PROCESS_MS", {c.ms});
        fake_clock_script("PROCESS_TICKS", {999999});
        const float seconds = what_time();
        EXPECT_EQ(seconds, c.seconds)
            << c.ms << " ms gave " << std::setprecision(17) << seconds << " seconds";
        EXPECT_EQ(fake_clock_reads("PROCESS_MS"), 1);
        EXPECT_EQ(fake_clock_reads("PROCESS_TICKS"), 0);
    }
}

TEST(MillisecondMultiplyClock, TheSectionLineShowsTheProductsSeconds) {
    // N2 runs from 0 to 100,000,000 ms; every other section reads the same time twice.
    fake_clock_script("PROCESS_MS", {0, 0, 0, 100000000});
    TimeUsed = 0.0f;
    testing::internal::CaptureStdout();
    whetstones(1, 100, measured_run);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake_clock_reads("PROCESS_MS"), 16);
    EXPECT_EQ(loop_time[1], 0.0f);
    EXPECT_EQ(loop_time[2], 100000.0078125f);
    EXPECT_EQ(TimeUsed, 100000.0078125f);
    // The rate, 134,400 operations in that time, rounds to 0.000; the time widens its field.
    const std::size_t line = report.find("N2 floating point");
    ASSERT_NE(line, std::string::npos) << report;
    const std::string tail = "     0.000          100000.008\n";
    EXPECT_EQ(report.compare(report.find('\n', line) + 1 - tail.size(), tail.size(), tail), 0)
        << report;
}

}  // namespace
