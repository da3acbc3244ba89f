// The warnings a run takes from its build and its machine: a build unfit for measuring, a busy
// machine and frequency scaling.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "machine/build_info.h"
#include "machine/machine_info.h"
#include "run/warnings.h"

using namespace benchkit;

TEST(Warnings, BuildsUnfitForMeasuring) {
    BuildInfo release;
    release.optimised = true;
    EXPECT_TRUE(build_warnings(release).empty());

    BuildInfo checked;
    checked.optimised = false;
    checked.sanitize = true;
    const auto w = build_warnings(checked);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_STREQ(warning_name(w[0].id), "unoptimised_build");
    EXPECT_STREQ(warning_name(w[1].id), "sanitizer_build");
}

TEST(Warnings, BusyMachineAndFrequencyScaling) {
    using Load = std::array<double, 3>;
    const FrequencyScaling performance{true, {"performance"}, ""};
    const FrequencyScaling none{};
    // A quiet machine running the kit's one program for two minutes.
    EXPECT_TRUE(
        machine_warnings(performance, Load{0.2, 0.1, 0.1}, Load{0.9, 0.5, 0.2}, 120, 0.1).empty());

    // Busy before the run, by the load average and by the sample.
    auto w = machine_warnings(none, Load{1.5, 0.5, 0.2}, Load{1.0, 0.5, 0.2}, 120, 1.2);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_STREQ(warning_name(w[0].id), "load_average_before");
    EXPECT_NE(w[0].message.find("1.50"), std::string::npos) << w[0].message;
    EXPECT_NE(w[0].message.find("1.20 processors busy"), std::string::npos) << w[0].message;

    // The load average of a build that has just ended, on processors idle now: no warning, and
    // its decay over the run is not taken for other work during it.
    EXPECT_TRUE(
        machine_warnings(none, Load{10.9, 4.0, 1.5}, Load{2.0, 1.5, 1.0}, 128, 0.05).empty());
    ASSERT_TRUE(load_during_run(Load{10.9, 0, 0}, Load{2.0, 0, 0}, 128));
    EXPECT_NEAR(*load_during_run(Load{10.9, 0, 0}, Load{2.0, 0, 0}, 128), 0.80, 0.01);

    // Two tasks on average during the run: another besides the kit's program.
    w = machine_warnings(none, Load{0.5, 0.5, 0.5}, Load{2.5, 1.0, 0.5}, 120, 0.0);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_STREQ(warning_name(w[0].id), "load_average_after");
    EXPECT_NE(w[0].message.find("about 2.81 tasks"), std::string::npos) << w[0].message;

    const FrequencyScaling ondemand{true, {"ondemand", "performance"}, ""};
    w = machine_warnings(ondemand, std::nullopt, std::nullopt, 120);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_STREQ(warning_name(w[0].id), "frequency_scaling");
    EXPECT_NE(w[0].message.find("ondemand"), std::string::npos);
    EXPECT_TRUE(machine_warnings(none, std::nullopt, std::nullopt, 120).empty());
}

// Over a short run the load average barely moves: solving it for the tasks during the run gave
// -2814 tasks after a busy build had just ended. A short run takes the processors' busy time over
// the run instead, and a long one never reports fewer than no tasks.
TEST(Warnings, TheLoadDuringAShortRunComesFromTheProcessorsBusyTime) {
    using Load = std::array<double, 3>;
    const FrequencyScaling none{};
    const Load after_build{10.9, 4.0, 1.5}, a_little_lower{10.4, 4.0, 1.5};
    // Five seconds after a build: busy time alone decides, and says what the machine held.
    auto during = load_during_run(after_build, a_little_lower, 5, 0.98);
    ASSERT_TRUE(during);
    EXPECT_DOUBLE_EQ(*during, 0.98);
    EXPECT_TRUE(machine_warnings(none, after_build, a_little_lower, 5, 0.05, 0.98).empty());
    // Without a busy-time reading, a short run's load is not known rather than wild.
    EXPECT_FALSE(load_during_run(after_build, a_little_lower, 5));
    // Busy beside the kit's program during a short run: warned, with the processors named.
    auto w = machine_warnings(none, Load{0.1, 0, 0}, Load{0.2, 0, 0}, 5, 0.05, 3.25);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_STREQ(warning_name(w[0].id), "load_average_after");
    EXPECT_NE(w[0].message.find("about 3.25 processors were busy during the run"),
              std::string::npos)
        << w[0].message;
    // Copies: only what is above the copies' own tasks is others' work.
    EXPECT_FALSE(copies_load_warning(Load{0.1, 0, 0}, Load{0.2, 0, 0}, 5, 4.0, 4.5));
    ASSERT_TRUE(copies_load_warning(Load{0.1, 0, 0}, Load{0.2, 0, 0}, 5, 4.0, 5.5));
    // A long run keeps the load average, and a steep fall in it is not read as negative tasks.
    during = load_during_run(Load{40.0, 0, 0}, Load{1.0, 0, 0}, 60, 0.9);
    ASSERT_TRUE(during);
    EXPECT_GE(*during, 0.0);
}
