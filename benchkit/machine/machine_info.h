// Facts about the machine a run measures, read from /proc, /sys, /etc/os-release and uname.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "machine/topology.h"

namespace benchkit {

using LoadAverage = std::optional<std::array<double, 3>>;  // 1, 5 and 15 minutes

struct FrequencyScaling {
    bool shown = false;                  // the system exposes cpufreq
    std::vector<std::string> governors;  // distinct governors of the processors
    std::string note;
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
// The text of /proc/stat, for busy_processors.
std::string read_proc_stat(const std::string& root = "/");
// Reads /proc/stat, waits `seconds` and reads it again.
std::optional<double> sample_busy_processors(double seconds, const std::string& root = "/");

// results.json's "machine", its "topology" the counts view of the topology.
nlohmann::json to_json(const MachineInfo& m);
nlohmann::json to_json(const LoadAverage& l);

}  // namespace benchkit
