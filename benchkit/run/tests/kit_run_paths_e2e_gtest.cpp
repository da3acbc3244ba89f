// benchkit's paths that a sound build never takes, through stand-in programs in the folder of
// links: dhrybench runs under its 2000 ms minimum, probes that fail, a report of another run
// count, a program past its time limit, a results folder that cannot be made; compare on a run
// that failed its validation; matrix with a build that cannot be made. Every time that decides a
// path comes from a scripted clock or a sleep, never from the machine's speed.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "e2e_fixture.h"

namespace {

const fs::path dhrybench_fakeclock = kit_build / "dhrybench/dhrybench_fakeclock";

// A dhrybench that counts its calls in `calls_file` (call 1 is benchkit's first probe), sleeps a
// second so that the first probe of 100000 runs is long enough to end the search and each later
// count grows between 2 and 2.5 times, and runs the real program on a clock that says 1999 ms
// for the first `short_calls` calls and 3000 ms after them. A faulty one does `extra_runs` runs
// more than it was given.
// `short_also`: one more call, after the first ones, that says 1999 ms (0: none).
std::string dhrybench_stand_in(const fs::path& calls_file, int short_calls, int extra_runs = 0,
                               int short_also = 0) {
    return "calls='" + calls_file.string() + "' short=" + std::to_string(short_calls) +
           " extra=" + std::to_string(extra_runs) + " also=" + std::to_string(short_also) +
           " program='" + dhrybench_fakeclock.string() + "'\n" +
           R"(n=$(cat "$calls" 2>/dev/null || echo 0)
n=$((n + 1))
echo $n > "$calls"
read count
sleep 1
ms=3000
[ $n -le $short ] && ms=1999
[ $n -eq $also ] && ms=1999
echo $((count + extra)) | FAKE_CLOCK_TICK_MS=0,$ms exec "$program")";
}

long long count_of(const json& probe) { return probe["count"].get<long long>(); }

}  // namespace

