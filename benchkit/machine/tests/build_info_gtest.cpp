// Build facts from this test's own build folder, machine facts from a made-up system tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "machine/build_info.h"
#include "machine/machine_info.h"
#include "scratch_folder.h"

using namespace benchkit;
namespace fs = std::filesystem;

// These tests check build facts and machine facts against inputs whose right answers are known
// beforehand. The first reads the folder this test was built in and compares it with the KIT_
// macros compiled into the test; the others write settings files or a small system tree into a
// scratch folder, or pass texts directly. What read_build_info and read_machine_info return is
// checked as fields and again as the JSON made from them. Several tests rewrite one file between
// readings, so each reading has to follow its own write.
TEST(BuildInfo, ReadsThisBuildsCacheAndCompiler) {
    const BuildInfo b = read_build_info(KIT_BUILD_DIR);
    EXPECT_TRUE(b.cache_found);
    EXPECT_EQ(b.build_type, KIT_BUILD_TYPE);
    EXPECT_FALSE(b.compiler.empty());
    EXPECT_TRUE(b.compiler_id == "GNU" || b.compiler_id == "Clang") << b.compiler_id;
    EXPECT_FALSE(b.compiler_version.empty());
    // This flag stops the compiler from fusing a multiply and an add into one rounding, which
    // could change floating-point results from one build to the next.
    EXPECT_NE(b.cxx_flags.find("-ffp-contract=off"), std::string::npos);
    EXPECT_EQ(b.sanitize, static_cast<bool>(KIT_SANITIZED));
}

// An installed build says how it was made in build-settings.txt; one copied from the machine
// that built it also says where, and only then does the record carry an origin.
TEST(BuildInfo, AnInstalledBuildsSettingsAndTheOriginOfACopiedOne) {
    const fs::path dir = fresh_test_folder("benchkit_build_info");
    const std::string settings =
        "# How the programs beside this file were built\n"
        "CMAKE_CXX_COMPILER_ID:STRING=GNU\nCMAKE_CXX_COMPILER_VERSION:STRING=12.2.0\n"
        "CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_CXX_FLAGS_RELEASE:STRING=-O2 -DNDEBUG\n";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before read_build_info opens it.
    std::ofstream(dir / installed_build_settings) << settings;
    const BuildInfo installed = read_build_info(dir);
    EXPECT_TRUE(installed.cache_found);
    EXPECT_EQ(installed.compiler_id + " " + installed.compiler_version, "GNU 12.2.0");
    // The only optimisation flag in the settings is the -O2 of CMAKE_CXX_FLAGS_RELEASE, so the
    // flags of the build type have to be taken into account.
    EXPECT_TRUE(installed.optimised);
    // Without a KIT_BUILD_ORIGIN line the key is left out altogether, not written as null or as an
    // empty text.
    EXPECT_FALSE(to_json(installed).contains("origin"));

    // Opening the stream truncates the file, so the settings are written again in full with the
    // origin line after them.
    std::ofstream(dir / installed_build_settings)
        << settings << "KIT_BUILD_ORIGIN:STRING=built on h1 (x86_64, Debian 12), copied\n";
    // The value holds spaces, a comma and parentheses and must come back whole, up to the end of
    // its line.
    EXPECT_EQ(to_json(read_build_info(dir))["origin"], "built on h1 (x86_64, Debian 12), copied");
    fs::remove_all(dir);
}

