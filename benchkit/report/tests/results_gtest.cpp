// Figures, statistics and the files made from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

#include "programs/programs.h"
#include "report/report.h"
#include "results/results.h"
#include "run_program.h"
#include "stats/statistics.h"
#include "test_data.h"
#include "util/util.h"

using namespace benchkit;
using nlohmann::json;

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

TEST(Figures, GatherRepetitionsAndCountWhatIsMissing) {
    const auto figures = gather_figures(
        "resizebench", {{known("ms_per_call", "ms", 2.0), known("calls", "calls", 10)},
                        {unknown("ms_per_call", "ms", "printed ---"), known("calls", "calls", 10)},
                        {known("ms_per_call", "ms", 4.0)}});
    ASSERT_EQ(figures.size(), 2u);
    EXPECT_EQ(figures[0].name, "ms_per_call");
    EXPECT_EQ(figures[0].samples, (std::vector<double>{2.0, 4.0}));
    EXPECT_EQ(figures[0].missing, 1);
    EXPECT_EQ(figures[0].reason, "printed ---");
    EXPECT_EQ(figures[1].samples.size(), 2u);
    EXPECT_EQ(figures[1].missing, 1);  // absent from the third repetition
}

// Figures that cannot be computed give JSON that parses: null with a reason, never inf or nan.
TEST(Figures, UncomputableFiguresAreNullWithAReason) {
    std::vector<std::vector<Measure>> runs;
    runs.push_back(resizebench_measures(parse_resizebench(real_output("resizebench_zero.stdout"))));
    runs.push_back({known("infinite", "s", std::numeric_limits<double>::infinity()),
                    known("not_a_number", "s", std::nan(""))});
    DhryOutput zero_rate = parse_dhrybench(real_output("dhrybench.stdout"));
    zero_rate.dhrystones_per_second = 0.0;  // a rate of zero: elapsed time runs / 0
    runs.push_back(dhrybench_measures(zero_rate));

    json list = json::array();
    for (const auto& r : runs) {
        for (const auto& f : figures_json(gather_figures("p", {r}))) list.push_back(f);
    }
    const std::string text = list.dump();
    // No bare number token other than JSON's own (inf, nan, Infinity, NaN would not parse).
    EXPECT_FALSE(std::regex_search(text, std::regex(R"([:,\[]-?(inf|nan|Infinity|NaN))")));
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

// Two runs' results.csv, of other builds and machines, as one table: the second without its
// header line, read back by Python's csv module as a data-frame reader would.
TEST(ResultFiles, CsvsOfTwoRunsConcatenateIntoOneTableThatSaysWhichRunEachRowIs) {
    json first = small_results();
    first["machine"]["hostname"] = "lab-epyc";
    json second = small_results();
    second["run"]["folder"] = "20261222-101500-clang";
    second["build"]["dir"] = "/srv/kit/build/clang/";
    second["machine"]["hostname"] = "lab, \"xeon\"";  // quoted as CSV quotes
    const std::string a = results_csv(first), b = results_csv(second);
    const std::string table = make_temp_file();
    {
        std::ofstream out(table, std::ios::binary);
        out << a << b.substr(b.find('\n') + 1);
    }
    RunOptions options;
    options.args = {"-c",
                    "import csv, sys\n"
                    "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                    "for r in rows:\n"
                    "    assert len(r) == 14 and None not in r, r\n"
                    "print(len(rows))\n"
                    "for key in sorted({(r['run'], r['build'], r['host']) for r in rows}):\n"
                    "    print('|'.join(key))\n"
                    "print(rows[0]['cv_percent'])\n",
                    table};
    const RunResult r = run_program("/usr/bin/python3", options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::size_t figures = first["figures"].size();
    EXPECT_EQ(r.out, std::to_string(2 * figures) +
                         "\n20261221-093012-release|b|lab-epyc\n"
                         "20261222-101500-clang|clang|lab, \"xeon\"\n141.4199420308182\n");
    std::remove(table.c_str());
}

TEST(ResultFiles, CsvHasOneLineForEachFigureAndLeavesUnknownValuesEmpty) {
    const json results = small_results();
    const std::string csv = results_csv(results);
    const auto lines = split_lines(csv);
    ASSERT_EQ(lines.size(), 1 + results["figures"].size());
    EXPECT_EQ(lines[0],
              "program,figure,value,unit,n,median,mean,sd,min,max,cv_percent,run,build,host");
    // median of 200000000 and 1000: n, median, mean, sd, min, max, cv in percent, then the run,
    // the build and the (here unknown) host
    EXPECT_EQ(lines[1],
              "dhrybench,runs,100000500,runs,2,100000500,100000500,141420649.13052833,1000,"
              "200000000,141.4199420308182,20261221-093012-release,b,");
    EXPECT_EQ(lines[3].rfind("dhrybench,usec_per_run,", 0), 0u);
    // The rate is known in one repetition of two: its median is that one value, the
    // "Dhrystones per Second: 33658700.0" of dhrybench.stdout.
    const std::string prefix = "dhrybench,dhrystones_per_second,";
    ASSERT_EQ(lines[4].rfind(prefix, 0), 0u) << lines[4];
    EXPECT_EQ(std::stod(lines[4].substr(prefix.size())), 33658700.0) << lines[4];
    EXPECT_NE(lines[4].find(",1/s,1,"), std::string::npos) << lines[4];  // one sample
    EXPECT_EQ(lines[4].substr(lines[4].size() - 1), ",");                // no CV
}

TEST(ResultFiles, SummaryShowsTheVerdictFailuresWarningsAndFigures) {
    const std::string md = summary_markdown(small_results());
    EXPECT_NE(md.find("# benchkit run 20261221-093012-release"), std::string::npos);
    EXPECT_NE(md.find("validation: FAILED, 1 failure(s)"), std::string::npos);
    EXPECT_NE(md.find("dhrybench (run 2): too short"), std::string::npos);
    EXPECT_NE(md.find("sanitizer_build: sanitizers"), std::string::npos);
    // a table per program, headed by its name
    EXPECT_NE(md.find("| dhrybench             |"), std::string::npos) << md;
    EXPECT_NE(md.find("median |"), std::string::npos);
    EXPECT_NE(md.find("| DMIPS"), std::string::npos);
}

TEST(ResultFiles, RepeatedRunsShowTheirSpreadFlagNoisyFiguresAndListOutliers) {
    std::vector<std::vector<Measure>> dhry, sort;
    for (double v : {100.0, 101.0, 99.0, 100.0, 130.0})
        dhry.push_back({known("dmips", "DMIPS", v)});
    for (double v : {1.0, 1.0}) sort.push_back({known("shell_sort.10", "us", v)});
    json figures = figures_json(gather_figures("dhrybench", dhry));
    figures.push_back(figures_json(gather_figures("sortbench", sort))[0]);
    // Ten samples of a figure (at a length the table does not show), one 8 MADs out: counted,
    // not listed.
    std::vector<std::vector<Measure>> ten;
    for (double v : {100.0, 100.5, 101.0, 100.0, 99.5, 100.0, 100.5, 99.5, 100.0, 104.0})
        ten.push_back({known("shell_sort.100", "us", v)});
    figures.push_back(figures_json(gather_figures("sortbench", ten))[0]);
    const json results = {
        {"run", {{"folder", "f"}, {"settings", {{"repeat", 5}}}}},
        {"machine", json::object()},
        {"build", json::object()},
        {"validation", {{"passed", true}, {"failures", json::array()}}},
        {"warnings", json::array()},
        {"figures", figures},
        {"programs",
         {{"sortbench",
           {{"runs",
             {{{"parsed",
                {{"lengths", {10}},
                 {"routines", {{{"title", "shell sort"}, {"id", "shell_sort"}}}}}}}}}}}}}};
    const std::string md = summary_markdown(results);
    EXPECT_NE(
        md.find("| dhrybench |  median |             CV |    min |     max |   n | unit  |\n"),
        std::string::npos)
        << md;
    // mean 106, sd 13.435: a CV of 12.675 %, above the 3 % threshold.
    EXPECT_NE(
        md.find("| DMIPS     | 100.000 | 12.675 % NOISY | 99.000 | 130.000 |   5 | DMIPS |\n"),
        std::string::npos)
        << md;
    EXPECT_NE(md.find("- NOISY, CV above 3%: dhrybench dmips\n"), std::string::npos) << md;
    // 130 lies 30 MADs from the median, but of five samples; 90 of ten is counted, and the
    // list is left to results.json.
    EXPECT_NE(unwrapped(md).find("kept in every statistic): sortbench 1; each is listed in "
                                 "results.json (figures[].outliers)\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("| sortbench, us per call (median, cv) |           10 |\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("| shell sort                          | 1.000 (0.0%) |\n"),
              std::string::npos)
        << md;
}

TEST(ResultFiles, NumbersForPeople) {
    EXPECT_EQ(format_figure(json(1234.5678)), "1234.568");
    EXPECT_EQ(format_figure(json(0.01234)), "0.01234");
    EXPECT_EQ(format_figure(json(0.85)), "0.8500");
    EXPECT_EQ(format_figure(json(29265846.0)), "29265846.0");
    EXPECT_EQ(format_figure(json(15.0), "calls"), "15");
    EXPECT_EQ(format_figure(json()), "n/a");
}

// Text from a results file (a program's labels, a failure's reason, a figure's name) lands in
// summary.md, on the terminal and in results.csv as text: no escape sequence, raw HTML, extra
// table row or spreadsheet formula.
TEST(ResultFiles, HostileTextStaysText) {
    json results = small_results();
    results["build"]["compiler_label"] = "gcc12\033[31m";
    results["build"]["options_label"] = "<img src=x onerror=alert(1)>";
    results["validation"]["failures"][0]["reason"] = "a|b\nc \033[2J";
    results["figures"][0]["figure"] = "=cmd|' /C calc'!A0";
    const std::string md = summary_markdown(results);
    EXPECT_EQ(md.find('\033'), std::string::npos) << md;
    EXPECT_EQ(md.find("<img"), std::string::npos) << md;
    EXPECT_NE(md.find("gcc12\\x1b[31m / &lt;img src=x onerror=alert(1)>"), std::string::npos)
        << md;
    EXPECT_NE(md.find("  - dhrybench (run 2): a\\|b c \\x1b[2J\n"), std::string::npos) << md;
    const std::string csv = results_csv(results);
    EXPECT_NE(csv.find("\ndhrybench,\"'=cmd|' /C calc'!A0\",100000500,"), std::string::npos) << csv;
}

// A recorded run of 1, 2 and 4 copies: the summary says what its single one-copy sample means for
// every efficiency, and names the aggregate where the two ways of adding up copies of unequal
// speed disagree by more than 1 % (resizebench's two copies: spread 96 %).
TEST(ResultFiles, TheCopiesSummarySaysWhatItsAggregatesAndEfficienciesRestOn) {
    const std::string file =
        std::string(BENCHKIT_TEST_DATA) + "/compare/copies/20261221-132337-release/results.json";
    const std::string md =
        summary_markdown(nlohmann::json::parse(read_test_file(file)).get<ResultsDocument>());
    EXPECT_NE(unwrapped(md).find(
                  "The one-copy aggregate is a single sample: its own run-to-run spread"),
              std::string::npos)
        << md;
    EXPECT_NE(unwrapped(md).find("- resizebench, 640x480 to 1920x1080 at 2 copies: the aggregate "
                                 "shown is copies over their mean time; the sum of their rates "
                                 "would be 11.8 % higher"),
              std::string::npos)
        << md;
    // dhrybench's copies ran within 1 % of one another at 2 copies: nothing to say there.
    EXPECT_EQ(md.find("dhrybench DMIPS at 2 copies:"), std::string::npos) << md;
}

// Every line of the summary of a recorded run, of one run or many repetitions or copies, fits a
// terminal of 100 columns: lists wrap, tables are split.
TEST(Summary, FitsOneHundredColumns) {
    const std::string data = std::string(BENCHKIT_TEST_DATA) + "/compare/";
    for (const std::string run :
         {"matrix-short/20261221-094742-release", "repeat-pair/20261221-133335-release",
          "copies/20261221-132337-release", "20261221-095036-clang"}) {
        SCOPED_TRACE(run);
        json results = json::parse(read_test_file(data + run + "/results.json"));
        // the longest warning there is, and every reason against publishing
        results["warnings"].push_back(
            {{"id", "load_average_after"},
             {"message",
              "about 14.08 processors were busy during the run, the kit's one program "
              "among them; other work shared the machine with the programs"}});
        results["reportable"] = {
            {"required", true},
            {"reportable", false},
            {"reasons", json::array({{{"id", "dirty_source"},
                                      {"message",
                                       "benchkit was built from a source tree with "
                                       "uncommitted changes (revision "
                                       "e5c525576fd2e63094a55e4abf57714d7c64e41e)"}}})}};
        const std::string md = summary_markdown(results);
        for (const std::string& line : split_lines(md)) {
            std::size_t columns = 0;
            for (unsigned char c : line) columns += (c & 0xC0) != 0x80;  // UTF-8 characters
            EXPECT_LE(columns, 100u) << line;
        }
        // Wrapping keeps every word.
        EXPECT_NE(std::regex_replace(md, std::regex("\n +"), " ")
                      .find("the kit's one program among them; other work shared the machine"),
                  std::string::npos);
    }
}
