// The pieces behind verdicts that hold, on cases worked out by hand.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "stats/stats.h"

using namespace benchkit;

// Step-up over the tests given, in their order: sorted 0.005, 0.01, 0.03, 0.04 of four tests
// give 0.02, 0.02, 0.04, 0.04; a larger p never gets a smaller adjusted one (0.5 of two takes
// 0.9's 0.9, not its own 1.0); an empty entry is no test.
TEST(BenjaminiHochberg, AdjustsInTheOrderGivenAndStaysMonotone) {
    struct Case {
        std::vector<std::optional<double>> p, adjusted;
    };
    const std::vector<Case> cases = {
        {{0.01, 0.04, std::nullopt, 0.03, 0.005}, {0.02, 0.04, std::nullopt, 0.04, 0.02}},
        {{0.5, 0.9}, {0.9, 0.9}},
        {{0.2}, {0.2}},
        {{0.04, 0.04, 0.04}, {0.04, 0.04, 0.04}},
    };
    for (const auto& c : cases) {
        const auto got = benjamini_hochberg(c.p);
        ASSERT_EQ(got.size(), c.adjusted.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].has_value(), c.adjusted[i].has_value()) << i;
            if (got[i]) {
                EXPECT_NEAR(*got[i], *c.adjusted[i], 1e-12) << i;
            }
        }
    }
}

// Exact signed-rank p: every sign equally likely. Five differences of one sign are 2 of 32 sign
// patterns, six 2 of 64; {1, 2, 3, -4, 5, 6} has W+ 17 of 21, and 7 of the 64 subsets of the
// ranks sum to 4 or less. Zeros are dropped; tied magnitudes share their mid-rank.
TEST(SignedRank, ExactPValuesOfSmallSamples) {
    struct Case {
        std::vector<double> d;
        double p;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, 5}, 2.0 / 32},
        {{-1, -2, -3, -4, -5, -6}, 2.0 / 64},
        {{1, 2, 3, -4, 5, 6}, 14.0 / 64},
        {{0, 0, 1, 2, 3, 4, 5, 6}, 2.0 / 64},
        // Ranks 1.5, 1.5, 3: W+ 3 of 6; sums of subsets of {3, 3, 6} (doubled) as far as 6 from
        // the expected 6 of 12: only the empty set and the whole, 2 of 8.
        {{1, 1, 2}, 2.0 / 8},
    };
    for (const auto& c : cases) {
        const auto p = wilcoxon_signed_rank_p(c.d);
        ASSERT_TRUE(p);
        EXPECT_NEAR(*p, c.p, 1e-12);
    }
    EXPECT_FALSE(wilcoxon_signed_rank_p({0, 0}));
}

// A trend of value with the repetition order across a program's figures: a planted rise is
// found, the same samples in a shuffled order are not. Six repetitions: the least p an order of
// five can reach is 2 of 120, above the drift level.
TEST(RepetitionTrend, APlantedRiseIsFoundAndShuffledSamplesAreNot) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<std::vector<double>> rising, shuffled;
    const std::vector<int> order = {3, 0, 5, 1, 4, 2};
    for (int f = 0; f < 40; ++f) {
        std::vector<double> samples;
        for (int k = 0; k < 6; ++k) samples.push_back(100 + f + 1.5 * k + noise(random));
        rising.push_back(samples);
        std::vector<double> other;
        for (int k : order) other.push_back(samples[static_cast<std::size_t>(k)]);
        shuffled.push_back(other);
    }
    const auto planted = repetition_trend(rising);
    ASSERT_TRUE(planted);
    EXPECT_LT(planted->p, drift_level);
    EXPECT_GT(planted->rho, 0.9);
    EXPECT_EQ(planted->repetitions, 6);
    const auto none = repetition_trend(shuffled);
    ASSERT_TRUE(none);
    EXPECT_GT(none->p, 0.1);
    // Five repetitions cannot reach it, however steep the trend.
    std::vector<std::vector<double>> five = {{1, 2, 3, 4, 5}, {10, 20, 30, 40, 50}};
    const auto steep = repetition_trend(five);
    ASSERT_TRUE(steep);
    EXPECT_NEAR(steep->p, 2.0 / 120, 1e-12);
    EXPECT_FALSE(repetition_trend({{1, 2}}));
}

