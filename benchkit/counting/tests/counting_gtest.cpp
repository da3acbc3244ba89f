// What is read of callgrind's dumps and how the spans become figures per unit of work, on small
// dumps written here, and each program's division of its spans on its real output.
#include <gtest/gtest.h>

#include <fstream>

#include "counting/counting.h"
#include "scratch_folder.h"
#include "test_data.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

// Dumps <dir>/dump.1 … with the given summary lines, one event list for all.
std::string write_dumps(const fs::path& dir, const std::string& events,
                        const std::vector<std::string>& summaries) {
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        std::ofstream(dir / ("dump." + std::to_string(i + 1)))
            << "version: 1\ncreator: callgrind-3.19.0\ndesc: I1 cache: \ndesc: D1 cache: "
               "32768 B, 64 B, 8-way associative\nevents: "
            << events << "\n" << summaries[i] << "\n\nfl=x\nfn=f\n0 1\n";
    }
    return (dir / "dump").string();
}

}  // namespace

TEST(CountingSpans, OnlyTheSpansFromAReadingsReturnToTheNextCallAreKept) {
    const fs::path dir = fresh_test_folder("counting_spans");
    // Before the first reading, the reading, the work, the reading, the work, the reading, after.
    const Spans spans = read_spans(write_dumps(
        dir, "Ir", {"summary: 900", "summary: 4", "summary: 6000", "summary: 4", "summary: 300",
                    "summary: 4"}));
    ASSERT_EQ(spans.error, "");
    EXPECT_EQ(spans.costs, (std::vector<std::vector<std::uint64_t>>{{6000}, {300}}));
    EXPECT_EQ(spans.caches, (std::vector<std::string>{"D1 cache: 32768 B, 64 B, 8-way associative"}));
    fs::remove_all(dir);
}

TEST(CountingSpans, TrailingZeroCountsAndOlderTotalsLinesRead) {
    const fs::path dir = fresh_test_folder("counting_spans");
    const Spans spans = read_spans(write_dumps(
        dir, "Ir D1mr D1mw", {"totals: 1 1 1", "totals: 2", "totals: 50 7"}));
    ASSERT_EQ(spans.error, "");
    EXPECT_EQ(spans.costs, (std::vector<std::vector<std::uint64_t>>{{50, 7, 0}}));
    fs::remove_all(dir);
}

TEST(CountingSpans, NoDumpIsAnError) {
    const fs::path dir = fresh_test_folder("counting_spans");
    EXPECT_NE(read_spans((dir / "dump").string()).error, "");
    fs::remove_all(dir);
}

TEST(CountingMeasures, SpansSumPerWorkAndDivideByItsUnits) {
    Spans spans;
    spans.events = {"Ir", "D1mr", "D1mw", "Bcm"};
    spans.costs = {{1000, 10, 5, 3}, {7, 0, 0, 0}, {3000, 20, 10, 1}};
    const std::vector<CountedWork> work = {{"", {0, 2}, 100}, {"N1", {0}, 100}, {"N9", {5}, 1}};
    std::vector<std::string> got;
    for (const Measure& m : counted_measures(work, spans)) {
        got.push_back(m.name + "=" + (m.value ? std::to_string(*m.value) : "?" + m.reason) + " " +
                      m.unit);
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       "instructions=40.000000 instructions",
                       "N1.instructions=10.000000 instructions",
                       "N9.instructions=?no span of its work was counted instructions",
                       "d1_misses=0.450000 misses", "N1.d1_misses=0.150000 misses",
                       "N9.d1_misses=?no span of its work was counted misses",
                       "mispredicts=0.040000 mispredicted branches",
                       "N1.mispredicts=0.030000 mispredicted branches",
                       "N9.mispredicts=?no span of its work was counted mispredicted branches"}));
}

// Each program's own output against the spans a counted run of it has.
TEST(CountingWork, EachProgramFindsItsTimedSpansInItsOutput) {
    struct Case {
        const char* program;
        const char* output;
        std::size_t spans;
        std::string expected;  // "figure:first span:units" of the first and the last work
    };
    const Case cases[] = {
        // 6 calibration attempts and the measured run: 112 readings; its N1 after 96.
        {"whetbench", "whetbench.stdout", 111, ":96:47607 N8:110:47607"},
        {"dhrybench", "dhrybench.stdout", 1, ":0:200000000 :0:200000000"},
        // 14 lengths × 5 routines, two readings each; ten calls per printed count.
        {"sortbench", "sortbench.stdout", 139, "shell_sort.10:0:1000000 my_qsort.1000000:138:10"},
        {"resizebench", "resizebench.stdout", 1, ":0:10 :0:10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Counting& counting = *program_description(c.program)->counting;
        const std::string out = real_output(c.output);
        std::string problem;
        const auto work = counting.work(out, c.spans, problem);
        ASSERT_EQ(problem, "");
        ASSERT_FALSE(work.empty());
        auto text = [](const CountedWork& w) {
            return w.figure + ":" + std::to_string(w.spans.front()) + ":" +
                   std::to_string(static_cast<long long>(w.units));
        };
        EXPECT_EQ(text(work.front()) + " " + text(work.back()), c.expected);
        // One reading more or less does not fit the output: refused, never divided.
        for (std::size_t wrong : {c.spans - 1, c.spans + 1}) {
            problem.clear();
            EXPECT_TRUE(counting.work(out, wrong, problem).empty());
            EXPECT_NE(problem.find("clock readings"), std::string::npos) << problem;
        }
    }
}
