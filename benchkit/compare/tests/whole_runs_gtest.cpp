// A run of copies compares as a whole run: its one-copy figures stand in the tables beside a
// plain run's, and a total over a count that differs between the runs gets no ratio.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "compare/compare.h"
#include "test_data.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

const fs::path data_dir = fs::path(BENCHKIT_TEST_DATA) / "compare";

Comparison plain_and_copies() {
    std::vector<LoadedRun> runs;
    std::string error;
    EXPECT_TRUE(load_runs({data_dir / "matrix-short" / "20261221-094742-release",
                           data_dir / "copies" / "20261221-132337-release"},
                          runs, error))
        << error;
    return compare_runs(runs);
}

}  // namespace

TEST(WholeRuns, ACopiesRunsOneCopyFiguresStandInItsColumn) {
    const Comparison c = plain_and_copies();
    ASSERT_EQ(c.runs.size(), 2u);
    EXPECT_TRUE(c.runs[1].not_recorded.empty()) << "it ran every program it was asked for";
    EXPECT_TRUE(c.runs[1].one_copy_figures);
    const std::string md = comparison_markdown(c);
    EXPECT_EQ(md.find("partial"), std::string::npos) << md;
    for (const char* cell : {
             // The headline rows, marked as the 1-copy figures, with their ratio to the plain run.
             "| dhrybench DMIPS           | DMIPS |",
             " 17328.804 1 copy (1.12x faster, one sample) |",
             " 32.222 1 copy (0.851x faster, one sample) |",
             // 63116025 runs against 69356060: the elapsed times measure the counts (in All
             // figures, the value in one table, its ratio in the next).
             " 2073.000 1 copy |",
             "| no ratio: the runs differ ",
         }) {
        EXPECT_NE(md.find(cell), std::string::npos) << cell << "\n" << md;
    }
    // The note is prose, wrapped to 100 columns.
    EXPECT_NE(unwrapped(md).find("ran copies at once: in the headline and figure tables its "
                                 "figures are those of its 1-copy count"),
              std::string::npos)
        << md;
    // The copies table stays beside them.
    EXPECT_NE(md.find("## Copies at once"), std::string::npos);

    std::istringstream csv(comparison_csv(c));
    std::string line;
    bool elapsed = false, per_run = false;
    while (std::getline(csv, line)) {
        if (line.rfind("dhrybench,elapsed_ms,ms,", 0) == 0) {
            elapsed = true;
            EXPECT_NE(line.find(",2072.9999775345173,,1,"), std::string::npos) << "no ratio: " << line;
        }
        if (line.rfind("dhrybench,usec_per_run,us,", 0) == 0) {
            per_run = true;
            EXPECT_NE(line.find(",0.03284427334475701,0.889733,1,"), std::string::npos)
                << "a time per run compares: " << line;
        }
    }
    EXPECT_TRUE(elapsed);
    EXPECT_TRUE(per_run);
}
