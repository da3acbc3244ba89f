// Build facts from this test's own build folder, machine facts from a made-up system tree, and
// the warnings they lead to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "machine/build_info.h"
#include "machine/machine_info.h"
#include "run/warnings.h"

using namespace benchkit;
namespace fs = std::filesystem;

TEST(BuildInfo, ReadsThisBuildsCacheAndCompiler) {
    const BuildInfo b = read_build_info(KIT_BUILD_DIR);
    EXPECT_TRUE(b.cache_found);
    EXPECT_EQ(b.build_type, KIT_BUILD_TYPE);
    EXPECT_FALSE(b.compiler.empty());
    EXPECT_TRUE(b.compiler_id == "GNU" || b.compiler_id == "Clang") << b.compiler_id;
    EXPECT_FALSE(b.compiler_version.empty());
    EXPECT_NE(b.cxx_flags.find("-ffp-contract=off"), std::string::npos);
    EXPECT_EQ(b.sanitize, static_cast<bool>(KIT_SANITIZED));
}

// An installed build says how it was made in build-settings.txt; one copied from the machine
// that built it also says where, and only then does the record carry an origin.
TEST(BuildInfo, AnInstalledBuildsSettingsAndTheOriginOfACopiedOne) {
    const fs::path dir =
        fs::temp_directory_path() / ("benchkit_build_info_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string settings =
        "# How the programs beside this file were built\n"
        "CMAKE_CXX_COMPILER_ID:STRING=GNU\nCMAKE_CXX_COMPILER_VERSION:STRING=12.2.0\n"
        "CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_CXX_FLAGS_RELEASE:STRING=-O2 -DNDEBUG\n";
    std::ofstream(dir / installed_build_settings) << settings;
    const BuildInfo installed = read_build_info(dir);
    EXPECT_TRUE(installed.cache_found);
    EXPECT_EQ(installed.compiler_id + " " + installed.compiler_version, "GNU 12.2.0");
    EXPECT_TRUE(installed.optimised);
    EXPECT_FALSE(to_json(installed).contains("origin"));

    std::ofstream(dir / installed_build_settings)
        << settings << "KIT_BUILD_ORIGIN:STRING=built on h1 (x86_64, Debian 12), copied\n";
    EXPECT_EQ(to_json(read_build_info(dir))["origin"], "built on h1 (x86_64, Debian 12), copied");
    fs::remove_all(dir);
}

TEST(BuildInfo, OptimisationLevelOfTheFlags) {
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

TEST(MachineInfo, BusyProcessorsBetweenTwoReadingsOfProcStat) {
    const std::string before =
        "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 50 0 50 400 0 0 0 0 0 0\n"
        "cpu1 50 0 50 400 0 0 0 0 0 0\nintr 1\n";
    // 350 of 1000 ticks busy (user, system, irq), iowait idle: 0.35 of two processors.
    const std::string after =
        "cpu  300 0 150 1350 100 100 0 0 0 0\ncpu0 1 0 0 0 0 0 0 0 0 0\n"
        "cpu1 1 0 0 0 0 0 0 0 0 0\n";
    ASSERT_TRUE(busy_processors(before, after));
    EXPECT_NEAR(*busy_processors(before, after), 0.7, 1e-12);
    EXPECT_FALSE(busy_processors(before, before));
    EXPECT_FALSE(busy_processors("", after));
}

TEST(MachineInfo, ReadsAMadeUpSystemTree) {
    const fs::path root =
        fs::temp_directory_path() / ("benchkit_root_" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto write = [&](const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("proc/cpuinfo",
          "processor\t: 0\nmodel name\t: Test CPU 3000\nphysical id\t: 0\ncore id\t: 0\n"
          "cpu MHz\t\t: 2596.146\n\n"
          "processor\t: 1\nmodel name\t: Test CPU 3000\nphysical id\t: 0\ncore id\t: 0\n");
    write("sys/devices/system/cpu/cpu0/cache/index0/level", "1\n");
    write("sys/devices/system/cpu/cpu0/cache/index0/type", "Data\n");
    write("sys/devices/system/cpu/cpu0/cache/index0/size", "32K\n");
    write("sys/devices/system/cpu/cpu0/cache/index1/level", "3\n");
    write("sys/devices/system/cpu/cpu0/cache/index1/type", "Unified\n");
    write("sys/devices/system/cpu/cpu0/cache/index1/size", "32768K\n");
    write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3500000\n");
    write("sys/devices/system/cpu/cpu0/cpufreq/base_frequency", "2400000\n");
    write("sys/devices/system/node/node0/cpulist", "0-1\n");
    write("sys/devices/system/node/node1/cpulist", "\n");
    write("proc/meminfo", "MemTotal:       2048 kB\nMemFree:        1024 kB\n");
    write("proc/loadavg", "0.50 0.25 0.10 1/100 1234\n");
    write("etc/os-release", "NAME=\"Test\"\nPRETTY_NAME=\"Test OS 1\"\n");
    write("sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n");
    write("sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "performance\n");
    fs::create_directories(root / "sys/devices/system/cpu/cpufreq");  // not a processor

    const MachineInfo m = read_machine_info(root.string());
    EXPECT_EQ(m.cpu_model, "Test CPU 3000");
    EXPECT_EQ(m.logical_processors, 2);
    EXPECT_EQ(m.memory_bytes, 2048 * 1024);
    EXPECT_EQ(m.os, "Test OS 1");
    EXPECT_TRUE(m.frequency_scaling.shown);
    EXPECT_EQ(m.frequency_scaling.governors,
              (std::vector<std::string>{"performance", "powersave"}));
    // The /proc fallback of the layout: one core with two threads, two nodes, two caches.
    EXPECT_EQ(m.topology.counted_by, "/proc and /sys");
    EXPECT_EQ(m.topology.packages, 1);
    EXPECT_EQ(m.topology.core_count, 1);
    EXPECT_EQ(m.topology.threads_per_core, 2);
    EXPECT_EQ(m.topology.numa_nodes, 2);
    EXPECT_EQ(m.topology.base_mhz, 2400.0);
    EXPECT_EQ(m.topology.max_mhz, 3500.0);
    EXPECT_EQ(m.topology.current_mhz, 2596.146);
    EXPECT_EQ(topology_text(to_json(m)["topology"]),
              "1 package, 1 core, 2 threads per core, 2 NUMA nodes, L1d 32 KiB, L3 32 MiB, "
              "base 2400 MHz, max 3500 MHz, now 2596 MHz");
    const LoadAverage load = read_load_average(root.string());
    ASSERT_TRUE(load);
    EXPECT_EQ((*load)[0], 0.5);

    fs::remove_all(root / "sys");
    EXPECT_FALSE(read_machine_info(root.string()).frequency_scaling.shown);
    fs::remove_all(root);
    EXPECT_FALSE(read_load_average(root.string()));
}

// A Windows build's record says what its programs are and what runs them: the processor CMake
// names, and the version of the Wine its settings name, read from that Wine itself.
TEST(BuildInfo, WindowsBuildNamesItsExecutablesAndTheirWine) {
    const fs::path dir =
        fs::temp_directory_path() / ("benchkit_build_info_windows_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path wine = dir / "wine";
    std::ofstream(wine) << "#!/bin/sh\necho 'wine-8.0 (Debian 8.0~repack-4)'\n";
    fs::permissions(wine, fs::perms::owner_all);
    struct Case {
        const char* processor;
        std::string wine;
        const char* kind;
    };
    const Case cases[] = {
        {"AMD64", wine.string(), "x86-64 Windows executable under Wine 8.0"},
        {"x86", wine.string(), "32-bit x86 Windows executable under Wine 8.0"},
        {"AMD64", (dir / "no-wine").string(), "x86-64 Windows executable"},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / installed_build_settings)
            << "KIT_TARGET_SYSTEM:INTERNAL=Windows\nKIT_TARGET_PROCESSOR:INTERNAL=" << c.processor
            << "\nCMAKE_CROSSCOMPILING_EMULATOR:FILEPATH=/b/wine/launcher\nKIT_WINE:FILEPATH="
            << c.wine << "\n";
        const BuildInfo build = read_build_info(dir);
        EXPECT_TRUE(windows_build(build)) << c.kind;
        const nlohmann::json j = to_json(build);
        EXPECT_EQ(j["executable_kind"], c.kind);
        EXPECT_EQ(j["launcher"], "/b/wine/launcher") << c.kind;
    }
    std::ofstream(dir / installed_build_settings) << "CMAKE_BUILD_TYPE:STRING=Release\n";
    const BuildInfo native = read_build_info(dir);
    EXPECT_FALSE(windows_build(native));
    EXPECT_EQ(executable_kind(native), "");
    EXPECT_FALSE(to_json(native).contains("executable_kind"));
    fs::remove_all(dir);
}
