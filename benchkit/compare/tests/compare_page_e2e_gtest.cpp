// The comparison page in a real browser: headless Chromium runs the page's script, and the DOM it
// leaves is measured: bar lengths against the recorded figures, sortbench's points against the
// drawn axis ticks, the relative view's line at 1, the spread of repeated runs, and the ratio's
// interval and verdict under every bar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "chromium_page.h"
#include "compare/compare.h"
#include "generated_fleet.h"
#include "process/process.h"
#include "programs/programs.h"
#include "results/results.h"
#include "scratch_folder.h"
#include "test_data.h"
#include "util/util.h"

using namespace benchkit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path compare_data = fs::path(BENCHKIT_TEST_DATA) / "compare";

// The opening tags of the elements whose attributes include all of `attributes`.
std::vector<std::string> elements_with(const std::string& dom, const std::string& tag,
                                       const std::vector<std::string>& attributes) {
    // An attribute counts as present when its text occurs anywhere in the opening tag, so callers
    // pass the closing quote where the value must match whole: data-length="100" with its quote
    // does not match data-length="1000".
    std::vector<std::string> found;
    // The word boundary keeps a search for line from also finding linearGradient. The tag is taken
    // to end at the first >, so attribute values must not contain a bare one.
    const std::regex element("<" + tag + "\\b[^>]*>");
    // The iterator keeps pointers into dom and to the regex, which is why the regex is a named
    // object that outlives the loop.
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), element);
         it != std::sregex_iterator(); ++it) {
        const std::string e = it->str();
        bool all = true;
        for (const auto& a : attributes) all = all && e.find(a) != std::string::npos;
        if (all) found.push_back(e);
    }
    return found;
}

// The first match in document order, or an empty string when there is none. Callers use the empty
// string both ways: to demand an element and to prove that one is not drawn.
std::string element_with(const std::string& dom, const std::string& tag,
                         const std::vector<std::string>& attributes) {
    const auto all = elements_with(dom, tag, attributes);
    return all.empty() ? "" : all.front();
}

// The whitespace before the name keeps width from matching stroke-width and x from matching
// data-x. A missing or non-numeric attribute throws, which ends the test as a failure instead of
// letting a made-up number into the comparison.
double attribute(const std::string& element, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(element, m, std::regex("\\s" + name + "=\"([-0-9.e]+)\"")))
        throw std::runtime_error("no " + name + " in " + element);
    return std::stod(m[1].str());
}

// The x and y of translate(x y), where a marker is drawn.
std::pair<double, double> translation(const std::string& element) {
    // Accepts one space or one comma between the numbers, so translate(12.5,40) and translate(12.5
    // 40) both give {12.5, 40}.
    std::smatch m;
    if (!std::regex_search(element, m,
                           std::regex("transform=\"translate\\(([-0-9.e]+)[ ,]([-0-9.e]+)\\)\"")))
        throw std::runtime_error("no translate in " + element);
    return {std::stod(m[1].str()), std::stod(m[2].str())};
}

// The part of the DOM inside <svg data-chart="id">…</svg>.
std::string chart(const std::string& dom, const std::string& id) {
    // The closing quote is part of the search, so asking for a sort chart does not return its
    // "-relative" companion. The result starts inside the svg's own opening tag; the elements
    // within the chart are whole.
    const auto begin = dom.find("data-chart=\"" + id + "\"");
    if (begin == std::string::npos) return "";
    // Ends at the first closing svg tag after the id, so a chart must not have another svg nested
    // in it.
    return dom.substr(begin, dom.find("</svg>", begin) - begin);
}

// A drawn tick label as a number: "100", "1k", "1M", "0.01", "2x", "0.5x".
double tick_value(std::string text) {
    // The text is a copy because its suffixes are cut off one by one, the x first. "1k" becomes 1
    // with a scale of 1000, and "0.5x" becomes 0.5 with a scale of 1. A label without a leading
    // number makes stod throw.
    if (!text.empty() && text.back() == 'x') text.pop_back();
    double scale = 1;
    if (!text.empty() && text.back() == 'k') scale = 1e3;
    if (!text.empty() && text.back() == 'M') scale = 1e6;
    if (scale != 1) text.pop_back();
    return std::stod(text) * scale;
}

// Where a logarithmic axis puts a value, from the positions of its drawn ticks: the two ticks
// farthest apart give the scale.
struct LogAxis {
    // v0 and v1 are tick values and p0 and p1 their positions in the chart. The values must be
    // positive and differ, or the logarithms and the division in at() have no meaning.
    double v0 = 0, p0 = 0, v1 = 0, p1 = 0;
    // Interpolates between the logarithms. With 100 drawn at 50 and 10000 at 250, the value 1000
    // is halfway in log terms and lands at 150. Positions may fall as values rise, as they do on a
    // y axis.
    double at(double v) const {
        return p0 + (std::log(v) - std::log(v0)) / (std::log(v1) - std::log(v0)) * (p1 - p0);
    }
};

