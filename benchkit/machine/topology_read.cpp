// Filling the one topology model from its readers: /sys for the processors, hwloc or /proc and
// /sys for the counts, cpufreq and /proc/cpuinfo for the frequencies.
#include <hwloc.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

#include "machine/system_files.h"
#include "machine/topology.h"

namespace benchkit {
namespace fs = std::filesystem;
using namespace system_files;

namespace {

using SeenCaches = std::set<std::tuple<int, std::string, std::vector<int>>>;

// A list that parse_cpu_list refuses becomes an empty one, so the callers below treat empty as
// unknown and choose their own fallback.
std::vector<int> list_in(const fs::path& file) {
    return parse_cpu_list(first_line(file)).value_or(std::vector<int>{});
}

// The kernel's online list; without it, every cpuN folder there is.
std::vector<int> online_cpus(const fs::path& base) {
    std::vector<int> online = list_in(base / "online");
    if (!online.empty()) return online;
    std::error_code ec;
    // With the error code given, a folder that cannot be opened yields no entries instead of
    // throwing, and the result is then empty.
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        // The digits are needed because the same folder holds others such as cpufreq, which also
        // start with "cpu".
        if (name.size() > 3 && name.rfind("cpu", 0) == 0 &&
            std::all_of(name.begin() + 3, name.end(), [](char c) { return std::isdigit(c); }))
            online.push_back(std::stoi(name.substr(3)));
    }
    // A directory is listed in no fixed order, and the processors are expected by number.
    std::sort(online.begin(), online.end());
    return online;
}

// Adds the caches of one processor that no earlier processor has reported. `seen` has to be the
// same set for the whole machine, or a shared L3 would be added once for each processor using it.
void read_shared_caches(const fs::path& cpu_dir, SeenCaches& seen, Topology& t) {
    std::error_code ec;
    for (int index = 0;; ++index) {
        const fs::path dir = cpu_dir / "cache" / ("index" + std::to_string(index));
        // Index folders are numbered from 0 without gaps, so the first missing one ends the list.
        if (!fs::is_directory(dir, ec)) break;
        SharedCache cache;
        cache.level = whole_number(dir / "level").value_or(0);
        cache.type = first_line(dir / "type");
        cache.size = first_line(dir / "size");
        cache.cpus = list_in(dir / "shared_cpu_list");
        // Without its processors a cache cannot be told from another of the same level and type,
        // so it is left out.
        if (cache.cpus.empty()) continue;
        // insert() reports true only for a new key. Two cores' L1 data caches differ in their
        // processors and both stay; siblings 0 and 4 name the same one, which is kept once.
        if (seen.insert({cache.level, cache.type, cache.cpus}).second) t.caches.push_back(cache);
    }
}

LogicalCpu read_logical_cpu(const fs::path& dir, int id, const std::vector<int>& online) {
    LogicalCpu cpu;
    cpu.id = id;
    cpu.package = whole_number(dir / "topology/physical_package_id").value_or(-1);
    cpu.core_cpus = list_in(dir / "topology/core_cpus_list");
    // Older kernels have the same list under this name only.
    if (cpu.core_cpus.empty()) cpu.core_cpus = list_in(dir / "topology/thread_siblings_list");
    // Siblings that are offline do not take copies.
    std::erase_if(cpu.core_cpus, [&](int c) {
        return std::find(online.begin(), online.end(), c) == online.end();
    });
    // Keeps the rule that a core holds at least its own processor: when no sibling list can be
    // read, each processor counts as a core by itself. An empty list would drop it from the rounds
    // in place_copies.
    if (cpu.core_cpus.empty()) cpu.core_cpus = {id};
    return cpu;
}

// Has to run after t.cpus is filled, since it also writes each processor's node number into it.
void read_nodes(const fs::path& root, Topology& t) {
    const fs::path nodes = root / "sys/devices/system/node";
    for (int n : list_in(nodes / "online")) {
        // The list is ascending, so stopping here skips higher numbers only, and it bounds the
        // resize below.
        if (n >= 1024) break;
        // Nodes are stored at their own number, and a gap stays empty: "0,2" online gives three
        // slots with nothing in slot 1.
        if (t.nodes.size() <= static_cast<std::size_t>(n)) t.nodes.resize(n + 1);
        t.nodes[n] = list_in(nodes / ("node" + std::to_string(n)) / "cpulist");
        // A node may list offline processors; they match nothing in t.cpus and stay in t.nodes
        // alone.
        for (int c : t.nodes[n]) {
            for (auto& cpu : t.cpus) {
                if (cpu.id == c) cpu.node = n;
            }
        }
    }
}

// The processors, their caches and nodes, from /sys.
void read_layout(const fs::path& root, Topology& t) {
    const fs::path base = root / "sys/devices/system/cpu";
    const std::vector<int> online = online_cpus(base);
    // One set for all the processors, so a cache is compared with those of every processor before
    // it.
    SeenCaches seen;
    for (int id : online) {
        const fs::path dir = base / ("cpu" + std::to_string(id));
        read_shared_caches(dir, seen, t);
        t.cpus.push_back(read_logical_cpu(dir, id, online));
    }
    read_nodes(root, t);
    // The loop meets the caches processor by processor, L1 and L3 mixed. Sorting by level, type
    // and processors makes the recorded order independent of that.
    std::sort(t.caches.begin(), t.caches.end(), [](const SharedCache& a, const SharedCache& b) {
        return std::tie(a.level, a.type, a.cpus) < std::tie(b.level, b.type, b.cpus);
    });
}

std::string cache_type(hwloc_obj_cache_type_t type) {
    switch (type) {
        case HWLOC_OBJ_CACHE_DATA:
            return "data";
        case HWLOC_OBJ_CACHE_INSTRUCTION:
            return "instruction";
        default:
            return "unified";
    }
}

void count_with_hwloc(hwloc_topology_t topology, Topology& t) {
    // hwloc returns 0 when it found no such object and -1 when they sit at several depths; both
    // become unknown rather than a number.
    auto count = [&](hwloc_obj_type_t type) -> std::optional<int> {
        const int n = hwloc_get_nbobjs_by_type(topology, type);
        return n > 0 ? std::optional<int>(n) : std::nullopt;
    };
    t.packages = count(HWLOC_OBJ_PACKAGE);
    t.core_count = count(HWLOC_OBJ_CORE);
    t.numa_nodes = count(HWLOC_OBJ_NUMANODE);
    const auto pus = count(HWLOC_OBJ_PU);
    // Processing units are hwloc's logical processors, so 16 of them on 8 cores give 2. Both
    // counts must be known, which also rules out a division by zero.
    if (pus && t.core_count) t.threads_per_core = *pus / *t.core_count;
    for (hwloc_obj_type_t type : {HWLOC_OBJ_L1CACHE, HWLOC_OBJ_L1ICACHE, HWLOC_OBJ_L2CACHE,
                                  HWLOC_OBJ_L3CACHE, HWLOC_OBJ_L4CACHE}) {
        // The first cache of a kind stands for all of that kind in level, type and size; the
        // instances are counted separately. Null means the machine has none.
        hwloc_obj_t first = hwloc_get_obj_by_type(topology, type, 0);
        if (!first || !first->attr) continue;
        t.cache_levels.push_back({static_cast<int>(first->attr->cache.depth),
                                  cache_type(first->attr->cache.type),
                                  static_cast<long long>(first->attr->cache.size),
                                  hwloc_get_nbobjs_by_type(topology, type)});
    }
    if (hwloc_obj_t package = hwloc_get_obj_by_type(topology, HWLOC_OBJ_PACKAGE, 0)) {
        if (const char* model = hwloc_obj_get_info_by_name(package, "CPUModel"); model && *model)
            t.processor_name = trim(model);
    }
}

// The counts as hwloc reads them (cpuid, sysfs); false when hwloc cannot load a topology.
bool count_by_hwloc(Topology& t) {
    hwloc_topology_t topology;
    if (hwloc_topology_init(&topology) != 0) return false;
    // hwloc leaves instruction caches out by default, and filters take effect only when set
    // between init and load. Without this the L1 instruction cache would not be found.
    hwloc_topology_set_icache_types_filter(topology, HWLOC_TYPE_FILTER_KEEP_ALL);
    if (hwloc_topology_load(topology) != 0) {
        // init succeeded, so the topology must be destroyed on this path too. Nothing has been
        // written to t yet, so the caller can still fill it from /proc.
        hwloc_topology_destroy(topology);
        return false;
    }
    const unsigned version = hwloc_get_api_version();
    // The API version packs its parts into one number, so 0x00020800 reads as 2.8.0.
    t.counted_by = "hwloc (API " + std::to_string(version >> 16) + "." +
                   std::to_string((version >> 8) & 0xff) + "." + std::to_string(version & 0xff) +
                   ")";
    // Everything wanted is taken over into t here, because the hwloc objects and their strings end
    // with the destroy below.
    count_with_hwloc(topology, t);
    hwloc_topology_destroy(topology);
    return true;
}

// Packages and cores from /proc/cpuinfo's "physical id" and "core id" lines.
void count_cpuinfo(const std::string& cpuinfo, int logical, Topology& t) {
    std::istringstream lines(cpuinfo);
    std::string line, package;
    std::vector<std::pair<std::string, std::string>> cores;
    std::vector<std::string> packages;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
        // A "physical id" line comes before the "core id" of the same processor, so the package is
        // remembered until that line arrives.
        if (key == "physical id") {
            package = value;
            if (std::find(packages.begin(), packages.end(), value) == packages.end())
                packages.push_back(value);
        } else if (key == "core id") {
            // Core ids start again in each package, so core 0 of package 0 and core 0 of package 1
            // are told apart by the pair. SMT siblings repeat a pair and add nothing.
            const std::pair<std::string, std::string> core{package, value};
            if (std::find(cores.begin(), cores.end(), core) == cores.end()) cores.push_back(core);
        }
    }
    // Where the file has no such lines, the count stays unset rather than becoming 0.
    if (!packages.empty()) t.packages = static_cast<int>(packages.size());
    if (!cores.empty()) {
        t.core_count = static_cast<int>(cores.size());
        if (logical > 0) t.threads_per_core = logical / *t.core_count;
    }
}

