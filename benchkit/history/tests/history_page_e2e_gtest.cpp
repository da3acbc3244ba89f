// The history page in a real browser: headless Chromium runs its script, and the DOM it leaves
// is measured: each drawn point against the stored value on the drawn axis, the band against
// the stored intervals, the change's line at its run; then the page as laid out at two window
// widths (charts as wide as the window, no label on another), and each point's hover and link
// against the store.
#include <unistd.h>

#include <map>
#include <regex>

#include "chromium_page.h"
#include "history_fixture.h"
#include "process/process.h"
#include "run_benchkit.h"

using namespace history_test;

namespace {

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

class HistoryPageInChromium : public ScratchFolder {
   protected:
    HistoryPageInChromium() : ScratchFolder("history_page") {}
    void SetUp() override {
        chromium = chromium_page::find_chromium();
        if (chromium.empty())
            GTEST_SKIP() << "chromium is not on PATH (set BENCHKIT_CHROMIUM to use another)";
        std::string error;
        ASSERT_TRUE(open_history(dir / "history.sqlite", true, store, error)) << error;
        // A step down of 4 % at the eleventh run; six samples a run, so each has an interval.
        for (int i = 0; i < 20; ++i) {
            const double level = i < 10 ? 100 : 96;
            ResultsDocument d = series_run(i, level + (i * 7 % 5 - 2) * 0.1);
            for (auto& f : d.figures) {
                if (f.figure != "dmips") continue;
                f.samples.clear();
                for (double k : {-1.0, -0.6, -0.2, 0.2, 0.6, 1.0})
                    f.samples.push_back(*f.value + k);
            }
            // A folder whose name a link must escape.
            if (i == 5) d.run.folder += " #5 %20 é";
            add(d);
            add(series_run(i, 50, "clang"));
            // Each run's own page in its folder, but for one run whose page is gone.
            if (i != without_page) {
                fs::create_directories(dir / d.run.folder);
                std::ofstream(dir / d.run.folder / "summary.html") << "<p>run page</p>\n";
            }
        }
    }
    static constexpr int without_page = 3;
    void add(const ResultsDocument& d) {
        long long id = 0;
        bool added = false;
        std::string error;
        ASSERT_TRUE(store_run(store, d, dir / d.run.folder, id, added, error)) << error;
    }
    void write_page() {
        const ProcessResult written = run_benchkit(
            {"history", "--history", (dir / "history.sqlite").string(), "--page",
             (dir / "page").string()},
            dir);
        ASSERT_EQ(written.exit_status, 0) << written.err;
    }
    // The dhrybench DMIPS series of the release build, as the store gives it.
    FigureSeries release_dmips() {
        std::vector<FigureSeries> series;
        std::string error;
        RunFilter release;
        release.build = "release";
        EXPECT_TRUE(figure_series(store, "dhrybench.dmips", release, series, error)) << error;
        if (series.size() != 1) throw std::runtime_error("not one release series");
        return series[0];
    }
    std::string chart_id(const FigureSeries& s) {
        return "dhrybench.dmips-" + std::to_string(s.machine_id) + "-" + std::to_string(s.build_id);
    }
    std::string drawn_page() {
        write_page();
        const ProcessResult r = chromium_page::browse(chromium, dir / "page" / "history.html",
                                                      dir / "profile", 1400, 1200, {"--dump-dom"});
        EXPECT_TRUE(r.exited_zero()) << r.err;
        EXPECT_NE(r.out.find("data-rendered=\"yes\""), std::string::npos);
        EXPECT_NE(r.out.find("<div id=\"render-errors\"></div>"), std::string::npos);
        return r.out;
    }
    fs::path chromium;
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

    const std::string id =
        "dhrybench.dmips-" + std::to_string(s.machine_id) + "-" + std::to_string(s.build_id);
    const auto begin = dom.find("data-chart=\"" + id + "\"");
    ASSERT_NE(begin, std::string::npos) << id;
    const std::string svg = dom.substr(begin, dom.find("</svg>", begin) - begin);

    // The axis from its two extreme drawn ticks.
    std::vector<std::pair<double, double>> ticks;  // value, position
    for (const auto& t : all_of(svg, "<text[^>]*data-axis=\"y\"[^>]*>[^<]*</text>")) {
        const std::string label = t.substr(t.find('>') + 1, t.find("</") - t.find('>') - 1);
        ticks.push_back({std::stod(label), number_in(t, "y")});
    }
    ASSERT_GE(ticks.size(), 2u);
    std::sort(ticks.begin(), ticks.end());
    auto y_of = [&](double v) {
        const auto& [v0, p0] = ticks.front();
        const auto& [v1, p1] = ticks.back();
        return p0 + (v - v0) / (v1 - v0) * (p1 - p0);
    };

