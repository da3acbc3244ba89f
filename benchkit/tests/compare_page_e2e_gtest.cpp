// The comparison page in a real browser: headless Chromium runs the page's script, and the DOM it
// leaves must hold the charts with the figures of the recorded runs the page was made from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/compare.h"
#include "core/matrix.h"
#include "core/process.h"
#include "core/result_writers.h"
#include "test_data.h"

using namespace benchkit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path matrix_dir = fs::path(BENCHKIT_TEST_DATA) / "compare" / "matrix-short";

// BENCHKIT_CHROMIUM names the browser; otherwise the first chromium on PATH.
fs::path find_chromium() {
    // An empty variable counts as unset. A name that is set but not found gives an empty path
    // without trying the others, so the tests are skipped rather than run in a different browser.
    if (const char* set = std::getenv("BENCHKIT_CHROMIUM"); set && *set) return find_program(set);
    for (const char* name : {"chromium", "chromium-browser"}) {
        if (fs::path p = find_program(name); !p.empty()) return p;
    }
    return {};
}

// SetUp writes a comparison page from the recorded runs and keeps their raw results, so each test
// can hold what the browser shows against the data the page was made from. Without a browser the
// tests are skipped.
class PageInChromium : public testing::Test {
   protected:
    void SetUp() override {
        chromium = find_chromium();
        if (chromium.empty())
            GTEST_SKIP() << "chromium is not on PATH (set BENCHKIT_CHROMIUM to use another)";
        dir = fresh_test_folder("benchkit_page");
        std::vector<LoadedRun> runs;
        std::string error;
        ASSERT_TRUE(load_runs({matrix_dir}, runs, error)) << error;
        // Index i in `recorded` is the i-th loaded run; the tests use it to look up figures and
        // labels.
        for (const auto& r : runs) recorded.push_back(r.results);
        ASSERT_TRUE(write_comparison_files(compare_runs(runs), dir, error)) << error;
    }
    void TearDown() override {
        // After a failure the folder stays for inspection. When SetUp skipped, TearDown still runs
        // and `dir` is empty, hence the second test.
        if (!HasFailure() && !dir.empty()) fs::remove_all(dir);
    }

    // Chromium with a fresh profile, no network chatter; its sandbox needs a user other than root.
    ProcessResult browse(const std::vector<std::string>& what) {
        // `what` chooses the output, a DOM dump or a screenshot. The virtual time budget gives the
        // page's script up to 10 seconds of page time, while the timeout of 90 seconds bounds the
        // whole process in real time.
        ProcessCommand command;
        command.executable = chromium;
        command.arguments = {"--headless",
                          "--disable-gpu",
                          "--disable-quic",
                          "--no-first-run",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
                          "--user-data-dir=" + (dir / "profile").string(),
                          "--window-size=1400,4600",
                          "--virtual-time-budget=10000"};
        if (geteuid() == 0) command.arguments.push_back("--no-sandbox");
        command.arguments.insert(command.arguments.end(), what.begin(), what.end());
        command.arguments.push_back("file://" + (dir / "comparison.html").string());
        command.timeout_seconds = 90;
        return run_process(command);
    }

    // Throws when nothing matches, which ends the test as a failure, so callers need no null
    // check. The reference points into `recorded` and holds as long as that is left unchanged.
    const json& figure(std::size_t run, const std::string& program, const std::string& name) {
        for (const auto& f : recorded[run]["figures"]) {
            if (f["program"] == program && f["figure"] == name) return f;
        }
        throw std::runtime_error("no figure " + program + "/" + name);
    }

    fs::path chromium, dir;
    std::vector<json> recorded;
};

// The opening tag of the element whose attributes include all of `attributes`, or "".
std::string element_with(const std::string& dom, const std::string& tag,
                         const std::vector<std::string>& attributes) {
    // The word boundary keeps a tag name from matching the start of a longer one. The match ends
    // at the first >, so attribute values must not contain a bare one.
    const std::regex element("<" + tag + "\\b[^>]*>");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), element);
         it != std::sregex_iterator(); ++it) {
        const std::string found = it->str();
        bool all = true;
        // A plain substring search, so the quotes belong in the attribute: data-copies="1" does
        // not match data-copies="12", but without the closing quote it would.
        for (const auto& a : attributes) all = all && found.find(a) != std::string::npos;
        if (all) return found;
    }
    return "";
}

