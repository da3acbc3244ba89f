// The direction of every verdict on recorded real runs: a time that fell is faster, a rate that
// fell is slower, in the tables, in the one-sample words and in the page's data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compare/compare.h"
#include "compare/html_report.h"
#include "programs/programs.h"
#include "test_data.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

const fs::path data_dir = fs::path(BENCHKIT_TEST_DATA) / "compare";

Comparison compared(const std::vector<fs::path>& inputs) {
    std::vector<LoadedRun> runs;
    std::string error;
    EXPECT_TRUE(load_runs(inputs, runs, error)) << error;
    return compare_runs(runs);
}

// Said here apart from the code: the kit's times are in seconds, milliseconds or microseconds,
// and every other figure with a ratio is a rate.
bool is_time(const std::string& unit) { return unit == "s" || unit == "ms" || unit == "us"; }

// The word a ratio must carry: below 1 a time is faster and a rate slower.
std::string way_of(double ratio, const std::string& unit) {
    return ratio == 1.0 ? "same" : (ratio > 1.0) != is_time(unit) ? "faster" : "slower";
}

}  // namespace

// release against clang, five runs a side: clang's sorts at small lengths take a third of the
// time, and every one of those verdicts reads faster; every verdict agrees with its ratio.
TEST(VerdictDirection, EveryVerdictOfTheRecordedPairFollowsItsFiguresDirection) {
    const Comparison c = compared({data_dir / "repeat-pair"});
    ASSERT_EQ(c.runs.size(), 2u);
    const FigureRow* shell = find_figure(c, "sortbench", "shell_sort.100");
    ASSERT_NE(shell, nullptr);
    // Welch's t on the logarithms and Benjamini-Hochberg over sortbench's 70 tested figures,
    // over the family's quarter of the rate, worked apart from the code.
    EXPECT_EQ(ratio_words(*shell, 1), "0.428x [0.294, 0.624] p 0.0013 q 0.0099: faster");
    int times = 0, rates = 0;
    for (const auto& row : c.figures) {
        const RatioEstimate& e = row.ratios[1];
        if (!e.ratio || (e.verdict != Verdict::faster && e.verdict != Verdict::slower)) continue;
        SCOPED_TRACE(row.program + " " + row.figure);
        EXPECT_EQ(verdict_text(e.verdict), way_of(*e.ratio, row.unit)) << ratio_words(row, 1);
        (is_time(row.unit) ? times : rates) += 1;
    }
    EXPECT_GT(times, 50);  // the pair has verdicts on both kinds of figure
    EXPECT_GT(rates, 0);
}

// One sample a side: the words work out the direction on their own.
TEST(VerdictDirection, OneSampleWordsFollowTheFiguresDirection) {
    const Comparison c = compared({data_dir / "matrix-short"});
    int checked = 0;
    for (const auto& row : c.figures) {
        if (!has_ratio(row.unit) || is_checked_figure(row)) continue;
        for (std::size_t i = 1; i < c.runs.size(); ++i) {
            const RatioEstimate& e = row.ratios[i];
            if (!e.ratio || !e.one_sample) continue;
            EXPECT_EQ(ratio_words(row, i),
                      format_ratio(e.ratio) + " " + way_of(*e.ratio, row.unit) + ", one sample")
                << row.program << " " << row.figure;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// The page's bars carry the same words as the tables: resizebench's time per call, lower is
// better, and the rates.
TEST(VerdictDirection, ThePagesBarsCarryTheTablesVerdicts) {
    const Comparison c = compared({data_dir / "repeat-pair", data_dir / "matrix-short"});
    const nlohmann::json data = html_chart_data(c);
    ASSERT_FALSE(data["bars"].empty());
    for (const auto& bar : data["bars"]) {
        const std::string id = bar["id"];
        SCOPED_TRACE(id);
        const FigureRow* row = nullptr;
        for (const auto& p : program_registry()) {
            if (p.headline && p.headline->chart_id == id)
                row = find_figure(c, p.name, p.headline->figure);
        }
        ASSERT_NE(row, nullptr);
        for (std::size_t i = 1; i < c.runs.size(); ++i) {
            EXPECT_EQ(bar["words"][i], ratio_words(c, *row, i));
            const RatioEstimate& e = row->ratios[i];
            // The raw p and the adjusted one, as the verdict read it.
            if (e.p_value) {
                EXPECT_EQ(bar["p"][i], *e.p_value);
                ASSERT_TRUE(e.p_adjusted);
                EXPECT_EQ(bar["q"][i], *e.p_adjusted);
                EXPECT_GE(*e.p_adjusted, *e.p_value);
            }
            if (e.ratio && (e.verdict == Verdict::faster || e.verdict == Verdict::slower)) {
                EXPECT_EQ(bar["verdicts"][i], way_of(*e.ratio, row->unit));
            }
        }
    }
}