    std::map<long long, double> cx;
    const auto points = all_of(svg, "<circle[^>]*class=\"point( changed)?\"[^>]*>");
    ASSERT_EQ(points.size(), s.points.size());
    for (const auto& p : s.points) {
        SCOPED_TRACE(p.run_id);
        const std::string key = "data-run=\"" + std::to_string(p.run_id) + "\"";
        const auto it = std::find_if(points.begin(), points.end(), [&](const std::string& c) {
            return c.find(key) != std::string::npos;
        });
        ASSERT_NE(it, points.end());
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
    ASSERT_EQ(coordinates.size(), 4 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const SeriesPoint& p = s.points[i];
        ASSERT_TRUE(p.low && p.high);
        EXPECT_NEAR(coordinates[2 * i], cx[p.run_id], 0.01);
        EXPECT_NEAR(coordinates[2 * i + 1], y_of(*p.high), 0.01);
        EXPECT_NEAR(coordinates[2 * (2 * n - 1 - i) + 1], y_of(*p.low), 0.01);
    }

    // The change's line at the run that moved, and nowhere else.
    const long long moved = s.points[s.changes[0].index].run_id;
    EXPECT_EQ(moved, s.points[10].run_id);
    const auto lines = all_of(svg, "<line[^>]*class=\"change\"[^>]*>");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("data-change=\"" + std::to_string(moved) + "\""), std::string::npos);
    EXPECT_NEAR(number_in(lines[0], "x1"), cx[moved], 0.01);
    const auto changed = all_of(svg, "<circle[^>]*class=\"point changed\"[^>]*>");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_NE(changed[0].find("data-run=\"" + std::to_string(moved) + "\""), std::string::npos);

    // Every headline figure has a chart per build, each a section the filter can hide.
    EXPECT_EQ(all_of(dom, "<section class=\"series\"[^>]*data-build=\"clang\"").size(), 3u);
    EXPECT_EQ(all_of(dom, "<section class=\"series\"[^>]*data-build=\"release\"").size(), 3u);
}

// Every chart's box, its texts' boxes and its time labels, with the width the charts had.
const char* const layout_probe = R"js(
window.probeResult = {
  width: document.getElementById('charts').clientWidth,
  charts: Array.prototype.map.call(document.querySelectorAll('svg[data-chart]'), function (s) {
    var c = boxes(s);
    c.id = s.getAttribute('data-chart');
    c.texts = texts(s);
    c.times = Array.prototype.map.call(s.querySelectorAll('text[data-axis="x"]'), function (t) {
      return {run: Number(t.getAttribute('data-run')), text: t.textContent};
    });
    return c;
  })
};
)js";

TEST_F(HistoryPageInChromium, ChartsFillTheWindowAtEachWidthWithTimeLabelsAndNoLabelOnAnother) {
    write_page();
    std::map<long long, std::string> started;  // the store's start of each run
    std::vector<ListedRun> listed;
    std::string error;
    ASSERT_TRUE(list_runs(store, {}, listed, error)) << error;
    for (const auto& r : listed) started[r.id] = r.started;
    const fs::path page = dir / "page" / "history.html";
    for (const int width : {1400, 800}) {
        SCOPED_TRACE(width);
        const nlohmann::json probe =
            chromium_page::probed(chromium, page, dir / "profile", width, 1200, layout_probe);
        // The body's margins aside, the charts take the window's width.
        const double area = probe["width"];
        EXPECT_GT(area, width - 60);
        EXPECT_LE(area, width);
        ASSERT_EQ(probe["charts"].size(), 6u);
        for (const auto& c : probe["charts"]) {
            SCOPED_TRACE(c["id"].get<std::string>());
            EXPECT_NEAR(c["r"].get<double>() - c["l"].get<double>(), area, 1.0);
            for (const auto& t : c["texts"]) {
                EXPECT_GE(t["l"].get<double>(), c["l"].get<double>() - 0.5) << t;
                EXPECT_LE(t["r"].get<double>(), c["r"].get<double>() + 0.5) << t;
            }
            EXPECT_EQ(chromium_page::overlapping(c["texts"]), std::vector<std::string>{});
            // Twenty runs a series: more time labels than its two ends, each its run's start.
            EXPECT_GT(c["times"].size(), 2u);
            // Its time of day, and its date where that changes (always on the first).
            std::string date;
            for (const auto& t : c["times"]) {
                const std::string& s = started.at(t["run"].get<long long>());
                EXPECT_EQ(t["text"],
                          s.substr(11, 5) + (s.substr(0, 10) == date ? "" : s.substr(0, 10)))
                    << t;
                date = s.substr(0, 10);
            }
        }
        const fs::path shot = fs::path(KIT_BUILD_DIR) / "benchkit" / "history" / "tests" /
                              ("history_page_" + std::to_string(width) + ".png");
        fs::remove(shot);
        const ProcessResult r = chromium_page::browse(chromium, page, dir / "profile", width, 1800,
                                                      {"--screenshot=" + shot.string()});
        ASSERT_TRUE(r.exited_zero()) << describe_ending(r) << "\n" << r.err;
        EXPECT_EQ(read_test_file(shot.string()).substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
}

// The charts' widths, then again half a second after the page narrows to 700 pixels.
const char* const narrowing_probe = R"js(
function widths() {
  return Array.prototype.map.call(document.querySelectorAll('svg[data-chart]'), function (s) {
    return s.getBoundingClientRect().width;
  });
}
var before = widths();
document.getElementById('charts').style.width = '700px';
window.dispatchEvent(new Event('resize'));
setTimeout(function () { window.probeResult = {before: before, after: widths()}; }, 500);
)js";

TEST_F(HistoryPageInChromium, ChartsAreDrawnAgainWhenThePageNarrows) {
    write_page();
    const nlohmann::json probe = chromium_page::probed(
        chromium, dir / "page" / "history.html", dir / "profile", 1400, 1200, narrowing_probe);
    ASSERT_EQ(probe["before"].size(), 6u);
    ASSERT_EQ(probe["after"].size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_GT(probe["before"][i].get<double>(), 1300);
        EXPECT_NEAR(probe["after"][i].get<double>(), 700, 0.5);
    }
}

// Each point of one chart hovered in turn: the tip's lines, whether it shows, and the link of
// the point's mark.
const char* const hover_probe = R"js(
var chart = document.querySelector('svg[data-chart="' + CHART + '"]');
var tip = document.getElementById('tip');
window.probeResult = Array.prototype.map.call(chart.querySelectorAll('.mark'), function (mark) {
  mark.dispatchEvent(new MouseEvent('mouseenter'));
  var shown = {run: Number(mark.querySelector('.point').getAttribute('data-run')),
               shown: !tip.hidden && tip.offsetHeight > 0, lines: tip.innerText.split('\n'),
               link: mark.parentNode.tagName === 'a' ?
                 decodeURIComponent(new URL(mark.parentNode.getAttribute('href'), document.baseURI).pathname) : null};
  mark.dispatchEvent(new MouseEvent('mouseleave'));
  shown.hidden_after = tip.hidden;
  return shown;
});
)js";

