// Changes planted in runs that shared their rounds, as a matrix of every program records them:
// a consistent change of one program is called among all the figures, a program's derived
// figures are one hypothesis, and the gate fails a slowdown shown to exceed its limit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "compare/gate.h"

using namespace benchkit;

namespace {

struct Planted {
    std::string program, figure, unit;
    double level;
    // The change in the second build, in the figure's own unit (a time 5 % slower: 1.05; its
    // rate: 1 / 1.05).
    double factor = 1.0;
};

// Draws made by hand from the generator's bits, the same with every standard library.
double normal(std::mt19937_64& bits) {
    auto uniform = [&] { return (static_cast<double>(bits() >> 11) + 0.5) / 9007199254740992.0; };
    return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
}

const RecordedRounds rounds_of_matrix{"matrix-20270103-120000", 7, 0, {}, {}};

// Two builds' runs of `rounds` rounds: every figure at its level times a round's noise of
// robust sd `spread`; the figures of one measurement (a program's time and its rates) share
// it, as they come from one timing.
std::vector<LoadedRun> two_builds(const std::vector<Planted>& figures, int rounds, double spread,
                                  unsigned long long seed) {
    std::mt19937_64 bits(seed);
    std::vector<LoadedRun> runs(2);
    for (int b = 0; b < 2; ++b) {
        const std::string build = b == 0 ? "release" : "changed";
        runs[b].file = "/runs/" + build + "/results.json";
        runs[b].results.run.folder = "20270103-120000-" + build;
        runs[b].results.build.dir = "/builds/" + build;
        runs[b].results.validation.passed = true;
        runs[b].results.run.settings.rounds = rounds_of_matrix;
        for (const auto& p : figures) {
            RecordedFigure f;
            f.program = p.program;
            f.figure = p.figure;
            f.unit = p.unit;
            runs[b].results.figures.push_back(f);
        }
    }
    for (int k = 0; k < rounds; ++k) {
        for (int b = 0; b < 2; ++b) {
            double shared = 0;
            std::string last_program;
            for (std::size_t i = 0; i < figures.size(); ++i) {
                const Planted& p = figures[i];
                // dhrybench's figures are one timing; every other figure is timed on its own.
                if (p.program != "dhrybench" || last_program != "dhrybench")
                    shared = spread * normal(bits);
                last_program = p.program;
                const bool time = p.unit == "ms" || p.unit == "us" || p.unit == "s";
                const bool count = p.unit == "runs" || p.unit == "calls";
                const double value =
                    count ? p.level
                          : p.level * (b == 1 ? p.factor : 1.0) * std::exp(time ? shared : -shared);
                runs[b].results.figures[i].samples.push_back(value);
            }
        }
    }
    for (auto& r : runs) {
        for (auto& f : r.results.figures) {
            std::vector<double> known;
            for (const auto& s : f.samples) known.push_back(*s);
            f.n = static_cast<int>(known.size());
            f.value = summarise(known).median;
        }
    }
    return runs;
}

// 93 figures as a full matrix records them: dhrybench's four timed figures and its run count,
// resizebench's time per call and call count, whetbench's MWIPS and eight sections (rate and
// time) repeated, and 69 of sortbench's routines and lengths.
std::vector<Planted> every_program(double resize_factor) {
    std::vector<Planted> f = {{"dhrybench", "dmips", "DMIPS", 17000},
                              {"dhrybench", "dhrystones_per_second", "1/s", 29900000},
                              {"dhrybench", "usec_per_run", "us", 0.0334},
                              {"dhrybench", "elapsed_ms", "ms", 5000},
                              {"dhrybench", "runs", "runs", 150000000},
                              {"resizebench", "calls", "calls", 40},
                              {"resizebench", "ms_per_call", "ms", 38.0, resize_factor},
                              {"whetbench", "mwips", "MWIPS", 4500}};
    for (int s = 1; s <= 8; ++s) {
        f.push_back({"whetbench", "N" + std::to_string(s) + ".rate", "MFLOPS", 900.0 + s});
        f.push_back({"whetbench", "N" + std::to_string(s) + ".seconds", "s", 0.1 + s / 100.0});
    }
    const char* routines[] = {"c_qsort", "comb_sort", "my_qsort", "quick_insert_sort",
                              "shell_sort"};
    const int lengths[] = {10,  20,  30,  40,   50,    64,     100,
                           128, 256, 512, 1024, 10000, 100000, 1000000};
    for (const char* r : routines) {
        for (int n : lengths) {
            if (f.size() < 93)
                f.push_back(
                    {"sortbench", std::string(r) + "." + std::to_string(n), "us", n * 0.01});
        }
    }
    return f;
}

const RatioEstimate& of(const Comparison& c, const std::string& program,
                        const std::string& figure) {
    const FigureRow* row = find_figure(c, program, figure);
    EXPECT_NE(row, nullptr) << program << " " << figure;
    return row->ratios.at(1);
}

}  // namespace

