// A fleet of many hosts made from one recorded run: <fleet>/<host>/<run folder>/results.json as
// `./kit fleet` fetches them, each host's machine and headline figures set by the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_data.h"

namespace generated_fleet {

namespace fs = std::filesystem;
using nlohmann::json;

inline const fs::path recorded_run = fs::path(BENCHKIT_TEST_DATA) / "compare" / "matrix-short" /
                                     "20261221-094742-release" / "results.json";

struct Host {
    std::string name;  // the inventory name: the folder the run is fetched into
    std::string cpu;
    long long memory_bytes = 0;
    double mwips = 0, dmips = 0, resize_ms = 0;
    std::string hostname = "localhost";  // as the machine reports itself
    std::string run_folder = "20261221-094742-release", started = "2026-12-21T09:47:42+00:00";
    double dhrybench_target_ms = 2500;
    std::string build = "/tmp/kit-int-builds/release";  // its folder names the build
    std::string origin = "";  // of a build copied from the host that built it
};

// The recorded run with the host's machine, start and headline figures (one sample each).
inline json results_of(const Host& h) {
    json r = json::parse(read_test_file(recorded_run.string()));
    r["machine"]["cpu_model"] = h.cpu;
    r["machine"]["memory_bytes"] = h.memory_bytes;
    r["machine"]["hostname"] = h.hostname;
    r["run"]["folder"] = h.run_folder;
    r["run"]["started"] = h.started;
    r["run"]["settings"]["dhrybench_target_ms"] = h.dhrybench_target_ms;
    r["run"]["settings"]["build"] = h.build;
    if (!h.origin.empty()) r["build"]["origin"] = h.origin;
    for (auto& f : r["figures"]) {
        const double* v = f["figure"] == "mwips"   ? &h.mwips
                          : f["figure"] == "dmips" ? &h.dmips
                          : f["program"] == "resizebench" && f["figure"] == "ms_per_call"
                              ? &h.resize_ms
                              : nullptr;
        if (!v) continue;
        f["value"] = f["min"] = f["max"] = *v;
        f["samples"] = json::array({*v});
    }
    return r;
}

// Writes every host's run; returns the run folders in the order of the hosts.
inline std::vector<fs::path> write_fleet(const fs::path& fleet, const std::vector<Host>& hosts) {
    std::vector<fs::path> runs;
    for (const auto& h : hosts) {
        const fs::path run = fleet / h.name / h.run_folder;
        fs::create_directories(run);
        std::ofstream(run / "results.json") << results_of(h).dump(1);
        runs.push_back(run);
    }
    return runs;
}

constexpr long long gib = 1024LL * 1024 * 1024;

// 50 hosts of one processor model in two groups by memory: 30 of 256 GiB (a-01 … a-30) and 20
// of 64 GiB (b-01 … b-20), whose figures lie within half a percent of their group's; the
// kernel's memory total differs by some MiB from host to host. Three stray: a-07's DMIPS 12 %
// low, b-04's resize time 9 % long, a-22's MWIPS 6 % low; a-15's DMIPS, 2.5 % low, does not.
inline std::vector<Host> fifty_hosts() {
    std::vector<Host> hosts;
    auto jitter = [](int i, int k) { return 1 + 0.005 * (((i * 37 + k * 11) % 9) - 4) / 4.0; };
    for (int i = 1; i <= 50; ++i) {
        const bool a = i <= 30;
        const int n = a ? i : i - 30;
        char name[16];
        std::snprintf(name, sizeof name, "%s-%02d", a ? "a" : "b", n);
        Host h{name, "AMD EPYC 7763 64-Core Processor",
               (a ? 256 * gib : 64 * gib) - (i % 3) * 7 * 1024 * 1024};
        h.mwips = (a ? 4400 : 4100) * jitter(i, 1);
        h.dmips = (a ? 15400 : 13300) * jitter(i, 2);
        h.resize_ms = (a ? 37.9 : 44.1) * jitter(i, 3);
        hosts.push_back(h);
    }
    hosts[6].dmips *= 0.88;           // a-07
    hosts[30 + 3].resize_ms *= 1.09;  // b-04
    hosts[21].mwips *= 0.94;          // a-22
    hosts[14].dmips *= 0.975;         // a-15, within its group's spread
    return hosts;
}

// `n` hosts (at least 20) in four groups of processor and memory, named h-001 … with a few
// thousandths of spread. Five stray: h-003, h-007 and h-011 of the third group with DMIPS
// about 15 % low, side by side; h-010's MWIPS 10 % low and h-014's resize time 12 % long, both
// of the second group. Long host names, as a lab's inventory has them, so that labels placed
// naively at their points collide.
inline std::vector<Host> many_hosts(int n) {
    const struct {
        const char* cpu;
        long long memory;
        double mwips, dmips, resize_ms;
    } groups[] = {{"AMD EPYC 7763 64-Core Processor", 256 * gib, 4400, 15400, 37.9},
                  {"AMD EPYC 7763 64-Core Processor", 64 * gib, 4100, 13300, 44.1},
                  {"Intel(R) Xeon(R) Gold 6338 CPU @ 2.00GHz", 128 * gib, 3900, 12800, 41.5},
                  {"Ampere Altra Q80-30", 256 * gib, 3300, 11900, 52.0}};
    std::vector<Host> hosts;
    for (int i = 1; i <= n; ++i) {
        const auto& g = groups[(i - 1) % 4];
        char name[40];
        std::snprintf(name, sizeof name, "h-%03d.rack%02d.lab.example", i, (i - 1) / 40 + 1);
        Host h{name, g.cpu, g.memory};
        auto jitter = [i](int k) { return 1 + 0.004 * (((i * 37 + k * 11) % 9) - 4) / 4.0; };
        h.mwips = g.mwips * jitter(1);
        h.dmips = g.dmips * jitter(2);
        h.resize_ms = g.resize_ms * jitter(3);
        hosts.push_back(h);
    }
    hosts[2].dmips *= 0.852;      // h-003
    hosts[6].dmips *= 0.85;       // h-007
    hosts[10].dmips *= 0.848;     // h-011
    hosts[9].mwips *= 0.90;       // h-010
    hosts[13].resize_ms *= 1.12;  // h-014
    return hosts;
}

}  // namespace generated_fleet