// Reads the scale back from the page instead of repeating the script's own arithmetic, so a point
// that disagrees with its printed ticks fails even if both come from the same code.
LogAxis drawn_axis(const std::string& svg, const std::string& axis) {
    std::vector<std::pair<double, double>> ticks;  // value, position
    // Group 1 holds the tag's attributes and group 2 the label between the tags.
    const std::regex tick("<text\\b([^>]*data-axis=\"" + axis + "\"[^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator();
         ++it) {
        // The axis name is also the name of the attribute with the position: x for an x tick, y
        // for a y tick. The data-axis attribute cannot be mistaken for it, because attribute()
        // wants whitespace before the name.
        ticks.push_back({tick_value((*it)[2].str()), attribute((*it)[1].str(), axis)});
    }
    // One tick fixes a position but no scale, and at() would divide by zero.
    if (ticks.size() < 2) throw std::runtime_error("fewer than two " + axis + " ticks drawn");
    // Sorting by value makes v0 the least tick and v1 the greatest, whatever order they are drawn
    // in. The tests of an axis's direction compare p0 with p1 on that basis.
    std::sort(ticks.begin(), ticks.end());
    return {ticks.front().first, ticks.front().second, ticks.back().first, ticks.back().second};
}

// Each test starts with a comparison page freshly written to the scratch folder. Expected numbers
// come from the recorded results.json files, and drawn ones from the browser. The same index means
// the same run in runs, files and comparison.runs.
class PageInChromium : public ScratchFolder {
   protected:
    PageInChromium() : ScratchFolder("benchkit_page") {}
    void SetUp() override {
        // Skipping inside SetUp also skips the test body, so no test runs with an empty browser
        // path.
        chromium = chromium_page::find_chromium();
        if (chromium.empty())
            GTEST_SKIP() << "chromium is not on PATH (set BENCHKIT_CHROMIUM to use another)";
        // Two builds of five repetitions each first, so that the second has a verdict against the
        // first; then the six single runs of the older matrix, each with a one-sample ratio.
        std::string error;
        // The order of the folders matters: the first run loaded is index 0, the one the tests
        // divide by for their ratios.
        ASSERT_TRUE(
            load_runs({compare_data / "repeat-pair", compare_data / "matrix-short"}, runs, error))
            << error;
        ASSERT_EQ(runs.size(), 8u);
        comparison = compare_runs(runs);
        ASSERT_TRUE(write_comparison_files(comparison, dir, error)) << error;
    }

    // The page of a fleet of generated hosts in place of SetUp's, its comparison in `comparison`.
    void write_fleet_page(const std::vector<generated_fleet::Host>& hosts) {
        // Loading adds to what runs already holds, as the test of the copies uses on purpose, so
        // the fixture's eight runs have to go first.
        runs.clear();
        std::string error;
        ASSERT_TRUE(load_runs(generated_fleet::write_fleet(dir / "fleet", hosts), runs, error))
            << error;
        group_runs_by_build(runs);
        comparison = compare_runs(runs, ColumnNames::by_host);
        // With the earlier page gone, what the browser opens afterwards can only be the fleet's
        // page.
        fs::remove_all(dir / "comparison.html");
        ASSERT_TRUE(write_comparison_files(comparison, dir, error)) << error;
    }

    // The browser's profile lives in the scratch folder, apart from the user's own. The arguments
    // choose what comes back: the DOM on standard output or a screenshot in a file.
    ProcessResult browse(const std::vector<std::string>& what) {
        return chromium_page::browse(chromium, dir / "comparison.html", dir / "profile", 1400, 4600,
                                     what);
    }

    std::string drawn_page() {
        // A function that returns a value cannot use the ASSERT macros, so failures here are
        // recorded and the test goes on with whatever DOM came out.
        const ProcessResult r = browse({"--dump-dom"});
        EXPECT_TRUE(r.exited_zero()) << describe_ending(r) << "\n" << r.err;
        // The attribute and the empty error element below it are checked together: the first shows
        // that drawing was reached, the second that no error was noted on the way. The message is
        // cut to 2000 characters because a whole page would bury it.
        EXPECT_NE(r.out.find("data-rendered=\"yes\""), std::string::npos) << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find("<div id=\"render-errors\"></div>"), std::string::npos);
        return r.out;
    }

    // A run's results.json as recorded, read once.
    const json& recorded(std::size_t run) {
        // The first call reads the files of all runs at once. References handed out therefore stay
        // valid during later calls, which the sortbench test relies on when it keeps part of run 0
        // while reading others. Runs may be appended before the first call, but neither replaced
        // nor appended while such a reference is in use.
        while (files.size() < runs.size())
            files.push_back(json::parse(read_test_file(runs[files.size()].file.string())));
        return files[run];
    }
    // The recorded figure of a run, straight from its results.json.
    const json& figure(std::size_t run, const std::string& program, const std::string& name) {
        // A linear search by program and figure name. A figure that is not recorded throws, since
        // there is no entry to refer to.
        for (const auto& f : recorded(run)["figures"]) {
            if (f["program"] == program && f["figure"] == name) return f;
        }
        throw std::runtime_error("no figure " + program + "/" + name);
    }
    // The number of samples decides what the page should draw: with fewer than two there is no
    // whisker, and no interval in the ratio's words.
    std::vector<double> samples(std::size_t run, const std::string& program,
                                const std::string& name) {
        std::vector<double> v;
        for (const auto& s : figure(run, program, name)["samples"]) v.push_back(s.get<double>());
        return v;
    }
    // The label is the comparison's, as the page writes it, and the closing quote keeps one label
    // from matching a longer one that starts alike. It covers only the runs in comparison, not
    // runs loaded after it was made.
    std::string run_attribute(std::size_t run) {
        return "data-run=\"" + comparison.runs[run].label + "\"";
    }

    fs::path chromium;
    std::vector<LoadedRun> runs;
    std::vector<json> files;  // their results.json
    Comparison comparison;
};

