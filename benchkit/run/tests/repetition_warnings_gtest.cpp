// The warnings a run finds in its own figures: a drift with the repetition order, copies that
// others' work interfered with, and a program timed on the wall clock that waited.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/registry.h"
#include "run/repetition_warnings.h"

using namespace benchkit;

namespace {

Figure figure(const std::string& program, const std::string& name, std::vector<double> samples,
              const std::string& unit = "us") {
    Figure f;
    f.program = program;
    f.name = name;
    f.unit = unit;
    f.samples = std::move(samples);
    return f;
}

}  // namespace

// Six repetitions of sortbench whose every time grows run by run: a drift, named with its
// program; the same samples in a shuffled order, and the control counts, give none.
TEST(DriftWarning, APlantedTrendIsNamedWithItsProgramAndShuffledSamplesAreNot) {
    std::vector<Figure> rising, shuffled;
    const std::vector<int> order = {2, 5, 0, 3, 1, 4};
    for (int f = 0; f < 12; ++f) {
        std::vector<double> samples, other;
        // Each figure rises by 1 % a run, with a wobble of its own.
        for (int k = 0; k < 6; ++k) samples.push_back((10.0 + f) * (1 + 0.01 * k + 0.004 * ((k * 7 + f) % 3)));
        for (int k : order) other.push_back(samples[static_cast<std::size_t>(k)]);
        rising.push_back(figure("sortbench", "routine" + std::to_string(f), samples));
        shuffled.push_back(figure("sortbench", "routine" + std::to_string(f), other));
    }
    // A program without a trend beside it is not named.
    rising.push_back(figure("resizebench", "ms_per_call", {5, 6, 4, 5, 6, 4}));
    const auto warned = drift_warnings(rising);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].id, WarningId::repetition_drift);
    EXPECT_EQ(warned[0].message.rfind("sortbench: its figures trend with the repetition order "
                                      "(rank correlation of speed -1.00 over 6 runs and 12 "
                                      "figures, p ",
                                      0),
              0u)
        << warned[0].message;
    EXPECT_TRUE(drift_warnings(shuffled).empty());
}

// dhrybench slowing by 1 % a run over eight runs: its rates fall as its times rise. Ranked each
// in its own direction the four figures agree (p 2 of 40320 orders); ranked all upwards the two
// rates and the two times cancel and nothing would be said.
TEST(DriftWarning, ADhrybenchSlowdownIsFoundThoughItsRatesAndTimesMoveApart) {
    std::vector<Figure> figures;
    std::vector<double> dmips, per_second, per_run, elapsed;
    // A wobble of its own per run, smaller than the drift.
    const double wobble[] = {0.002, -0.003, 0.001, 0.0, -0.002, 0.003, -0.001, 0.002};
    for (int k = 0; k < 8; ++k) {
        const double slower = (1 + 0.01 * k) * (1 + wobble[k]);
        dmips.push_back(17000 / slower);
        per_second.push_back(29900000 / slower);
        per_run.push_back(0.0334 * slower);
        elapsed.push_back(5000 * slower);
    }
    figures.push_back(figure("dhrybench", "dmips", dmips, "DMIPS"));
    figures.push_back(figure("dhrybench", "dhrystones_per_second", per_second, "1/s"));
    figures.push_back(figure("dhrybench", "usec_per_run", per_run, "us"));
    figures.push_back(figure("dhrybench", "elapsed_ms", elapsed, "ms"));
    const auto warned = drift_warnings(figures);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].message.rfind("dhrybench: its figures trend with the repetition order "
                                      "(rank correlation of speed -1.00 over 8 runs and 4 "
                                      "figures, p 5e-05)",
                                      0),
              0u)
        << warned[0].message;
}

