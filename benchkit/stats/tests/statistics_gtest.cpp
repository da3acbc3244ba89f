#include <gtest/gtest.h>

#include <vector>

#include "stats/stats.h"

using namespace benchkit;

namespace {

std::vector<double> repeated(std::initializer_list<std::pair<int, double>> runs) {
    std::vector<double> v;
    for (const auto& [count, value] : runs) v.insert(v.end(), count, value);
    return v;
}

}  // namespace

// Above 40 pooled samples the U test takes the normal approximation, whose variance must shrink
// for tied samples: 2 x 10.1, 17 x 10.2, 2 x 10.3 against 14 x 10.2, 7 x 10.3 (ties within and
// across) give p 0.0304 with the tie correction and 0.0969 without. The literals come from the
// textbook formulas worked out apart from this code (mid-ranks, continuity correction of 0.5).
TEST(MannWhitney, TheNormalApproximationCorrectsForTies) {
    const auto a = repeated({{2, 10.1}, {17, 10.2}, {2, 10.3}});
    const auto b = repeated({{14, 10.2}, {7, 10.3}});
    const auto p = mann_whitney_p(a, b);
    ASSERT_TRUE(p);
    EXPECT_NEAR(*p, 0.030414416293906146, 1e-9);
    const auto swapped = mann_whitney_p(b, a);
    ASSERT_TRUE(swapped);
    EXPECT_NEAR(*swapped, *p, 1e-12);
}

// The outlier limit is 4 x 1.4826 median absolute deviations: of 7, 8, 9, 10, 10, 10, 10, 11,
// 12 and a tenth sample (median 10, MAD 1 either way, worked by hand) the limit is 5.9304; a
// tenth at 15.930 lies inside it, one at 15.931 outside, and one as far below counts alike.
TEST(Outliers, TheLimitIsFourScaledMadsToTheThousandth) {
    struct Case {
        double last;
        bool outlier;
    };
    for (const Case c : {Case{15.930, false}, Case{15.931, true}}) {
        SCOPED_TRACE(c.last);
        const Statistics s = summarise({7, 8, 9, 10, 10, 10, 10, 11, 12, c.last});
        EXPECT_EQ(*s.median, 10);
        EXPECT_EQ(*s.mad, 1);
        EXPECT_EQ(s.outliers, c.outlier ? std::vector<std::size_t>{9} : std::vector<std::size_t>{});
    }
    const Statistics low = summarise({4.069, 8, 9, 10, 10, 10, 10, 11, 12, 13});
    EXPECT_EQ(low.outliers, std::vector<std::size_t>{0});
    EXPECT_TRUE(summarise({4.070, 8, 9, 10, 10, 10, 10, 11, 12, 13}).outliers.empty());
}
