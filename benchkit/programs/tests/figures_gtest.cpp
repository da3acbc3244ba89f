// A program's figures gathered over its repetitions.
#include <gtest/gtest.h>

#include <vector>

#include "programs/programs.h"

using namespace benchkit;

TEST(Figures, GatherRepetitionsAndCountWhatIsMissing) {
    // The second repetition prints ms_per_call without a value and the third leaves calls out
    // altogether, so each figure misses one of three repetitions, in two different ways.
    const auto figures = gather_figures(
        "resizebench", {{known("ms_per_call", "ms", 2.0), known("calls", "calls", 10)},
                        {unknown("ms_per_call", "ms", "printed ---"), known("calls", "calls", 10)},
                        {known("ms_per_call", "ms", 4.0)}});
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0].name, "ms_per_call");
    // The unknown reading leaves no gap, so a sample's index is not its repetition.
    EXPECT_EQ(figures[0].samples, (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(figures[0].missing, 1);
    EXPECT_EQ(figures[0].reason, "printed ---");
    EXPECT_EQ(figures[1].samples.size(), 2u);
    EXPECT_EQ(figures[1].missing, 1);  // absent from the third repetition
}