// Ties the data-chart id of a bar chart to the recorded figure its bars stand for; both bar tests
// walk this table. The id need not resemble the figure's name: resize draws ms_per_call. A new bar
// chart needs a row here to be measured.
const struct BarChart {
    const char* chart;
    const char* program;
    const char* figure;
} bar_charts[] = {
    {"mwips", "whetbench", "mwips"},          {"dmips", "dhrybench", "dmips"},
    {"resize", "resizebench", "ms_per_call"}, {"section-1", "whetbench", "N1.rate"},
    {"section-2", "whetbench", "N2.rate"},    {"section-3", "whetbench", "N3.rate"},
    {"section-4", "whetbench", "N4.rate"},    {"section-5", "whetbench", "N5.rate"},
    {"section-6", "whetbench", "N6.rate"},    {"section-7", "whetbench", "N7.rate"},
    {"section-8", "whetbench", "N8.rate"},
};

}  // namespace

// The scale is taken from one bar, and the other bars, the ticks and the whiskers are held to it.
// If 2000 is drawn 400 wide, a unit is 0.2 wide and a bar for 1500 must be 300.
TEST_F(PageInChromium, BarsAreAsLongAsTheirValuesAndWhiskersSpanTheRepeatedRuns) {
    const std::string dom = drawn_page();
    for (const auto& b : bar_charts) {
        const std::string drawn = chart(dom, b.chart);
        ASSERT_FALSE(drawn.empty()) << "no chart " << b.chart;
        // Length per unit of value, from the longest bar: the same for every run's bar.
        std::optional<double> scale;
        // The longest bar sets the scale because rounding in its drawn width weighs least, and
        // because the minimum width given to tiny bars would falsify a scale taken from one of
        // them.
        double largest = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const double value = figure(i, b.program, b.figure)["value"].get<double>();
            const std::string bar = element_with(drawn, "rect", {run_attribute(i)});
            ASSERT_FALSE(bar.empty()) << b.chart << " has no bar for " << run_attribute(i);
            if (value > largest) {
                largest = value;
                scale = attribute(bar, "width") / value;
            }
        }
        // The value axis under the bars: from 0 at their left end, each tick where the bars'
        // scale puts its value.
        const double origin = attribute(element_with(drawn, "rect", {run_attribute(0)}), "x");
        // Kept in drawing order, not sorted, so the checks below also require the first tick drawn
        // to be 0. The labels are read by plain stod, so they have to be written without a k or M.
        std::vector<std::pair<double, double>> ticks;  // value, position
        const std::regex tick("<text\\b([^>]*data-axis=\"x\"[^>]*)>([^<]*)</text>");
        for (auto it = std::sregex_iterator(drawn.begin(), drawn.end(), tick);
             it != std::sregex_iterator(); ++it)
            ticks.push_back({std::stod((*it)[2].str()), attribute((*it)[1].str(), "x")});
        ASSERT_GE(ticks.size(), 3u) << b.chart;
        EXPECT_EQ(ticks.front().first, 0) << b.chart;
        // A whisker can reach past the longest bar, so the limit for the last tick takes in the
        // samples as well as the values.
        double greatest = largest;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            for (double v : samples(i, b.program, b.figure)) greatest = std::max(greatest, v);
        }
        // The factor leaves room for floating-point error only; a tick truly beyond the data still
        // fails.
        EXPECT_LE(ticks.back().first, greatest * (1 + 1e-9)) << b.chart;
        for (const auto& [v, at] : ticks) EXPECT_NEAR(at, origin + *scale * v, 0.05) << b.chart;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const double value = figure(i, b.program, b.figure)["value"].get<double>();
            const std::string bar = element_with(drawn, "rect", {run_attribute(i)});
            const double left = attribute(bar, "x"), width = attribute(bar, "width");
            if (width > 1.5) {  // the least drawn width of a bar
                EXPECT_NEAR(width, *scale * value, 0.002 * width) << b.chart << " " << bar;
            }

            const auto v = samples(i, b.program, b.figure);
            const std::string spread =
                element_with(drawn, "line", {"class=\"spread\"", run_attribute(i)});
            // A single sample has no spread, so a whisker would claim a measurement that was not
            // made. The loop moves on here because there are no ends to compare.
            if (v.size() < 2) {
                EXPECT_EQ(spread, "") << b.chart << ": a whisker for one sample";
                continue;
            }
            ASSERT_FALSE(spread.empty()) << b.chart << " has no whisker for " << run_attribute(i);
            const auto [low, high] = std::minmax_element(v.begin(), v.end());
            // Whiskers start from the bar's own left edge on the bar's scale: with the edge at 100
            // and 0.2 per unit, a lowest sample of 1900 belongs at 480.
            EXPECT_NEAR(attribute(spread, "x1"), left + *scale * *low, 0.05) << b.chart;
            EXPECT_NEAR(attribute(spread, "x2"), left + *scale * *high, 0.05) << b.chart;
        }
    }
}

