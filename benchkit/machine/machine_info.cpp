#include "machine/machine_info.h"

#include <hwloc.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "util/numbers.h"

namespace benchkit {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// The value of the first "key : value" line of /proc/cpuinfo or /proc/meminfo with that key.
std::string field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto colon = line.find(':');
        if (colon != std::string::npos && trim(line.substr(0, colon)) == key) {
            return trim(line.substr(colon + 1));
        }
    }
    return "";
}

std::string os_name(const fs::path& root) {
    std::istringstream lines(read_file(root / "etc/os-release"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string v = line.substr(12);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
    }
    return "";
}

FrequencyScaling read_frequency_scaling(const fs::path& root) {
    FrequencyScaling f;
    const fs::path cpus = root / "sys/devices/system/cpu";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cpus, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("cpu", 0) != 0 || name.size() < 4 ||
            !std::all_of(name.begin() + 3, name.end(), ::isdigit)) {
            continue;
        }
        const fs::path governor = entry.path() / "cpufreq/scaling_governor";
        if (!fs::exists(governor, ec)) continue;
        f.shown = true;
        std::string g = trim(read_file(governor));
        if (std::find(f.governors.begin(), f.governors.end(), g) == f.governors.end()) {
            f.governors.push_back(g);
        }
    }
    std::sort(f.governors.begin(), f.governors.end());
    if (!f.shown) {
        f.note =
            "the system shows no cpufreq governor (a virtual machine, or scaling run by "
            "firmware); frequency scaling cannot be checked";
    }
    return f;
}

std::optional<double> number_in(const std::string& text) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used > 0) return v;
    } catch (...) {
    }
    return std::nullopt;
}

// cpufreq's kHz files of the first processor.
void read_frequencies(const fs::path& root, Topology& t) {
    const fs::path cpufreq = root / "sys/devices/system/cpu/cpu0/cpufreq";
    if (auto base = number_in(read_file(cpufreq / "base_frequency"))) t.base_mhz = *base / 1000;
    if (auto max = number_in(read_file(cpufreq / "cpuinfo_max_freq"))) t.max_mhz = *max / 1000;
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

// The layout as hwloc reads it (cpuid, sysfs); false when hwloc cannot load a topology.
bool read_hwloc(Topology& t, std::string& cpu_model) {
    hwloc_topology_t topology;
    if (hwloc_topology_init(&topology) != 0) return false;
    hwloc_topology_set_icache_types_filter(topology, HWLOC_TYPE_FILTER_KEEP_ALL);
    if (hwloc_topology_load(topology) != 0) {
        hwloc_topology_destroy(topology);
        return false;
    }
    unsigned version = hwloc_get_api_version();
    t.source = "hwloc (API " + std::to_string(version >> 16) + "." +
               std::to_string((version >> 8) & 0xff) + "." + std::to_string(version & 0xff) + ")";
    auto count = [&](hwloc_obj_type_t type) -> std::optional<int> {
        const int n = hwloc_get_nbobjs_by_type(topology, type);
        return n > 0 ? std::optional<int>(n) : std::nullopt;
    };
    t.packages = count(HWLOC_OBJ_PACKAGE);
    t.cores = count(HWLOC_OBJ_CORE);
    t.numa_nodes = count(HWLOC_OBJ_NUMANODE);
    const auto pus = count(HWLOC_OBJ_PU);
    if (pus && t.cores) t.threads_per_core = *pus / *t.cores;
    for (hwloc_obj_type_t type : {HWLOC_OBJ_L1CACHE, HWLOC_OBJ_L1ICACHE, HWLOC_OBJ_L2CACHE,
                                  HWLOC_OBJ_L3CACHE, HWLOC_OBJ_L4CACHE}) {
        hwloc_obj_t first = hwloc_get_obj_by_type(topology, type, 0);
        if (!first || !first->attr) continue;
        t.caches.push_back({static_cast<int>(first->attr->cache.depth),
                            cache_type(first->attr->cache.type),
                            static_cast<long long>(first->attr->cache.size),
                            hwloc_get_nbobjs_by_type(topology, type)});
    }
    if (hwloc_obj_t package = hwloc_get_obj_by_type(topology, HWLOC_OBJ_PACKAGE, 0)) {
        if (const char* model = hwloc_obj_get_info_by_name(package, "CPUModel"); model && *model)
            cpu_model = trim(model);
    }
    hwloc_topology_destroy(topology);
    return true;
}

// The same from /proc/cpuinfo and /sys, where hwloc is not at hand.
void read_proc_topology(const fs::path& root, const std::string& cpuinfo, int logical,
                        Topology& t) {
    t.source = "/proc and /sys";
    std::istringstream lines(cpuinfo);
    std::string line, package;
    std::vector<std::pair<std::string, std::string>> cores;
    std::vector<std::string> packages;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
        if (key == "physical id") {
            package = value;
            if (std::find(packages.begin(), packages.end(), value) == packages.end())
                packages.push_back(value);
        } else if (key == "core id") {
            const std::pair<std::string, std::string> core{package, value};
            if (std::find(cores.begin(), cores.end(), core) == cores.end()) cores.push_back(core);
        }
    }
    if (!packages.empty()) t.packages = static_cast<int>(packages.size());
    if (!cores.empty()) {
        t.cores = static_cast<int>(cores.size());
        if (logical > 0) t.threads_per_core = logical / *t.cores;
    }
    std::error_code ec;
    int nodes = 0;
    for (const auto& e : fs::directory_iterator(root / "sys/devices/system/node", ec)) {
        const std::string name = e.path().filename().string();
        nodes += name.rfind("node", 0) == 0 && name.size() > 4 &&
                 std::isdigit(static_cast<unsigned char>(name[4]));
    }
    if (nodes > 0) t.numa_nodes = nodes;
    const fs::path caches = root / "sys/devices/system/cpu/cpu0/cache";
    for (int index = 0; index < 8; ++index) {
        const fs::path dir = caches / ("index" + std::to_string(index));
        if (!fs::is_directory(dir, ec)) break;
        CacheLevel c;
        c.level = static_cast<int>(number_in(read_file(dir / "level")).value_or(0));
        const std::string type = trim(read_file(dir / "type"));
        c.type = type == "Data" ? "data" : type == "Instruction" ? "instruction" : "unified";
        // "32K", "1024K", "32M"
        const std::string size = trim(read_file(dir / "size"));
        const double amount = number_in(size).value_or(0);
        const long long unit = size.ends_with("M") ? 1024 * 1024 : size.ends_with("K") ? 1024 : 1;
        c.size_bytes = static_cast<long long>(amount) * unit;
        if (c.level > 0 && c.size_bytes > 0) t.caches.push_back(c);
    }
}

}  // namespace