TEST(BuildInfo, OptimisationLevelOfTheFlags) {
    // A bare -O counts as optimised; -O0, -Og and the absence of any -O flag do not.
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

TEST(MachineInfo, BusyProcessorsBetweenTwoReadingsOfProcStat) {
    // The "cpu" line adds up to 1000 ticks here and 2000 in the second reading. The cpu0 and cpu1
    // lines matter only by their number: their ticks drop in the second reading, so a result
    // computed from them would not be 0.7.
    const std::string before =
        "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 50 0 50 400 0 0 0 0 0 0\n"
        "cpu1 50 0 50 400 0 0 0 0 0 0\nintr 1\n";
    // 350 of 1000 ticks busy (user, system, irq), iowait idle: 0.35 of two processors.
    const std::string after =
        "cpu  300 0 150 1350 100 100 0 0 0 0\ncpu0 1 0 0 0 0 0 0 0 0 0\n"
        "cpu1 1 0 0 0 0 0 0 0 0 0\n";
    ASSERT_TRUE(busy_processors(before, after));
    EXPECT_NEAR(*busy_processors(before, after), 0.7, 1e-12);
    // Two equal readings have no ticks between them, so there is no share to compute and the
    // result is empty rather than 0.
    EXPECT_FALSE(busy_processors(before, before));
    EXPECT_FALSE(busy_processors("", after));
}

TEST(MachineInfo, ReadsAMadeUpSystemTree) {
    const fs::path root = fresh_test_folder("benchkit_root");
    // Parent folders are created on demand, so each call needs only the file's path below the
    // root.
    auto write = [&](const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    // Both processors carry the same physical id and core id, which makes them two threads of one
    // core. Only the first has a "cpu MHz" line, the one current_mhz is taken from.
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
    // cpufreq gives kHz: 3500000 becomes 3500 MHz, and the base frequency of 2400000 becomes 2400
    // MHz.
    write("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3500000\n");
    write("sys/devices/system/cpu/cpu0/cpufreq/base_frequency", "2400000\n");
    write("sys/devices/system/node/node0/cpulist", "0-1\n");
    // A node without processors still counts as a node: numa_nodes is expected to be 2 although
    // node1's list is blank.
    write("sys/devices/system/node/node1/cpulist", "\n");
    write("proc/meminfo", "MemTotal:       2048 kB\nMemFree:        1024 kB\n");
    write("proc/loadavg", "0.50 0.25 0.10 1/100 1234\n");
    write("etc/os-release", "NAME=\"Test\"\nPRETTY_NAME=\"Test OS 1\"\n");
    // The governors are written in the order powersave, performance and expected back sorted by
    // name, so their order does not depend on processor numbers.
    write("sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n");
    write("sys/devices/system/cpu/cpu1/cpufreq/scaling_governor", "performance\n");
    fs::create_directories(root / "sys/devices/system/cpu/cpufreq");  // not a processor

    const MachineInfo m = read_machine_info(root.string());
    EXPECT_EQ(m.cpu_model, "Test CPU 3000");
    EXPECT_EQ(m.logical_processors, 2);
    // /proc/meminfo counts in units of 1024 bytes, so 2048 kB is 2097152 bytes.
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
    // The text is made from the JSON record, not from the struct, so this covers both steps:
    // 32768K is stored as 33554432 bytes and printed as 32 MiB, and 2596.146 is rounded to 2596.
    EXPECT_EQ(topology_text(to_json(m)["topology"]),
              "1 package, 1 core, 2 threads per core, 2 NUMA nodes, L1d 32 KiB, L3 32 MiB, "
              "base 2400 MHz, max 3500 MHz, now 2596 MHz");
    const LoadAverage load = read_load_average(root.string());
    ASSERT_TRUE(load);
    EXPECT_EQ((*load)[0], 0.5);

    // Without /sys there is no cpufreq to find, and the reader has to report that instead of
    // failing.
    fs::remove_all(root / "sys");
    EXPECT_FALSE(read_machine_info(root.string()).frequency_scaling.shown);
    fs::remove_all(root);
    // With the whole tree gone, the load average is empty, not three zeros.
    EXPECT_FALSE(read_load_average(root.string()));
}

// A Windows build's record says what its programs are and what runs them: the processor CMake
// names, and the version of the Wine its settings name, read from that Wine itself.
TEST(BuildInfo, WindowsBuildNamesItsExecutablesAndTheirWine) {
    const fs::path dir = fresh_test_folder("benchkit_build_info_windows");
    // A shell script stands in for Wine and prints a version line in Wine's form, so the test
    // needs no Wine installed. Of "wine-8.0 (Debian 8.0~repack-4)" only 8.0 may reach the record.
    const fs::path wine = dir / "wine";
    std::ofstream(wine) << "#!/bin/sh\necho 'wine-8.0 (Debian 8.0~repack-4)'\n";
    // A file made by ofstream has no execute permission, and without it the script could not be
    // run for its version.
    fs::permissions(wine, fs::perms::owner_all);
    struct Case {
        const char* processor;
        std::string wine;
        const char* kind;
    };
    // The last case names a Wine that does not exist: the kind is still given, only without the
    // "under Wine" part.
    const Case cases[] = {
        {"AMD64", wine.string(), "x86-64 Windows executable under Wine 8.0"},
        {"x86", wine.string(), "32-bit x86 Windows executable under Wine 8.0"},
        {"AMD64", (dir / "no-wine").string(), "x86-64 Windows executable"},
    };
    for (const Case& c : cases) {
        // Each round truncates the file, so no setting of the case before it remains.
        std::ofstream(dir / installed_build_settings)
            << "KIT_TARGET_SYSTEM:INTERNAL=Windows\nKIT_TARGET_PROCESSOR:INTERNAL=" << c.processor
            << "\nCMAKE_CROSSCOMPILING_EMULATOR:FILEPATH=/b/wine/launcher\nKIT_WINE:FILEPATH="
            << c.wine << "\n";
        const BuildInfo build = read_build_info(dir);
        EXPECT_TRUE(windows_build(build)) << c.kind;
        const nlohmann::json j = to_json(build);
        EXPECT_EQ(j["executable_kind"], c.kind);
        // The launcher is the emulator path from the settings, kept apart from KIT_WINE and
        // recorded as written, though no such file was made here.
        EXPECT_EQ(j["launcher"], "/b/wine/launcher") << c.kind;
    }
    // These settings name no target system, which is what makes the build count as native.
    std::ofstream(dir / installed_build_settings) << "CMAKE_BUILD_TYPE:STRING=Release\n";
    const BuildInfo native = read_build_info(dir);
    EXPECT_FALSE(windows_build(native));
    EXPECT_EQ(executable_kind(native), "");
    EXPECT_FALSE(to_json(native).contains("executable_kind"));
    fs::remove_all(dir);
}
