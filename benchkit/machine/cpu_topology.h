// Which logical processors share a core, a cache and a NUMA node, read from
// /sys/devices/system/cpu and /sys/devices/system/node; and where copies of a program go.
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

struct CpuTopology {
    std::vector<LogicalCpu> cpus;         // the online ones, by number
    std::vector<SharedCache> caches;      // each distinct cache once
    std::vector<std::vector<int>> nodes;  // NUMA node n's processors at [n]; empty when unknown

    const LogicalCpu* find(int cpu) const;
    // The cores, each as its logical processors, in the order of their lowest number.
    std::vector<std::vector<int>> cores() const;
};

// `root` lets tests point the reader at a fake tree; "/" is the real system.
CpuTopology read_cpu_topology(const std::string& root = "/");

// "0-3,8,10-11" as the kernel writes processor lists; empty on anything else.
std::optional<std::vector<int>> parse_cpu_list(const std::string& text);
std::string cpu_list_text(const std::vector<int>& cpus);

// The online processors this process may run on (its affinity mask), in order.
std::vector<int> usable_cpus(const CpuTopology& topology);

// Where `count` copies go among the usable processors: one per core first, in the order of the
// cores, then the cores' second logical processors, and so on. Fewer when there are too few.
std::vector<int> place_copies(const CpuTopology& topology, const std::vector<int>& usable,
                              int count);

nlohmann::json to_json(const CpuTopology& topology);

}  // namespace benchkit
