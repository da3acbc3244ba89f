// Verdicts that hold over many figures and over a drifting machine: the comparison's one error
// rate on identical builds, and runs that shared their rounds compared round by round.
#include <gtest/gtest.h>

#include <regex>

#include <random>
#include <string>
#include <vector>

#include "compare/compare.h"

using namespace benchkit;

namespace {

LoadedRun run_of(const std::string& build, const std::vector<std::vector<double>>& figures,
                 const std::optional<RecordedRounds>& rounds = std::nullopt) {
    LoadedRun r;
    r.file = "/runs/" + build + "/results.json";
    r.results.run.folder = "20261221-120000-" + build;
    r.results.build.dir = "/builds/" + build;
    r.results.validation.passed = true;
    r.results.run.settings.rounds = rounds;
    for (std::size_t f = 0; f < figures.size(); ++f) {
        RecordedFigure fig;
        fig.program = "sortbench";
        fig.figure = "routine" + std::to_string(f) + ".1000";
        fig.unit = "us";
        for (double v : figures[f]) fig.samples.push_back(v);
        fig.n = static_cast<int>(figures[f].size());
        fig.value = summarise(figures[f]).median;
        r.results.figures.push_back(fig);
    }
    return r;
}

bool decided(const RatioEstimate& e) {
    return e.verdict == Verdict::faster || e.verdict == Verdict::slower;
}

// The verdict the interval and the raw p alone would give.
bool decided_unadjusted(const RatioEstimate& e) {
    return e.low && e.high && (*e.low > 1.0 || *e.high < 1.0) && e.p_value &&
           *e.p_value < significance_level;
}

}  // namespace

// A/A: two builds drawn from the same distributions, five samples a side of 93 figures (each its
// own mean and CV, 0.5 % to 5 %), 100 comparisons with a fixed seed. Each figure alone at 5 %
// gives about three false verdicts a comparison; held to one false discovery rate of 5 % over the
// comparison, under identical builds at most 5 % of the comparisons may carry any.
TEST(ErrorRate, IdenticalBuildsKeepTheirFalseVerdictsAtTheComparisonsRate) {
    // A million resamples of plain arithmetic: the sanitizer build runs this code in the smaller
    // tests and would spend minutes here to learn nothing more.
    if (KIT_SANITIZED) GTEST_SKIP() << "the error rate is measured in the unsanitized builds";
    std::mt19937_64 random(93);
    std::uniform_real_distribution<double> mean_of(1.0, 1000.0), cv_of(0.005, 0.05);
    std::vector<std::pair<double, double>> figures;
    for (int f = 0; f < 93; ++f) {
        const double mean = mean_of(random);
        figures.emplace_back(mean, mean * cv_of(random));
    }
    int unadjusted = 0, held = 0, comparisons_with_any = 0, unadjusted_with_any = 0;
    for (int comparison = 0; comparison < 100; ++comparison) {
        std::vector<std::vector<double>> a, b;
        for (const auto& [mean, sd] : figures) {
            std::normal_distribution<double> draw(mean, sd);
            std::vector<double> x, y;
            for (int k = 0; k < 5; ++k) {
                x.push_back(draw(random));
                y.push_back(draw(random));
            }
            a.push_back(x);
            b.push_back(y);
        }
        const Comparison c = compare_runs({run_of("a", a), run_of("b", b)});
        int these = 0, these_unadjusted = 0;
        for (const auto& row : c.figures) {
            these += decided(row.ratios[1]);
            these_unadjusted += decided_unadjusted(row.ratios[1]);
        }
        held += these;
        unadjusted += these_unadjusted;
        comparisons_with_any += these > 0;
        unadjusted_with_any += these_unadjusted > 0;
    }
    EXPECT_GT(unadjusted, 150) << "each figure at 5 %: about three a comparison";
    EXPECT_GT(unadjusted_with_any, 80);
    EXPECT_LE(comparisons_with_any, 5) << held << " false verdicts";
    // With this seed: 285 unadjusted false verdicts, in 92 of the 100 comparisons; none held.
}

