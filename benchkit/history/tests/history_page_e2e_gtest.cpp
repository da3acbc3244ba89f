// The history page in a real browser: headless Chromium runs its script, and the DOM it leaves
// is measured: each drawn point against the stored value on the drawn axis, the band against
// the stored intervals, the change's line at its run.
#include <unistd.h>

#include <map>
#include <regex>

#include "history_fixture.h"
#include "matrix/matrix.h"
#include "process/process.h"

using namespace history_test;

namespace {

// Draws a known store in headless Chromium and measures the result. SetUp stores twenty runs for
// each of two builds, drawn_page has benchkit write the page and the browser print its DOM, and
// the test picks elements out of that text with regular expressions. Expected values come from
// figure_series on the same store, turned into positions by the axis the page drew. The browser is
// the one BENCHKIT_CHROMIUM names or the first found by its usual names; with none the test is
// skipped.
fs::path find_chromium() {
    if (const char* set = std::getenv("BENCHKIT_CHROMIUM"); set && *set) return find_program(set);
    for (const char* name : {"chromium", "chromium-browser"}) {
        if (fs::path p = find_program(name); !p.empty()) return p;
    }
    return {};
}

// The name must follow white space, so asking for "y" does not match inside "cy". A missing
// attribute throws, which fails the test rather than handing back a number that could pass for a
// position.
double number_in(const std::string& element, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(element, m, std::regex("\\s" + name + "=\"([-0-9.e]+)\"")))
        throw std::runtime_error("no " + name + " in " + element);
    return std::stod(m[1].str());
}

// Returns the whole text of each match in document order. The expression is a named variable
// because the iterator keeps a pointer to it.
std::vector<std::string> all_of(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it)
        found.push_back(it->str());
    return found;
}

class HistoryPageInChromium : public testing::Test {
   protected:
    void SetUp() override {
        chromium = find_chromium();
        if (chromium.empty())
            GTEST_SKIP() << "chromium is not on PATH (set BENCHKIT_CHROMIUM to use another)";
        dir = fresh_test_folder("history_page");
        std::string error;
        ASSERT_TRUE(open_history(dir / "history.sqlite", true, store, error)) << error;
        // A step down of 4 % at the eleventh run; six samples a run, so each has an interval.
        for (int i = 0; i < 20; ++i) {
            const double level = i < 10 ? 100 : 96;
            ResultsDocument d = series_run(i, level + (i * 7 % 5 - 2) * 0.1);
            for (auto& f : d.figures) {
                // Replaces the single sample of series_run with six placed evenly around the
                // value, from 1 below to 1 above, so the value stays in their middle.
                if (f.figure != "dmips") continue;
                f.samples.clear();
                for (double k : {-1.0, -0.6, -0.2, 0.2, 0.6, 1.0})
                    f.samples.push_back(*f.value + k);
            }
            add(d);
            add(series_run(i, 50, "clang"));
        }
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp too, and then no folder has been made.
        if (!HasFailure() && !dir.empty()) fs::remove_all(dir);
    }
    void add(const ResultsDocument& d) {
        long long id = 0;
        bool added = false;
        std::string error;
        ASSERT_TRUE(store_run(store, d, dir / d.run.folder, id, added, error)) << error;
    }
    std::string drawn_page() {
        ProcessCommand page;
        page.executable = BENCHKIT_EXE;
        page.arguments = {"history", "--history", (dir / "history.sqlite").string(), "--page",
                          (dir / "page").string()};
        const ProcessResult written = run_process(page);
        EXPECT_EQ(written.exit_status, 0) << written.err;
        ProcessCommand browse;
        browse.executable = chromium;
        // The profile lives in the test's folder, so no user's settings take part. The virtual
        // time budget lets the page's script and timers run before the DOM is dumped.
        browse.arguments = {"--headless",
                            "--disable-gpu",
                            "--no-first-run",
                            "--disable-background-networking",
                            "--disable-component-update",
                            "--user-data-dir=" + (dir / "profile").string(),
                            "--virtual-time-budget=10000"};
        // Chromium refuses to start as root with its sandbox on.
        if (geteuid() == 0) browse.arguments.push_back("--no-sandbox");
        browse.arguments.push_back("--dump-dom");
        browse.arguments.push_back("file://" + (dir / "page" / "history.html").string());
        browse.timeout_seconds = 90;
        const ProcessResult r = run_process(browse);
        EXPECT_TRUE(r.exited_zero()) << r.err;
        EXPECT_NE(r.out.find("data-rendered=\"yes\""), std::string::npos);
        // The element has to be empty to the letter, so a message the script put into it fails the
        // test.
        EXPECT_NE(r.out.find("<div id=\"render-errors\"></div>"), std::string::npos);
        return r.out;
    }
    fs::path chromium, dir;
    HistoryStore store;
};

