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

TEST(Statistics, MedianMinimumMaximumAndVariation) {
    const Statistics odd = summarise({3, 1, 2});
    EXPECT_EQ(odd.median, 2);
    EXPECT_EQ(odd.minimum, 1);
    EXPECT_EQ(odd.maximum, 3);
    ASSERT_TRUE(odd.cv);
    EXPECT_NEAR(*odd.cv, 0.5, 1e-12);  // sample sd 1, mean 2

    EXPECT_EQ(summarise({4, 1, 3, 2}).median, 2.5);

    const Statistics one = summarise({7});
    EXPECT_EQ(one.median, 7);
    EXPECT_FALSE(one.cv);
    EXPECT_EQ(one.cv_reason, "needs at least two samples");

    const Statistics zero = summarise({0, 0});
    EXPECT_FALSE(zero.cv);
    EXPECT_EQ(zero.cv_reason, "mean is zero");

    EXPECT_FALSE(summarise({}).median);
}

TEST(Statistics, SpreadAndOutliersAreKeptAndListed) {
    // MAD of {10, 11, 12, 13, 40} about the median 12: deviations 2, 1, 0, 1, 28 -> 1.
    const Statistics s = summarise({10, 11, 12, 13, 40});
    EXPECT_EQ(s.mad, 1.0);
    // 28 MADs out, but five samples are too few for an outlier to mean anything.
    EXPECT_TRUE(s.outliers.empty());
    // Ten: the median 12, deviations 2 2 1 1 0 0 0 1 1 28, a MAD of 1; 28 > 4 x 1.4826, and
    // 2 is not.
    EXPECT_EQ(summarise({10, 11, 12, 13, 12, 11, 12, 13, 10, 40}).outliers,
              (std::vector<std::size_t>{9}));
    EXPECT_EQ(s.count, 5);
    EXPECT_NEAR(*s.mean, 17.2, 1e-12);  // the outlier stays in every statistic
    EXPECT_EQ(s.maximum, 40.0);
    ASSERT_TRUE(s.sd);
    EXPECT_NEAR(*s.sd, 12.7945301, 1e-6);
    EXPECT_TRUE(s.noisy());
    // Most samples equal: a MAD of 0 marks nothing.
    EXPECT_TRUE(summarise({5, 5, 5, 6}).outliers.empty());
    EXPECT_FALSE(summarise({100, 101, 100.5}).noisy());  // CV 0.5 %
}

TEST(Statistics, MannWhitneyPValues) {
    const struct {
        std::vector<double> a, b;
        double p;
    } cases[] = {
        {{1, 2, 3}, {4, 5, 6}, 0.1},             // 2 of the 20 splits as extreme
        {{1, 2, 3, 4}, {5, 6, 7, 8}, 2.0 / 70},  // the least number per side to reach 5 %
        {{1, 3, 5}, {2, 4, 6}, 0.7},             // 14 of 20
        {{1, 1, 1}, {1, 1, 1}, 1.0},             // all tied
        {{1, 2}, {3, 4}, 1.0 / 3},
        // 22 pooled, still counted exactly: 2 of the C(22, 11) = 705432 splits.
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22},
         2.0 / 705432},
        // Ties within and across the samples: mid-ranks, 8 of the 184756 splits as extreme.
        {{2, 2, 2, 1, 1, 1, 1, 1, 1, 1}, {2, 3, 3, 3, 3, 3, 3, 3, 3, 3}, 8.0 / 184756},
    };
    // 42 pooled: the normal approximation with continuity correction.
    std::vector<double> low, high;
    for (int i = 1; i <= 21; ++i) {
        low.push_back(i);
        high.push_back(i + 21);
    }
    EXPECT_NEAR(*mann_whitney_p(low, high), 3.125399998400882e-08, 1e-15);
    for (const auto& c : cases) {
        const auto p = mann_whitney_p(c.a, c.b);
        ASSERT_TRUE(p);
        EXPECT_NEAR(*p, c.p, c.p * 1e-6) << c.a.size() << " vs " << c.b.size();
        EXPECT_NEAR(*mann_whitney_p(c.b, c.a), c.p, c.p * 1e-6);  // two-sided
    }
    EXPECT_FALSE(mann_whitney_p({}, {1, 2}));
}

TEST(Statistics, RatioIntervalAndVerdictInTheFiguresOwnDirection) {
    const std::vector<double> base = {100, 101, 99, 100.5, 99.5};
    const std::vector<double> double_time = {200, 202, 198, 201, 199};
    const RatioEstimate slower = estimate_ratio(base, double_time, false);  // times
    EXPECT_EQ(slower.ratio, 2.0);
    ASSERT_TRUE(slower.low && slower.high);
    EXPECT_LE(*slower.low, 2.0);
    EXPECT_GE(*slower.high, 2.0);
    EXPECT_GT(*slower.low, 1.9);
    EXPECT_LT(*slower.high, 2.1);
    // Welch's t on the logarithms, worked apart from the code (the incomplete beta function):
    // 8 degrees of freedom, p 8.2e-15, interval [1.97707, 2.02319].
    EXPECT_NEAR(*slower.p_value, 8.200442309720612e-15, 1e-18);
    EXPECT_NEAR(*slower.low, 1.9770716449002748, 1e-9);
    EXPECT_NEAR(*slower.high, 2.023194258193793, 1e-9);
    EXPECT_EQ(slower.verdict, Verdict::slower);
    EXPECT_EQ(estimate_ratio(base, double_time, true).verdict, Verdict::faster);  // rates


    // Overlapping samples: no verdict either way.
    EXPECT_EQ(estimate_ratio(base, {100.2, 99.8, 100.7, 99.1, 101.2}, true).verdict,
              Verdict::no_clear_difference);
    // Three a side suffice for a consistent change (p 4.3e-6 on 2.44 degrees of freedom),
    // which no rank test of three a side can reach.
    const RatioEstimate three = estimate_ratio({1, 1.01, 0.99}, {3, 3.01, 2.99}, true);
    EXPECT_EQ(three.verdict, Verdict::faster);
    EXPECT_NEAR(*three.p_value, 4.299413521480142e-06, 1e-11);

    const RatioEstimate one = estimate_ratio({100}, {150, 151}, true);
    EXPECT_EQ(one.ratio, 150.5 / 100);
    EXPECT_TRUE(one.one_sample);
    EXPECT_EQ(one.verdict, Verdict::none);
    EXPECT_FALSE(one.low || one.p_value);
    EXPECT_FALSE(estimate_ratio({0, 0}, {1, 2}, true).ratio);  // no ratio to a zero
}
