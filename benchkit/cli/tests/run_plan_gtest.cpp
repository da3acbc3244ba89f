// benchkit run --plan: the most a run with the options may take, each run at its program's time
// limit, worked out here by hand from the limits (1800 s for whetbench, 900 s for the others)
// and the runs the options ask for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_program.h"

namespace {

using nlohmann::json;

TEST(RunPlan, EachProgramsLimitTimesItsRunsAndTheirSum) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::pair<std::string, double>> runs_and_limit_per_program;
        std::vector<int> runs;
        double total;
    };
    const Case cases[] = {
        // whetbench and sortbench once; dhrybench and resizebench once after their count
        // search's six probes, check and retry.
        {{},
         {{"whetbench", 1800}, {"dhrybench", 900}, {"sortbench", 900}, {"resizebench", 900}},
         {1, 7, 1, 7},
         1800 + 6300 + 900 + 6300},
        // Five runs and a warm-up each, for two copy counts, at a limit of 60 s.
        {{"--only", "dhrybench,sortbench,resizebench", "--time-limit", "60", "--repeat=5",
          "--warmup", "1", "--copies", "1,all"},
         {{"dhrybench", 60}, {"sortbench", 60}, {"resizebench", 60}},
         {24, 12, 24},
         60 * (24 + 12 + 24)},
        // Adaptive repetition up to its most runs; whetbench too when asked.
        {{"--only", "whetbench,sortbench", "--target-cv", "2", "--max-runs", "8",
          "--repeat-whetbench"},
         {{"whetbench", 1800}, {"sortbench", 900}},
         {8, 8},
         1800 * 8 + 900 * 8},
        // Counted once each, under an emulator given four times the limit.
        {{"--instructions", "--only", "whetbench,resizebench"},
         {{"whetbench", 7200}, {"resizebench", 3600}},
         {1, 1},
         7200 + 3600},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.args = {"run", "--plan"};
        options.args.insert(options.args.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(testing::PrintToString(options.args));
        const RunResult r = run_program(BENCHKIT_EXE, options);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const json plan = json::parse(r.out);
        EXPECT_EQ(plan["budget_seconds"].get<double>(), c.total);
        ASSERT_EQ(plan["programs"].size(), c.runs.size()) << plan.dump(1);
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const json& p = plan["programs"][i];
            EXPECT_EQ(p["program"], c.runs_and_limit_per_program[i].first);
            EXPECT_EQ(p["time_limit_seconds"].get<double>(),
                      c.runs_and_limit_per_program[i].second);
            EXPECT_EQ(p["runs"], c.runs[i]);
            EXPECT_EQ(p["budget_seconds"].get<double>(),
                      c.runs[i] * c.runs_and_limit_per_program[i].second);
        }
    }
}

TEST(RunPlan, OptionsARunWouldRefuseGetNoPlan) {
    RunOptions options;
    options.args = {"run", "--plan", "--repeat", "0"};
    const RunResult r = run_program(BENCHKIT_EXE, options);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
}

}  // namespace
