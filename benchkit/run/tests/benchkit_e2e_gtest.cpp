// benchkit run on single programs, tampered and failing ones, and its command line.
#include <regex>

#include "e2e_fixture.h"
#include "run/utf8_copies.h"

// The real dhrybench runs, and sed alters only the expected value on its way out, so the 17 it
// computed stands beside a 71. The failed check gives exit status 1, but results.json is still
// there to read and the figures keep their values.
TEST_F(BenchkitRun, ATamperedShouldBeValueFailsTheRunAfterTheResultsAreWritten) {
    script_program("dhrybench", "'" + (kit_build / "dhrybench/dhrybench").string() +
                                    "' | sed 's/should be:   17/should be:   71/'");
    const ProcessResult r = run({"--only", "dhrybench"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json res = results();
    EXPECT_FALSE(res["validation"]["passed"].get<bool>());
    const json& failures = res["validation"]["failures"];
    // Has to stop the test when the list is empty, since failures[0] on an empty constant array is
    // undefined behaviour.
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0]["check"], "should_be");
    EXPECT_EQ(failures[0]["reason"], "Ptr_Glob->Int_Comp is \"17\", should be \"71\"");
    EXPECT_TRUE((*figure(res, "dhrybench", "dmips"))["value"].is_number());
    EXPECT_NE(r.out.find("Ptr_Glob->Int_Comp is \"17\", should be \"71\""), std::string::npos);
    // A program that --only leaves out has no entry at all, not an empty one.
    EXPECT_FALSE(res["programs"].contains("whetbench"));
}

// Both halves of the diagnosis are asked for: the exit status, and the program's own message,
// which it printed on standard output.
TEST_F(BenchkitRun, AProgramThatFailsIsNamedWithHowItEnded) {
    script_program("sortbench", "echo 'shell sort         : not enough memory.'; exit 1");
    const ProcessResult r = run({"--only", "sortbench"});
    EXPECT_EQ(r.exit_status, 1);
    const std::string failures = failures_text(results());
    EXPECT_NE(failures.find("sortbench ended with status 1"), std::string::npos) << failures;
    EXPECT_NE(failures.find("not enough memory."), std::string::npos) << failures;

    // A second run gets a folder of its own and leaves the first one as it was.
    const fs::path first = run_folder();
    // Read before the second run starts, so the comparison at the end is with a copy that run
    // cannot touch.
    const std::string first_results = read_test_file(first / "results.json");
    run({"--only", "sortbench"});
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(dir / "results")) {
        // is_directory follows links, so without the second condition a link to a run folder would
        // be counted as a folder of its own.
        if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path());
    }
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(read_test_file(first / "results.json"), first_results);
}

