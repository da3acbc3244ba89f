// The processor's layout, one model for where copies of a program go and for all results.json
// records of it: which logical processors share a core, a cache and a NUMA node; how many
// packages, cores and caches the machine has; its frequencies.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

struct LogicalCpu {
    int id = 0;
    int package = -1;            // physical_package_id; -1 when unknown
    int node = -1;               // NUMA node; -1 when unknown
    std::vector<int> core_cpus;  // the logical processors of its core, itself included
};

// One cache and the logical processors that share it.
struct SharedCache {
    int level = 0;
    std::string type;  // "Data", "Instruction", "Unified"
    std::string size;  // as the system says it, e.g. "32768K"
    std::vector<int> cpus;
};

// One kind of cache and how many of it the machine has.
struct CacheLevel {
    int level = 0;
    std::string type;  // "data", "instruction" or "unified"
    long long size_bytes = 0;
    int instances = 0;  // 0 when unknown
};

// Which reader gives what: the processors, their caches and nodes always come from
// /sys/devices/system/{cpu,node}, in the kernel's numbering that copies are pinned with; the
// counts come from hwloc where it reads the real system, else from /proc/cpuinfo and /sys; the
// frequencies from cpufreq and /proc/cpuinfo.
struct Topology {
    std::vector<LogicalCpu> cpus;         // the online ones, by number
    std::vector<SharedCache> caches;      // each distinct cache once
    std::vector<std::vector<int>> nodes;  // NUMA node n's processors at [n]; empty when unknown

    std::string counted_by;  // "hwloc (API 2.8.0)" or "/proc and /sys"
    std::optional<int> packages, core_count, threads_per_core, numa_nodes;
    std::vector<CacheLevel> cache_levels;  // the first cache of each kind
    std::string processor_name;            // hwloc's, from the processor itself; "" without it

    // From cpufreq where the system shows it (not in most virtual machines).
    std::optional<double> base_mhz, max_mhz;
    std::optional<double> current_mhz;  // /proc/cpuinfo's "cpu MHz" of the first processor

    const LogicalCpu* find(int cpu) const;
    // The cores, each as its logical processors, in the order of their lowest number.
    std::vector<std::vector<int>> cores() const;
};

// `root` lets tests point the readers at a fake tree (hwloc then stays out: it reads the real
// system); "/" is the real system.
Topology read_topology(const std::string& root = "/");

// results.json's two views: machine.topology, the counts and frequencies; and the copies
// section's "topology", the processors the copies were placed on.
nlohmann::json counts_json(const Topology& topology);
nlohmann::json layout_json(const Topology& topology);

// "8 cores, 2 threads per core, 1 NUMA node, L1d 32 KiB, L2 512 KiB, L3 32 MiB, max 3500 MHz":
// what a recorded machine.topology (counts_json's object) says, for the summary ("" when nothing
// is known).
std::string topology_text(const nlohmann::json& topology);

// "0-3,8,10-11" as the kernel writes processor lists; empty on anything else.
std::optional<std::vector<int>> parse_cpu_list(const std::string& text);
std::string cpu_list_text(const std::vector<int>& cpus);

// The online processors this process may run on (its affinity mask), in order.
std::vector<int> usable_cpus(const Topology& topology);

// Where `count` copies go among the usable processors: one per core first, in the order of the
// cores, then the cores' second logical processors, and so on. Fewer when there are too few.
std::vector<int> place_copies(const Topology& topology, const std::vector<int>& usable, int count);

}  // namespace benchkit