// The part of the DOM inside <svg data-chart="id">…</svg>.
std::string chart(const std::string& dom, const std::string& id) {
    const auto begin = dom.find("data-chart=\"" + id + "\"");
    if (begin == std::string::npos) return "";
    // Starts at the attribute, not at the <svg tag, and ends before the first closing tag, so a
    // match in the result belongs to this chart alone. Without a closing tag substr runs to the
    // end of the DOM.
    return dom.substr(begin, dom.find("</svg>", begin) - begin);
}

}  // namespace

TEST_F(PageInChromium, TheDrawnChartsCarryTheFiguresOfEveryRun) {
    const ProcessResult r = browse({"--dump-dom"});
    ASSERT_TRUE(r.exited_zero()) << describe_ending(r) << "\n" << r.err;
    const std::string& dom = r.out;
    // Checked first: unless the script has marked the page as rendered, every chart check below
    // would fail for the same reason. The error box must then be empty, down to the character.
    ASSERT_NE(dom.find("data-rendered=\"yes\""), std::string::npos) << dom.substr(0, 2000);
    EXPECT_NE(dom.find("<div id=\"render-errors\"></div>"), std::string::npos);

    const struct {
        const char* chart;
        const char* program;
        const char* figure;
    } bars[] = {
        {"mwips", "whetbench", "mwips"},          {"dmips", "dhrybench", "dmips"},
        {"resize", "resizebench", "ms_per_call"}, {"section-1", "whetbench", "N1.rate"},
        {"section-5", "whetbench", "N5.rate"},    {"section-8", "whetbench", "N8.rate"},
    };
    for (const auto& b : bars) {
        const std::string drawn = chart(dom, b.chart);
        ASSERT_FALSE(drawn.empty()) << "no chart " << b.chart;
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            const json& f = figure(i, b.program, b.figure);
            // A run's label is the last part of its build folder, so a build in /work/release is
            // labelled release.
            const std::string label =
                fs::path(recorded[i]["run"]["settings"]["build"].get<std::string>()).filename();
            // Compared as formatted text, so the bar has to agree at the precision shown, with the
            // same rounding and unit rules.
            const std::string value = format_figure(f["value"], f["unit"]);
            const std::string bar = element_with(
                drawn, "rect", {"data-run=\"" + label + "\"", "data-value=\"" + value + "\""});
            EXPECT_FALSE(bar.empty()) << b.chart << " has no bar " << label << " = " << value;
            // The number must also stand as visible text in the chart, not only in an attribute.
            EXPECT_NE(drawn.find(">" + value + "</tspan>"), std::string::npos)
                << b.chart << " " << value;
        }
    }

    // sortbench: one line per routine and run through the recorded times per array length.
    const json& lengths = recorded[0]["programs"]["sortbench"]["runs"][0]["parsed"]["lengths"];
    for (const auto& routine :
         recorded[0]["programs"]["sortbench"]["runs"][0]["parsed"]["routines"]) {
        const std::string id = routine["id"];
        const std::string drawn = chart(dom, "sort-" + id);
        ASSERT_FALSE(drawn.empty()) << "no chart for " << id;
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            const std::string label =
                fs::path(recorded[i]["run"]["settings"]["build"].get<std::string>()).filename();
            const std::string path = element_with(
                drawn, "path", {"data-run=\"" + label + "\"", "data-routine=\"" + id + "\""});
            ASSERT_FALSE(path.empty()) << id << " has no line for " << label;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(path, m, std::regex("data-points=\"([^\"]*)\"")));
            // The attribute holds length:value pairs parted by spaces: "1000:0.25 2000:0.5" reads
            // as two points.
            std::istringstream points(m[1].str());
            std::string point;
            std::size_t n = 0;
            while (points >> point) {
                const auto colon = point.find(':');
                // Stops before `lengths` is indexed past its end when the line has too many
                // points; the count after the loop catches too few.
                ASSERT_LT(n, lengths.size());
                EXPECT_EQ(std::stoll(point.substr(0, colon)), lengths[n].get<long long>());
                const json& f =
                    figure(i, "sortbench", id + "." + std::to_string(lengths[n].get<long long>()));
                // Exact equality on doubles: the page must write each time with enough digits to
                // read back as the recorded value.
                EXPECT_EQ(std::stod(point.substr(colon + 1)), f["value"].get<double>())
                    << id << " " << point;
                ++n;
            }
            EXPECT_EQ(n, lengths.size()) << id << " " << label;
        }
    }
}