// Runs with at least two samples on both sides must show an interval and a verdict; the others a
// bare ratio marked as one sample. Both the form of the words and their agreement with the
// recorded figures are checked.
TEST_F(PageInChromium, EveryRunAfterTheFirstShowsItsRatioIntervalAndVerdictInItsDirection) {
    const std::string dom = drawn_page();
    // In "1.12x [1.05, 1.19] p 0.008 q 0.02: faster" the groups are 1 the ratio, 2 and 3 the
    // interval, 4 p, 5 q if present and 6 the verdict. Notes on load and noise may follow but are
    // not captured, so adding a group before the verdict would shift the indexes used below.
    const std::regex repeated(
        R"(^(\d+\.\d+)x \[(\d+\.\d+), (\d+\.\d+)\] p ([0-9.e-]+)(?: q ([0-9.e-]+))?: (faster|slower|no clear difference)(?:, under load: .*)?(?:, NOISY)?$)");
    const std::regex single(R"(^(\d+\.\d+)x (faster|slower|same), one sample$)");
    std::set<std::string> verdicts;
    for (const auto& b : bar_charts) {
        const std::string drawn = chart(dom, b.chart);
        // The unit tells whether a larger number is better. Without this a ratio of 1.2 could not
        // be judged: it is faster for a rate but slower for a time.
        const bool higher =
            figure_direction(figure(0, b.program, b.figure)["unit"]) == Direction::higher_is_better;
        EXPECT_EQ(element_with(drawn, "text", {"class=\"words\"", run_attribute(0)}), "")
            << b.chart << ": the first run has no ratio to itself";
        for (std::size_t i = 1; i < runs.size(); ++i) {
            std::smatch m;
            // The content may hold tspan elements, so it is taken lazily up to the closing text
            // tag instead of up to the next <. The pattern needs class before data-run in the tag.
            const std::regex words("<text\\b[^>]*class=\"words\"[^>]*" + run_attribute(i) +
                                   "[^>]*>(.*?)</text>");
            ASSERT_TRUE(std::regex_search(drawn, m, words)) << b.chart << " " << i;
            // Its lines, where it wraps, read as one.
            std::string text =
                std::regex_replace(m[1].str(), std::regex("</tspan><tspan[^>]*>"), " ");
            // Runs after the joins between lines have been turned into spaces. Dropping all the
            // tags first would glue the last word of one line to the first of the next, and the
            // whole-text patterns would not match.
            text = std::regex_replace(text, std::regex("</?tspan[^>]*>"), "");
            // The expected ratio is computed from the recorded values, not from anything on the
            // page.
            const double ratio = figure(i, b.program, b.figure)["value"].get<double>() /
                                 figure(0, b.program, b.figure)["value"].get<double>();
            std::smatch w;
            if (samples(i, b.program, b.figure).size() >= 2 &&
                samples(0, b.program, b.figure).size() >= 2) {
                ASSERT_TRUE(std::regex_match(text, w, repeated)) << b.chart << ": " << text;
                const double low = std::stod(w[2].str()), high = std::stod(w[3].str());
                // The half per cent on each side allows for the printed ends being rounded; the
                // ratio itself must lie within the interval.
                EXPECT_LE(low, ratio * 1.005) << text;
                EXPECT_GE(high, ratio * 0.995) << text;
                const std::string verdict = w[6].str();
                verdicts.insert(verdict);
                // The verdict reads q, p adjusted over the comparison, where it is shown.
                const double q = std::stod(w[5].matched ? w[5].str() : w[4].str());
                // An interval wholly above or below 1 points one way, but a direction is demanded
                // only when the adjusted value is also under 0.05. Between the two conditions, no
                // verdict is insisted on. An interval that contains 1 must always read as no clear
                // difference.
                if (low > 1.0 || high < 1.0) {
                    if (q < 0.05) {
                        // The comparison of two truths covers both directions: 1.2 where higher is
                        // better and 0.8 where lower is better both give faster, and the two mixed
                        // cases give slower.
                        EXPECT_EQ(verdict, (ratio > 1) == higher ? "faster" : "slower") << text;
                    }
                } else {
                    EXPECT_EQ(verdict, "no clear difference") << text;
                }
            } else {
                ASSERT_TRUE(std::regex_match(text, w, single)) << b.chart << ": " << text;
                // The printed ratio is rounded, so it may differ by 0.6 per cent: about 0.006 when
                // the ratio is 1.
                EXPECT_NEAR(std::stod(w[1].str()), ratio, 0.006 * ratio) << text;
                // Exact equality is meant here: "same" is expected only when the two recorded
                // values divide to precisely 1.
                EXPECT_EQ(w[2].str(), ratio == 1              ? "same"
                                      : (ratio > 1) == higher ? "faster"
                                                              : "slower")
                    << text;
            }
        }
    }
    // Five runs a side of two compilers: the recorded runs hold at least one clear verdict.
    EXPECT_TRUE(verdicts.count("faster") + verdicts.count("slower") > 0);
}