// The numbers the groups of `pattern` match in `text`; none where it does not match.
std::vector<double> numbers_in(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return {};
    std::vector<double> found;
    for (std::size_t i = 1; i < m.size(); ++i) found.push_back(std::stod(m[i].str()));
    return found;
}

TEST_F(HistoryPageInChromium, HoverNamesRunBuildValueAndIntervalAndEachPointLinksToItsRunsPage) {
    write_page();
    const FigureSeries s = release_dmips();
    const std::string probe = "var CHART = '" + chart_id(s) + "';" + hover_probe;
    const fs::path page = dir / "page" / "history.html";
    const nlohmann::json hovered =
        chromium_page::probed(chromium, page, dir / "profile", 1400, 1200, probe);
    ASSERT_EQ(hovered.size(), s.points.size());
    std::map<long long, std::string> folders;  // as the store has them
    std::vector<ListedRun> listed;
    std::string error;
    ASSERT_TRUE(list_runs(store, {}, listed, error)) << error;
    for (const auto& r : listed) folders[r.id] = r.folder;
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        const SeriesPoint& p = s.points[i];
        const auto& h = hovered[i];
        SCOPED_TRACE(h.dump());
        EXPECT_EQ(h["run"], p.run_id);
        EXPECT_TRUE(h["shown"].get<bool>());
        EXPECT_TRUE(h["hidden_after"].get<bool>());
        std::string lines;
        for (const auto& l : h["lines"]) lines += l.get<std::string>() + "\n";
        EXPECT_EQ(lines.rfind("run " + std::to_string(p.run_id) + " (" + p.name + ")\n", 0), 0u);
        EXPECT_NE(lines.find("build release on "), std::string::npos);
        const auto value = numbers_in(lines, "\nvalue ([-0-9.e]+) DMIPS\n");
        ASSERT_EQ(value.size(), 1u);
        EXPECT_NEAR(value[0], *p.value, 0.0005 * *p.value);
        const auto interval = numbers_in(lines, "\ninterval \\[([-0-9.e]+), ([-0-9.e]+)\\] ");
        ASSERT_EQ(interval.size(), 2u);
        EXPECT_NEAR(interval[0], *p.low, 0.0005 * *p.low);
        EXPECT_NEAR(interval[1], *p.high, 0.0005 * *p.high);
        // The link: the run's own page in the folder the store has for it.
        const fs::path own = fs::path(folders.at(p.run_id)) / "summary.html";
        if (fs::exists(own)) {
            ASSERT_TRUE(h["link"].is_string());
            EXPECT_EQ(fs::weakly_canonical(h["link"].get<std::string>()),
                      fs::weakly_canonical(own));
        } else {
            EXPECT_TRUE(h["link"].is_null());
            EXPECT_NE(lines.find("not in its folder"), std::string::npos);
        }
    }
}

}  // namespace
