// Build facts from this test's own build folder, machine facts from a made-up system tree, and
// the warnings they lead to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/build_info.h"
#include "core/machine_info.h"
#include "core/warnings.h"

using namespace benchkit;
namespace fs = std::filesystem;

TEST(BuildInfo, ReadsThisBuildsCacheAndCompiler) {
    // The expected values are macros compiled into this test, so it follows whatever configuration
    // it was built in.
    const BuildInfo b = read_build_info(KIT_BUILD_DIR);
    EXPECT_TRUE(b.cache_found);
    EXPECT_EQ(b.build_type, KIT_BUILD_TYPE);
    EXPECT_FALSE(b.compiler.empty());
    // A build with any other compiler fails here until its id is added.
    EXPECT_TRUE(b.compiler_id == "GNU" || b.compiler_id == "Clang") << b.compiler_id;
    EXPECT_FALSE(b.compiler_version.empty());
    EXPECT_NE(b.cxx_flags.find("-ffp-contract=off"), std::string::npos);
    EXPECT_EQ(b.sanitize, static_cast<bool>(KIT_SANITIZED));
}

TEST(BuildInfo, OptimisationLevelOfTheFlags) {
    // Having an -O flag is not enough: -O0 and -Og count as unoptimised, and a bare -O as
    // optimised.
    const std::pair<const char*, bool> cases[] = {
        {"-ffp-contract=off -O2 -DNDEBUG", true},
        {"-O3 -march=native", true},
        {"-Os", true},
        {"-Ofast", true},
        {"-O", true},
        {"-O0 -g", false},
        {"-Og", false},
        {"-g", false},
        {"", false},
        {"-O2 -O0", false},  // the last one counts, as for the compiler
        {"-O0 -O2", true}};
    for (const auto& [flags, optimised] : cases)
        EXPECT_EQ(flags_optimise(flags), optimised) << flags;
}

TEST(Warnings, BuildsUnfitForMeasuring) {
    // Only `optimised` is set, so the defaults of all other fields must warn of nothing.
    BuildInfo release;
    release.optimised = true;
    EXPECT_TRUE(build_warnings(release).empty());

    BuildInfo checked;
    checked.optimised = false;
    checked.sanitize = true;
    const auto w = build_warnings(checked);
    // Fatal on a wrong count, because the lines below index into the list; they also fix the order
    // of the warnings.
    ASSERT_EQ(w.size(), 2u);
    EXPECT_STREQ(warning_name(w[0].id), "unoptimised_build");
    EXPECT_STREQ(warning_name(w[1].id), "sanitizer_build");
}

TEST(Warnings, BusyMachineAndFrequencyScaling) {
    // A load of 1.5 after the run is accepted, while 1.0 before it already warns in the next case:
    // the run itself adds to the load, so the later limit is higher.
    FrequencyScaling performance{true, {"performance"}, ""};
    EXPECT_TRUE(machine_warnings(performance, std::array<double, 3>{0.2, 0.1, 0.1},
                                 std::array<double, 3>{1.5, 0.5, 0.2})
                    .empty());
    // One processor with a governor other than performance is enough for the warning.
    FrequencyScaling ondemand{true, {"ondemand", "performance"}, ""};
    const auto w = machine_warnings(ondemand, std::array<double, 3>{1.0, 0.5, 0.2},
                                    std::array<double, 3>{2.5, 1.0, 0.5});
    ASSERT_EQ(w.size(), 3u);
    EXPECT_STREQ(warning_name(w[0].id), "load_average_before");
    EXPECT_NE(w[0].message.find("1.00"), std::string::npos);
    EXPECT_STREQ(warning_name(w[1].id), "load_average_after");
    EXPECT_STREQ(warning_name(w[2].id), "frequency_scaling");
    EXPECT_NE(w[2].message.find("ondemand"), std::string::npos);
    // Unknown load averages and a system without cpufreq warn of nothing.
    EXPECT_TRUE(machine_warnings(FrequencyScaling{}, std::nullopt, std::nullopt).empty());
}

TEST(MachineInfo, ReadsAMadeUpSystemTree) {
    // The process id keeps test processes running at the same time out of each other's tree.
    const fs::path root =
        fs::temp_directory_path() / ("benchkit_root_" + std::to_string(::getpid()));
    fs::remove_all(root);
    // The temporary stream closes at the end of its statement, so the text is on disk before
    // anything reads it.
    auto write = [&](const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("proc/cpuinfo",
          "processor\t: 0\nmodel name\t: Test CPU 3000\n\nprocessor\t: 1\n"
          "model name\t: Test CPU 3000\n");
    write("proc/meminfo", "MemTotal:       2048 kB\nMemFree:        1024 kB\n");
    write("proc/loadavg", "0.50 0.25 0.10 1/100 1234\n");
    write("etc/os-release", "NAME=\"Test\"\nPRETTY_NAME=\"Test OS 1\"\n");
    write("sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n");
    write("sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "performance\n");
    // Its name starts with cpu but has no number after it, so it must add no governor.
    fs::create_directories(root / "sys/devices/system/cpu/cpufreq");  // not a processor

    const MachineInfo m = read_machine_info(root.string());
    EXPECT_EQ(m.cpu_model, "Test CPU 3000");
    EXPECT_EQ(m.logical_processors, 2);
    // The kB of meminfo are units of 1024 bytes: 2048 kB is 2097152 bytes.
    EXPECT_EQ(m.memory_bytes, 2048 * 1024);
    EXPECT_EQ(m.os, "Test OS 1");
    EXPECT_TRUE(m.frequency_scaling.shown);
    // Sorted by name, not by processor: cpu0 has powersave, yet performance comes first.
    EXPECT_EQ(m.frequency_scaling.governors,
              (std::vector<std::string>{"performance", "powersave"}));
    const LoadAverage load = read_load_average(root.string());
    ASSERT_TRUE(load);
    EXPECT_EQ((*load)[0], 0.5);

    // The tree is taken away in two steps: without sys there is no frequency scaling to show, and
    // without the rest no load average. The second step also cleans up.
    fs::remove_all(root / "sys");
    EXPECT_FALSE(read_machine_info(root.string()).frequency_scaling.shown);
    fs::remove_all(root);
    EXPECT_FALSE(read_load_average(root.string()));
}