// resizebench 5 % slower in every one of six rounds, at a robust sd of 0.3 %, among 93 figures
// of which no other moved: slower, and nothing else decided. A signed-rank test over all the
// figures could not: six rounds reach p 0.031 at best, and 93 figures adjust it past 1.
TEST(PlantedChanges, AConsistentChangeOfOneProgramIsCalledAtSixRoundsAmong93Figures) {
    const std::vector<Planted> figures = every_program(1.05);
    ASSERT_EQ(figures.size(), 93u);
    const Comparison c = compare_runs(two_builds(figures, 6, 0.003, 11));
    const RatioEstimate& resize = of(c, "resizebench", "ms_per_call");
    EXPECT_TRUE(resize.paired);
    EXPECT_EQ(resize.verdict, Verdict::slower)
        << ratio_words(*find_figure(c, "resizebench", "ms_per_call"), 1);
    EXPECT_EQ(resize.family, headline_family);
    EXPECT_NEAR(*resize.ratio, 1.05, 0.01);
    int others = 0;
    for (const auto& row : c.figures) {
        if (row.program == "resizebench") continue;
        const Verdict v = row.ratios[1].verdict;
        others += v == Verdict::faster || v == Verdict::slower;
    }
    EXPECT_EQ(others, 0);
    // The rule says which family each verdict was adjusted in.
    const std::string md = comparison_markdown(c);
    EXPECT_NE(
        md.find(
            "The families here and their shares: headline 2.5%, sortbench 1.25%, whetbench 1.25%."),
        std::string::npos)
        << md;
}

// dhrybench's DMIPS, runs per second, time per run and elapsed time are one timing: one
// hypothesis, one q, in the headline family; whetbench's section rate and time one each, in
// whetbench's family. Counted once, a change of dhrybench is no harder to call than one of
// resizebench.
TEST(PlantedChanges, AProgramsDerivedFiguresAreOneHypothesis) {
    std::vector<Planted> figures = every_program(1.0);
    for (auto& f : figures) {
        if (f.program != "dhrybench") continue;
        const bool time = f.unit == "ms" || f.unit == "us";
        f.factor = time ? 1.04 : 1 / 1.04;
    }
    const Comparison c = compare_runs(two_builds(figures, 6, 0.003, 12));
    const RatioEstimate& dmips = of(c, "dhrybench", "dmips");
    EXPECT_EQ(dmips.verdict, Verdict::slower);
    EXPECT_EQ(dmips.family, headline_family);
    for (const char* figure : {"dhrystones_per_second", "usec_per_run", "elapsed_ms"}) {
        const RatioEstimate& e = of(c, "dhrybench", figure);
        SCOPED_TRACE(figure);
        EXPECT_EQ(e.verdict, Verdict::slower);
        EXPECT_EQ(e.p_adjusted, dmips.p_adjusted);
        EXPECT_EQ(e.family, headline_family);
    }
    EXPECT_EQ(of(c, "whetbench", "N3.rate").family, "whetbench");
    EXPECT_EQ(of(c, "whetbench", "N3.rate").p_adjusted,
              of(c, "whetbench", "N3.seconds").p_adjusted);
    EXPECT_EQ(of(c, "whetbench", "mwips").family, headline_family);
    EXPECT_EQ(of(c, "sortbench", "shell_sort.100").family, "sortbench");
}