// Each point is placed by the axis read from its own chart's ticks. The relative view is then
// checked against the first: the same x, with y at the ratio to the first run.
TEST_F(PageInChromium, SortbenchPointsSitWhereTheDrawnLogAxesPutTheirValues) {
    const std::string dom = drawn_page();
    // The routines and lengths of the first run serve for all runs, so each of the others must
    // have recorded the same ones; a missing figure throws.
    const json& parsed = recorded(0)["programs"]["sortbench"]["runs"][0]["parsed"];
    for (const auto& routine : parsed["routines"]) {
        const std::string id = routine["id"];
        const std::string drawn = chart(dom, "sort-" + id);
        ASSERT_FALSE(drawn.empty()) << "no chart for " << id;
        const LogAxis x = drawn_axis(drawn, "x"), y = drawn_axis(drawn, "y");
        EXPECT_LT(x.p0, x.p1);  // longer arrays to the right
        EXPECT_GT(y.p0, y.p1);  // longer times upwards
        const std::string relative = chart(dom, "sort-" + id + "-relative");
        ASSERT_FALSE(relative.empty()) << "no relative view for " << id;
        const LogAxis ry = drawn_axis(relative, "y");
        // The line is searched for in the relative view alone. Its y is both compared with the
        // axis and used later as the place of the first run's points.
        const std::string unity = element_with(relative, "line", {"unity"});
        ASSERT_FALSE(unity.empty()) << id << ": no line at 1 in the relative view";
        EXPECT_NEAR(attribute(unity, "y1"), ry.at(1.0), 0.01);
        // Equal ends make the line horizontal. The same number should be written twice, so no
        // tolerance is given.
        EXPECT_EQ(attribute(unity, "y1"), attribute(unity, "y2"));

        for (std::size_t i = 0; i < runs.size(); ++i) {
            for (const auto& n : parsed["lengths"]) {
                // The length is written as plain digits because the same text forms the figure's
                // name, as in shell_sort.1000, and the data-length attribute.
                const std::string length = std::to_string(n.get<long long>());
                const double us = figure(i, "sortbench", id + "." + length)["value"].get<double>();
                const double base =
                    figure(0, "sortbench", id + "." + length)["value"].get<double>();
                // One set of attributes finds the point in both views, which differ only in the
                // part of the DOM searched.
                const std::vector<std::string> at = {"class=\"marker point\"", run_attribute(i),
                                                     "data-length=\"" + length + "\""};
                const std::string point = element_with(drawn, "path", at);
                ASSERT_FALSE(point.empty()) << id << " " << run_attribute(i) << " " << length;
                const auto [px, py] = translation(point);
                EXPECT_NEAR(px, x.at(n.get<double>()), 0.05) << id << " " << point;
                EXPECT_NEAR(py, y.at(us), 0.05) << id << " " << point;

                const std::string rpoint = element_with(relative, "path", at);
                ASSERT_FALSE(rpoint.empty()) << id << " relative " << length;
                const auto [rx, rpy] = translation(rpoint);
                // Switching to the relative view must not move a point sideways, only change its
                // height.
                EXPECT_NEAR(rx, px, 0.05);
                // The first run lies on the line at 1; the others where their ratio puts them.
                EXPECT_NEAR(rpy, i == 0 ? attribute(unity, "y1") : ry.at(us / base), 0.05)
                    << id << " " << rpoint;
            }
        }
    }
}

// A run is recognised by colour, dash and marker together. Two runs may share one or two of these,
// but not all three.
TEST_F(PageInChromium, RunsStayApartByColourMarkerAndDashAndFlagsDoNotBreak) {
    const std::string dom = drawn_page();
    std::set<std::string> looks;
    const std::string drawn = chart(dom, "sort-shell_sort");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string line =
            element_with(drawn, "path", {run_attribute(i), "data-routine=\"shell_sort\""});
        const std::string point = element_with(drawn, "path", {"marker point", run_attribute(i)});
        ASSERT_FALSE(line.empty() || point.empty()) << i;
        std::smatch stroke, dash, shape;
        ASSERT_TRUE(std::regex_search(line, stroke, std::regex("stroke=\"([^\"]+)\"")));
        // The result is not asserted because a solid line has no dash attribute. The match is then
        // empty and counts as a look of its own.
        std::regex_search(line, dash, std::regex("stroke-dasharray=\"([^\"]+)\""));
        ASSERT_TRUE(std::regex_search(point, shape, std::regex("data-marker=\"([^\"]+)\"")));
        looks.insert(stroke[1].str() + "/" + (dash.empty() ? "" : dash[1].str()) + "/" +
                     shape[1].str());
    }
    // A set drops duplicates, so two runs that look alike would leave fewer looks than runs.
    EXPECT_EQ(looks.size(), runs.size());
    // Every flag of every card whole in a span that does not wrap.
    EXPECT_NE(dom.find("<span class=\"flag\">-ffp-contract=off</span>"), std::string::npos);
    // Flags text starting directly in its container, without a span around each flag, would match
    // this string.
    EXPECT_EQ(dom.find("flags\">-ffp"), std::string::npos);
}

TEST_F(PageInChromium, TheScreenshotShowsADrawnPage) {
    // The picture goes to the build folder rather than the scratch folder, so it can be opened
    // after the test.
    const fs::path shot =
        fs::path(KIT_BUILD_DIR) / "benchkit" / "compare" / "tests" / "comparison_page.png";
    // A picture left by an earlier run would otherwise satisfy the checks even if this run wrote
    // none.
    fs::remove(shot);
    const ProcessResult r = browse({"--screenshot=" + shot.string()});
    ASSERT_TRUE(r.exited_zero()) << describe_ending(r) << "\n" << r.err;
    const std::string png = read_test_file(shot.string());
    // 24 bytes reach through the PNG signature, the header chunk's length and type, and the width
    // and height. This also guards the read of the first eight bytes below.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // A blank page compresses to a few kilobytes; charts, text and tables do not.
    EXPECT_GT(png.size(), 100000u);
}

