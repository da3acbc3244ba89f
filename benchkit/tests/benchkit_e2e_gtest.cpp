// benchkit run on single programs, tampered and failing ones, and its command line.
#include "e2e_fixture.h"

TEST_F(BenchkitRun, ATamperedShouldBeValueFailsTheRunAfterTheResultsAreWritten) {
    // The real dhrybench runs and sed swaps one expected value in its output, so the computed 17
    // no longer agrees with the 71 printed beside it.
    script_program("dhrybench", "'" + (kit_build / "dhrybench/dhrybench").string() +
                                    "' | sed 's/should be:   17/should be:   71/'");
    const ProcessResult r = run({"--only", "dhrybench"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json res = results();
    EXPECT_FALSE(res["validation"]["passed"].get<bool>());
    const json& failures = res["validation"]["failures"];
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0]["check"], "should_be");
    EXPECT_EQ(failures[0]["reason"], "Ptr_Glob->Int_Comp is \"17\", should be \"71\"");
    // A failed validation must not cost the measurement: the figure still has its number in the
    // results.
    EXPECT_TRUE((*figure(res, "dhrybench", "dmips"))["value"].is_number());
    EXPECT_NE(r.out.find("Ptr_Glob->Int_Comp is \"17\", should be \"71\""), std::string::npos);
    // --only keeps the other programs out of the results altogether, not merely empty.
    EXPECT_FALSE(res["programs"].contains("whetbench"));
}

TEST_F(BenchkitRun, AProgramThatFailsIsNamedWithHowItEnded) {
    // The script prints a message and ends with status 1; the recorded failure has to carry both,
    // so that a reader learns the cause as well as the status.
    script_program("sortbench", "echo 'shell sort         : not enough memory.'; exit 1");
    const ProcessResult r = run({"--only", "sortbench"});
    EXPECT_EQ(r.exit_status, 1);
    const std::string failures = failures_text(results());
    EXPECT_NE(failures.find("sortbench ended with status 1"), std::string::npos) << failures;
    EXPECT_NE(failures.find("not enough memory."), std::string::npos) << failures;

    // A second run gets a folder of its own and leaves the first one as it was.
    const fs::path first = run_folder();
    // Read before the second run starts, so that the comparison at the end notices any change to
    // the first run's results.
    const std::string first_results = read_test_file(first / "results.json");
    run({"--only", "sortbench"});
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(dir / "results")) folders.push_back(e.path());
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(read_test_file(first / "results.json"), first_results);
}

TEST_F(BenchkitRun, AZeroElapsedTimeGivesJsonThatParsesWithNullAndAReason) {
    // A clock that never advances: resizebench prints --- for its time.
    script_program("resizebench", "FAKE_CLOCK_PROCESS_MS=0 exec '" +
                                      (kit_build / "resizebench/resizebench_fakeclock").string() +
                                      "' \"$@\"");
    const ProcessResult r = run({"--only", "resizebench"});
    // A time that could not be measured is not a failed run: the status stays 0 and the figure
    // explains itself through its reason.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string text = read_test_file(run_folder() / "results.json");
    // JSON has no infinity or NaN, which a division by zero time could produce. The search covers
    // the whole text, so a key or message merely containing these letters, such as "info", would
    // fail here too.
    EXPECT_EQ(text.find("inf"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    const json res = json::parse(text);
    const json* ms = figure(res, "resizebench", "ms_per_call");
    ASSERT_NE(ms, nullptr);
    EXPECT_TRUE((*ms)["value"].is_null());
    EXPECT_NE((*ms)["reason"].get<std::string>().find("---"), std::string::npos);
    EXPECT_NE(r.out.find("n/a"), std::string::npos);
}

TEST_F(BenchkitRun, RepeatGivesEveryFigureItsSpread) {
    link_program("resizebench", "resizebench");
    const ProcessResult r = run({"--only", "resizebench", "--repeat", "3"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const json res = results();
    const json* ms = figure(res, "resizebench", "ms_per_call");
    ASSERT_NE(ms, nullptr);
    ASSERT_EQ((*ms)["samples"].size(), 3u);
    EXPECT_TRUE((*ms)["cv"].is_number());
    // The value lies between the extremes of its three samples, whatever the timings were, so the
    // test needs no fixed numbers.
    EXPECT_LE((*ms)["min"].get<double>(), (*ms)["value"].get<double>());
    EXPECT_GE((*ms)["max"].get<double>(), (*ms)["value"].get<double>());
    // Each repetition keeps its own output file, numbered from 1.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(fs::exists(run_folder() / ("resizebench." + std::to_string(i) + ".stdout")));
    }
    EXPECT_NE(r.out.find("median |"), std::string::npos);
}

TEST_F(BenchkitRun, CommandLine) {
    const ProcessResult version = benchkit({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, std::string("benchkit ") + BENCHKIT_VERSION + "\n");

    const ProcessResult help = benchkit({"run", "--help"});
    EXPECT_EQ(help.exit_status, 0);
    for (const char* option : {"--build", "--out", "--repeat", "--only"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // Without --build, the build benchkit itself belongs to.
    EXPECT_NE(help.out.find("--build TEXT=" + kit_build.string()), std::string::npos) << help.out;

    const ProcessResult no_build = benchkit({"run", "--build", (dir / "nowhere").string()});
    // Status 2 is pinned for a build folder that does not exist and, below, for an unknown program
    // name.
    EXPECT_EQ(no_build.exit_status, 2);
    EXPECT_NE(no_build.err.find("no build folder"), std::string::npos) << no_build.err;

    EXPECT_EQ(benchkit({"run", "--only", "nosuchbench"}).exit_status, 2);
    // For a repeat count of 0 and for an absent subcommand the test asks only for a nonzero
    // status, not a particular one.
    EXPECT_NE(benchkit({"run", "--repeat", "0"}).exit_status, 0);
    EXPECT_NE(benchkit({}).exit_status, 0);  // a subcommand is required
}