// The gate on the two slowdowns that once passed it: release against clang 3 % slower in all
// six rounds (CV 0.14-0.22 %) at a limit of 1 %, and resizebench at -O1, 14.7 % slower, at 5 %,
// in six rounds and in ten. Each fails; the same runs pass a limit the interval does not pass.
TEST(PlantedChanges, TheGateFailsASlowdownShownPastItsLimit) {
    struct Case {
        const char* name;
        double factor, spread;
        int rounds;
        std::string limit;
        bool past;
    };
    const Case cases[] = {
        {"3 % at 1 %", 1.03, 0.0018, 6, "ms_per_call=1%", true},
        {"3 % at 5 %", 1.03, 0.0018, 6, "ms_per_call=5%", false},
        {"-O1 at 5 %, six rounds", 1.147, 0.0015, 6, "ms_per_call=5%", true},
        {"-O1 at 5 %, ten rounds", 1.147, 0.0015, 10, "ms_per_call=5%", true},
        {"-O1 at 20 %", 1.147, 0.0015, 10, "ms_per_call=20%", false},
        // Slower, and by more than 1 % at its estimate, but the interval reaches below 1 %: not
        // shown past the limit.
        {"1.3 % at 1 %", 1.013, 0.003, 6, "ms_per_call=1%", false},
        // A rate: resizebench has none, so dhrybench's DMIPS 3 % lower, at -1 %.
        {"a rate 3 % lower at -1 %", 1.0, 0.0018, 6, "dmips=-1%", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<Planted> figures = {{"resizebench", "ms_per_call", "ms", 38.0, k.factor},
                                        {"dhrybench", "dmips", "DMIPS", 17000,
                                         k.limit.rfind("dmips", 0) == 0 ? 1 / 1.03 : 1.0}};
        const Comparison c = compare_runs(two_builds(figures, k.rounds, k.spread, 13));
        IncreaseLimit limit;
        std::string error;
        ASSERT_TRUE(parse_increase_limit(k.limit, limit, error)) << error;
        const GateOutcome g = apply_limits(c, {limit});
        if (k.factor == 1.013) {
            const RatioEstimate& e = of(c, "resizebench", "ms_per_call");
            EXPECT_EQ(e.verdict, Verdict::slower);
            EXPECT_GT(*e.ratio, 1.01);
            EXPECT_LT(*e.low, 1.01);
        }
        EXPECT_TRUE(g.unjudged.empty());
        EXPECT_EQ(g.past.size(), k.past ? 1u : 0u) << gate_text(g);
    }
}

// A count changing by exactly the limit passes; past it by the least step, it fails. Rates the
// same way: -3 % at a limit of -3 % passes.
TEST(PlantedChanges, AChangeOfExactlyTheLimitPassesAndOneStepPastItFails) {
    struct Case {
        std::string unit, limit;
        double base, other;
        bool past;
    };
    const Case cases[] = {
        {"instructions", "instructions=1", 100, 101, false},
        {"instructions", "instructions=1", 100000, 101001, true},
        {"instructions", "instructions=0.5", 1000000, 1005000, false},
        {"instructions", "instructions=0.5", 1000000, 1005001, true},
        {"instructions", "instructions=-2", 100, 98, false},
        {"instructions", "instructions=-2", 100, 99, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.limit + " " + std::to_string(k.other));
        std::vector<LoadedRun> runs(2);
        for (int b = 0; b < 2; ++b) {
            runs[b].file = "/runs/" + std::to_string(b) + "/results.json";
            runs[b].results.run.folder = "20270103-12000" + std::to_string(b) + "-b";
            runs[b].results.validation.passed = true;
            RecordedFigure f;
            f.program = "dhrybench";
            f.figure = "instructions";
            f.unit = k.unit;
            f.value = b == 0 ? k.base : k.other;
            f.samples = {f.value};
            f.n = 1;
            runs[b].results.figures.push_back(f);
        }
        IncreaseLimit limit;
        std::string error;
        ASSERT_TRUE(parse_increase_limit(k.limit, limit, error));
        const GateOutcome g = apply_limits(compare_runs(runs), {limit});
        EXPECT_EQ(g.past.size(), k.past ? 1u : 0u) << gate_text(g);
    }
}
