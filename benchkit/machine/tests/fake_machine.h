// A machine described by a made-up /sys tree in the test's scratch folder.
#pragma once

#include <filesystem>
#include <string>

#include "scratch_folder.h"

// Two packages of two cores with two SMT siblings each, numbered as Linux often does: the
// first siblings of every core (0-3), then the second ones (4-7). L2 per core, L3 per package,
// one NUMA node per package. cpu 7 is offline.
class FakeMachine : public ScratchFolder {
   protected:
    FakeMachine() : ScratchFolder("benchkit_topology") {}
    void SetUp() override {
        write_file("sys/devices/system/cpu/online", "0-6\n");
        for (int cpu = 0; cpu < 8; ++cpu) {
            const int core = cpu % 4, package = core / 2;
            const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/";
            const std::string siblings = std::to_string(core) + "," + std::to_string(core + 4);
            write_file(dir + "topology/physical_package_id", std::to_string(package) + "\n");
            write_file(dir + "topology/core_cpus_list", siblings + "\n");
            write_file(dir + "cache/index0/level", "1\n");
            write_file(dir + "cache/index0/type", "Data\n");
            write_file(dir + "cache/index0/size", "32K\n");
            write_file(dir + "cache/index0/shared_cpu_list", siblings + "\n");
            write_file(dir + "cache/index1/level", "3\n");
            write_file(dir + "cache/index1/type", "Unified\n");
            write_file(dir + "cache/index1/size", "16384K\n");
            write_file(dir + "cache/index1/shared_cpu_list",
                       package == 0 ? "0-1,4-5\n" : "2-3,6-7\n");
        }
        write_file("sys/devices/system/node/online", "0-1\n");
        write_file("sys/devices/system/node/node0/cpulist", "0-1,4-5\n");
        write_file("sys/devices/system/node/node1/cpulist", "2-3,6-7\n");
    }
    const std::filesystem::path& root = dir;  // the fake tree's /
};