TEST_F(BenchkitRun, ADhrybenchRunUnder2000MsIsKeptAsAProbeAndRepeatedWithMoreRuns) {
    scripted_clocks();
    script_program("dhrybench", dhrybench_stand_in(dir / "calls", 2));
    const ProcessResult r = run({"--only", "dhrybench"});
    const json res = results();
    EXPECT_EQ(r.exit_status, 0) << r.err << failures_text(res);
    const json& dhry = res["programs"]["dhrybench"];
    ASSERT_EQ(dhry["probes"].size(), 2u) << dhry["probes"].dump(1);
    const json& probe = dhry["probes"][0];
    const json& under = dhry["probes"][1];
    EXPECT_EQ(count_of(probe), 100000);
    EXPECT_EQ(probe["what"], "probe");
    EXPECT_EQ(under["what"], "under 2000 ms, retried with more runs");
    EXPECT_EQ(under["exit_status"], 0);
    const std::string stem = "probes/dhrybench." + std::to_string(count_of(under)) + ".under2s";
    EXPECT_EQ(under["stdout_file"], stem + ".stdout");
    EXPECT_NE(read_test_file(run_folder() / (stem + ".stdout"))
                  .find("Measured time too small to obtain meaningful results"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(run_folder() / (stem + ".stderr")));

    // The kept run: more runs than the short one, on the 3000 ms clock.
    ASSERT_EQ(dhry["runs"].size(), 1u);
    const long long runs = dhry["runs"][0]["parsed"]["runs"].get<long long>();
    EXPECT_GE(runs, 2 * count_of(under));
    EXPECT_EQ(dhry["stdin"], std::to_string(runs) + "\n");
    EXPECT_FALSE(dhry["runs"][0]["parsed"]["too_small"].get<bool>());
    EXPECT_NEAR((*figure(res, "dhrybench", "elapsed_ms"))["value"].get<double>(), 3000, 0.5);
    EXPECT_NE(read_test_file(run_folder() / "dhrybench.stdout").find("Dhrystones per Second:"),
              std::string::npos);
    EXPECT_EQ(read_test_file(dir / "calls"), "3\n");
}

// A later repetition that stays under the minimum (the count was found under load, the load has
// fallen since) is retried with more runs like the first, instead of failing the run.
TEST_F(BenchkitRun, ALaterDhrybenchRepetitionUnder2000MsIsRetriedWithMoreRuns) {
    // Call 1 is the probe, 2 the first repetition, 3 the second: short, retried as call 4.
    scripted_clocks();
    script_program("dhrybench", dhrybench_stand_in(dir / "calls", 0, 0, 3));
    const ProcessResult r = run({"--only", "dhrybench", "--repeat", "3"});
    const json res = results();
    EXPECT_EQ(r.exit_status, 0) << r.err << failures_text(res);
    const json& dhry = res["programs"]["dhrybench"];
    ASSERT_EQ(dhry["runs"].size(), 3u);
    ASSERT_EQ(dhry["probes"].size(), 2u) << dhry["probes"].dump(1);
    const json& under = dhry["probes"][1];
    EXPECT_EQ(under["what"], "under 2000 ms, retried with more runs");
    const long long first = dhry["runs"][0]["parsed"]["runs"].get<long long>();
    EXPECT_EQ(count_of(under), first);
    EXPECT_EQ(under["stdout_file"],
              "probes/dhrybench." + std::to_string(first) + ".under2s.run2.stdout");
    EXPECT_TRUE(fs::exists(run_folder() / under["stdout_file"].get<std::string>()));
    const long long second = dhry["runs"][1]["parsed"]["runs"].get<long long>();
    EXPECT_GE(second, 2 * first);
    EXPECT_EQ(dhry["runs"][2]["parsed"]["runs"].get<long long>(), second);
    for (const auto& run : dhry["runs"]) EXPECT_FALSE(run["parsed"]["too_small"].get<bool>());
    EXPECT_EQ(read_test_file(dir / "calls"), "5\n");
}

// The count follows --dhrybench-target-ms: the probe's runs over its recorded time, times the
// target, exactly, for two targets (the stand-in's probe sleeps a second, the measured runs say
// 3000 ms on a scripted clock).
TEST_F(BenchkitRun, TheDhrybenchCountIsTheProbesRateTimesTheTarget) {
    scripted_clocks();
    for (const char* target : {"2500", "7000"}) {
        SCOPED_TRACE(target);
        fs::remove_all(dir / "results");
        fs::remove(dir / "calls");
        dhrybench_target_ms = target;
        script_program("dhrybench", dhrybench_stand_in(dir / "calls", 0));
        const ProcessResult r = run({"--only", "dhrybench"});
        const json res = results();
        ASSERT_EQ(r.exit_status, 0) << r.err << failures_text(res);
        const json& dhry = res["programs"]["dhrybench"];
        ASSERT_EQ(dhry["probes"].size(), 1u) << dhry["probes"].dump(1);
        const double seconds = dhry["probes"][0]["wall_seconds"].get<double>();
        const long long expected = static_cast<long long>(
            std::ceil(100000.0 / seconds * std::stod(target) / 1000.0));
        EXPECT_EQ(dhry["runs"][0]["parsed"]["runs"].get<long long>(), expected);
        EXPECT_EQ(res["run"]["settings"]["dhrybench_target_ms"], std::stod(target));
    }
}

TEST_F(BenchkitRun, FourDhrybenchRunsUnder2000MsEndTheSearchWithAFailedValidation) {
    scripted_clocks();
    script_program("dhrybench", dhrybench_stand_in(dir / "calls", 99));
    const ProcessResult r = run({"--only", "dhrybench"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json res = results();
    const json& dhry = res["programs"]["dhrybench"];
    // The first probe, then three short runs kept as probes; the fourth is the recorded run.
    ASSERT_EQ(dhry["probes"].size(), 4u) << dhry["probes"].dump(1);
    for (std::size_t i = 1; i < 4; ++i) {
        const json& under = dhry["probes"][i];
        EXPECT_EQ(under["what"], "under 2000 ms, retried with more runs");
        // Each retry at least doubles the count (the first comes from the probe's rate).
        if (i > 1) {
            EXPECT_GE(count_of(under), 2 * count_of(dhry["probes"][i - 1])) << i;
        }
        EXPECT_TRUE(fs::exists(run_folder() / under["stdout_file"].get<std::string>()));
    }
    ASSERT_EQ(dhry["runs"].size(), 1u);
    EXPECT_TRUE(dhry["runs"][0]["parsed"]["too_small"].get<bool>());
    const long long last = dhry["runs"][0]["parsed"]["runs"].get<long long>();
    EXPECT_GE(last, 2 * count_of(dhry["probes"][3]));
    EXPECT_EQ(read_test_file(dir / "calls"), "5\n");

    const json& failures = res["validation"]["failures"];
    ASSERT_EQ(failures.size(), 1u) << failures.dump(1);
    EXPECT_EQ(failures[0]["check"], "run_count");
    EXPECT_EQ(failures[0]["reason"],
              "dhrybench measured under 2000 ms (\"Measured time too small\")");
    EXPECT_TRUE((*figure(res, "dhrybench", "dmips"))["value"].is_null());
}

TEST_F(BenchkitRun, AFailingDhrybenchProbeEndsItsSearchAndIsNamed) {
    script_program("dhrybench", "read count\necho 'no runs today' >&2\nexit 3");
    const ProcessResult r = run({"--only", "dhrybench"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json res = results();
    const json& dhry = res["programs"]["dhrybench"];
    ASSERT_EQ(dhry["probes"].size(), 1u);
    EXPECT_EQ(dhry["probes"][0]["exit_status"], 3);
    EXPECT_EQ(read_test_file(run_folder() / "probes/dhrybench.100000.stderr"), "no runs today\n");
    EXPECT_TRUE(dhry["runs"].empty());
    EXPECT_FALSE(fs::exists(run_folder() / "dhrybench.stdout"));
    const json& failures = res["validation"]["failures"];
    ASSERT_EQ(failures.size(), 1u) << failures.dump(1);
    EXPECT_EQ(failures[0]["check"], "exit_status");
    EXPECT_EQ(failures[0]["reason"], "dhrybench probe of 100000 runs ended with status 3");
}

TEST_F(BenchkitRun, ADhrybenchReportOfAnotherRunCountFailsTheRunCountCheck) {
    scripted_clocks();
    script_program("dhrybench", dhrybench_stand_in(dir / "calls", 1, 1));
    const ProcessResult r = run({"--only", "dhrybench"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json res = results();
    const json& dhry = res["programs"]["dhrybench"];
    ASSERT_EQ(dhry["runs"].size(), 1u);
    const long long given = std::stoll(dhry["stdin"].get<std::string>());
    EXPECT_EQ(dhry["runs"][0]["parsed"]["runs"], given + 1);
    bool named = false;
    for (const auto& f : res["validation"]["failures"]) {
        named |= f["check"] == "run_count" &&
                 f["reason"] == "dhrybench ran " + std::to_string(given + 1) + " runs, given " +
                                    std::to_string(given);
    }
    EXPECT_TRUE(named) << failures_text(res);
}

TEST_F(BenchkitRun, AProgramPastItsTimeLimitIsStoppedAndFailsTheValidation) {
    script_program("sortbench", "exec sleep 60");
    const ProcessResult r = run({"--only", "sortbench", "--time-limit", "1"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json res = results();
    EXPECT_EQ(res["run"]["settings"]["time_limit_seconds"], 1.0);
    const json& run0 = res["programs"]["sortbench"]["runs"][0];
    EXPECT_TRUE(run0["timed_out"].get<bool>());
    EXPECT_LT(run0["wall_seconds"].get<double>(), 30);
    EXPECT_FALSE(res["validation"]["passed"].get<bool>());
    const json& failures = res["validation"]["failures"];
    ASSERT_EQ(failures.size(), 1u) << failures.dump(1);
    EXPECT_EQ(failures[0]["check"], "exit_status");
    EXPECT_NE(failures[0]["reason"].get<std::string>().find(
                  "ran longer than its time limit and was stopped"),
              std::string::npos)
        << failures[0]["reason"];
}

// A program that sleeps inside its timed span ran far longer than its processor time: where
// it times on the wall clock (dhrybench), its figures took the sleep in, and each such run is a
// warning naming them; where it times on its processor time (resizebench), they did not.
TEST_F(BenchkitRun, AProgramTimedOnTheWallClockThatWaitedIsWarnedAbout) {
    scripted_clocks();
    script_program("dhrybench", dhrybench_stand_in(dir / "calls", 0));
    script_program("resizebench",
                   "sleep 1; exec '" + (kit_build / "resizebench/resizebench").string() + "' \"$@\"");
    const ProcessResult r = run({"--only", "dhrybench,resizebench", "--repeat", "2"});
    const json res = results();
    EXPECT_EQ(r.exit_status, 0) << r.err << failures_text(res);
    std::vector<std::string> warned;
    for (const auto& w : res["warnings"]) {
        if (w["id"] == "wall_beyond_processor") warned.push_back(w["message"]);
    }
    ASSERT_EQ(warned.size(), 2u) << res["warnings"].dump(1);
    for (int run = 1; run <= 2; ++run) {
        const std::string& message = warned[static_cast<std::size_t>(run - 1)];
        EXPECT_EQ(message.rfind("dhrybench run " + std::to_string(run) + " ran ", 0), 0u)
            << message;
        EXPECT_NE(message.find("of processor time: its figures, timed on the wall clock, "
                               "measure the waiting too (elapsed_ms, usec_per_run, dhrystones_per_second, dmips)"),
                  std::string::npos)
            << message;
    }
    // Each run's processor time beside its wall time.
    for (const char* program : {"dhrybench", "resizebench"}) {
        for (const auto& run : res["programs"][program]["runs"]) {
            EXPECT_LT(run["cpu_seconds"].get<double>(), run["wall_seconds"].get<double>() - 0.5);
        }
    }
}

// The load sample before the run takes its time while the count search runs, and ends before
// the first measured run: the probe starts at once, the measured run not before the sample's
// 4 s are over. COST: about 6 s.
TEST_F(BenchkitRun, TheLoadSampleOverlapsTheCountSearchAndEndsBeforeTheMeasuredRuns) {
    scripted_clocks();
    setenv("BENCHKIT_TEST_LOAD_SAMPLE_SECONDS", "4", 1);
    // Each call notes when it began (wall-clock seconds), then sleeps its second.
    script_program("dhrybench", "date +%s.%N >> '" + (dir / "starts").string() + "'\n" +
                                    dhrybench_stand_in(dir / "calls", 0));
    const double launched =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const ProcessResult r = run({"--only", "dhrybench"});
    unsetenv("BENCHKIT_TEST_LOAD_SAMPLE_SECONDS");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::istringstream lines(read_test_file(dir / "starts"));
    std::vector<double> starts;
    for (double t; lines >> t;) starts.push_back(t - launched);
    ASSERT_EQ(starts.size(), 2u);  // the probe and the measured run
    EXPECT_LT(starts[0], 2.0);      // the probe did not wait for the sample
    EXPECT_GE(starts[1], 4.0);      // the measured run did
    EXPECT_TRUE(results()["run"].contains("busy_processors_before") ||
                results()["machine"].contains("busy_processors_before"));
}

TEST_F(BenchkitRun, AResultsFolderThatCannotBeMadeEndsWithStatus2AndRunsNothing) {
    std::ofstream(dir / "file") << "a file, not a folder\n";
    const ProcessResult r =
        benchkit({"run", "--build", build.string(), "--out", (dir / "file/results").string()});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err.rfind("benchkit run: cannot create " + (dir / "file/results").string(), 0), 0u)
        << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(BenchkitRun, ATestSettingThatIsNotSecondsIsRefused) {
    setenv("BENCHKIT_TEST_LOAD_SAMPLE_SECONDS", "soon", 1);
    const ProcessResult r = run({"--only", "sortbench"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err,
              "benchkit run: BENCHKIT_TEST_LOAD_SAMPLE_SECONDS is \"soon\", not a number of "
              "seconds above 0\n");
    EXPECT_FALSE(fs::exists(dir / "results"));
}

TEST_F(BenchkitRun, CompareEndsWith1WhenARunFailedItsValidation) {
    const fs::path recorded = fs::path(BENCHKIT_TEST_DATA) / "compare/matrix-short";
    json failed = json::parse(read_test_file(recorded / "20261221-094742-release/results.json"));
    failed["validation"] = {
        {"passed", false},
        {"failures", json::array({{{"program", "sortbench"},
                                   {"repetition", 1},
                                   {"check", "sort_errors"},
                                   {"reason", "sortbench printed: too many errors."}}})}};
    fs::create_directories(dir / "failed");
    std::ofstream(dir / "failed/results.json") << failed.dump();

    const ProcessResult r = benchkit({"compare", (recorded / "20261221-094811-gcc-native").string(),
                                      (dir / "failed").string(), "--out", "cmp"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.out.find("| FAILED (1) |"), std::string::npos) << r.out;
    EXPECT_EQ(r.out, read_test_file(dir / "cmp/comparison.md"));
}

namespace {

// A source folder of presets: one whose build links the real resizebench of this build, one
// whose configure step fails, and three whose resizebench is the real one with the time per
// call it prints scripted, each call taking the next of its times in turn: `steady` 30 ms every
// call, its `twin` 29.5 and 30.5 ms by turns (within 2 % of it), and `wobbly` 36 and 26 ms by
// turns (never decided against the others). Every scripted time is above the count search's
// 25 ms at a target of 50 ms, so one probe of one call finds the count of two calls whatever
// the machine's speed; and each call sleeps the time it says, so the calls never claim more
// time than the program ran.
fs::path standin_matrix_source(const fs::path& dir, const fs::path& kit_build) {
    const fs::path src = dir / "src";
    fs::create_directories(src);
    std::ofstream(src / "CMakePresets.json") << R"({"version": 6, "configurePresets": [
        {"name": "standin", "generator": "Ninja", "cacheVariables": {"CMAKE_CXX_COMPILER": "g++"}},
        {"name": "broken", "inherits": "standin", "cacheVariables": {"STANDIN_BROKEN": "ON"}},
        {"name": "steady", "inherits": "standin", "cacheVariables": {"STANDIN_TIMES": "30.000"}},
        {"name": "twin", "inherits": "standin",
         "cacheVariables": {"STANDIN_TIMES": "29.500 30.500"}},
        {"name": "wobbly", "inherits": "standin",
         "cacheVariables": {"STANDIN_TIMES": "36.000 26.000"}}]})";
    std::ofstream(src / "scripted_resizebench.in") << R"(#!/bin/sh
calls='@CMAKE_BINARY_DIR@/calls'
echo >> "$calls"
n=$(wc -l < "$calls")
times='@STANDIN_TIMES@'
t=$(echo $times | cut -d' ' -f$(( (n - 1) % $(echo $times | wc -w) + 1 )))
count=1
for a in "$@"; do case $a in -c*) count=${a#-c};; esac; done
sleep $(awk "BEGIN { print $count * $t / 1000 }")
'@REAL_RESIZEBENCH@' "$@" | LC_ALL=C sed "s/^,test\( *\), *[0-9.]*,/,test\1,      $t,/"
)";
    std::string lists = R"(cmake_minimum_required(VERSION 3.25)
project(standin NONE)
if(STANDIN_BROKEN)
  message(FATAL_ERROR "this build cannot be made")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/resizebench)
set(REAL_RESIZEBENCH "KIT_RESIZEBENCH")
if(DEFINED STANDIN_TIMES)
  configure_file(scripted_resizebench.in ${CMAKE_BINARY_DIR}/resizebench/resizebench @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
else()
  file(CREATE_LINK "KIT_RESIZEBENCH" ${CMAKE_BINARY_DIR}/resizebench/resizebench SYMBOLIC)
endif()
add_custom_target(resizebench)
)";
    const std::string real = (kit_build / "resizebench/resizebench").string();
    for (std::size_t at; (at = lists.find("KIT_RESIZEBENCH")) != std::string::npos;)
        lists.replace(at, std::string("KIT_RESIZEBENCH").size(), real);
    std::ofstream(src / "CMakeLists.txt") << lists;
    return src;
}

}  // namespace

TEST_F(BenchkitRun, MatrixEndsWith1AndRecordsTheBuildThatFailed) {
    const fs::path src = standin_matrix_source(dir, kit_build);

    const ProcessResult r = benchkit(
        {"matrix", "--source", src.string(), "--presets", "standin,broken", "--only", "resizebench",
         "--resizebench-target-ms", "50", "--build-root", "builds", "--out", "out"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    std::vector<fs::path> matrices;
    for (const auto& e : fs::directory_iterator(dir / "out")) {
        if (e.is_directory()) matrices.push_back(e.path());  // beside it: the history store
    }
    ASSERT_EQ(matrices.size(), 1u);
    const json matrix = json::parse(read_test_file(matrices[0] / "matrix.json"));
    ASSERT_EQ(matrix["presets"].size(), 2u);
    EXPECT_EQ(matrix["presets"][0]["status"], "ran");
    EXPECT_TRUE(matrix["presets"][0]["passed"].get<bool>());
    const json& broken = matrix["presets"][1];
    EXPECT_EQ(broken["preset"], "broken");
    EXPECT_EQ(broken["status"], "failed");
    EXPECT_FALSE(broken["passed"].get<bool>());
    EXPECT_TRUE(broken["results"].is_null());
    const std::string reason = broken["reason"].get<std::string>();
    EXPECT_EQ(reason.rfind("configure ended with status 1: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("build-logs/broken.configure.stderr"), std::string::npos) << reason;
    EXPECT_NE(read_test_file(matrices[0] / "build-logs/broken.configure.stderr")
                  .find("this build cannot be made"),
              std::string::npos);
    EXPECT_NE(r.out.find("FAILED broken: configure ended with status 1"), std::string::npos)
        << r.out;
}

// A matrix whose runs all passed but could not be stored ends with 3 and names each run the
// store did not take.
TEST_F(BenchkitRun, MatrixEndsWith3WhenItsRunsCouldNotBeStored) {
    const fs::path src = standin_matrix_source(dir, kit_build);
    fs::create_directories(dir / "out");
    std::ofstream(dir / "out" / "history.sqlite") << "not a store\n" << std::string(700, '#');
    const ProcessResult r = benchkit({"matrix", "--source", src.string(), "--presets", "standin",
                                      "--only", "resizebench", "--resizebench-target-ms", "50",
                                      "--build-root", "builds", "--out", "out"});
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_NE(r.err.find("benchkit matrix: not in the history store: standin: " +
                         (dir / "out" / "history.sqlite").string() +
                         " is not a history store of benchkit"),
              std::string::npos)
        << r.err;
}

// The comparison a matrix shows is one of its outputs: where standard output cannot take it, the
// matrix fails with the reason, its files written all the same.
TEST_F(BenchkitRun, MatrixThatCannotShowItsComparisonFails) {
    const fs::path src = standin_matrix_source(dir, kit_build);
    ProcessCommand command;
    command.executable = "/bin/sh";
    command.arguments = {"-c",
                         "exec \"$0\" matrix --source \"$1\" --presets standin --only resizebench "
                         "--resizebench-target-ms 50 --build-root builds --out out > /dev/full",
                         BENCHKIT_EXE, src.string()};
    command.working_directory = dir;
    command.timeout_seconds = 300;
    const ProcessResult r = run_process(command);
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("benchkit matrix: cannot write the comparison to standard output\n"),
              std::string::npos)
        << r.err;
    fs::path folder;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        if (e.is_directory()) folder = e.path();
    EXPECT_TRUE(fs::exists(folder / "comparison.md")) << folder;
}

namespace {

// The one matrix folder under `out` and its matrix.json.
json only_matrix(const fs::path& out, fs::path& folder) {
    for (const auto& e : fs::directory_iterator(out)) {
        if (e.is_directory()) folder = e.path();
    }
    return json::parse(read_test_file(folder / "matrix.json"));
}

}  // namespace

// Two builds of one program, whose times per call lie within 2 % of each other, are decided
// equivalent within a margin of 50 % at the first look and run no further; against a build whose
// time swings by 40 % every round nothing is decided, and the rounds go on to --max-rounds.
// Every time is scripted, so that the looks decide the same on any machine and in any build.
TEST_F(BenchkitRun, MatrixUntilDecidedStopsAtTheLookThatDecidesElseAtTheMostRounds) {
    const fs::path src = standin_matrix_source(dir, kit_build);
    struct Case {
        std::string second, equivalence, stopped;
        int rounds;
        std::vector<std::vector<std::string>> undecided;  // per look
    } cases[] = {
        {"twin", "50", "decided", 3, {{}}},
        {"wobbly", "1", "max rounds", 4,
         {{"wobbly resizebench ms_per_call"}, {"wobbly resizebench ms_per_call"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        const fs::path out = dir / ("out-" + c.second);
        const ProcessResult r = benchkit(
            {"matrix", "--source", src.string(), "--presets", "steady," + c.second, "--only",
             "resizebench", "--resizebench-target-ms", "50", "--build-root", "builds", "--out",
             out.string(), "--until-decided", "--repeat", "3", "--max-rounds", "4",
             "--equivalence", c.equivalence, "--round-seed", "5"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        fs::path folder;
        const json m = only_matrix(out, folder);
        const json& u = m["until_decided"];
        EXPECT_EQ(u["first_look"], 3);
        EXPECT_EQ(u["max_rounds"], 4);
        EXPECT_EQ(u["looks_planned"], 2);
        EXPECT_DOUBLE_EQ(u["level_per_look"].get<double>(), 0.025);
        EXPECT_EQ(u["stopped"], c.stopped);
        EXPECT_EQ(u["rounds_run"], c.rounds);
        EXPECT_EQ(m["rounds"]["order"].size(), static_cast<std::size_t>(c.rounds));
        ASSERT_EQ(u["looks"].size(), static_cast<std::size_t>(c.rounds - 2));
        for (std::size_t k = 0; k < u["looks"].size(); ++k) {
            EXPECT_EQ(u["looks"][k]["round"], static_cast<int>(k) + 3);
            EXPECT_EQ(u["looks"][k]["undecided"], json(c.undecided[k]));
        }
        EXPECT_NE(r.err.find("look 1 of 2 (round 3): "), std::string::npos) << r.err;
        // Every build ran exactly the rounds run, and said what stopped its repetitions.
        for (const auto& p : m["presets"]) {
            const json results = json::parse(read_test_file(p["results"].get<std::string>()));
            const json& rep = results["programs"]["resizebench"]["repetition"];
            EXPECT_EQ(rep["runs"], c.rounds) << rep.dump();
            EXPECT_EQ(rep["stopped_by"], c.stopped == "decided" ? "decided" : "count");
            EXPECT_EQ(results["validation"]["passed"], true) << failures_text(results);
        }
        EXPECT_NE(r.out.find("looking at most 2 times"), std::string::npos) << r.out;
    }
    const json twin = [&] {
        fs::path f;
        return only_matrix(dir / "out-twin", f);
    }();
    ASSERT_EQ(twin["until_decided"]["decided"].size(), 1u);
    const json& decided = twin["until_decided"]["decided"][0];
    EXPECT_EQ(decided["figure"], "twin resizebench ms_per_call");
    EXPECT_EQ(decided["verdict"], "equivalent");
    EXPECT_EQ(decided["look"], 1);
    EXPECT_EQ(decided["round"], 3);
    // The geometric mean of the rounds' ratios: 30.5, 29.5 and 30.5 ms over 30 ms.
    EXPECT_NEAR(decided["ratio"].get<double>(), 1.0054319, 1e-7) << decided.dump();
}

// Settings that make no plan of looks are refused before anything is built.
TEST_F(BenchkitRun, MatrixUntilDecidedRefusesSettingsThatMakeNoPlan) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--until-decided", "--max-rounds", "4"},
         "--max-rounds 4 is below the first look, round 5"},
        {{"--until-decided", "--repeat", "6", "--max-rounds", "5"},
         "--max-rounds 5 is below the first look, round 6"},
        {{"--until-decided", "--repeat", "1"},
         "--until-decided needs a first look of at least 2 rounds (--repeat), not 1"},
        {{"--until-decided", "--budget", "30"},
         "--budget takes a duration such as 900s, 30m or 2h, not \"30\""},
        {{"--until-decided", "--budget", "1.5h"},
         "--budget takes a duration such as 900s, 30m or 2h, not \"1.5h\""},
        {{"--until-decided", "--budget", "0m"},
         "--budget takes a duration such as 900s, 30m or 2h, not \"0m\""},
        {{"--max-rounds", "8"}, "--max-rounds is for --until-decided"},
        {{"--budget", "2h"}, "--budget is for --until-decided"},
        {{"--until-decided", "--target-cv", "1"},
         "--until-decided and --target-cv each decide when to stop: give one"},
    };
    const fs::path src = standin_matrix_source(dir, kit_build);
    for (const Case& c : cases) {
        std::vector<std::string> args = {"matrix", "--source", src.string(), "--presets",
                                         "standin", "--build-root", "builds", "--out", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = benchkit(args);
        EXPECT_EQ(r.exit_status, 2) << c.message;
        EXPECT_EQ(r.err, "benchkit matrix: " + c.message + "\n");
        EXPECT_FALSE(fs::exists(dir / "builds")) << c.message;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.message;
    }
}

// A budget of one second ends rounds that nothing would decide long before a thousand, each
// build's repetitions saying so.
TEST_F(BenchkitRun, MatrixUntilDecidedBeginsNoRoundPastItsBudget) {
    const fs::path src = standin_matrix_source(dir, kit_build);
    const ProcessResult r = benchkit(
        {"matrix", "--source", src.string(), "--presets", "standin,wobbly", "--only",
         "resizebench", "--resizebench-target-ms", "50", "--build-root", "builds", "--out", "out",
         "--until-decided", "--repeat", "2", "--max-rounds", "1000", "--budget", "1s"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    fs::path folder;
    const json m = only_matrix(dir / "out", folder);
    const json& u = m["until_decided"];
    EXPECT_EQ(u["stopped"], "budget");
    EXPECT_EQ(u["budget_seconds"], 1.0);
    const int rounds = u["rounds_run"];
    EXPECT_GE(rounds, 1);
    EXPECT_LT(rounds, 1000);
    EXPECT_EQ(u["looks"].size(), static_cast<std::size_t>(std::max(0, rounds - 1)));
    EXPECT_NE(r.err.find("the budget of "), std::string::npos) << r.err;
    for (const auto& p : m["presets"]) {
        const json results = json::parse(read_test_file(p["results"].get<std::string>()));
        const json& rep = results["programs"]["resizebench"]["repetition"];
        EXPECT_EQ(rep["runs"], rounds);
        EXPECT_EQ(rep["stopped_by"], "budget");
    }
}

// A program's build setting away from its standard value (whetbench aimed at 10 s, not 100)
// makes every run of the build non-standard, whichever programs it ran.
TEST_F(BenchkitRun, ABuildSettingAwayFromItsStandardValueIsNamedNonStandard) {
    const std::string kit_cache = read_test_file(kit_build / "CMakeCache.txt");
    const std::string line = "WHETBENCH_TARGET_SECONDS:STRING=";
    const std::size_t at = kit_cache.find("\n" + line);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = kit_cache.find('\n', at + 1);
    link_program("resizebench", "resizebench");
    for (const auto& [value, named] : {std::pair<std::string, bool>{"100", false}, {"10", true}}) {
        SCOPED_TRACE(value);
        fs::remove(build / "CMakeCache.txt");
        std::ofstream(build / "CMakeCache.txt")
            << kit_cache.substr(0, at + 1) << line << value << kit_cache.substr(end);
        fs::remove_all(dir / "results");
        const ProcessResult r = run({"--only", "resizebench"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const json non_standard = results()["run"]["non_standard"];
        EXPECT_EQ(non_standard.dump().find("WHETBENCH_TARGET_SECONDS=10") != std::string::npos,
                  named)
            << non_standard.dump();
    }
}
