/*
 * Builds a model of the online processors from sysfs text files and uses it to decide where copies
 * run. read_cpu_topology takes the online list first, then each processor's package, core siblings
 * and caches, and last the NUMA nodes, which are written back into the processors already
 * collected. Processor lists go through parse_cpu_list, so they are sorted and free of duplicates,
 * and cores() relies on that to recognise and order cores. place_copies combines those cores with
 * a list of usable processors such as usable_cpus returns. Facts that cannot be read become -1, 0
 * or empty instead of stopping the reader.
 */
#include "machine/cpu_topology.h"

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The first line of a file, blanks at its end removed; empty when it cannot be read.
std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

std::optional<int> number_in(const fs::path& file) {
    const std::string text = first_line(file);
    if (text.empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        // The number must fill the whole line, so "1x" is refused; text that is no number, or too
        // large for an int, throws and ends up as nullopt too.
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::vector<int> list_in(const fs::path& file) {
    return parse_cpu_list(first_line(file)).value_or(std::vector<int>{});
}

// Adds the caches of one processor to the topology. Every processor that shares a cache lists it
// again, so `seen` must be the same set for all calls: a cache shared by processors 0-3 is met
// four times and stored once.
void read_caches(const fs::path& cpu_dir,
                 std::set<std::tuple<int, std::string, std::vector<int>>>& seen, CpuTopology& t) {
    std::error_code ec;
    for (int index = 0;; ++index) {
        const fs::path dir = cpu_dir / "cache" / ("index" + std::to_string(index));
        // The index folders are taken as numbered without gaps, so the first absent one ends the
        // search.
        if (!fs::is_directory(dir, ec)) break;
        SharedCache cache;
        cache.level = number_in(dir / "level").value_or(0);
        cache.type = first_line(dir / "type");
        cache.size = first_line(dir / "size");
        cache.cpus = list_in(dir / "shared_cpu_list");
        if (cache.cpus.empty()) continue;
        // The size is not part of the key; the first processor to show the cache supplies it.
        if (seen.insert({cache.level, cache.type, cache.cpus}).second) t.caches.push_back(cache);
    }
}

}  // namespace

// Parses comma-separated numbers and ranges, and refuses the whole text if one part is bad.
// "0-2,1" gives 0, 1, 2; "3-1", "-3" and "1-2-3" give nullopt.
std::optional<std::vector<int>> parse_cpu_list(const std::string& text) {
    std::vector<int> cpus;
    std::istringstream parts(text);
    std::string part;
    auto whole = [](const std::string& s) -> std::optional<int> {
        // Six digits at most keep stoi from overflowing and limit how far a range can expand.
        if (s.empty() || s.size() > 6 ||
            !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoi(s);
    };
    while (std::getline(parts, part, ',')) {
        const auto dash = part.find('-');
        const auto first = whole(part.substr(0, dash));
        const auto last = dash == std::string::npos ? first : whole(part.substr(dash + 1));
        if (!first || !last || *last < *first) return std::nullopt;
        for (int c = *first; c <= *last; ++c) cpus.push_back(c);
    }
    // getline yields no empty last part after a closing comma, so "1," has to be caught here.
    // Empty text leaves no processors and is refused as well.
    if (cpus.empty() || (!text.empty() && text.back() == ',')) return std::nullopt;
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

// Writes runs of consecutive numbers as ranges and expects the input in ascending order. A run of
// two is written with a comma: 0,1,2,3,8,10,11 becomes "0-3,8,10,11".
std::string cpu_list_text(const std::vector<int>& cpus) {
    std::string text;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
        if (!text.empty()) text += ",";
        text += std::to_string(cpus[i]);
        if (j > i) text += (j == i + 1 ? "," : "-") + std::to_string(cpus[j]);
        i = j + 1;
    }
    return text;
}

// The pointer refers into `cpus`, so it lasts only as long as that vector is unchanged; nullptr
// means the processor is not in the topology.
const LogicalCpu* CpuTopology::find(int cpu) const {
    for (const auto& c : cpus) {
        if (c.id == cpu) return &c;
    }
    return nullptr;
}

std::vector<std::vector<int>> CpuTopology::cores() const {
    std::vector<std::vector<int>> found;
    for (const auto& c : cpus) {
        // Siblings carry the same sorted list, so equal lists mean the same core: processors 0 and
        // 4 both hold {0,4} and add one entry.
        if (std::find(found.begin(), found.end(), c.core_cpus) == found.end())
            found.push_back(c.core_cpus);
    }
    std::sort(found.begin(), found.end());
    return found;
}

CpuTopology read_cpu_topology(const std::string& root) {
    const fs::path base = fs::path(root) / "sys/devices/system/cpu";
    CpuTopology t;
    std::vector<int> online = list_in(base / "online");
    if (online.empty()) {
        // Without the online list, every cpuN folder there is.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(base, ec)) {
            const std::string name = entry.path().filename().string();
            // The digits after "cpu" keep out neighbours such as cpufreq and cpuidle.
            if (name.size() > 3 && name.rfind("cpu", 0) == 0 &&
                std::all_of(name.begin() + 3, name.end(), [](char c) { return std::isdigit(c); }))
                online.push_back(std::stoi(name.substr(3)));
        }
        // Directory order is unspecified, while `cpus` is promised in order of number.
        std::sort(online.begin(), online.end());
    }
    std::set<std::tuple<int, std::string, std::vector<int>>> seen_caches;
    for (int id : online) {
        const fs::path dir = base / ("cpu" + std::to_string(id));
        LogicalCpu cpu;
        cpu.id = id;
        cpu.package = number_in(dir / "topology/physical_package_id").value_or(-1);
        cpu.core_cpus = list_in(dir / "topology/core_cpus_list");
        // thread_siblings_list is the older kernel name for the same list.
        if (cpu.core_cpus.empty()) cpu.core_cpus = list_in(dir / "topology/thread_siblings_list");
        // Siblings that are offline do not take copies.
        std::erase_if(cpu.core_cpus, [&](int c) {
            return std::find(online.begin(), online.end(), c) == online.end();
        });
        // With no sibling list, the processor counts as a core of its own, so core_cpus is never
        // empty.
        if (cpu.core_cpus.empty()) cpu.core_cpus = {id};
        read_caches(dir, seen_caches, t);
        t.cpus.push_back(cpu);
    }
    const fs::path nodes = fs::path(root) / "sys/devices/system/node";
    for (int n : list_in(nodes / "online")) {
        // The list ascends, so all later nodes are beyond the limit too. The limit also bounds the
        // resize below.
        if (n >= 1024) break;
        // The index is the node number: with nodes 0 and 2 online, entry 1 exists and stays empty.
        if (t.nodes.size() <= static_cast<std::size_t>(n)) t.nodes.resize(n + 1);
        t.nodes[n] = list_in(nodes / ("node" + std::to_string(n)) / "cpulist");
        for (int c : t.nodes[n]) {
            for (auto& cpu : t.cpus) {
                if (cpu.id == c) cpu.node = n;
            }
        }
    }
    std::sort(t.caches.begin(), t.caches.end(), [](const SharedCache& a, const SharedCache& b) {
        return std::tie(a.level, a.type, a.cpus) < std::tie(b.level, b.type, b.cpus);
    });
    return t;
}

std::vector<int> usable_cpus(const CpuTopology& topology) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // Pid 0 asks about the calling thread. If the call fails, every processor of the topology
    // counts as usable.
    const bool known = sched_getaffinity(0, sizeof mask, &mask) == 0;
    std::vector<int> usable;
    for (const auto& c : topology.cpus) {
        // The id is checked against CPU_SETSIZE first because the mask has no bits beyond it.
        if (!known || (c.id < CPU_SETSIZE && CPU_ISSET(c.id, &mask))) usable.push_back(c.id);
    }
    return usable;
}