// Two one-sided t tests against the margin: six rounds 0.2 % apart on average with a standard
// error of 0.082 % are equivalent within 1 % (p 1.0e-4, worked apart from the code with the
// incomplete beta function) but not within 0.2 % (p 0.50), where no difference is shown either
// (p 0.058): no clear difference. A clear difference wins over equivalence.
TEST(Equivalence, TwoOneSidedTestsAgainstTheMargin) {
    const std::vector<double> a = {100, 101, 99, 100.5, 99.5, 100.2};
    const std::vector<double> b = {100.3, 101.1, 99.4, 100.6, 99.9, 100.1};
    const RatioEstimate within = estimate_paired_ratio(a, b, false, 1.0);
    ASSERT_TRUE(within.equivalence_p && within.p_value);
    EXPECT_NEAR(*within.equivalence_p, 9.960877846115768e-05, 1e-12);
    EXPECT_NEAR(*within.p_value, 0.05843939649114429, 1e-12);
    EXPECT_EQ(within.verdict, Verdict::equivalent);
    const RatioEstimate narrow = estimate_paired_ratio(a, b, false, 0.2);
    EXPECT_NEAR(*narrow.equivalence_p, 0.5028868526132277, 1e-9);
    EXPECT_EQ(narrow.verdict, Verdict::no_clear_difference);
    std::vector<double> slower;
    for (double v : a) slower.push_back(v * 1.005);
    EXPECT_EQ(estimate_paired_ratio(a, slower, false, 1.0).verdict, Verdict::slower);
    EXPECT_STREQ(verdict_text(Verdict::equivalent), "equivalent");
}

// Rounds whose ratios are all one and the same (times printed in steps of the clock: 25.0 and
// 25.5 ms) have no spread for the t test, whose statistic would be infinite and its p 0 at any
// number of rounds. All n rounds going one way is 2 of the 2^n sign patterns: 0.0625 at five
// rounds, no clear difference; 0.03125 at six, slower. Equal times are equivalent once 1 of 2^n
// is below 0.05 (five rounds, not four); a shared ratio beyond the margin never is.
TEST(SharedRatio, RoundsThatAllShareOneRatioAreJudgedByTheirSigns) {
    struct Case {
        const char* name;
        int rounds;
        double baseline, other, margin;
        double p, equivalence_p;
        Verdict verdict;
    };
    const Case cases[] = {
        {"2 % slower, five rounds", 5, 25.0, 25.5, 1.0, 2.0 / 32, 1.0, Verdict::no_clear_difference},
        {"2 % slower, six rounds", 6, 25.0, 25.5, 1.0, 2.0 / 64, 1.0, Verdict::slower},
        {"2 % faster, six rounds", 6, 25.5, 25.0, 1.0, 2.0 / 64, 1.0, Verdict::faster},
        {"alike, four rounds", 4, 25.0, 25.0, 1.0, 1.0, 1.0 / 16, Verdict::no_clear_difference},
        {"alike, five rounds", 5, 25.0, 25.0, 1.0, 1.0, 1.0 / 32, Verdict::equivalent},
        {"2 % within a 5 % margin", 5, 25.0, 25.5, 5.0, 2.0 / 32, 1.0 / 32, Verdict::equivalent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> a(static_cast<std::size_t>(c.rounds), c.baseline);
        const std::vector<double> b(static_cast<std::size_t>(c.rounds), c.other);
        const RatioEstimate e = estimate_paired_ratio(a, b, false, c.margin);
        ASSERT_TRUE(e.ratio && e.p_value && e.equivalence_p && e.low && e.high);
        EXPECT_DOUBLE_EQ(*e.ratio, c.other / c.baseline);
        EXPECT_DOUBLE_EQ(*e.low, *e.ratio);
        EXPECT_DOUBLE_EQ(*e.high, *e.ratio);
        EXPECT_NEAR(*e.p_value, c.p, 1e-12);
        EXPECT_NEAR(*e.equivalence_p, c.equivalence_p, 1e-12);
        EXPECT_EQ(e.verdict, c.verdict);
    }
}