// The first processor's caches, in the order /sys numbers them, up to the first gap.
void count_cache_levels(const fs::path& root, Topology& t) {
    std::error_code ec;
    const fs::path caches = root / "sys/devices/system/cpu/cpu0/cache";
    for (int index = 0; index < 8; ++index) {
        const fs::path dir = caches / ("index" + std::to_string(index));
        if (!fs::is_directory(dir, ec)) break;
        CacheLevel c;
        c.level = static_cast<int>(leading_number(read_file(dir / "level")).value_or(0));
        const std::string type = trim(read_file(dir / "type"));
        c.type = type == "Data" ? "data" : type == "Instruction" ? "instruction" : "unified";
        // "32K", "1024K", "32M"
        const std::string size = trim(read_file(dir / "size"));
        // The number and its suffix are read apart: "32K" is 32 * 1024 = 32768 bytes, and a size
        // without a suffix is taken as bytes.
        const double amount = leading_number(size).value_or(0);
        const long long unit = size.ends_with("M") ? 1024 * 1024 : size.ends_with("K") ? 1024 : 1;
        c.size_bytes = static_cast<long long>(amount) * unit;
        // A cache without a readable level or size is skipped, but the ones after it are still
        // read. `instances` keeps its 0 for unknown, as only one processor is looked at.
        if (c.level > 0 && c.size_bytes > 0) t.cache_levels.push_back(c);
    }
}

