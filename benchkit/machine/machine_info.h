// Facts about the machine a run measures, read from /proc, /sys, /etc/os-release and uname.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

using LoadAverage = std::optional<std::array<double, 3>>;  // 1, 5 and 15 minutes

struct FrequencyScaling {
    bool shown = false;                  // the system exposes cpufreq
    std::vector<std::string> governors;  // distinct governors of the processors
    std::string note;
};

struct CacheLevel {
    int level = 0;
    std::string type;  // "data", "instruction" or "unified"
    long long size_bytes = 0;
    int instances = 0;  // how many of it the machine has
};

// The processor's layout: hwloc where it can read it, /proc and /sys otherwise.
struct Topology {
    std::string source;  // "hwloc (API 2.8.0)" or "/proc and /sys"
    std::optional<int> packages, cores, threads_per_core, numa_nodes;
    std::vector<CacheLevel> caches;
    // From cpufreq where the system shows it (not in most virtual machines).
    std::optional<double> base_mhz, max_mhz;
    std::optional<double> current_mhz;  // /proc/cpuinfo's "cpu MHz" of the first processor
};

struct MachineInfo {
    std::string cpu_model;  // as the system names it in full
    int logical_processors = 0;
    std::optional<long long> memory_bytes;
    std::string os, kernel, hostname;
    FrequencyScaling frequency_scaling;
    Topology topology;
};

// `root` lets tests point the readers at a fake tree (hwloc then stays out: it reads the real
// system); "/" is the real system.
MachineInfo read_machine_info(const std::string& root = "/");
LoadAverage read_load_average(const std::string& root = "/");

// How many processors' worth of work ran between two readings of /proc/stat (its "cpu" line):
// busy time over all time, times the processors counted. Unlike the load average, which decays
// over minutes, it shows what runs now (the kit's own build just before a run, say, no more).
std::optional<double> busy_processors(const std::string& stat_before,
                                      const std::string& stat_after);
// Reads /proc/stat, waits `seconds` and reads it again.
std::optional<double> sample_busy_processors(double seconds, const std::string& root = "/");

nlohmann::json to_json(const MachineInfo& m);
nlohmann::json to_json(const LoadAverage& l);

// "8 cores, 2 threads per core, 1 NUMA node, L1d 32 KiB, L2 512 KiB, L3 32 MiB, max 3500 MHz":
// what the recorded topology says, for the summary and the comparison ("" when nothing is known).
std::string topology_text(const nlohmann::json& machine);

}  // namespace benchkit