TEST_F(PageInChromium, TheCopiesChartsDrawTheAggregatesAndTheIdealLineOfARunOfCopies) {
    // The fixture's runs and a run of copies after them, drawn on one page.
    std::string error;
    ASSERT_TRUE(load_runs({compare_data / "copies" / "20261221-132337-release"}, runs, error))
        << error;
    // A local comparison of all nine runs; the fixture's own still describes the first eight, so
    // labels are taken from this one here.
    const Comparison c = compare_runs(runs);
    fs::remove_all(dir / "comparison.html");
    ASSERT_TRUE(write_comparison_files(c, dir, error)) << error;
    const std::string dom = drawn_page();

    // The run of copies was loaded last, so it is the last file. This is the test's first call of
    // recorded(), made after the loading, so all nine files are read together.
    const json& counts = recorded(runs.size() - 1)["copies"]["counts"];
    const std::string label = c.runs.back().label;
    // The unit goes with the aggregate, not with the figure's name: for ms_per_call the chart
    // shows calls/s. It has to match the page's, since the points are found by their formatted
    // text.
    for (const auto& [program, figure, unit] :
         {std::tuple<std::string, std::string, std::string>{"dhrybench", "dmips", "DMIPS"},
          {"resizebench", "ms_per_call", "calls/s"}}) {
        const std::string drawn = chart(dom, "copies-" + program + "-" + figure);
        ASSERT_FALSE(drawn.empty()) << "no copies chart for " << program;
        std::string ideal_points;
        // The aggregate of one copy, from which the ideal line is built in the same pass. The
        // count of 1 must therefore come first in the file, or the points before it would be 0.
        double one = 0;
        for (const auto& count : counts) {
            const int n = count["copies"].get<int>();
            for (const auto& s : count["programs"][program]["scaling"]) {
                if (s["figure"] != figure) continue;
                const double aggregate = s["aggregate"].get<double>();
                if (n == 1) one = aggregate;
                const std::string point =
                    element_with(drawn, "circle",
                                 {"data-copies=\"" + std::to_string(n) + "\"",
                                  "data-value=\"" + format_figure(s["aggregate"], unit) + "\""});
                EXPECT_FALSE(point.empty()) << program << " " << n << " copies";
                // Each ideal point is the single copy's aggregate times the number of copies. With
                // 5000.5 for one copy and a second count of 4, the text is "1:5000.5 4:20002.0".
                ideal_points += (ideal_points.empty() ? "" : " ") + std::to_string(n) + ":" +
                                json(one * n).dump();
            }
        }
        // Only the run of copies has lines; the ordinary runs draw none.
        const std::string ideal =
            element_with(drawn, "path", {"class=\"line ideal baseline\"", "data-run=\"" + label});
        ASSERT_FALSE(ideal.empty()) << drawn.substr(0, 3000);
        // Compared as text, so the number of points, their order and the way the numbers are
        // written must all agree.
        EXPECT_NE(ideal.find("data-points=\"" + ideal_points + "\""), std::string::npos)
            << ideal << "\n"
            << ideal_points;
        EXPECT_EQ(element_with(drawn, "path", {"data-run=\"release\""}), "");
    }
}

TEST_F(PageInChromium, TheFleetChartsDrawEveryHostInItsGroupWhereTheAxisPutsItsValue) {
    const std::vector<generated_fleet::Host> hosts = generated_fleet::fifty_hosts();
    // An ASSERT that fails inside the helper returns from the helper only; this wrapper ends the
    // test too, before it measures a wrong page.
    ASSERT_NO_FATAL_FAILURE(write_fleet_page(hosts));
    const Comparison& c = comparison;
    const std::string dom = drawn_page();

    // Each row names the host member with the generated value, through a member pointer, and the
    // one host expected to stand out in that chart.
    const struct {
        const char* chart;
        double generated_fleet::Host::*value;
        const char* stray;
        const char* figure;
    } charts[] = {{"fleet-mwips", &generated_fleet::Host::mwips, "a-22", "mwips"},
                  {"fleet-dmips", &generated_fleet::Host::dmips, "a-07", "dmips"},
                  {"fleet-resize", &generated_fleet::Host::resize_ms, "b-04", "ms_per_call"}};
    for (const auto& ch : charts) {
        const std::string drawn = chart(dom, ch.chart);
        ASSERT_FALSE(drawn.empty()) << "no chart " << ch.chart;
        // A linear axis: the two ticks farthest apart give the scale.
        std::vector<std::pair<double, double>> ticks;
        const std::regex tick("<text\\b([^>]*data-axis=\"x\"[^>]*)>([^<]*)</text>");
        for (auto it = std::sregex_iterator(drawn.begin(), drawn.end(), tick);
             it != std::sregex_iterator(); ++it)
            ticks.push_back({std::stod((*it)[2].str()), attribute((*it)[1].str(), "x")});
        ASSERT_GE(ticks.size(), 2u) << ch.chart;
        std::sort(ticks.begin(), ticks.end());
        const std::pair<double, double> first = ticks.front(), last = ticks.back();
        // With ticks 0 at 100 and 200 at 500, a value of 50 belongs at 200.
        auto at = [&](double v) {
            return first.second +
                   (v - first.first) / (last.first - first.first) * (last.second - first.second);
        };

        // In SVG y grows downwards, so the lowest point of a group has the greatest cy. The
        // starting values are extremes that the first host of each group replaces.
        double lowest_of_first = 0, highest_of_second = 1e9;
        for (const auto& h : hosts) {
            const std::string point =
                element_with(drawn, "circle", {"data-run=\"" + h.name + "\""});
            ASSERT_FALSE(point.empty()) << ch.chart << " has no point for " << h.name;
            EXPECT_NEAR(attribute(point, "cx"), at(h.*ch.value), 0.05) << ch.chart << " " << point;
            // The generated names carry the group in their first letter: a is drawn as group 1,
            // the rest as group 2.
            const bool first = h.name[0] == 'a';
            EXPECT_NE(point.find(first ? "data-group=\"1\"" : "data-group=\"2\""),
                      std::string::npos)
                << point;
            const double cy = attribute(point, "cy");
            if (first) lowest_of_first = std::max(lowest_of_first, cy);
            if (!first) highest_of_second = std::min(highest_of_second, cy);
            // Only the planted host is drawn as a stray, and named beside its point.
            EXPECT_EQ(point.find("fleet-point stray") != std::string::npos, h.name == ch.stray)
                << point;
        }
        // Each group in a strip of its own: the second's points all below the first's.
        EXPECT_LT(lowest_of_first, highest_of_second) << ch.chart;
        EXPECT_NE(element_with(drawn, "text",
                               {"fleet-stray-label", "data-run=\"" + std::string(ch.stray) + "\""}),
                  "");
        // Each group's median drawn where its value lies.
        for (std::size_t g = 0; g < 2; ++g) {
            // The comparison numbers groups from 0 and the page from 1, so the two match only with
            // the 1 added.
            for (const auto& f : c.fleet->groups[g].figures) {
                if (f.figure != ch.figure) continue;
                const std::string median =
                    element_with(drawn, "line",
                                 {"fleet-median", "data-group=\"" + std::to_string(g + 1) + "\""});
                ASSERT_FALSE(median.empty()) << ch.chart << " group " << g + 1;
                EXPECT_NEAR(attribute(median, "x1"), at(*f.median), 0.05) << median;
            }
        }
    }
}

