// Figures, statistics and the files made from them.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "core/figures.h"
#include "core/result_writers.h"
#include "core/statistics.h"
#include "test_data.h"

using namespace benchkit;
using nlohmann::json;

TEST(Statistics, MedianMinimumMaximumAndVariation) {
    // The samples are unsorted: taking the middle one as given would yield 1 instead of 2.
    const Statistics odd = summarise({3, 1, 2});
    EXPECT_EQ(odd.median, 2);
    EXPECT_EQ(odd.minimum, 1);
    EXPECT_EQ(odd.maximum, 3);
    ASSERT_TRUE(odd.cv);
    EXPECT_NEAR(*odd.cv, 0.5, 1e-12);  // sample sd 1, mean 2

    // With an even count the median is the mean of the two middle samples, (2 + 3) / 2.
    EXPECT_EQ(summarise({4, 1, 3, 2}).median, 2.5);

    // One sample has a median but no sample deviation, whose divisor n - 1 would be 0; a reason
    // stands in for the variation.
    const Statistics one = summarise({7});
    EXPECT_EQ(one.median, 7);
    EXPECT_FALSE(one.cv);
    EXPECT_EQ(one.cv_reason, "needs at least two samples");

    // The variation divides by the mean, so two zeros would give 0 / 0.
    const Statistics zero = summarise({0, 0});
    EXPECT_FALSE(zero.cv);
    EXPECT_EQ(zero.cv_reason, "mean is zero");

    EXPECT_FALSE(summarise({}).median);
}

