// The counts of a stand-in whose loop is read from its own disassembly: the span between its
// two clock readings holds its loop, and the figure per unit is the loop's instructions.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "counting/counting.h"
#include "scratch_folder.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

// The instructions of the loop body of stand_in_work, from the first instruction the
// backward branch jumps to through the branch itself.
int loop_body_instructions() {
    ProcessCommand objdump;
    objdump.executable = "/usr/bin/objdump";
    objdump.arguments = {"-d", "--no-show-raw-insn", "-C", STAND_IN};
    const ProcessResult listing = run_process(objdump);
    EXPECT_TRUE(listing.exited_zero()) << listing.err;
    std::istringstream lines(listing.out);
    std::vector<std::pair<unsigned long, std::string>> code;  // address, instruction text
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<stand_in_work(unsigned int, unsigned int)>:") != std::string::npos) {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside && line.find(":\t") != std::string::npos) {
            code.emplace_back(std::stoul(line.substr(0, line.find(':')), nullptr, 16),
                              line.substr(line.find(":\t") + 2));
        }
    }
    for (const auto& [address, text] : code) {
        // "jne    1160 <stand_in_work(...)+0x10>": a conditional jump back into the function.
        if (text[0] != 'j' || text.rfind("jmp", 0) == 0) continue;
        std::istringstream words(text);
        std::string mnemonic, target;
        words >> mnemonic >> target;
        const unsigned long to = std::stoul(target, nullptr, 16);
        if (to >= address) continue;
        int body = 0;
        for (const auto& [a, t] : code) body += a >= to && a <= address;
        return body;
    }
    ADD_FAILURE() << "no backward branch in stand_in_work:\n" << listing.out;
    return 0;
}

struct CountedStandIn {
    Spans spans;
    std::vector<Measure> measures;
};

CountedStandIn count_stand_in(unsigned n, const CacheSimulation& cache = {}) {
    std::string error;
    const auto valgrind = find_valgrind(error);
    EXPECT_TRUE(valgrind) << error;
    const fs::path dir = fresh_test_folder("counting_stand_in");
    Counting counting{.clock_function = "stand_in_clock()", .unit_of_work = "pass"};
    ProcessCommand command;
    command.executable = valgrind->executable;
    command.arguments = callgrind_options(counting, cache, (dir / "dump").string(),
                                          (dir / "log").string());
    command.arguments.push_back(STAND_IN);
    command.arguments.push_back(std::to_string(n));
    const ProcessResult run = run_process(command);
    EXPECT_TRUE(run.exited_zero()) << run.err;
    CountedStandIn counted;
    counted.spans = read_spans((dir / "dump").string());
    counted.measures = counted_measures({{"", {0}, static_cast<double>(n)}}, counted.spans);
    fs::remove_all(dir);
    return counted;
}

}  // namespace

TEST(CountingCallgrind, TheSpanBetweenReadingsIsTheLoopAndItsUnitTheBody) {
    const int body = loop_body_instructions();
    ASSERT_GT(body, 2);
    const CountedStandIn small = count_stand_in(1000), large = count_stand_in(3000);
    ASSERT_EQ(small.spans.error, "");
    // Two readings leave one span: the clock's own instructions and what ran before the first
    // reading are not in it.
    ASSERT_EQ(small.spans.costs.size(), 1u);
    ASSERT_EQ(large.spans.costs.size(), 1u);
    ASSERT_EQ(small.spans.events.front(), "Ir");
    // 2000 more passes: exactly 2000 bodies more.
    EXPECT_EQ(large.spans.costs[0][0] - small.spans.costs[0][0], 2000u * body);
    // Per pass: the body and the call's few instructions around the loop spread over the passes.
    ASSERT_EQ(large.measures.size(), 1u);
    EXPECT_EQ(large.measures[0].name, "instructions");
    EXPECT_EQ(large.measures[0].unit, "instructions");
    EXPECT_GE(*large.measures[0].value, body);
    EXPECT_LT(*large.measures[0].value, body + 20.0 / 3000);
}

TEST(CountingCallgrind, CacheSimulationAddsMissesAndMispredictsUnderTheCachesSet) {
    const CountedStandIn counted =
        count_stand_in(1000, CacheSimulation{true, "16384,4,64", "1048576,8,64", {}});
    ASSERT_EQ(counted.spans.error, "");
    std::vector<std::string> names;
    for (const Measure& m : counted.measures) names.push_back(m.name + " " + m.unit);
    EXPECT_EQ(names, (std::vector<std::string>{"instructions instructions", "d1_misses misses",
                                               "ll_misses misses",
                                               "mispredicts mispredicted branches"}));
    // The caches as set, not the host's.
    const std::string caches = testing::PrintToString(counted.spans.caches);
    EXPECT_NE(caches.find("D1 cache: 16384 B, 64 B, 4-way associative"), std::string::npos)
        << caches;
    EXPECT_NE(caches.find("LL cache: 1048576 B, 64 B, 8-way associative"), std::string::npos)
        << caches;
}