// What a fleet's page shows in the first screen and in its strip charts, and how its host cards
// answer a search.
const char* const fleet_probe = R"js(
var strays = document.querySelector('table.fleet-strays');
function visibleCards() {
  return Array.prototype.filter.call(document.querySelectorAll('.run[data-name]'), function (c) {
    // The cards of a closed details element keep their boxes, but out of sight.
    return c.checkVisibility() && c.getClientRects().length > 0;
  }).map(function (c) { return c.getAttribute('data-name'); });
}
window.probeResult = {
  screen: innerHeight,
  strays_top: strays ? boxes(strays).t : null,
  strays: strays ? Array.prototype.map.call(strays.querySelectorAll('tbody tr'), function (tr) {
    return tr.getAttribute('data-run');
  }) : [],
  widest_table: Math.max.apply(null, Array.prototype.map.call(document.querySelectorAll('table'),
    function (t) { return t.rows[0].cells.length; })),
  bars: document.querySelectorAll('svg rect.bar').length,
  cards_before: visibleCards(),
  charts: Array.prototype.map.call(document.querySelectorAll('svg[data-chart^="fleet-"]'), function (s) {
    var c = boxes(s);
    c.id = s.getAttribute('data-chart');
    c.texts = texts(s);
    c.labelled = Array.prototype.map.call(s.querySelectorAll('text.fleet-stray-label'), function (t) {
      return t.getAttribute('data-run');
    });
    return c;
  })
};
function rows(selector) {
  var table = document.querySelector(selector);
  return table ? Array.prototype.map.call(table.querySelectorAll('tr'), function (tr) {
    return Array.prototype.map.call(tr.cells, function (c) { return c.innerText; });
  }) : [];
}
window.probeResult.results = rows('table.results.by-group');
window.probeResult.figures = rows('table.figures.by-group');
var search = document.getElementById('host-search');
search.value = 'H-250';
search.dispatchEvent(new Event('input'));
window.probeResult.cards_found = visibleCards();
window.probeResult.count = document.getElementById('host-count').textContent;
)js";