TEST_F(BenchkitRun, AZeroElapsedTimeGivesJsonThatParsesWithNullAndAReason) {
    // A clock that never advances: resizebench prints --- for its time.
    script_program("resizebench", "FAKE_CLOCK_PROCESS_MS=0 exec '" +
                                      (kit_build / "resizebench/resizebench_fakeclock").string() +
                                      "' \"$@\"");
    const ProcessResult r = run({"--only", "resizebench"});
    // A time that could not be measured is no failure: the figure becomes null with a reason and
    // the run still passes.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string text = read_test_file(run_folder() / "results.json");
    // The search covers the raw text, not just the values, so a new key or message that holds
    // these letters, even within a word such as "info", fails here too.
    EXPECT_EQ(text.find("inf"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    const json res = json::parse(text);
    const json* ms = figure(res, "resizebench", "ms_per_call");
    // figure gives a pointer, which the lines below dereference; a missing figure must end the
    // test here.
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
    // The value shown for several samples is their median, so it has to lie between the smallest
    // and the largest, equal to either at the limit. The times differ from run to run, so no exact
    // number can be expected.
    EXPECT_LE((*ms)["min"].get<double>(), (*ms)["value"].get<double>());
    EXPECT_GE((*ms)["max"].get<double>(), (*ms)["value"].get<double>());
    // With repetitions the output files are numbered from 1: resizebench.1.stdout to
    // resizebench.3.stdout, where a single run writes resizebench.stdout.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(fs::exists(run_folder() / ("resizebench." + std::to_string(i) + ".stdout")));
    }
    EXPECT_NE(r.out.find("median |"), std::string::npos);
}

TEST_F(BenchkitRun, CommandLine) {
    const ProcessResult version = benchkit({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    // The version, and where the programs it runs by default are: its own build here.
    EXPECT_EQ(version.out, std::string("benchkit ") + BENCHKIT_VERSION +
                               "\nprograms: " + kit_build.string() + "\n");

    const ProcessResult help = benchkit({"run", "--help"});
    EXPECT_EQ(help.exit_status, 0);
    // Only the options' names are looked for, so their descriptions can be reworded freely.
    for (const char* option : {"--build", "--out", "--repeat", "--only"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // Without --build, the build benchkit itself belongs to.
    EXPECT_NE(help.out.find("--build TEXT=" + kit_build.string()), std::string::npos) << help.out;
}

// Command lines that cannot be used end with status 2 and say what is wrong, before anything
// starts: every case points --build at the test's own build folder, which holds no programs, so
// that even a check that broke could never begin a real run.
TEST_F(BenchkitRun, UnusableCommandLinesAreRefusedWithTheReason) {
    // Exists but stays empty, so its case gets past the check for a missing folder and reaches the
    // one for a folder that is no build; "nowhere" is never made and stops at the first.
    fs::create_directories(dir / "not_a_build");
    const std::string b = build.string();
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the first line on standard error
    };
    // The numeric cases take both sides of a limit and several spellings: 0 and -1 are too small,
    // abc and 2.5 are no whole numbers, and nan and inf would slip through a check made only of
    // "less than" or "greater than" comparisons or one without an upper limit. The lower limit of
    // --min-runs and --max-runs is 5 here, so 1 is refused.
    const Case cases[] = {
        {{},
         "benchkit: a command is required: run, matrix, compare, history or import "
         "(benchkit --help)"},
        {{"frobnicate", "--build", b},
         "benchkit: unknown command \"frobnicate\"; the commands are run, matrix, compare, history "
         "and import (benchkit --help)"},
        {{"run", "--build", b, "--repeat", "0"}, "--repeat: a whole number of at least 1"},
        {{"run", "--build", b, "--repeat", "-1"}, "--repeat: a whole number of at least 1"},
        {{"run", "--build", b, "--repeat", "abc"}, "--repeat: a whole number of at least 1"},
        {{"run", "--build", b, "--repeat", "2.5"}, "--repeat: a whole number of at least 1"},
        {{"matrix", "--repeat", "0"}, "--repeat: a whole number of at least 1"},
        // Counts are decimal: a hexadecimal or signed spelling is refused, not read as a number.
        {{"run", "--build", b, "--repeat", "0x2"}, "--repeat: a whole number of at least 1"},
        {{"run", "--build", b, "--warmup", "0x10"}, "--warmup: a whole number from 0 to 1000"},
        {{"run", "--build", b, "--warmup", "-1"}, "--warmup: a whole number from 0 to 1000"},
        {{"run", "--build", b, "--target-cv", "5", "--max-runs", "0x10"},
         "--max-runs: a whole number from 5 to 1000"},
        {{"run", "--build", b, "--target-cv", "5", "--min-runs", "1"},
         "--min-runs: a whole number from 5 to 1000"},
        {{"matrix", "--jobs", "0x4"}, "--jobs: a whole number of at least 1"},
        // An empty list is no list: neither an ordinary run nor every processor.
        {{"run", "--build", b, "--copies", ""}, "--copies: copy counts such as 1,2,4,all"},
        {{"run", "--build", b, "--copies", "1", "--cpus", ""},
         "--cpus: a processor list such as 0-7"},
        {{"run", "--build", b, "--dhrybench-target-ms", "nan"},
         "--dhrybench-target-ms: a number of milliseconds from 2000 to 600000"},
        {{"run", "--build", b, "--dhrybench-target-ms", "inf"},
         "--dhrybench-target-ms: a number of milliseconds from 2000 to 600000"},
        {{"run", "--build", b, "--resizebench-target-ms", "0"},
         "--resizebench-target-ms: a number of milliseconds from 1 to 600000"},
        {{"run", "--build", b, "--only", "nosuchbench"},
         "--only: nosuchbench is not one of: " + kit_programs_joined(", ")},
        {{"run", "--build", (dir / "nowhere").string()},
         "benchkit run: no build folder " + (dir / "nowhere").string() +
             " (build it first, e.g. cmake --preset release && cmake --build --preset release)"},
        {{"run", "--build", (dir / "not_a_build").string()},
         "benchkit run: " + (dir / "not_a_build").string() +
             " is not a build folder: it has no CMakeCache.txt, nor the build-settings.txt of an "
             "installed build (give the folder CMake built the kit in, e.g. --build "
             "build/release, or one below libexec/benchkit/ of an installation)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Every case gets an --out inside the test's folder, so that a run started by mistake
        // would leave its results where the last check looks for them.
        args.insert(args.end(), {"--out", (dir / "results").string()});
        // The first case is benchkit with no arguments whatever; with --out left in place it would
        // no longer test the missing command.
        if (c.args.empty()) args.clear();
        SCOPED_TRACE(testing::PrintToString(args));
        const ProcessResult r = benchkit(args);
        EXPECT_EQ(r.exit_status, 2);
        // Only the first line is compared, so hints may follow it. Without a line break, find
        // gives npos and substr takes the whole text.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fs::exists(dir / "results"));  // nothing started
    }
}

// --check-options gives the options' verdict and runs nothing, whatever the build folder holds.
TEST_F(BenchkitRun, CheckOptionsJudgesTheOptionsAndRunsNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // the first line on standard error
    };
    // The accepted cases expect an empty message, the refused ones the same wording as an ordinary
    // run.
    const Case cases[] = {
        {{"--only", "dhrybench", "--repeat", "3", "--dhrybench-target-ms", "2000"}, 0, ""},
        {{"--target-cv", "2", "--max-runs", "8"}, 0, ""},
        {{"--repeat", "0"}, 2, "--repeat: a whole number of at least 1"},
        {{"--only", "nosuchbench"}, 2,
         "--only: nosuchbench is not one of: " + kit_programs_joined(", ")},
    };
    for (const auto& c : cases) {
        // The build folder is one that does not exist, which an ordinary run refuses with status
        // 2; the cases with status 0 show that --check-options does not look at it.
        std::vector<std::string> args = {"run", "--check-options", "--build",
                                         (dir / "nowhere").string(), "--out",
                                         (dir / "results").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        const ProcessResult r = benchkit(args);
        EXPECT_EQ(r.exit_status, c.status);
        // For an accepted command line this compares an empty first line with an empty message, so
        // a warning printed there would fail the case.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fs::exists(dir / "results"));
    }
}

// A count with leading zeros is read as the decimal number it spells, never as octal.
TEST_F(BenchkitRun, CountsAreReadAsDecimal) {
    link_program("resizebench", "resizebench");
    // 010 is the telling one: read as octal it would be 8, as decimal it is 10. 02 is 2 either way
    // and shows only that a leading zero is accepted.
    const ProcessResult r = run({"--only", "resizebench", "--warmup", "010", "--repeat", "02"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const json res = results();
    EXPECT_EQ(res["run"]["settings"]["warmup"], 10);
    EXPECT_EQ(res["run"]["settings"]["repeat"], 2);
    // The settings show what was read, this shows what was done: ten warm-up runs are recorded,
    // not eight.
    EXPECT_EQ(res["programs"]["resizebench"]["warmup"].size(), 10u);
}

// The real programs with one figure edited in their output: the run fails its consistency check
// with the figure and both sides, where before it passed.
TEST_F(BenchkitRun, AnEditedFigureFailsTheConsistencyCheck) {
    // Each script spoils one figure and leaves the rest of the output alone. The sed puts -54.000
    // in place of a number that ends a line with a comma. The awk prints twice the rate, which is
    // the fourth word after "Dhrystones per Second:", so it no longer agrees with the times
    // printed beside it.
    const struct {
        const char* program;
        std::string script;
        const char* reason;
    } cases[] = {
        {"resizebench",
         "'" + (kit_build / "resizebench/resizebench").string() +
             "' \"$@\" | sed -E 's/[0-9]+\\.[0-9]+,$/-54.000,/'",
         "the time per call is -54.000 ms: it cannot be 0 or below"},
        {"dhrybench",
         "'" + (kit_build / "dhrybench/dhrybench").string() +
             "' | awk '/^Dhrystones per Second:/ { printf \"Dhrystones per Second:                 "
             "     %6.1f \\n\", $4 * 2; next } { print }'",
         "far below the"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        fs::remove_all(dir / "results");
        fs::remove_all(build / c.program);
        script_program(c.program, c.script);
        const ProcessResult r = run({"--only", c.program});
        EXPECT_EQ(r.exit_status, 1) << r.err;
        const json res = results();
        // One edited figure may break several checks, so the failure is looked for by check and
        // reason together, wherever it stands in the list.
        bool found = false;
        for (const auto& f : res["validation"]["failures"]) {
            found = found || (f["check"] == "consistency" &&
                              f["reason"].get<std::string>().find(c.reason) != std::string::npos);
        }
        EXPECT_TRUE(found) << failures_text(res);
    }
}

TEST_F(BenchkitRun, ReportableFailsAnUnfitRunWithEveryReasonWithoutItTheSummarySays) {
    // The same program runs twice, first without and then with --reportable; the verdict is "no"
    // both times and only the second run fails for it.
    link_all();
    // One run of each short program is never fit to publish.
    const ProcessResult relaxed = run({"--only", "resizebench"});
    EXPECT_EQ(relaxed.exit_status, 0) << relaxed.err;
    EXPECT_NE(relaxed.out.find("\n- reportable: no, "), std::string::npos) << relaxed.out;
    EXPECT_NE(relaxed.out.find("\n  - no_repetitions: each short program ran once"),
              std::string::npos);
    // Removes the first run's results, so that the ones read below are those of the strict run.
    fs::remove_all(dir / "results");

    const ProcessResult strict = run({"--only", "resizebench", "--reportable"});
    // The status comes from the reportable verdict alone: validation.passed is still true, as
    // checked below.
    EXPECT_EQ(strict.exit_status, 1) << strict.err;
    const json res = results();
    EXPECT_TRUE(res["validation"]["passed"].get<bool>());  // the checks themselves passed
    // the summary's items with their wrapped lines joined again
    const std::string summary = std::regex_replace(strict.out, std::regex("\n +(?! |- )"), " ");
    const json& reportable = res["reportable"];
    EXPECT_TRUE(reportable["required"].get<bool>());
    EXPECT_FALSE(reportable["reportable"].get<bool>());
    std::vector<std::string> reasons;
    for (const auto& r : reportable["reasons"]) {
        // The ids are collected for the two checks after the loop: that no_repetitions is among
        // them, and that the summary's headline counts as many reasons as the JSON lists.
        reasons.push_back(r["id"]);
        // every reason in the summary too
        EXPECT_NE(summary.find("  - " + r["id"].get<std::string>() + ": " +
                               r["message"].get<std::string>() + "\n"),
                  std::string::npos)
            << r;
    }
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), "no_repetitions"), reasons.end());
    // The headline changes from "no" to "NO, which fails the run" when the option is given, so the
    // reader sees why a run with passed checks ended with status 1.
    EXPECT_NE(summary.find("\n- reportable: NO, which fails the run (--reportable), " +
                           std::to_string(reasons.size()) + " reason(s)\n"),
              std::string::npos)
        << strict.out;
}

TEST_F(BenchkitRun, AnOutputThatIsNotUtf8GetsAUtf8CopyBesideItsExactBytes) {
    link_program("resizebench", "resizebench");
    script_program("sortbench", "echo 'plain ASCII, already UTF-8'");  // fails its checks
    // The exit status is not looked at: sortbench's line is no table and fails its checks, yet the
    // copies have to be made in a failed run too.
    run({"--only", "sortbench,resizebench"});
    const fs::path folder = run_folder();
    const std::string bytes = read_test_file(folder / "resizebench.stdout");
    EXPECT_FALSE(is_utf8(bytes));  // the exact bytes stay as the program wrote them
    // The expected text is converted here from the exact bytes with to_utf8; the literal bytes
    // looked for next do not depend on that function.
    EXPECT_EQ(read_test_file(folder / "resizebench.stdout.utf8"), *to_utf8(bytes, "CP932"));
    // the title's words, in UTF-8
    EXPECT_NE(read_test_file(folder / "resizebench.stdout.utf8")
                  .find("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"),
              std::string::npos);
    // Probe outputs are kept in a folder of their own and get copies by the same rule.
    EXPECT_TRUE(fs::exists(folder / "probes/resizebench.1.stdout.utf8"));
    // ASCII is valid UTF-8 as it stands, so a copy would only repeat the file.
    EXPECT_FALSE(fs::exists(folder / "sortbench.stdout.utf8"));
    EXPECT_FALSE(fs::exists(folder / "resizebench.stderr.utf8"));  // empty: UTF-8 already
}

TEST_F(BenchkitRun, EveryRunHasAPageOfItsOwn) {
    link_program("resizebench", "resizebench");
    const ProcessResult r = run({"--only", "resizebench", "--repeat", "2"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const fs::path folder = run_folder();
    const std::string page = read_test_file(folder / "summary.html");
    // The title carries the folder's name, so pages of several runs open side by side can be told
    // apart.
    const std::string title = "benchkit run " + folder.filename().string();
    EXPECT_NE(page.find("<title>" + title + "</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>" + title + "</h1>"), std::string::npos);
    // The page shares its script with the comparison page but must not present itself as one.
    EXPECT_EQ(page.find("benchkit compare"), std::string::npos);
    // the comparison page's script and the run's figures in it: the headline chart's data
    EXPECT_NE(page.find("id=\"benchkit-data\""), std::string::npos);
    // Cuts out the JSON between the tag that carries the id and the next closing script tag. With
    // the tag's ">" at 100 and "</script>" at 150, it starts at 101 and takes 150 - 100 - 1 = 49
    // characters, up to 149.
    const json data = json::parse(page.substr(
        page.find('>', page.find("id=\"benchkit-data\"")) + 1,
        page.find("</script>", page.find("id=\"benchkit-data\"")) -
            page.find('>', page.find("id=\"benchkit-data\"")) - 1));
    // Two repetitions are still one run: they are samples of its figures, not entries of their
    // own.
    ASSERT_EQ(data["runs"].size(), 1u);
    bool resize_chart = false;
    // Each bar is searched as text, so the test does not depend on which of its keys holds the
    // name.
    for (const auto& bar : data["bars"]) resize_chart |= bar.dump().find("resize") != std::string::npos;
    EXPECT_TRUE(resize_chart) << data["bars"].dump();
}