// Eight interleaved rounds of a time per call on a machine that slows down round by round: the
// second build takes 3 % more than the first in every round. Pooled, the spread of the drift
// hides it (Welch p 0.50); round by round the per-round log ratios are steady (paired t p 1e-12,
// 1.03015x [1.02952, 1.03078], worked apart from the code). Rounds that disagree, +10 % in four
// and -10 % in four, give no verdict paired either (p 0.92).
TEST(PairedRounds, PairingFindsAChangeThatTheMachinesDriftHidesAndRoundsThatDisagreeGiveNone) {
    const std::vector<std::vector<double>> first = {{100, 104, 108, 112, 116, 120, 124, 128}};
    const std::vector<std::vector<double>> second = {
        {103.1, 107.0, 111.3, 115.4, 119.4, 123.7, 127.7, 131.9}};
    const RecordedRounds rounds{"matrix-20261221-120000", 42, 8, {}, {}};

    const Comparison unpaired = compare_runs({run_of("a", first), run_of("b", second)});
    const RatioEstimate& u = unpaired.figures.at(0).ratios.at(1);
    EXPECT_FALSE(u.paired);
    EXPECT_EQ(u.verdict, Verdict::no_clear_difference) << ratio_words(unpaired.figures[0], 1);
    EXPECT_NEAR(*u.p_value, 0.5026423542773879, 1e-9);

    const Comparison paired =
        compare_runs({run_of("a", first, rounds), run_of("b", second, rounds)});
    const RatioEstimate& p = paired.figures.at(0).ratios.at(1);
    EXPECT_TRUE(p.paired);
    EXPECT_EQ(p.pairs, 8);
    EXPECT_EQ(p.verdict, Verdict::slower) << ratio_words(paired.figures[0], 1);
    ASSERT_TRUE(p.p_value && p.low && p.high);
    EXPECT_NEAR(*p.p_value, 1.0238938919941472e-12, 1e-16);
    EXPECT_NEAR(*p.ratio, 1.030151005986589, 1e-12);  // the geometric mean of the round ratios
    EXPECT_NEAR(*p.low, 1.0295190604308837, 1e-9);
    EXPECT_NEAR(*p.high, 1.0307833394469001, 1e-9);

    const Comparison disagree = compare_runs(
        {run_of("a", {{100, 100, 100, 100, 112, 112, 112, 112}}, rounds),
         run_of("b", {{110, 110, 110, 110, 101, 101, 101, 101}}, rounds)});
    const RatioEstimate& d = disagree.figures.at(0).ratios.at(1);
    EXPECT_EQ(d.verdict, Verdict::no_clear_difference) << ratio_words(disagree.figures[0], 1);
    EXPECT_NEAR(*d.p_value, 0.9174572256534728, 1e-9);
    const std::string md = comparison_markdown(paired);
    EXPECT_NE(md.find("Paired: b."), std::string::npos) << md;
    // (the paragraph is wrapped: the words may stand on two lines)
    EXPECT_TRUE(std::regex_search(md, std::regex("paired\\s+t\\s+test"))) << md;
    EXPECT_NE(comparison_csv(paired).find(",paired t\n"), std::string::npos);
    // The CSV's ratio is the one the interval is about: of rounds 100 -> 110, 200 -> 180 and
    // 300 -> 330, the geometric mean of the per-round ratios (1.1 x 0.9 x 1.1)^(1/3) = 1.02883,
    // not the ratio of the medians 0.9.
    const std::string csv = comparison_csv(compare_runs(
        {run_of("a", {{100, 200, 300}}, rounds), run_of("b", {{110, 180, 330}}, rounds)}));
    EXPECT_NE(csv.find("sortbench,routine0.1000,us,200,180,1.02883,"), std::string::npos) << csv;

    // Rounds of another matrix, or another seed, are not the same rounds.
    RecordedRounds other = rounds;
    other.seed = 43;
    const Comparison apart = compare_runs({run_of("a", first, rounds), run_of("b", second, other)});
    EXPECT_FALSE(apart.figures[0].ratios[1].paired);
}

// Runs from two matrices, A's and then two of B's: the second and third shared their rounds with
// each other, not with the first, the baseline every ratio is taken against, so neither is paired.
TEST(PairedRounds, PairingIsJudgedAgainstTheFirstRunNotTheOneBefore) {
    const RecordedRounds a{"matrix-20261221-120000", 42, 6, {}, {}};
    const RecordedRounds b{"matrix-20261222-120000", 43, 6, {}, {}};
    const std::vector<std::vector<double>> samples = {{100, 101, 99, 100, 102, 98}};
    const Comparison c = compare_runs(
        {run_of("a", samples, a), run_of("b1", samples, b), run_of("b2", samples, b)});
    ASSERT_EQ(c.runs.size(), 3u);
    EXPECT_FALSE(c.runs[1].paired_with_first);
    EXPECT_FALSE(c.runs[2].paired_with_first);
    EXPECT_FALSE(c.figures[0].ratios[2].paired);
    // With A's rounds the third is paired.
    const Comparison same = compare_runs(
        {run_of("a", samples, a), run_of("b1", samples, b), run_of("a2", samples, a)});
    EXPECT_FALSE(same.runs[1].paired_with_first);
    EXPECT_TRUE(same.runs[2].paired_with_first);
    EXPECT_TRUE(same.figures[0].ratios[2].paired);
}
