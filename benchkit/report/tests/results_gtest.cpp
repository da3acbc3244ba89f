// The files made from a run's figures: results.json's members, results.csv and summary.md.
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