// The counts from /proc/cpuinfo and /sys, where hwloc is not at hand.
void count_by_proc(const fs::path& root, const std::string& cpuinfo, int logical, Topology& t) {
    t.counted_by = "/proc and /sys";
    count_cpuinfo(cpuinfo, logical, t);
    std::error_code ec;
    int nodes = 0;
    for (const auto& e : fs::directory_iterator(root / "sys/devices/system/node", ec)) {
        const std::string name = e.path().filename().string();
        // Adds 1 for names such as node0 and 0 for the other files in that folder, such as
        // "online".
        nodes += name.rfind("node", 0) == 0 && name.size() > 4 &&
                 std::isdigit(static_cast<unsigned char>(name[4]));
    }
    if (nodes > 0) t.numa_nodes = nodes;
    count_cache_levels(root, t);
}

// cpufreq's kHz files of the first processor, and what /proc/cpuinfo says it runs at now.
void read_frequencies(const fs::path& root, const std::string& cpuinfo, Topology& t) {
    // cpufreq writes kHz, so 2400000 becomes 2400 MHz, while /proc/cpuinfo is in MHz already. A
    // file that gives no number leaves its frequency unset.
    const fs::path cpufreq = root / "sys/devices/system/cpu/cpu0/cpufreq";
    if (auto base = leading_number(read_file(cpufreq / "base_frequency")))
        t.base_mhz = *base / 1000;
    if (auto max = leading_number(read_file(cpufreq / "cpuinfo_max_freq"))) t.max_mhz = *max / 1000;
    if (auto mhz = leading_number(field(cpuinfo, "cpu MHz"))) t.current_mhz = *mhz;
}

}  // namespace

Topology read_topology(const std::string& root_text) {
    const fs::path root = root_text;
    Topology t;
    read_layout(root, t);
    const std::string cpuinfo = read_file(root / "proc/cpuinfo");
    // For any root but "/" hwloc is not even called, because it would describe the real machine
    // instead of the given tree. On the real system the /proc count steps in when hwloc fails.
    if (root_text != "/" || !count_by_hwloc(t))
        count_by_proc(root, cpuinfo, online_processors(root_text, cpuinfo), t);
    read_frequencies(root, cpuinfo, t);
    return t;
}

}  // namespace benchkit
