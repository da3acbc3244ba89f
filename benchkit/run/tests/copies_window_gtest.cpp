// The window in which all copies of a count ran, and each copy's time outside it.
#include <gtest/gtest.h>

#include "run/copies_run.h"

using namespace benchkit;

TEST(OverlapWindow, RunsFromTheLastStartToTheFirstEndAndCountsWhatEachRanOutsideIt) {
    struct Case {
        const char* name;
        std::vector<CopySpan> spans;
        std::optional<double> start, end;
        std::vector<double> outside;
    };
    const Case cases[] = {
        {"together", {{0.0, 10.0}, {0.0, 10.0}, {0.0, 10.0}}, 0.0, 10.0, {0, 0, 0}},
        // The last copy started 3 s late: until then the others ran without it.
        {"one started late", {{0.0, 10.0}, {0.0, 10.0}, {3.0, 10.0}}, 3.0, 10.0, {3, 3, 0}},
        // One ran 2 s longer than the others: it ran those alone.
        {"one ended late", {{0.0, 10.0}, {0.0, 12.0}}, 0.0, 10.0, {0, 2}},
        {"late and early at once", {{1.0, 9.0}, {0.0, 10.0}}, 1.0, 9.0, {0, 2}},
        // Never all at once: each copy's whole time is outside.
        {"one after the other", {{0.0, 4.0}, {5.0, 9.0}}, std::nullopt, std::nullopt, {4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OverlapWindow w = overlap_window(c.spans);
        EXPECT_EQ(w.start, c.start);
        EXPECT_EQ(w.end, c.end);
        EXPECT_EQ(w.outside_seconds, c.outside);
    }
}
