/*
 * Collects the facts of the machine under a root folder and measures how busy its processors are.
 * read_machine_info reads the proc and etc files, asks uname when the root is the real system, and
 * adds frequency scaling and the topology. The load part stands apart: busy_processors compares
 * two texts of /proc/stat, which a caller either takes itself with read_proc_stat or has
 * sample_busy_processors take around a sleep. Unknown facts stay empty or nullopt, and the JSON
 * writes unknown memory and load as null.
 */
#include "machine/machine_info.h"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "machine/system_files.h"
#include "util/numbers.h"

namespace benchkit {
namespace {

namespace fs = std::filesystem;
using namespace system_files;

std::string os_name(const fs::path& root) {
    std::istringstream lines(read_file(root / "etc/os-release"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            // 12 is the length of "PRETTY_NAME="; the value may be quoted or bare, and only a
            // matching pair of double quotes is removed.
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
        // Only cpu followed by digits is a processor; the same folder also holds entries such as
        // cpufreq and cpuidle.
        if (name.rfind("cpu", 0) != 0 || name.size() < 4 ||
            !std::all_of(name.begin() + 3, name.end(), ::isdigit)) {
            continue;
        }
        const fs::path governor = entry.path() / "cpufreq/scaling_governor";
        if (!fs::exists(governor, ec)) continue;
        // One processor with a governor file is enough to count scaling as shown; processors
        // without one are passed over.
        f.shown = true;
        std::string g = trim(read_file(governor));
        if (std::find(f.governors.begin(), f.governors.end(), g) == f.governors.end()) {
            f.governors.push_back(g);
        }
    }
    // Directory order is unspecified, so sorting keeps the recorded list the same from run to run.
    std::sort(f.governors.begin(), f.governors.end());
    if (!f.shown) {
        f.note =
            "the system shows no cpufreq governor (a virtual machine, or scaling run by "
            "firmware); frequency scaling cannot be checked";
    }
    return f;
}

}  // namespace

MachineInfo read_machine_info(const std::string& root_text) {
    const fs::path root = root_text;
    MachineInfo m;
    const std::string cpuinfo = read_file(root / "proc/cpuinfo");
    m.logical_processors = online_processors(root_text, cpuinfo);
    const std::string kb = field(read_file(root / "proc/meminfo"), "MemTotal");
    // The value reads like "2048 kB": stoll stops at the blank, and 2048 * 1024 gives 2097152
    // bytes. Without the line, memory stays nullopt.
    if (!kb.empty()) m.memory_bytes = std::stoll(kb) * 1024;
    m.os = os_name(root);
    // uname describes the running system whatever the root is, so under a fake tree kernel and
    // hostname stay empty.
    if (root_text == "/") {
        utsname u{};
        if (uname(&u) == 0) {
            m.kernel = std::string(u.sysname) + " " + u.release + " " + u.machine;
            m.hostname = u.nodename;
        }
    }
    m.frequency_scaling = read_frequency_scaling(root);
    m.topology = read_topology(root_text);
    // hwloc's name comes from the processor itself; /proc's is the fallback (some ARM kernels
    // say "Processor").
    m.cpu_model = m.topology.processor_name;
    if (m.cpu_model.empty()) m.cpu_model = field(cpuinfo, "model name");
    if (m.cpu_model.empty()) m.cpu_model = field(cpuinfo, "Processor");
    return m;
}

LoadAverage read_load_average(const std::string& root) {
    std::istringstream in(read_file(fs::path(root) / "proc/loadavg"));
    std::array<double, 3> l{};
    // All three averages must parse; the fields after them are ignored.
    if (!(in >> l[0] >> l[1] >> l[2])) return std::nullopt;
    return l;
}

namespace {

// Totals since boot from one reading of /proc/stat. They mean little alone; busy_processors works
// with the difference of two.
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
        // The blank after "cpu" picks the summary line; the numbered lines, such as cpu0, are only
        // counted below.
        if (line.rfind("cpu ", 0) == 0) {
            // user nice system idle iowait irq softirq steal: idle and iowait are not busy.
            std::istringstream fields(line.substr(4));
            // Fields that an older kernel does not print stay 0. Guest time, printed after these
            // eight, is left out because Linux already includes it in user and nice.
            double v[8] = {};
            int n = 0;
            while (n < 8 && fields >> v[n]) ++n;
            // Idle is the fourth field, and without it busy time cannot be told from total time.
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
    // Total time must have advanced, or the division below would be by zero; two readings taken
    // too close together therefore give nullopt.
    if (!a || !b || b->total <= a->total) return std::nullopt;
    // If busy time grows by 300 and total time by 1200 on 8 processors, the result is 300 / 1200 *
    // 8 = 2 processors. The count comes from the later reading.
    return (b->busy - a->busy) / (b->total - a->total) * b->processors;
}

std::string read_proc_stat(const std::string& root) {
    return read_file(fs::path(root) / "proc/stat");
}

// Blocks the calling thread for the whole interval, and measures everything that runs on the
// machine, not just this process.
std::optional<double> sample_busy_processors(double seconds, const std::string& root) {
    const fs::path stat = fs::path(root) / "proc/stat";
    const std::string before = read_file(stat);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return busy_processors(before, read_file(stat));
}

nlohmann::json to_json(const MachineInfo& m) {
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
            {"topology", counts_json(m.topology)}};
}

nlohmann::json to_json(const LoadAverage& l) {
    if (!l) return nullptr;
    // Three numbers in braces become a JSON array, in the order 1, 5 and 15 minutes.
    return {json_number((*l)[0]), json_number((*l)[1]), json_number((*l)[2])};
}

}  // namespace benchkit