std::vector<int> place_copies(const CpuTopology& topology, const std::vector<int>& usable,
                              int count) {
    // Each core's usable processors, in order.
    std::vector<std::vector<int>> rounds;
    for (const auto& core : topology.cores()) {
        std::vector<int> mine;
        for (int c : core) {
            if (std::find(usable.begin(), usable.end(), c) != usable.end()) mine.push_back(c);
        }
        // Round k takes the k-th usable processor of each core. Cores {0,4} and {1,5}, all usable,
        // give rounds {0,1} and {4,5}, so three copies go to 0, 1 and 4. Unusable siblings were
        // dropped before numbering, so if 0 is unusable, 4 takes its core's place in the first
        // round.
        for (std::size_t k = 0; k < mine.size(); ++k) {
            if (rounds.size() <= k) rounds.resize(k + 1);
            rounds[k].push_back(mine[k]);
        }
    }
    // Usable processors the topology does not know take the last places.
    std::vector<int> placed;
    for (const auto& round : rounds) placed.insert(placed.end(), round.begin(), round.end());
    for (int c : usable) {
        if (std::find(placed.begin(), placed.end(), c) == placed.end()) placed.push_back(c);
    }
    // A negative count keeps every place.
    if (count >= 0 && placed.size() > static_cast<std::size_t>(count)) placed.resize(count);
    return placed;
}

json to_json(const CpuTopology& topology) {
    json cores = json::array();
    for (const auto& core : topology.cores()) cores.push_back(core);
    json caches = json::array();
    for (const auto& c : topology.caches) {
        caches.push_back(
            {{"level", c.level}, {"type", c.type}, {"size", c.size}, {"cpus", c.cpus}});
    }
    json nodes = json::array();
    for (std::size_t n = 0; n < topology.nodes.size(); ++n) {
        // Empty nodes are left out, so each entry carries its own number instead of relying on its
        // position.
        if (!topology.nodes[n].empty()) nodes.push_back({{"node", n}, {"cpus", topology.nodes[n]}});
    }
    json cpus = json::array();
    for (const auto& c : topology.cpus) {
        cpus.push_back({{"cpu", c.id},
                        {"package", c.package >= 0 ? json(c.package) : json()},
                        {"node", c.node >= 0 ? json(c.node) : json()},
                        {"core_cpus", c.core_cpus}});
    }
    bool smt = false;
    // Only online siblings are in the cores, so a machine whose second threads are all offline
    // reports false.
    for (const auto& core : topology.cores()) smt = smt || core.size() > 1;
    return {{"source", "/sys/devices/system/cpu, /sys/devices/system/node"},
            {"cpus", cpus},
            {"cores", cores},
            {"smt_siblings", smt},
            {"caches", caches},
            {"nodes", nodes}};
}

}  // namespace benchkit
