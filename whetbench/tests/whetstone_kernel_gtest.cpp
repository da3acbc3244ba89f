// The kernel against an independent model of the reference arithmetic, and its use of the
// clock and the recorder.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fake_clocks.h"
#include "reference_model.h"
#include "section_titles.h"
#include "whetstone_kernel.h"
#include "whetstone_recorder.h"

namespace {

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }

// The sections rated in MFLOPS; the others are rated in MOPS.
const bool mflops[9] = {false, true, true, false, false, false, true, false, false};

class KernelTest : public ::testing::Test {
   protected:
    void SetUp() override {
        fake_clock_script("PROCESS_TICKS", {0});
        fake_clock_script("PROCESS_TICKS_PER_SECOND", {1000});
        std::memset(results, 0, sizeof results);
        std::memset(headings, 0, sizeof headings);
        TimeUsed = 0.0f;
    }
};

TEST_F(KernelTest, FirstCalibrationRunRecordsTheReferenceCheckValuesBitForBit) {
    whetstones(1, 100, first_calibration_run);
    const ModelRun model = model_whetstones(1);
    for (int section = 1; section <= 8; section++) {
        EXPECT_EQ(bits(results[section]), bits(model.check[section]))
            << "section " << section << ": kernel " << results[section] << ", model "
            << model.check[section];
    }
    EXPECT_EQ(bits(Check), bits(model.sum));
    // The sections that reach fixed points.
    EXPECT_EQ(results[3], 1.0f);
    EXPECT_EQ(results[4], 12.0f);
    EXPECT_EQ(results[7], 3.0f);
}

TEST_F(KernelTest, LaterPassesAlternateTheMultiplierAndOnlyCheckChanges) {
    whetstones(1, 100, first_calibration_run);
    float first[9];
    std::memcpy(first, results, sizeof first);
    whetstones(2, 100, 2);
    const ModelRun model = model_whetstones(2);
    EXPECT_EQ(bits(Check), bits(model.sum)) << "kernel " << Check << ", model " << model.sum;
    EXPECT_EQ(std::memcmp(first, results, sizeof first), 0);
    EXPECT_NE(bits(model.check[1]), bits(first[1]));  // the second pass changed the values
}

TEST_F(KernelTest, TitlesAreTheSeventeenCharacterHeadings) {
    whetstones(0, 100, 2);
    for (int section = 1; section <= 8; section++) {
        EXPECT_STREQ(headings[section], section_titles[section]);
        EXPECT_EQ(std::strlen(headings[section]), 17u);
    }
}

TEST_F(KernelTest, EachSectionIsTimedByTwoClockReadingsAndNOneIsChargedATenth) {
    // Section k runs from 100 k seconds for k seconds; N1 runs 20 seconds.
    fake_clock_script("PROCESS_TICKS",
                      {0, 20000, 200000, 202000, 300000, 303000, 400000, 404000, 500000, 505000,
                       600000, 606000, 700000, 707000, 800000, 808000});
    ::testing::internal::CaptureStdout();
    whetstones(1, 100, measured_run);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(fake_clock_reads("PROCESS_TICKS"), 16);
    const float expected_seconds[9] = {0, 2, 2, 3, 4, 5, 6, 7, 8};
    for (int section = 1; section <= 8; section++) {
        EXPECT_EQ(loop_time[section], expected_seconds[section]) << "section " << section;
    }
    EXPECT_EQ(TimeUsed, 37.0f);
}

TEST_F(KernelTest, OperationCountsOfTheSections) {
    // One second per section (N1 ten seconds), three passes: each rate is ops per pass times 3
    // divided by a million.
    fake_clock_script("PROCESS_TICKS", {0, 10000, 10000, 11000, 11000, 12000, 12000, 13000, 13000,
                                        14000, 14000, 15000, 15000, 16000, 16000, 17000});
    ::testing::internal::CaptureStdout();
    whetstones(3, 100, measured_run);
    ::testing::internal::GetCapturedStdout();
    // 16 x 1200, 96 x 1400, 3 x 34500, 15 x 21000, 26 x 3200, 6 x 89900, 3 x 61600, 4 x 9300.
    const float ops_per_pass[9] = {0, 19200, 134400, 103500, 315000, 83200, 539400, 184800, 37200};
    for (int section = 1; section <= 8; section++) {
        const float rate = ops_per_pass[section] * 3.0f / 1000000.0f;
        if (mflops[section]) {
            EXPECT_EQ(loop_mflops[section], rate) << "section " << section;
            EXPECT_EQ(loop_mops[section], mflops_marker);
        } else {
            EXPECT_EQ(loop_mops[section], rate) << "section " << section;
            EXPECT_EQ(loop_mflops[section], 0.0f);
        }
    }
}

TEST_F(KernelTest, NoPassesDoNoWorkAndGiveRatesOfZero) {
    fake_clock_script("PROCESS_TICKS", {0, 1000, 2000, 3000});
    ::testing::internal::CaptureStdout();
    whetstones(0, 100, measured_run);
    ::testing::internal::GetCapturedStdout();
    for (int section = 1; section <= 8; section++) {
        EXPECT_EQ(loop_mflops[section], 0.0f) << "section " << section;
        EXPECT_EQ(loop_mops[section], mflops[section] ? mflops_marker : 0.0f)
            << "section " << section;
    }
    // The start values: e[3] twice, j, e[0] + e[1] of N1's start, x, z, e[2], x.
    EXPECT_EQ(Check, -1.0f - 1.0f + 1.0f + 0.0f + 0.5f + 1.0f + 3.0f + 0.75f);
}

}  // namespace