MachineInfo read_machine_info(const std::string& root_text) {
    const fs::path root = root_text;
    MachineInfo m;
    const std::string cpuinfo = read_file(root / "proc/cpuinfo");
    m.cpu_model = field(cpuinfo, "model name");
    if (m.cpu_model.empty()) m.cpu_model = field(cpuinfo, "Processor");  // some ARM kernels
    long online = root_text == "/" ? sysconf(_SC_NPROCESSORS_ONLN) : 0;
    if (online <= 0) {
        std::istringstream lines(cpuinfo);
        std::string line;
        while (std::getline(lines, line)) online += line.rfind("processor", 0) == 0;
    }
    m.logical_processors = static_cast<int>(online);
    const std::string kb = field(read_file(root / "proc/meminfo"), "MemTotal");
    if (!kb.empty()) m.memory_bytes = std::stoll(kb) * 1024;
    m.os = os_name(root);
    if (root_text == "/") {
        utsname u{};
        if (uname(&u) == 0) {
            m.kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
            m.hostname = u.nodename;
        }
    }
    m.frequency_scaling = read_frequency_scaling(root);
    std::string hwloc_model;
    if (root_text != "/" || !read_hwloc(m.topology, hwloc_model)) {
        read_proc_topology(root, cpuinfo, m.logical_processors, m.topology);
    }
    // hwloc's name comes from the processor itself; /proc's is the fallback.
    if (!hwloc_model.empty()) m.cpu_model = hwloc_model;
    read_frequencies(root, m.topology);
    if (auto mhz = number_in(field(cpuinfo, "cpu MHz"))) m.topology.current_mhz = *mhz;
    return m;
}

LoadAverage read_load_average(const std::string& root) {
    std::istringstream in(read_file(fs::path(root) / "proc/loadavg"));
    std::array<double, 3> l{};
    if (!(in >> l[0] >> l[1] >> l[2])) return std::nullopt;
    return l;
}