TEST_F(HistoryPageInChromium, PointsBandsAndTheChangeAreDrawnWhereTheStoredValuesSay) {
    const std::string dom = drawn_page();
    std::vector<FigureSeries> series;
    std::string error;
    RunFilter release;
    release.build = "release";
    ASSERT_TRUE(figure_series(store, "dhrybench.dmips", release, series, error)) << error;
    ASSERT_EQ(series.size(), 1u);
    const FigureSeries& s = series[0];
    ASSERT_EQ(s.changes.size(), 1u);

    // A chart is identified by figure, machine and build together, since the same figure is drawn
    // once per build.
    const std::string id =
        "dhrybench.dmips-" + std::to_string(s.machine_id) + "-" + std::to_string(s.build_id);
    const auto begin = dom.find("data-chart=\"" + id + "\"");
    ASSERT_NE(begin, std::string::npos) << id;
    // Cut at the chart's own closing tag, so the counts below do not take in points or lines of
    // other charts.
    const std::string svg = dom.substr(begin, dom.find("</svg>", begin) - begin);

    // The axis from its two extreme drawn ticks.
    std::vector<std::pair<double, double>> ticks;  // value, position
    for (const auto& t : all_of(svg, "<text[^>]*data-axis=\"y\"[^>]*>[^<]*</text>")) {
        const std::string label = t.substr(t.find('>') + 1, t.find("</") - t.find('>') - 1);
        ticks.push_back({std::stod(label), number_in(t, "y")});
    }
    ASSERT_GE(ticks.size(), 2u);
    // Sorted by value, not by position: in SVG y grows downwards, so the larger value has the
    // smaller y.
    std::sort(ticks.begin(), ticks.end());
    // A straight line through the two outer ticks. With 95 drawn at 200 and 100 at 100, the value
    // 96 belongs at 200 + 1/5 * (100 - 200) = 180.
    auto y_of = [&](double v) {
        const auto& [v0, p0] = ticks.front();
        const auto& [v1, p1] = ticks.back();
        return p0 + (v - v0) / (v1 - v0) * (p1 - p0);
    };

    // Each run's horizontal position, kept to check the band and the change's line against the
    // points.
    std::map<long long, double> cx;
    const auto points = all_of(svg, "<circle[^>]*class=\"point\"[^>]*>");
    ASSERT_EQ(points.size(), s.points.size());
    for (const auto& p : s.points) {
        SCOPED_TRACE(p.run_id);
        // The closing quote is part of the key, so run 1 does not match run 12.
        const std::string key = "data-run=\"" + std::to_string(p.run_id) + "\"";
        const auto it = std::find_if(points.begin(), points.end(), [&](const std::string& c) {
            return c.find(key) != std::string::npos;
        });
        ASSERT_NE(it, points.end());
        // Compared exactly, as the attribute has to carry the stored number in full; the drawn
        // position next to it is allowed a rounding of 0.01.
        EXPECT_EQ(number_in(*it, "data-value"), *p.value);
        EXPECT_NEAR(number_in(*it, "cy"), y_of(*p.value), 0.01);
        cx[p.run_id] = number_in(*it, "cx");
    }

    // The band: the upper ends left to right, then the lower ends back.
    const auto band = all_of(svg, "<path[^>]*class=\"band\"[^>]*>");
    ASSERT_EQ(band.size(), 1u);
    std::smatch d;
    ASSERT_TRUE(std::regex_search(band[0], d, std::regex("\\sd=\"([^\"]*)\"")));
    std::vector<double> coordinates;
    const std::string path = d[1].str();
    for (const auto& n : all_of(path, "-?[0-9.]+(e-?[0-9]+)?")) coordinates.push_back(std::stod(n));
    const std::size_t n = s.points.size();
    // Two ends per run with an x and a y each: 80 numbers for 20 runs.
    ASSERT_EQ(coordinates.size(), 4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const SeriesPoint& p = s.points[i];
        ASSERT_TRUE(p.low && p.high);
        EXPECT_NEAR(coordinates[2 * i], cx[p.run_id], 0.01);
        EXPECT_NEAR(coordinates[2 * i + 1], y_of(*p.high), 0.01);
        // The lower ends come in reverse. With n = 20, the first run's lower end is point 39 and
        // its y is number 79; the last run's is point 20 and number 41.
        EXPECT_NEAR(coordinates[2 * (2 * n - 1 - i) + 1], y_of(*p.low), 0.01);
    }

    // The change's line at the run that moved, and nowhere else.
    const long long moved = s.points[s.changes[0].index].run_id;
    // The eleventh release run, the first at level 96 in SetUp.
    EXPECT_EQ(moved, s.points[10].run_id);
    const auto lines = all_of(svg, "<line[^>]*class=\"change\"[^>]*>");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("data-change=\"" + std::to_string(moved) + "\""), std::string::npos);
    EXPECT_NEAR(number_in(lines[0], "x1"), cx[moved], 0.01);

    // Every headline figure has a chart per build, each a section the filter can hide.
    EXPECT_EQ(all_of(dom, "<section class=\"series\"[^>]*data-build=\"clang\"").size(), 3u);
    EXPECT_EQ(all_of(dom, "<section class=\"series\"[^>]*data-build=\"release\"").size(), 3u);
}

}  // namespace