// The probe runs in the page, notes which cards are visible, types a search into the host field,
// and notes the cards again. One page load thus gives the state before and after the search.
TEST_F(PageInChromium, AFleetOf500HostsOpensWithItsRankedStraysAndNamesThemWithoutOverlap) {
    const std::vector<generated_fleet::Host> hosts = generated_fleet::many_hosts(500);
    ASSERT_NO_FATAL_FAILURE(write_fleet_page(hosts));
    const json probe = chromium_page::probed(chromium, dir / "comparison.html", dir / "profile",
                                             1400, 900, fleet_probe);

    // The ranked strays begin within the first screen; they are the planted hosts.
    ASSERT_TRUE(probe["strays_top"].is_number()) << "no table of strays";
    // The 40 pixels demand room for the start of the table, not just its upper edge, at the bottom
    // of the window.
    EXPECT_LT(probe["strays_top"].get<double>() + 40, probe["screen"].get<double>());
    const std::set<std::string> planted = {"h-003.rack01.lab.example", "h-007.rack01.lab.example",
                                           "h-011.rack01.lab.example", "h-010.rack01.lab.example",
                                           "h-014.rack01.lab.example"};
    EXPECT_EQ(probe["strays"].get<std::set<std::string>>(), planted);
    // The set above hides repeats; the count shows that no host is listed twice.
    EXPECT_EQ(probe["strays"].size(), planted.size());

    // No column, card or bar per host: the cards come on demand.
    EXPECT_LT(probe["widest_table"].get<int>(), 12);
    EXPECT_EQ(probe["bars"], 0);
    EXPECT_EQ(probe["cards_before"].size(), 0u);
    // The probe typed H-250 in capitals while the name has a small h, so this also checks that the
    // search ignores case.
    EXPECT_EQ(probe["cards_found"], json::array({"h-250.rack07.lab.example"}));
    EXPECT_EQ(probe["count"], "1 of 500 hosts");

    // The Result column counted per section: every host within each tolerance.
    ASSERT_EQ(probe["results"].size(), 9u);  // the head and eight sections
    // Starts at 1 to pass over the head row.
    for (std::size_t r = 1; r < 9; ++r) {
        EXPECT_EQ(probe["results"][r][3], "500") << probe["results"][r];
        EXPECT_EQ(probe["results"][r][4], "none") << probe["results"][r];
    }
    // Every figure per group; the third group's DMIPS median, least and greatest as generated.
    std::vector<double> third;
    // The third group holds every fourth host from index 2, so 500 hosts give it 125. The odd
    // count, asserted below, makes the middle element, index 62, the median with no averaging.
    for (std::size_t i = 2; i < hosts.size(); i += 4) third.push_back(hosts[i].dmips);
    std::sort(third.begin(), third.end());
    ASSERT_EQ(third.size() % 2, 1u);
    // Rows are found by the figure's name in the second column, so the order of the figures does
    // not matter.
    const auto row = std::find_if(probe["figures"].begin(), probe["figures"].end(),
                                  [](const json& r) { return r[1] == "dmips"; });
    ASSERT_NE(row, probe["figures"].end());
    ASSERT_EQ(row->size(), 7u);  // program, figure, unit and four groups
    std::smatch m;
    // Three descriptive columns come first, so index 3 is the first group and 5 the third.
    const std::string cell = (*row)[5];
    // The cell reads as the median, then the least and greatest joined by "to". Any whitespace is
    // accepted after the median, so it may stand on a line of its own.
    ASSERT_TRUE(std::regex_match(cell, m, std::regex(R"(([0-9.]+)\s+([0-9.]+) to ([0-9.]+))")))
        << cell;
    EXPECT_NEAR(std::stod(m[1].str()), third[third.size() / 2], 0.001);
    EXPECT_NEAR(std::stod(m[2].str()), third.front(), 0.001);
    EXPECT_NEAR(std::stod(m[3].str()), third.back(), 0.001);

    // Each chart names its strays, no label on another, none beyond the chart.
    const std::map<std::string, std::set<std::string>> named = {
        {"fleet-dmips",
         {"h-003.rack01.lab.example", "h-007.rack01.lab.example", "h-011.rack01.lab.example"}},
        {"fleet-mwips", {"h-010.rack01.lab.example"}},
        {"fleet-resize", {"h-014.rack01.lab.example"}}};
    ASSERT_EQ(probe["charts"].size(), named.size());
    for (const auto& ch : probe["charts"]) {
        const std::string id = ch["id"];
        SCOPED_TRACE(id);
        // An id that is not in the map makes at() throw, so together with the count above, exactly
        // the three listed charts are accepted.
        EXPECT_EQ(ch["labelled"].get<std::set<std::string>>(), named.at(id));
        EXPECT_EQ(chromium_page::overlapping(ch["texts"]), std::vector<std::string>{});
        for (const auto& t : ch["texts"]) {
            // Half a pixel of slack absorbs fractional box edges; a label that is really cut off
            // exceeds it.
            EXPECT_GE(t["l"].get<double>(), ch["l"].get<double>() - 0.5) << t;
            EXPECT_LE(t["r"].get<double>(), ch["r"].get<double>() + 0.5) << t;
        }
    }
}

// Every chart's box and its texts' boxes.
const char* const charts_probe = R"js(
window.probeResult = Array.prototype.map.call(document.querySelectorAll('svg[data-chart]'), function (s) {
  var c = boxes(s);
  c.id = s.getAttribute('data-chart');
  c.shown = s.getClientRects().length > 0;
  c.texts = texts(s);
  return c;
});
)js";

// Three kinds of page are each laid out at two widths, because labels that fit at 1400 may collide
// at 800.
TEST_F(PageInChromium, NoLabelFallsOnAnotherOrOutsideItsChartOnTheComparisonOrARunsPage) {
    // A run's own page beside the comparison of eight.
    const LoadedRun& one = runs[0];
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the browser opens it.
    std::ofstream(dir / "summary.html") << run_page_html(one.results, one.file);
    // And the page of a run of copies, with its charts of the copies.
    std::vector<LoadedRun> copies;
    std::string error;
    ASSERT_TRUE(load_runs({compare_data / "copies" / "20261221-132337-release"}, copies, error))
        << error;
    // A folder of its own keeps this page from replacing the fixture's comparison.html, which is
    // also measured below.
    ASSERT_TRUE(write_comparison_files(compare_runs(copies), dir / "copies", error)) << error;
    // The numbers are the fewest charts each page must have. Without them a page that drew nothing
    // would pass, since the loop over its charts would have nothing to check.
    const std::pair<const char*, std::size_t> pages[] = {
        {"comparison.html", 11}, {"summary.html", 11}, {"copies/comparison.html", 4}};
    for (const auto& [page, charts] : pages) {
        for (const int width : {1400, 800}) {
            SCOPED_TRACE(std::string(page) + " at " + std::to_string(width));
            const json probe = chromium_page::probed(chromium, dir / page, dir / "profile", width,
                                                     1000, charts_probe);
            ASSERT_GE(probe.size(), charts);
            for (const auto& ch : probe) {
                // A chart that is not displayed has no boxes, so its labels cannot be measured.
                if (!ch["shown"].get<bool>()) continue;  // the view not shown
                SCOPED_TRACE(ch["id"].get<std::string>());
                EXPECT_EQ(chromium_page::overlapping(ch["texts"]), std::vector<std::string>{});
                for (const auto& t : ch["texts"]) {
                    EXPECT_GE(t["l"].get<double>(), ch["l"].get<double>() - 0.5) << t;
                    EXPECT_LE(t["r"].get<double>(), ch["r"].get<double>() + 0.5) << t;
                }
            }
        }
    }
}
