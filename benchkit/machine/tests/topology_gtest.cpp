// The processor topology read from a fake /sys tree, and the placement of copies on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "machine/tests/fake_machine.h"
#include "machine/topology.h"

using namespace benchkit;
namespace fs = std::filesystem;

// A made-up /sys tree with known siblings, caches and nodes is read into a Topology, and the tests
// check its fields, its two JSON views and the placement of copies against it. The fixture writes
// the tree anew for each of its tests, and processor 7 has files there but is not online. The
// processor list functions are tested on plain texts, and the last test uses the real machine,
// where only relations that hold on any machine can be checked.
TEST_F(FakeMachine, ReadsCoresCachesAndNodesOfTheOnlineProcessors) {
    const Topology t = read_topology(root.string());
    ASSERT_EQ(t.cpus.size(), 7u);
    EXPECT_EQ(t.find(3)->core_cpus, (std::vector<int>{3}));  // its sibling 7 is offline
    EXPECT_EQ(t.find(5)->core_cpus, (std::vector<int>{1, 5}));
    EXPECT_EQ(t.find(6)->package, 1);
    EXPECT_EQ(t.find(6)->node, 1);
    // Processors 0 and 4 name the same core list, so seven processors give four cores.
    EXPECT_EQ(t.cores(), (std::vector<std::vector<int>>{{0, 4}, {1, 5}, {2, 6}, {3}}));
    // Each cache once: four L1 (one per core) and two L3.
    ASSERT_EQ(t.caches.size(), 6u);
    // The caches are expected in order of level, the four L1 at 0 to 3 and the L3 of package 0 at
    // 4.
    EXPECT_EQ(t.caches[4].level, 3);
    EXPECT_EQ(t.caches[4].cpus, (std::vector<int>{0, 1, 4, 5}));
    // Node lists are kept as the kernel gives them, so the offline processor 7 is still in node 1,
    // unlike in the cores.
    EXPECT_EQ(t.nodes, (std::vector<std::vector<int>>{{0, 1, 4, 5}, {2, 3, 6, 7}}));

    const nlohmann::json j = layout_json(t);
    EXPECT_TRUE(j["smt_siblings"].get<bool>());
    EXPECT_EQ(j["cores"].size(), 4u);
    EXPECT_EQ(j["nodes"][1]["cpus"], (std::vector<int>{2, 3, 6, 7}));
}

// The one model's two views as results.json has always written them on this tree: the copies
// section's layout and machine.topology's counts (its /proc fallback, which reads no cpuinfo here).
TEST_F(FakeMachine, BothViewsAreWrittenAsResultsJsonHasThem) {
    const Topology t = read_topology(root.string());
    // The JSON library sorts object keys by name, so the expected text is alphabetical whatever
    // order layout_json fills them in.
    EXPECT_EQ(
        layout_json(t).dump(),
        R"({"caches":[{"cpus":[0,4],"level":1,"size":"32K","type":"Data"},)"
        R"({"cpus":[1,5],"level":1,"size":"32K","type":"Data"},)"
        R"({"cpus":[2,6],"level":1,"size":"32K","type":"Data"},)"
        R"({"cpus":[3,7],"level":1,"size":"32K","type":"Data"},)"
        R"({"cpus":[0,1,4,5],"level":3,"size":"16384K","type":"Unified"},)"
        R"({"cpus":[2,3,6,7],"level":3,"size":"16384K","type":"Unified"}],)"
        R"("cores":[[0,4],[1,5],[2,6],[3]],)"
        R"("cpus":[{"core_cpus":[0,4],"cpu":0,"node":0,"package":0},)"
        R"({"core_cpus":[1,5],"cpu":1,"node":0,"package":0},)"
        R"({"core_cpus":[2,6],"cpu":2,"node":1,"package":1},)"
        R"({"core_cpus":[3],"cpu":3,"node":1,"package":1},)"
        R"({"core_cpus":[0,4],"cpu":4,"node":0,"package":0},)"
        R"({"core_cpus":[1,5],"cpu":5,"node":0,"package":0},)"
        R"({"core_cpus":[2,6],"cpu":6,"node":1,"package":1}],)"
        R"("nodes":[{"cpus":[0,1,4,5],"node":0},{"cpus":[2,3,6,7],"node":1}],)"
        R"("smt_siblings":true,"source":"/sys/devices/system/cpu, /sys/devices/system/node"})");
    // The tree has neither cpuinfo nor cpufreq, so those counts and frequencies are null while
    // their keys stay. Sizes are in bytes here: 16384K is 16777216.
    EXPECT_EQ(
        counts_json(t).dump(),
        R"({"base_mhz":null,"caches":[{"instances":null,"level":1,"size_bytes":32768,)"
        R"("type":"data"},{"instances":null,"level":3,"size_bytes":16777216,)"
        R"("type":"unified"}],"cores":null,"current_mhz":null,"max_mhz":null,)"
        R"("numa_nodes":2,"packages":null,"source":"/proc and /sys","threads_per_core":null})");
}

TEST_F(FakeMachine, CopiesTakeEveryCoreBeforeAnySibling) {
    const Topology t = read_topology(root.string());
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(place_copies(t, all, 1), (std::vector<int>{0}));
    EXPECT_EQ(place_copies(t, all, 4), (std::vector<int>{0, 1, 2, 3}));
    // The first round takes 0, 1, 2 and 3, one per core; the second takes the siblings 4, 5 and 6.
    EXPECT_EQ(place_copies(t, all, 7), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Only the usable ones, and a core whose first processor is not usable still comes first.
    EXPECT_EQ(place_copies(t, {4, 5, 1}, 3), (std::vector<int>{4, 1, 5}));
    // Asking for nine copies on three processors gives three places; no processor is used twice.
    EXPECT_EQ(place_copies(t, {4, 5, 1}, 9).size(), 3u);
}

TEST(CpuList, ReadsAndWritesTheKernelsForm) {
    EXPECT_EQ(parse_cpu_list("0-3,8,10-11"), (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
    EXPECT_EQ(parse_cpu_list("5,1,1"), (std::vector<int>{1, 5}));
    // "1-2-3" fails because only the first dash splits it, leaving "2-3" as the upper end, which
    // is not a number.
    for (const char* bad : {"", "1,,2", "-1", "2-", "x", "1-2-3", "3,"})
        EXPECT_FALSE(parse_cpu_list(bad)) << bad;
    // A run of just two is written with a comma, so 10 and 11 do not become "10-11".
    EXPECT_EQ(cpu_list_text({0, 1, 2, 3, 8, 10, 11}), "0-3,8,10,11");
    EXPECT_EQ(cpu_list_text({4}), "4");
    EXPECT_EQ(cpu_list_text({}), "");
}

TEST(CpuTopology, TheRealMachineHasTheProcessorsThisProcessMayUse) {
    const Topology t = read_topology();
    ASSERT_FALSE(t.cpus.empty());
    const std::vector<int> usable = usable_cpus(t);
    ASSERT_FALSE(usable.empty());
    // One copy per usable processor must find a place for each, with none lost or repeated.
    EXPECT_EQ(place_copies(t, usable, static_cast<int>(usable.size())).size(), usable.size());
}