TEST(Figures, GatherRepetitionsAndCountWhatIsMissing) {
    // Each inner list is one repetition, and measures are matched across repetitions by name. A
    // figure can be missing in two ways: reported as unknown, as in the second list, or not
    // reported at all, as calls in the third.
    const auto figures = gather_figures(
        "resizebench", {{known("ms_per_call", "ms", 2.0), known("calls", "calls", 10)},
                        {unknown("ms_per_call", "ms", "printed ---"), known("calls", "calls", 10)},
                        {known("ms_per_call", "ms", 4.0)}});
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0].name, "ms_per_call");
    // The unknown repetition is left out of the samples, not counted as 0, so it cannot pull the
    // median down.
    EXPECT_EQ(figures[0].samples, (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(figures[0].missing, 1);
    EXPECT_EQ(figures[0].reason, "printed ---");
    EXPECT_EQ(figures[1].samples.size(), 2u);
    EXPECT_EQ(figures[1].missing, 1);  // absent from the third repetition
}

// Figures that cannot be computed give JSON that parses: null with a reason, never inf or nan.
TEST(Figures, UncomputableFiguresAreNullWithAReason) {
    // Three sources of uncomputable figures follow: a real output without a usable time, values
    // that are not finite, and a division by a zero rate.
    std::vector<std::vector<Measure>> runs;
    runs.push_back(resizebench_measures(parse_resizebench(real_output("resizebench_zero.stdout"))));
    runs.push_back({known("infinite", "s", std::numeric_limits<double>::infinity()),
                    known("not_a_number", "s", std::nan(""))});
    DhryOutput zero_rate = parse_dhrybench(real_output("dhrybench.stdout"));
    // The zero rate is itself a finite number and stays one in the JSON; the two figures that
    // divide by it become null.
    zero_rate.dhrystones_per_second = 0.0;  // a rate of zero: elapsed time runs / 0
    runs.push_back(dhrybench_measures(zero_rate));

    json list = json::array();
    for (const auto& r : runs) {
        // Each run is gathered alone, as a single repetition, so a figure has one sample or none
        // and a null cannot be hidden by a good value from another run.
        for (const auto& f : figures_json(gather_figures("p", {r}))) list.push_back(f);
    }
    // The check works on the dumped text because that is what a reader of the file gets. The
    // pattern wants a colon, comma or bracket directly before the word, so a quoted string that
    // starts with "inf" does not match.
    const std::string text = list.dump();
    // No bare number token other than JSON's own (inf, nan, Infinity, NaN would not parse).
    EXPECT_FALSE(std::regex_search(text, std::regex(R"([:,\[]-?(inf|nan|Infinity|NaN))")));
    // parse throws on malformed JSON, which fails the test before the counting starts.
    const json parsed = json::parse(text);
    int nulls = 0;
    for (const auto& f : parsed) {
        if (f["value"].is_null()) {
            ++nulls;
            EXPECT_FALSE(f["reason"].get<std::string>().empty()) << f.dump();
        }
    }
    EXPECT_EQ(nulls, 5);  // ms_per_call, infinite, not_a_number, elapsed_ms, usec_per_run
    for (const auto& f : parsed) {
        if (f["figure"] == "elapsed_ms" || f["figure"] == "usec_per_run") {
            EXPECT_EQ(f["reason"], "Dhrystones per second is not above 0");
        }
        if (f["figure"] == "ms_per_call") {
            EXPECT_NE(f["reason"].get<std::string>().find("---"), std::string::npos);
        }
    }
    EXPECT_TRUE(json_number(std::numeric_limits<double>::infinity()).is_null());
}

namespace {

// A small results document for the writers. Its figures come from two real outputs, a normal run
// and one that was too short to give a rate, so known, partly known and averaged values occur
// together. The validation and warnings are written by hand and do not follow from those outputs.
json small_results() {
    const auto figures = gather_figures(
        "dhrybench",
        {dhrybench_measures(parse_dhrybench(real_output("dhrybench.stdout"))),
         dhrybench_measures(parse_dhrybench(real_output("dhrybench_too_small.stdout")))});
    return {{"schema", results_schema_version},
            {"run",
             {{"folder", "20261221-093012-release"},
              {"wall_seconds", 12.5},
              {"settings", {{"repeat", 2}}}}},
            {"machine",
             {{"cpu_model", "AMD EPYC"}, {"logical_processors", 15}, {"memory_bytes", 1073741824}}},
            {"build", {{"dir", "/b"}, {"compiler_id", "GNU"}}},
            {"programs", json::object()},
            {"figures", figures_json(figures)},
            {"validation",
             {{"passed", false},
              {"failures", json::array({{{"program", "dhrybench"},
                                         {"repetition", 2},
                                         {"check", "run_count"},
                                         {"reason", "too short"}}})}}},
            {"warnings", json::array({{{"id", "sanitizer_build"}, {"message", "sanitizers"}}})}};
}

}  // namespace

TEST(ResultFiles, CsvHasOneLineForEachFigureAndLeavesUnknownValuesEmpty) {
    const json results = small_results();
    const std::string csv = results_csv(results);
    const auto lines = split_lines(csv);
    // One header line and then one line for each figure; this must hold before the fixed indexes
    // below are used.
    ASSERT_EQ(lines.size(), 1 + results["figures"].size());
    EXPECT_EQ(lines[0], "program,figure,value,unit");
    EXPECT_EQ(lines[1], "dhrybench,runs,100000500,runs");  // median of 200000000 and 1000
    // rfind with position 0 can match at the start of the line alone, so this is a prefix test.
    EXPECT_EQ(lines[3].rfind("dhrybench,usec_per_run,", 0), 0u);
    // The rate is known in one repetition of two: its median is that one value, the
    // "Dhrystones per Second: 33658700.0" of dhrybench.stdout.
    const std::string prefix = "dhrybench,dhrystones_per_second,";
    // An assertion, because the substr below relies on the prefix being there.
    ASSERT_EQ(lines[4].rfind(prefix, 0), 0u) << lines[4];
    // Compared as a number, so the test does not depend on how many decimals the cell has.
    EXPECT_EQ(std::stod(lines[4].substr(prefix.size())), 33658700.0) << lines[4];
    EXPECT_EQ(lines[4].substr(lines[4].size() - 4), ",1/s");
}

TEST(ResultFiles, SummaryShowsTheVerdictFailuresWarningsAndFigures) {
    const std::string md = summary_markdown(small_results());
    EXPECT_NE(md.find("# benchkit run 20261221-093012-release"), std::string::npos);
    EXPECT_NE(md.find("validation: FAILED, 1 failure(s)"), std::string::npos);
    EXPECT_NE(md.find("dhrybench (run 2): too short"), std::string::npos);
    EXPECT_NE(md.find("sanitizer_build: sanitizers"), std::string::npos);
    // The column is as wide as "dhrybench", 9 characters: "program" gets 2 blanks of padding and 1
    // before the bar.
    EXPECT_NE(md.find("| program   | figure"), std::string::npos);
    EXPECT_NE(md.find("median |"), std::string::npos);
    EXPECT_NE(md.find("| DMIPS"), std::string::npos);
}

TEST(ResultFiles, NumbersForPeople) {
    // The cases walk through the size rules: three decimals from 1, four significant digits below
    // 1, one decimal from 100000, and none for a count. 0.85 becomes 0.8500 because its first
    // significant digit is the first decimal, which leaves three more to print.
    EXPECT_EQ(format_figure(json(1234.5678)), "1234.568");
    EXPECT_EQ(format_figure(json(0.01234)), "0.01234");
    EXPECT_EQ(format_figure(json(0.85)), "0.8500");
    EXPECT_EQ(format_figure(json(29265846.0)), "29265846.0");
    EXPECT_EQ(format_figure(json(15.0), "calls"), "15");
    EXPECT_EQ(format_figure(json()), "n/a");
}
