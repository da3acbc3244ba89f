// The topology model's questions, the placement of copies and results.json's views of it.
#include "machine/topology.h"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "util/numbers.h"
#include "util/text.h"

namespace benchkit {
using nlohmann::json;

// Turns kernel processor lists into vectors and back, answers questions about a filled Topology,
// chooses the processors for copies and writes the model as JSON or as one line of text. For
// placement, usable_cpus narrows the online processors to those in the affinity mask, and
// place_copies spreads the copies over the groups that Topology::cores returns. For the records,
// counts_json and layout_json each write their own view, and topology_text reads the first one
// back from JSON, so the keys in those two functions must agree.
std::optional<std::vector<int>> parse_cpu_list(const std::string& text) {
    std::vector<int> cpus;
    std::istringstream parts(text);
    std::string part;
    auto whole = [](const std::string& s) -> std::optional<int> {
        // At most six digits are accepted, which keeps std::stoi from overflowing and limits how
        // far a range can expand. Signs and blanks are refused as well.
        if (s.empty() || s.size() > 6 ||
            !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoi(s);
    };
    while (std::getline(parts, part, ',')) {
        const auto dash = part.find('-');
        const auto first = whole(part.substr(0, dash));
        // A single number is a range whose two ends are equal, so "8" goes through the same loop
        // as "0-3".
        const auto last = dash == std::string::npos ? first : whole(part.substr(dash + 1));
        // A reversed range such as "3-1" makes the whole list invalid instead of adding nothing.
        if (!first || !last || *last < *first) return std::nullopt;
        for (int c = *first; c <= *last; ++c) cpus.push_back(c);
    }
    // std::getline gives no empty last part for "3,", so a comma at the end has to be looked for
    // separately.
    if (cpus.empty() || (!text.empty() && text.back() == ',')) return std::nullopt;
    // std::unique removes only neighbours that are equal, so the sort must come first: "5,1,1"
    // becomes 1,1,5 and then 1,5.
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

// Expects ascending numbers without repeats, as parse_cpu_list returns them; unsorted input is
// written correctly but not joined into ranges.
std::string cpu_list_text(const std::vector<int>& cpus) {
    std::string text;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t j = i;
        while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
        if (!text.empty()) text += ",";
        text += std::to_string(cpus[i]);
        // A run of three or more gets a dash and a run of two a comma: 0,1,2,3,8,10,11 becomes
        // "0-3,8,10,11".
        if (j > i) text += (j == i + 1 ? "," : "-") + std::to_string(cpus[j]);
        i = j + 1;
    }
    return text;
}

// The pointer leads into cpus, so it is valid only while that vector is unchanged; nullptr means
// the number is not among the online processors.
const LogicalCpu* Topology::find(int cpu) const {
    for (const auto& c : cpus) {
        if (c.id == cpu) return &c;
    }
    return nullptr;
}

std::vector<std::vector<int>> Topology::cores() const {
    std::vector<std::vector<int>> found;
    for (const auto& c : cpus) {
        // Siblings are recognised by equal core_cpus, so every processor of a core must carry the
        // same list, in the same order, for the core to appear once.
        if (std::find(found.begin(), found.end(), c.core_cpus) == found.end())
            found.push_back(c.core_cpus);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<int> usable_cpus(const Topology& topology) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // The call fails when the kernel's mask is larger than cpu_set_t. Every online processor is
    // then taken as usable, so the list does not end up empty.
    const bool known = sched_getaffinity(0, sizeof mask, &mask) == 0;
    std::vector<int> usable;
    for (const auto& c : topology.cpus) {
        // The number is compared with CPU_SETSIZE first because the mask has no bit for anything
        // beyond it.
        if (!known || (c.id < CPU_SETSIZE && CPU_ISSET(c.id, &mask))) usable.push_back(c.id);
    }
    return usable;
}

std::vector<int> place_copies(const Topology& topology, const std::vector<int>& usable, int count) {
    // Each core's usable processors, in order.
    std::vector<std::vector<int>> rounds;
    for (const auto& core : topology.cores()) {
        std::vector<int> mine;
        for (int c : core) {
            if (std::find(usable.begin(), usable.end(), c) != usable.end()) mine.push_back(c);
        }
        for (std::size_t k = 0; k < mine.size(); ++k) {
            if (rounds.size() <= k) rounds.resize(k + 1);
            // The k-th usable processor of each core goes into round k. Counting only usable ones
            // puts a core in round 0 even if its first processor is excluded: with 4, 5 and 1
            // usable, the rounds are {4, 1} and {5}.
            rounds[k].push_back(mine[k]);
        }
    }
    // Usable processors the topology does not know take the last places.
    std::vector<int> placed;
    for (const auto& round : rounds) placed.insert(placed.end(), round.begin(), round.end());
    for (int c : usable) {
        if (std::find(placed.begin(), placed.end(), c) == placed.end()) placed.push_back(c);
    }
    // A negative count sets no limit and returns every usable processor; zero returns none.
    if (count >= 0 && placed.size() > static_cast<std::size_t>(count)) placed.resize(count);
    return placed;
}

namespace {

// An empty optional becomes null, so the key stays in the record and an unknown count cannot be
// taken for zero.
json optional_json(const std::optional<int>& v) { return v ? json(*v) : json(); }

}  // namespace

json counts_json(const Topology& t) {
    json caches = json::array();
    for (const auto& c : t.cache_levels) {
        caches.push_back({{"level", c.level},
                          {"type", c.type},
                          {"size_bytes", c.size_bytes},
                          {"instances", c.instances > 0 ? json(c.instances) : nullptr}});
    }
    return {{"source", t.counted_by},
            {"packages", optional_json(t.packages)},
            {"cores", optional_json(t.core_count)},
            {"threads_per_core", optional_json(t.threads_per_core)},
            {"numa_nodes", optional_json(t.numa_nodes)},
            {"caches", caches},
            {"base_mhz", json_number(t.base_mhz)},
            {"max_mhz", json_number(t.max_mhz)},
            {"current_mhz", json_number(t.current_mhz)}};
}

json layout_json(const Topology& t) {
    const std::vector<std::vector<int>> cores = t.cores();
    json caches = json::array();
    for (const auto& c : t.caches) {
        caches.push_back(
            {{"level", c.level}, {"type", c.type}, {"size", c.size}, {"cpus", c.cpus}});
    }
    json nodes = json::array();
    for (std::size_t n = 0; n < t.nodes.size(); ++n) {
        // The node's number is its index in the vector, so it is written out: when an empty node
        // is skipped, the later ones keep their kernel numbers.
        if (!t.nodes[n].empty()) nodes.push_back({{"node", n}, {"cpus", t.nodes[n]}});
    }
    json cpus = json::array();
    for (const auto& c : t.cpus) {
        cpus.push_back({{"cpu", c.id},
                        {"package", c.package >= 0 ? json(c.package) : json()},
                        {"node", c.node >= 0 ? json(c.node) : json()},
                        {"core_cpus", c.core_cpus}});
    }
    // Offline siblings are not in the core lists, so a machine with SMT whose second threads are
    // all offline gives false.
    const bool smt = std::any_of(cores.begin(), cores.end(),
                                 [](const std::vector<int>& core) { return core.size() > 1; });
    return {{"source", "/sys/devices/system/cpu, /sys/devices/system/node"},
            {"cpus", cpus},
            {"cores", cores},
            {"smt_siblings", smt},
            {"caches", caches},
            {"nodes", nodes}};
}

namespace {

// A larger unit is used only when it divides the size exactly, so nothing is rounded: 1572864
// bytes is "1536 KiB", not "1.5 MiB".
std::string size_text(long long bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " B";
}

// "L1d 32 KiB" for each recorded cache with a size.
void add_cache_texts(const json& t, std::vector<std::string>& parts) {
    // On a const object, operator[] must not be used with a key that is absent, so contains has to
    // be asked first.
    if (!t.contains("caches") || !t["caches"].is_array()) return;
    for (const auto& c : t["caches"]) {
        if (!c.value("size_bytes", json()).is_number()) continue;
        const std::string type = c.value("type", "");
        const std::string name = "L" + std::to_string(c.value("level", 0)) +
                                 (type == "data"          ? "d"
                                  : type == "instruction" ? "i"
                                                          : "");
        parts.push_back(name + " " + size_text(c["size_bytes"].get<long long>()));
    }
}

}  // namespace

std::string topology_text(const json& t) {
    if (!t.is_object()) return "";
    std::vector<std::string> parts;
    auto count = [&](const char* key, const std::string& one, const std::string& many) {
        // An unknown count is recorded as null, which is not an integer, so it is left out of the
        // text instead of printed as 0.
        if (t.contains(key) && t[key].is_number_integer()) {
            const long long n = t[key].get<long long>();
            parts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
        }
    };
    count("packages", "package", "packages");
    count("cores", "core", "cores");
    count("threads_per_core", "thread per core", "threads per core");
    count("numa_nodes", "NUMA node", "NUMA nodes");
    add_cache_texts(t, parts);
    for (const auto& [key, what] : {std::pair{"base_mhz", "base"}, std::pair{"max_mhz", "max"},
                                    std::pair{"current_mhz", "now"}}) {
        if (t.contains(key) && t[key].is_number()) {
            char text[48];
            // Rounds to whole MHz, so 2596.146 is shown as "now 2596 MHz".
            std::snprintf(text, sizeof text, "%s %.0f MHz", what, t[key].get<double>());
            parts.push_back(text);
        }
    }
    return join(parts, ", ");
}

}  // namespace benchkit
