// The kernel against an independent model of the reference arithmetic, and its use of the
// clock and the recorder.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "fake_clocks.h"
#include "section_titles.h"
#include "whetstone_kernel.h"
#include "whetstone_recorder.h"

namespace {

// The reference arithmetic, modelled: each single-precision operation is computed in double and
// rounded to float once, which gives the correctly rounded float result of + - * / (a double
// holds more than twice the bits of a float's significand). The math-function expressions are
// evaluated in double and rounded where they are stored.
float add(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }
float sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - b); }
float mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * b); }
float quo(float a, float b) { return static_cast<float>(static_cast<double>(a) / b); }

const float t0 = std::bit_cast<float>(0x3EFFFFF8u);
const float t1 = std::bit_cast<float>(0x3F000004u);
const float t2 = 2.0f;

float other_multiplier(float t) { return t == t0 ? t1 : t0; }

struct ModelRun {
    float check[9];  // check values by section
    float sum;       // Check: the sum in section order
};

void model_array_statements(float* e, float t, float last_divisor, bool divide_last) {
    e[0] = mul(sub(add(add(e[0], e[1]), e[2]), e[3]), t);
    e[1] = mul(add(sub(add(e[0], e[1]), e[2]), e[3]), t);
    e[2] = mul(add(add(sub(e[0], e[1]), e[2]), e[3]), t);
    const float last = add(add(add(-e[0], e[1]), e[2]), e[3]);
    e[3] = divide_last ? quo(last, last_divisor) : mul(last, t);
}

float model_atan_step(float a, float x, float y, float t) {
    const double denominator =
        std::cos(static_cast<double>(add(x, y))) + std::cos(static_cast<double>(sub(x, y))) - 1.0;
    const double argument = static_cast<double>(t2) * std::sin(static_cast<double>(a)) *
                            std::cos(static_cast<double>(a)) / denominator;
    return static_cast<float>(static_cast<double>(t) * std::atan(argument));
}

ModelRun model_whetstones(int passes) {
    const int s = 100;
    ModelRun run{};
    float e[4] = {1.0f, -1.0f, -1.0f, -1.0f};
    float t = t0;
    for (int p = 0; p < passes; p++, t = other_multiplier(t)) {
        for (int i = 0; i < 120 * s; i++) model_array_statements(e, t, 0.0f, false);
    }
    run.check[1] = e[3];

    t = t0;
    for (int p = 0; p < passes; p++, t = other_multiplier(t)) {
        for (int i = 0; i < 14 * s * 6; i++) model_array_statements(e, t, t2, true);
    }
    run.check[2] = e[3];

    int j = 1;
    for (int i = 0; i < passes * 345 * s; i++) {
        j = (j == 1) ? 2 : 3;
        j = (j > 2) ? 0 : 1;
        j = (j < 1) ? 1 : 0;
    }
    run.check[3] = static_cast<float>(j);

    e[0] = 6.0f;  // N4 keeps j, k, l at 1, 2, 3 and stores 6 into e[1] and e[0]
    e[1] = 6.0f;
    run.check[4] = add(e[0], e[1]);

    float x = 0.5f;
    float y = 0.5f;
    t = t0;
    for (int p = 0; p < passes; p++, t = other_multiplier(t)) {
        for (int i = 1; i < 32 * s; i++) {
            x = model_atan_step(x, x, y, t);
            y = model_atan_step(y, x, y, t);
        }
    }
    run.check[5] = y;

    x = y = 1.0f;
    float z = 1.0f;
    for (int i = 0; i < passes * 899 * s; i++) {
        x = y;
        y = z;
        x = mul(t0, add(x, y));
        y = mul(t1, add(x, y));
        z = quo(add(x, y), t2);
    }
    run.check[6] = z;

    e[0] = 1.0f;
    e[1] = 2.0f;
    e[2] = 3.0f;
    for (int i = 0; i < passes * 616 * s; i++) {
        e[0] = e[1];
        e[1] = e[2];
        e[2] = e[0];
    }
    run.check[7] = e[2];

    x = 0.75f;
    for (int i = 0; i < passes * 93 * s; i++) {
        x = static_cast<float>(
            std::sqrt(std::exp(std::log(static_cast<double>(x)) / static_cast<double>(t1))));
    }
    run.check[8] = x;

    run.sum = 0.0f;
    for (int section = 1; section <= 8; section++) run.sum = add(run.sum, run.check[section]);
    return run;
}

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
