// The time-left estimate for whetbench, fed a real output line by line at chosen times.
#include <gtest/gtest.h>

#include "programs/programs.h"
#include "run/progress.h"
#include "test_data.h"

using namespace benchkit;

namespace {

// Feeds the real output up to and including the first line that starts with `prefix`.
void feed_through(WhetbenchWatch& watch, const std::string& out, std::size_t& fed,
                  const std::string& prefix, double now) {
    std::size_t at = out.find("\n" + prefix, fed > 0 ? fed - 1 : 0);
    ASSERT_NE(at, std::string::npos) << prefix;
    fed = out.find('\n', at + 1) + 1;
    watch.observe(now, out.substr(0, fed));
}

}  // namespace

TEST(WhetbenchWatch, EstimatesCalibrationAndTheMeasuredRunFromTheTimePerPass) {
    const std::string out = real_output("whetbench.stdout");
    const WhetOutput parsed = parse_whetbench(out);
    ASSERT_GE(parsed.calibration.size(), 2u);
    const double per_pass = 0.004;  // the wall time this test pretends a pass takes

    WhetbenchWatch watch;
    std::size_t fed = 0;
    double now = 0.5;
    EXPECT_FALSE(watch.seconds_left(now));  // nothing known before the first attempt ends
    feed_through(watch, out, fed, "Calibrate", now);
    EXPECT_EQ(watch.phase(), "calibrating, attempt 1");
    for (std::size_t k = 0; k < parsed.calibration.size(); ++k) {
        now += per_pass * static_cast<double>(parsed.calibration[k].passes);
        feed_through(watch, out, fed, " ", now);  // the calibration line
        if (k + 1 < parsed.calibration.size() && k >= 1) {
            // The next attempt takes five times as long, and is followed by the measured run
            // when it will pass two seconds.
            const double attempt =
                per_pass * 5.0 * static_cast<double>(parsed.calibration[k].passes);
            double expected = attempt;
            if (parsed.calibration[k].seconds * 5 > 2.0) {
                expected += per_pass * 100.0 * 5.0 *
                            static_cast<double>(parsed.calibration[k].passes) /
                            (parsed.calibration[k].seconds * 5);
            }
            ASSERT_TRUE(watch.seconds_left(now));
            EXPECT_NEAR(*watch.seconds_left(now), expected, expected * 1e-9);
            EXPECT_NEAR(*watch.seconds_left(now + attempt / 4), expected - attempt / 4,
                        expected * 1e-9);
        }
    }
    feed_through(watch, out, fed, "Use", now);
    const double measured = per_pass * static_cast<double>(*parsed.passes);
    ASSERT_TRUE(watch.seconds_left(now));
    EXPECT_NEAR(*watch.seconds_left(now), measured, measured * 1e-9);
    EXPECT_NEAR(*watch.seconds_left(now + measured / 4), measured * 3 / 4, measured * 1e-9);
    EXPECT_EQ(*watch.seconds_left(now + measured + 5), 0.0);  // late: never below zero

    feed_through(watch, out, fed, "N3", now + 30);
    EXPECT_EQ(watch.phase(), "measured run, 3 of 8 sections");
    feed_through(watch, out, fed, "MWIPS", now + measured);
    EXPECT_EQ(watch.phase(), "done");
    EXPECT_EQ(*watch.seconds_left(now + measured), 0.0);
}

TEST(WhetbenchWatch, LinesMaySplitAcrossReads) {
    const std::string out = real_output("whetbench_short.stdout");
    WhetbenchWatch whole, pieces;
    whole.observe(1.0, out);
    for (std::size_t n = 1; n <= out.size(); n += 7) pieces.observe(1.0, out.substr(0, n));
    pieces.observe(1.0, out);
    EXPECT_EQ(whole.phase(), "done");
    EXPECT_EQ(pieces.phase(), "done");
}

// An endless line, in pieces as it comes, is skipped without being kept; the lines after it
// still count.
TEST(WhetbenchWatch, AnEndlessLineIsSkipped) {
    const std::string out = std::string(4 << 20, '7') + "\n" +
                            "       0.00 Seconds          1   Passes (x 100)\n" + "     9" +
                            std::string(100, '9') + " Seconds 99   Passes (x 100)\n" +
                            real_output("whetbench_short.stdout");
    WhetbenchWatch watch;
    for (std::size_t n = 65536; n < out.size(); n += 65536) watch.observe(1.0, out.substr(0, n));
    watch.observe(1.0, out);
    EXPECT_EQ(watch.phase(), "done");
}

TEST(StatusLine, FormatsSeconds) {
    EXPECT_EQ(StatusLine::format_seconds(4.4), "4 s");
    EXPECT_EQ(StatusLine::format_seconds(125), "2 min 05 s");
    EXPECT_EQ(StatusLine::format_seconds(-1), "0 s");
}
