// The Result column of this build against the reference arithmetic, within the tolerance that
// benchkit's validation allows the kit's build variants. In the reference build the kernel
// matches the model bit for bit (whetstone_kernel_gtest.cpp); here the point is the variant
// builds, whose evaluation may change trailing digits only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fake_clocks.h"
#include "programs/whet_reference.h"
#include "reference_model.h"
#include "whetstone_kernel.h"
#include "whetstone_recorder.h"

namespace {

double relative_difference(double value, double reference) {
    return std::fabs(value - reference) / std::fabs(reference);
}

TEST(ResultColumn, FirstCalibrationRunIsWithinTheVariantsToleranceOfTheReference) {
    fake_clock_script("PROCESS_TICKS", {0});
    fake_clock_script("PROCESS_MS", {0});
    std::memset(results, 0, sizeof results);
    whetstones(1, 100, first_calibration_run);
    const ModelRun model = model_whetstones(1);
    for (int section = 1; section <= 8; section++) {
        SCOPED_TRACE(testing::Message() << "N" << section << ": kernel " << results[section]
                                        << ", model " << model.check[section]);
        const double tolerance = benchkit::whet_result_tolerance[section - 1];
        const double printed_reference = benchkit::whet_reference_results[section - 1];
        if (tolerance == 0) {
            EXPECT_EQ(results[section], model.check[section]);
            EXPECT_EQ(results[section], printed_reference);
        } else {
            // Against the model of this build's libm, and against the figures benchkit holds.
            EXPECT_LE(relative_difference(results[section], model.check[section]), tolerance);
            EXPECT_LE(relative_difference(results[section], printed_reference), tolerance);
        }
    }
}

}  // namespace
