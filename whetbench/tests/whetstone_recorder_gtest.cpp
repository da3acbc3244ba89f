// pout by kind of run, and the clock reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_clocks.h"
#include "whetstone_recorder.h"

namespace {

// pout adds to TimeUsed and Check and writes into arrays shared by the whole program, so each test
// starts from the values set here and not from what an earlier test left.
class RecorderTest : public ::testing::Test {
   protected:
    void SetUp() override {
        std::memset(loop_time, 0, sizeof loop_time);
        std::memset(headings, 0, sizeof headings);
        for (int i = 0; i <= section_count; i++) {
            // Differs from 0 and from what these tests pass in, so a slot that pout skipped can be
            // told from one it set to 0.
            results[i] = loop_mflops[i] = loop_mops[i] = -7.0f;  // untouched marker
        }
        // Starts above zero to show that pout adds to the sums instead of replacing them.
        TimeUsed = 1.5f;
        Check = 0.25f;
    }

    // Records section 2 (an MFLOPS section) and section 5 (a MOPS section); returns the output.
    std::string record_two_sections(int calibration_run) {
        ::testing::internal::CaptureStdout();
        // 3000000 operations in 0.5 s make 6.0 MFLOPS, and the 832000 in 2 s below make 0.416
        // MOPS.
        pout("N2 floating point", 3000000.0f, kind_mflops, -1.125f, 0.5f, calibration_run, 2);
        pout("N5 sin,cos etc.  ", 832000.0f, kind_mops, 0.499f, 2.0f, calibration_run, 5);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(RecorderTest, EveryRunUpdatesTimesTitlesAndSums) {
    for (int calibration_run : {first_calibration_run, 2, 7, measured_run}) {
        // The framework calls SetUp once per test; without this call the second round would start
        // with TimeUsed at 4.0.
        SetUp();
        record_two_sections(calibration_run);
        EXPECT_EQ(loop_time[2], 0.5f);
        EXPECT_EQ(loop_time[5], 2.0f);
        EXPECT_STREQ(headings[2], "N2 floating point");
        EXPECT_STREQ(headings[5], "N5 sin,cos etc.  ");
        EXPECT_EQ(TimeUsed, 1.5f + 0.5f + 2.0f);
        // Added in the order of the two pout calls, since float sums can depend on order and the
        // comparison is exact.
        EXPECT_EQ(Check, 0.25f + -1.125f + 0.499f);
    }
}

TEST_F(RecorderTest, FirstCalibrationRunRecordsCheckValuesOnly) {
    EXPECT_EQ(record_two_sections(first_calibration_run), "");
    EXPECT_EQ(results[2], -1.125f);
    EXPECT_EQ(results[5], 0.499f);
    EXPECT_EQ(loop_mflops[2], -7.0f);
    EXPECT_EQ(loop_mops[5], -7.0f);
}

TEST_F(RecorderTest, LaterCalibrationRunsRecordNoCheckValuesAndPrintNothing) {
    EXPECT_EQ(record_two_sections(2), "");
    EXPECT_EQ(results[2], -7.0f);
    EXPECT_EQ(results[5], -7.0f);
    EXPECT_EQ(loop_mflops[2], -7.0f);
    EXPECT_EQ(loop_mops[5], -7.0f);
}

TEST_F(RecorderTest, MeasuredRunPrintsTheFirstRunsResultWithRateAndSeconds) {
    // Stands for what the first calibration run stored. It differs from the -1.125 passed to pout,
    // so the printed text shows which of the two was used.
    results[2] = -1.12274742126464844f;
    results[5] = 0.49911010265350342f;
    EXPECT_EQ(record_two_sections(measured_run),
              "N2 floating point     -1.12274742126464844         6.000              0.500\n"
              "N5 sin,cos etc.        0.49911010265350342                   0.416    2.000\n");
    EXPECT_EQ(results[2], -1.12274742126464844f);  // the measured run's check value is not kept
    // The unused rate slot differs by kind: an MFLOPS section leaves the marker in loop_mops,
    // while a MOPS section leaves 0 in loop_mflops.
    EXPECT_EQ(loop_mops[2], mflops_marker);
    EXPECT_EQ(loop_mflops[2], 6.0f);
    EXPECT_EQ(loop_mops[5], 0.416f);
    EXPECT_EQ(loop_mflops[5], 0.0f);
}

TEST_F(RecorderTest, ASectionWithoutElapsedTimeHasRateZero) {
    results[3] = 1.0f;
    results[6] = 0.99999982118606567f;
    ::testing::internal::CaptureStdout();
    pout("N3 if then else  ", 103500.0f, kind_mops, 1.0f, 0.0f, measured_run, 3);
    // A negative time also gives rate 0, yet it is printed and added to TimeUsed as it is.
    pout("N6 floating point", 539400.0f, kind_mflops, 0.5f, -0.001f, measured_run, 6);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "N3 if then else        1.00000000000000000                   0.000    0.000\n"
              "N6 floating point      0.99999982118606567         0.000             -0.001\n");
    EXPECT_EQ(loop_mops[3], 0.0f);
    EXPECT_EQ(loop_mflops[6], 0.0f);
    EXPECT_EQ(TimeUsed, 1.5f + 0.0f + -0.001f);
}

TEST_F(RecorderTest, AnyKindButOneIsMops) {
    ::testing::internal::CaptureStdout();
    // Kind 0 lands in the MOPS column: 4000000 operations in 2 s give 2.0.
    pout("N7 assignments   ", 4000000.0f, 0, 3.0f, 2.0f, measured_run, 7);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(loop_mops[7], 2.0f);
    EXPECT_EQ(loop_mflops[7], 0.0f);
}

TEST(WhatTime, IsTheTickCountOverTheTicksPerSecond) {
    fake_clock_script("PROCESS_TICKS_PER_SECOND", {1000});
    fake_clock_script("PROCESS_TICKS", {2500});
    EXPECT_EQ(what_time(), 2.5f);
    fake_clock_script("PROCESS_TICKS_PER_SECOND", {1000000});
    // Too large for a float's 24-bit significand: it rounds to 123456792, and the expected value
    // below is rounded the same way.
    fake_clock_script("PROCESS_TICKS", {123456789});
    EXPECT_EQ(what_time(), 123456789.0f / 1000000.0f);
    fake_clock_script("PROCESS_TICKS_PER_SECOND", {1000});
}

}  // namespace