namespace {

struct CpuTimes {
    double busy = 0, total = 0;
    int processors = 0;
};

std::optional<CpuTimes> cpu_times(const std::string& stat) {
    std::istringstream lines(stat);
    std::string line;
    CpuTimes t;
    bool found = false;
    while (std::getline(lines, line)) {
        if (line.rfind("cpu ", 0) == 0) {
            // user nice system idle iowait irq softirq steal: idle and iowait are not busy.
            std::istringstream fields(line.substr(4));
            double v[8] = {};
            int n = 0;
            while (n < 8 && fields >> v[n]) ++n;
            if (n < 4) return std::nullopt;
            t.total = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7];
            t.busy = t.total - v[3] - v[4];
            found = true;
        } else if (line.rfind("cpu", 0) == 0 && line.size() > 3 &&
                   std::isdigit(static_cast<unsigned char>(line[3]))) {
            ++t.processors;
        }
    }
    if (!found || t.processors == 0) return std::nullopt;
    return t;
}

}  // namespace

std::optional<double> busy_processors(const std::string& stat_before,
                                      const std::string& stat_after) {
    auto a = cpu_times(stat_before);
    auto b = cpu_times(stat_after);
    if (!a || !b || b->total <= a->total) return std::nullopt;
    return (b->busy - a->busy) / (b->total - a->total) * b->processors;
}

std::optional<double> sample_busy_processors(double seconds, const std::string& root) {
    const fs::path stat = fs::path(root) / "proc/stat";
    const std::string before = read_file(stat);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return busy_processors(before, read_file(stat));
}

namespace {

nlohmann::json optional_json(const std::optional<int>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json();
}

std::string size_text(long long bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " B";
}

}  // namespace

nlohmann::json to_json(const MachineInfo& m) {
    nlohmann::json caches = nlohmann::json::array();
    for (const auto& c : m.topology.caches) {
        caches.push_back({{"level", c.level},
                          {"type", c.type},
                          {"size_bytes", c.size_bytes},
                          {"instances", c.instances > 0 ? nlohmann::json(c.instances) : nullptr}});
    }
    const Topology& t = m.topology;
    return {{"cpu_model", m.cpu_model},
            {"logical_processors", m.logical_processors},
            {"memory_bytes", m.memory_bytes ? nlohmann::json(*m.memory_bytes) : nlohmann::json()},
            {"os", m.os},
            {"kernel", m.kernel},
            {"hostname", m.hostname},
            {"frequency_scaling",
             {{"shown", m.frequency_scaling.shown},
              {"governors", m.frequency_scaling.governors},
              {"note", m.frequency_scaling.note}}},
            {"topology",
             {{"source", t.source},
              {"packages", optional_json(t.packages)},
              {"cores", optional_json(t.cores)},
              {"threads_per_core", optional_json(t.threads_per_core)},
              {"numa_nodes", optional_json(t.numa_nodes)},
              {"caches", caches},
              {"base_mhz", json_number(t.base_mhz)},
              {"max_mhz", json_number(t.max_mhz)},
              {"current_mhz", json_number(t.current_mhz)}}}};
}

std::string topology_text(const nlohmann::json& machine) {
    if (!machine.is_object() || !machine.contains("topology")) return "";
    const nlohmann::json& t = machine["topology"];
    std::vector<std::string> parts;
    auto count = [&](const char* key, const std::string& one, const std::string& many) {
        if (t.contains(key) && t[key].is_number_integer()) {
            const long long n = t[key].get<long long>();
            parts.push_back(std::to_string(n) + " " + (n == 1 ? one : many));
        }
    };
    count("packages", "package", "packages");
    count("cores", "core", "cores");
    count("threads_per_core", "thread per core", "threads per core");
    count("numa_nodes", "NUMA node", "NUMA nodes");
    if (t.contains("caches") && t["caches"].is_array()) {
        for (const auto& c : t["caches"]) {
            if (!c.value("size_bytes", nlohmann::json()).is_number()) continue;
            const std::string type = c.value("type", "");
            std::string name = "L" + std::to_string(c.value("level", 0)) +
                               (type == "data"          ? "d"
                                : type == "instruction" ? "i"
                                                        : "");
            parts.push_back(name + " " + size_text(c["size_bytes"].get<long long>()));
        }
    }
    for (const auto& [key, what] : {std::pair{"base_mhz", "base"}, std::pair{"max_mhz", "max"},
                                    std::pair{"current_mhz", "now"}}) {
        if (t.contains(key) && t[key].is_number()) {
            char text[48];
            std::snprintf(text, sizeof text, "%s %.0f MHz", what, t[key].get<double>());
            parts.push_back(text);
        }
    }
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
    return out;
}

nlohmann::json to_json(const LoadAverage& l) {
    if (!l) return nullptr;
    return {json_number((*l)[0]), json_number((*l)[1]), json_number((*l)[2])};
}

}  // namespace benchkit