// The warning's level is 0.01, in either direction. A program getting faster run by run (its
// times falling) is a drift too. Five runs never warn: the least p of five is 2 of 120 orders,
// 0.017. Six runs in an order whose p lies between 0.01 and 0.05 do not either; six in order do.
TEST(DriftWarning, TheLevelIsOnePercentInEitherDirectionAndFiveRunsNeverReachIt) {
    struct Case {
        const char* name;
        std::vector<double> samples;
        bool warned;
    };
    const Case cases[] = {
        {"six runs getting faster", {60, 50, 40, 30, 20, 10}, true},
        {"six runs getting slower", {10, 20, 30, 40, 50, 60}, true},
        {"five runs in order", {10, 20, 30, 40, 50}, false},
        // Ranks 1 2 3 5 4 6: rho 0.943, p 12 of 720 orders (0.017).
        {"six runs nearly in order", {10, 20, 30, 50, 40, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto warned = drift_warnings({figure("resizebench", "ms_per_call", c.samples, "ms")});
        EXPECT_EQ(warned.size(), c.warned ? 1u : 0u);
    }
}

// A copy with less than 90 % of its pinned processor, or an efficiency above 100 % (the
// copies beat the one-copy run), names the count and the copies; a clean count says nothing.
TEST(CopiesInterference, ALowProcessorShareOrAnEfficiencyAbove100NamesTheCountAndCopies) {
    struct Case {
        const char* name;
        double least_cpu_seconds;
        double efficiency;
        std::string message;  // empty: no warning
    };
    const std::vector<Case> cases = {
        {"clean", 1.98, 0.97, ""},
        {"shared processor", 0.70, 0.97,
         "4 copies of dhrybench: other work interfered: copy 3 had 35.0 % of its processor "
         "(below 90 %)"},
        {"efficiency above 100 %", 1.98, 1.429,
         "4 copies of dhrybench: other work interfered: the efficiency of dmips was 142.9 %, "
         "above 100 %: other work slowed the one-copy run more than this count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedCopies copies;
        RecordedCount count;
        count.copies = 4;
        RecordedCountProgram program;
        for (int k = 1; k <= 4; ++k) {
            RecordedCopy copy;
            copy.copy = k;
            copy.wall_seconds = 2.0;
            copy.cpu_seconds = k == 3 ? c.least_cpu_seconds : 1.99;
            program.copies.push_back(copy);
        }
        RecordedScaling scaling;
        scaling.figure = "dmips";
        scaling.efficiency = c.efficiency;
        program.scaling.push_back(scaling);
        count.programs["dhrybench"] = program;
        copies.counts.push_back(count);
        const auto warned = copies_interference_warnings(copies);
        if (c.message.empty()) {
            EXPECT_TRUE(warned.empty());
            continue;
        }
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].id, WarningId::copies_interference);
        EXPECT_EQ(warned[0].message, c.message);
    }
}

// A run of a program that times on the wall clock and ran twice its processor time is warned
// about; one that waited 1 % is not, nor one that times on its processor time, nor a counted run
// (--instructions), whose figures are counts and whose wall time is the emulator's.
TEST(WallClockWarning, OnlyATimedRunOnTheWallClockThatWaitedIsWarned) {
    struct Case {
        const char* name;
        std::string program;
        double wall_seconds;
        std::vector<Measure> measures;
        std::string message;  // empty: no warning
    };
    const Measure dmips{"dmips", "DMIPS", 17000.0, "", 1};
    const Measure runs{"runs", "runs", 1000000.0, "", 0};
    const std::vector<Case> cases = {
        {"timed, waited", "dhrybench", 2.0, {runs, dmips},
         "dhrybench run 1 ran 2.000 s, 100.0 % more than its 1.000 s of processor time: its "
         "figures, timed on the wall clock, measure the waiting too (dmips)"},
        {"timed, waited 1 %", "dhrybench", 1.01, {runs, dmips}, ""},
        {"timed on the processor clock", "resizebench", 2.0, {{"ms_per_call", "ms", 25.0, "", 3}},
         ""},
        {"counted", "dhrybench", 3.0,
         {{"instructions", "instructions", 412.0, "", 3},
          {"d1_misses", "misses", 0.5, "", 3}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRecord p;
        p.name = c.program;
        p.described = program_description(c.program);
        ASSERT_NE(p.described, nullptr);
        ProgramRun run;
        run.process.started = true;
        run.process.exit_status = 0;
        run.process.wall_seconds = c.wall_seconds;
        run.process.cpu_seconds = 1.0;
        run.measures = c.measures;
        p.runs.push_back(run);
        const auto warned = wall_clock_warnings({p});
        if (c.message.empty()) {
            EXPECT_TRUE(warned.empty()) << warned[0].message;
            continue;
        }
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0].id, WarningId::wall_beyond_processor);
        EXPECT_EQ(warned[0].message, c.message);
    }
}