TEST_F(PageInChromium, TheScreenshotIsAPictureOfThePageWidth) {
    // Kept in the build folder rather than in `dir`, so the picture is still there to look at
    // after the test passes.
    const fs::path shot = fs::path(KIT_BUILD_DIR) / "benchkit" / "tests" / "comparison_page.png";
    // A picture left by an earlier run would otherwise pass for this one if the browser wrote
    // none.
    fs::remove(shot);
    const ProcessResult r = browse({"--screenshot=" + shot.string()});
    ASSERT_TRUE(r.exited_zero()) << describe_ending(r) << "\n" << r.err;
    const std::string png = read_test_file(shot.string());
    // A PNG starts with 8 signature bytes, then the header chunk's length and type in 8 more;
    // width and height follow at 16 and 20, which makes 24 bytes the least needed.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // PNG stores integers with the high byte first. The casts matter: 4600 is 17 * 256 + 248, and
    // 248 held in a signed char would be -8 and spoil the sum.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    // Both sizes come from --window-size in browse and have to change along with it.
    EXPECT_EQ(be32(16), 1400u);
    EXPECT_EQ(be32(20), 4600u);
    // A blank page compresses to a few kilobytes; charts, text and tables do not.
    EXPECT_GT(png.size(), 100000u);
}

TEST_F(PageInChromium, TheCopiesChartsDrawTheAggregatesAndTheIdealLineOfARunOfCopies) {
    const fs::path copies_run =
        fs::path(BENCHKIT_TEST_DATA) / "compare" / "copies" / "20261221-132337-release";
    std::vector<LoadedRun> runs;
    std::string error;
    // The run of copies is named last because the checks below take it with back(), from the
    // loaded runs and from the comparison alike.
    ASSERT_TRUE(load_runs({matrix_dir, copies_run}, runs, error)) << error;
    const Comparison c = compare_runs(runs);
    // Replaces the page SetUp wrote in the same folder, so browse opens this comparison instead.
    ASSERT_TRUE(write_comparison_files(c, dir, error)) << error;
    const ProcessResult r = browse({"--dump-dom"});
    ASSERT_TRUE(r.exited_zero()) << describe_ending(r) << "\n" << r.err;
    const std::string& dom = r.out;
    ASSERT_NE(dom.find("data-rendered=\"yes\""), std::string::npos);
    EXPECT_NE(dom.find("<div id=\"render-errors\"></div>"), std::string::npos);

    const json& counts = runs.back().results["copies"]["counts"];
    const std::string label = c.runs.back().label;
    // The third entry is the unit of the aggregate, not of the figure: resizebench is timed in ms
    // per call, but its copies together are given in calls per second.
    for (const auto& [program, figure, unit] :
         {std::tuple<std::string, std::string, std::string>{"dhrybench", "dmips", "DMIPS"},
          {"resizebench", "ms_per_call", "calls/s"}}) {
        const std::string drawn = chart(dom, "copies-" + program + "-" + figure);
        ASSERT_FALSE(drawn.empty()) << "no copies chart for " << program;
        std::string ideal_points;
        double one = 0;
        for (const auto& count : counts) {
            const int n = count["copies"].get<int>();
            for (const auto& s : count["programs"][program]["scaling"]) {
                if (s["figure"] != figure) continue;
                const double aggregate = s["aggregate"].get<double>();
                // The ideal line scales from a single copy, so the count of 1 must come before the
                // larger ones; until it is seen, `one` is 0.
                if (n == 1) one = aggregate;
                const std::string point = element_with(
                    drawn, "circle",
                    {"data-copies=\"" + std::to_string(n) + "\"",
                     "data-value=\"" + format_figure(s["aggregate"], unit) + "\""});
                EXPECT_FALSE(point.empty()) << program << " " << n << " copies";
                // Builds the expected line as text: with 10.5 for one copy, the counts 1 and 2
                // give "1:10.5 2:21.0", whatever the measured aggregate of two copies was.
                ideal_points += (ideal_points.empty() ? "" : " ") + std::to_string(n) + ":" +
                                json(one * n).dump();
            }
        }
        // Only the run of copies has lines; the ordinary runs draw none.
        const std::string ideal =
            element_with(drawn, "path", {"class=\"line ideal baseline\"", "data-run=\"" + label});
        ASSERT_FALSE(ideal.empty()) << drawn.substr(0, 3000);
        EXPECT_NE(ideal.find("data-points=\"" + ideal_points + "\""), std::string::npos)
            << ideal << "\n" << ideal_points;
        // An empty result means no path carries the ordinary run's label.
        EXPECT_EQ(element_with(drawn, "path", {"data-run=\"release\""}), "");
    }
}
