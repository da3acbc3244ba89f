// benchkit run's repetition: warm-up runs, and adaptive repetition that stops at the target CV or
// at the most runs, on a resizebench whose time per call the test sets run by run.
#include <regex>

#include "e2e_fixture.h"

namespace {

// resizebench as it is, with its time per call replaced by `first` and `second` in turn, one
// each call of the program (probes and warm-ups count as calls too).
std::string alternating_resizebench(const fs::path& counter, const std::string& first,
                                    const std::string& second) {
    return "n=$(cat '" + counter.string() + "' 2>/dev/null || echo 0); n=$((n + 1)); echo $n > '" +
           counter.string() + "'\n" + "out=$('" + (kit_build / "resizebench/resizebench").string() +
           "' \"$@\") || exit $?\n" + "if [ $((n % 2)) -eq 0 ]; then v=" + first +
           "; else v=" + second + "; fi\n" +
           "printf '%s\\n' \"$out\" | sed -E \"s/[0-9]+\\.[0-9]+,\\$/$v,/\"";
}

}  // namespace

TEST_F(BenchkitRun, AdaptiveRepetitionStopsAtTheTargetOrTheMostRunsAndSaysWhich) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
        int target;  // percent
        int runs;
        const char* stopped_by;
    } cases[] = {
        // 40.0 and 40.1: a CV of about 0.14 %, the interval ±0.17 % at 5 runs, the least.
        {"steady", "40.000", "40.100", 2, 5, "target_cv"},
        // 40 and 41.3: a CV of 1.76 % at 5 runs, under a 2 % target, but an interval of
        // ±2.18 % (t = 2.776 over 4 degrees of freedom); at 6 runs ±1.84 % (t = 2.571).
        {"CV under the target, interval wider", "40.000", "41.300", 2, 6, "target_cv"},
        // 40 and 60: a CV of about 20 %, never under the target.
        {"noisy", "40.000", "60.000", 1, 7, "max_runs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "results");
        fs::remove_all(build / "resizebench");
        scripted_clocks();
        script_program(
            "resizebench",
            alternating_resizebench(dir / (std::string(c.name) + ".count"), c.first, c.second));
        const ProcessResult r = run({"--only", "resizebench", "--target-cv",
                                     std::to_string(c.target), "--max-runs", "7"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        const json res = results();
        const json& repetition = res["programs"]["resizebench"]["repetition"];
        EXPECT_EQ(repetition["mode"], "adaptive");
        EXPECT_EQ(repetition["runs"], c.runs);
        EXPECT_EQ(repetition["stopped_by"], c.stopped_by);
        EXPECT_EQ(repetition["headline"], "ms_per_call");
        EXPECT_EQ(repetition["target_cv"], c.target / 100.0);
        EXPECT_EQ(repetition["min_runs"], 5);  // the least, by default
        EXPECT_EQ(res["programs"]["resizebench"]["runs"].size(), static_cast<std::size_t>(c.runs));
        const json* ms = figure(res, "resizebench", "ms_per_call");
        ASSERT_NE(ms, nullptr);
        EXPECT_EQ((*ms)["n"], c.runs);
        EXPECT_EQ((*ms)["noisy"], std::string(c.stopped_by) == "max_runs");
        EXPECT_TRUE(
            fs::exists(run_folder() / ("resizebench." + std::to_string(c.runs) + ".stdout")));
        EXPECT_EQ(res["run"]["settings"]["target_cv"], c.target / 100.0);
        // A target not reached is a warning, with the CV reached and the runs made, and the
        // summary says so where it names the target.
        const bool missed = std::string(c.stopped_by) == "max_runs";
        // The CV reached, as the figure records it (which of 40 and 60 comes first depends on the
        // count search's probes before the measured runs).
        char reached[32];
        std::snprintf(reached, sizeof reached, "%.3f", (*ms)["cv"].get<double>() * 100);
        bool warned = false;
        for (const auto& w : res["warnings"]) {
            if (w["id"] != "target_cv_missed") continue;
            warned = true;
            const std::string message = w["message"];
            EXPECT_EQ(message.rfind("resizebench: the 95 % interval of ms_per_call's mean was ±",
                                    0),
                      0u)
                << message;
            EXPECT_NE(message.find(std::string(" (CV ") + reached +
                                   " %) after 7 runs, the most allowed, wider than the target of "
                                   "±1.000 %"),
                      std::string::npos)
                << message;
        }
        EXPECT_EQ(warned, missed);
        const std::string summary =
            unwrapped(read_test_file((run_folder() / "summary.md").string()));
        EXPECT_EQ(summary.find(std::string("NOT REACHED by resizebench (±")) != std::string::npos &&
                      summary.find(std::string(" %, CV ") + reached + " % after 7 runs)") !=
                      std::string::npos,
                  missed)
            << summary;
    }
}

TEST_F(BenchkitRun, AdaptiveRepetitionStopsAtAFailedRun) {
    // A call count given a second time ends with status 3: the probes' counts differ from one
    // another, so the second measured run (or the first, where it repeats a probe's) fails.
    const fs::path seen = dir / "seen";
    scripted_clocks();
    script_program("resizebench", "'" + (kit_build / "resizebench/resizebench").string() +
                                      "' \"$@\" || exit $?\n"
                                      "grep -qx -- \"$1\" '" +
                                      seen.string() + "' 2>/dev/null && exit 3\necho \"$1\" >> '" +
                                      seen.string() + "'");
    const ProcessResult r = run({"--only", "resizebench", "--target-cv", "1"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json res = results();
    const json& repetition = res["programs"]["resizebench"]["repetition"];
    EXPECT_EQ(repetition["stopped_by"], "failure");
    EXPECT_LT(repetition["runs"].get<int>(), 5);  // before the least number of runs
    EXPECT_NE(failures_text(res).find("resizebench ended with status 3"), std::string::npos)
        << failures_text(res);
}

TEST_F(BenchkitRun, WarmUpRunsAreKeptApartAndNotCounted) {
    link_program("resizebench", "resizebench");
    const ProcessResult r = run({"--only", "resizebench", "--warmup", "2", "--repeat", "2"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const json res = results();
    const json& program = res["programs"]["resizebench"];
    ASSERT_EQ(program["warmup"].size(), 2u);
    for (int i = 1; i <= 2; ++i) {
        const json& w = program["warmup"][i - 1];
        EXPECT_EQ(w["warmup"], i);
        EXPECT_EQ(w["exit_status"], 0);
        // Run with the measured runs' call count.
        EXPECT_EQ(w["stdout_file"], "warmup/resizebench." + std::to_string(i) + ".stdout");
        EXPECT_NE(read_test_file(run_folder() / w["stdout_file"].get<std::string>())
                      .find(program["arguments"][0].get<std::string>().substr(2)),
                  std::string::npos);
    }
    EXPECT_EQ(program["runs"].size(), 2u);
    EXPECT_EQ((*figure(res, "resizebench", "ms_per_call"))["n"], 2);
    EXPECT_EQ(program["repetition"]["stopped_by"], "count");
    EXPECT_EQ(res["run"]["settings"]["warmup"], 2);

    // Every results.json says which source it came from and when, in RFC 3339 UTC.
    const std::string revision = res["tool"]["source_revision"];
    EXPECT_TRUE(std::regex_match(revision, std::regex("[0-9a-f]{40}|unknown"))) << revision;
    EXPECT_TRUE(res["tool"]["source_tree_dirty"].is_boolean());
    for (const char* when : {"started", "finished"}) {
        const std::string t = res["run"][when];
        EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)")))
            << t;
    }
}

TEST_F(BenchkitRun, RepetitionOptionsThatCannotGoTogetherAreRefusedBeforeAnyRun) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--min-runs", "6"}, "--min-runs requires --target-cv"},
        {{"--target-cv", "2", "--repeat", "3"}, "--repeat excludes --target-cv"},
        {{"--target-cv", "2", "--min-runs", "8", "--max-runs", "6"},
         "benchkit run: --min-runs 8 is above --max-runs 6\n"},
        // Fewer than 5 runs give an interval too wide to stop on.
        {{"--target-cv", "2", "--min-runs", "4"}, "--min-runs: a whole number from 5 to 1000"},
        {{"--warmup", "-1"}, "--warmup: a whole number from 0 to 1000"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = run(c.args);
        EXPECT_NE(r.exit_status, 0) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "results")) << c.message;
    }
}
