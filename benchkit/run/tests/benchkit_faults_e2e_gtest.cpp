// benchkit under faults, as a user meets them: stand-in programs that print endless lines, bytes
// of every kind, floods of output, figures that are no numbers or hang with children; a run
// cancelled by a signal; result folders that cannot take the files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e_fixture.h"
#include "machine/machine.h"

namespace {

const fs::path data = BENCHKIT_TEST_DATA;

std::vector<pid_t> pids_in_file(const fs::path& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (long long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// benchkit started without waiting for it, its output in files; with a file size limit when
// `file_size_limit` >= 0 (RLIMIT_FSIZE: a full disk without a mount).
pid_t start_benchkit(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& out,
                     const fs::path& err, long file_size_limit = -1) {
    std::vector<std::string> words = {BENCHKIT_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
            chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        if (file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(file_size_limit),
                               static_cast<rlim_t>(file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The wait status, or -1 when it did not end within the seconds given (it is killed then).
int wait_for(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

bool wait_until(const std::function<bool()>& ready, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits for a run folder under `results` that `ready` accepts, and gives it in `folder`.
bool wait_for_run_folder(const fs::path& results, fs::path& folder,
                         const std::function<bool(const fs::path&)>& ready, double seconds) {
    return wait_until(
        [&] {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(results, ec)) {
                if (ready(e.path())) {
                    folder = e.path();
                    return true;
                }
            }
            return false;
        },
        seconds);
}

std::string quoted_path(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

// Every stand-in ends in a complete results.json that parses, holds no inf or nan, and says
// what was wrong; none crashes benchkit or leaves a process behind.
TEST_F(BenchkitRun, StandInsThatMisbehaveAreReportedNeverACrash) {
    struct Case {
        const char* what;
        const char* program;
        std::string script;
        std::vector<std::string> extra;
        int exit_status;
        std::function<void(const json& res, const fs::path& folder)> check;
    };
    const std::string whet = quoted_path(data / "whetbench_short.stdout");
    const std::string sort = quoted_path(data / "sortbench.stdout");
    const std::string dhry = quoted_path(data / "dhrybench.stdout");
    const Case cases[] = {
        {"lines of 200 KB and bytes of every kind between whetbench's own",
         "whetbench",
         "printf 'N1 floating point  '; head -c 200000 /dev/zero | tr '\\0' 1; echo; "
         "printf '\\377\\376\\001\\033[2J\\r\\0'; head -c 100000 /dev/zero | tr '\\0' '\\377'; "
         "echo; cat " +
             whet + "; head -c 60000 /dev/zero | tr '\\0' '('",
         {},
         0,
         [&](const json& res, const fs::path& folder) {
             EXPECT_TRUE((*figure(res, "whetbench", "mwips"))["value"].is_number());
             EXPECT_EQ(fs::file_size(folder / "whetbench.stdout"),
                       19u + 200001u + 9u + 100001u +
                           fs::file_size(data / "whetbench_short.stdout") + 60000u);
         }},
        {"a flood of 40 MB after sortbench's table",
         "sortbench",
         "cat " + sort + "; yes 'a line of the flood' | head -c 40000000",
         {},
         1,
         [&](const json& res, const fs::path& folder) {
             const std::string failures = failures_text(res);
             EXPECT_NE(failures.find(
                           "output too large: " +
                           std::to_string(fs::file_size(data / "sortbench.stdout") + 40000000u) +
                           " bytes, of which the first 16777216 were read; all of it "
                           "is in sortbench.stdout"),
                       std::string::npos)
                 << failures;
             EXPECT_EQ(fs::file_size(folder / "sortbench.stdout"),
                       fs::file_size(data / "sortbench.stdout") + 40000000u);
             // What was read still gives the table's figures.
             EXPECT_TRUE((*figure(res, "sortbench", "shell_sort.10"))["value"].is_number());
         }},
        {"a hang with a child of its own",
         "resizebench",
         "sleep 300 & echo $! > \"$PWD/child.pid\"; exec sleep 300",
         {"--time-limit", "1"},
         1,
         [&](const json& res, const fs::path& folder) {
             const std::string failures = failures_text(res);
             EXPECT_NE(failures.find("resizebench probe of 1 calls ran longer than its time "
                                     "limit and was stopped"),
                       std::string::npos)
                 << failures;
             const auto child = pids_in_file(folder / "child.pid");
             ASSERT_EQ(child.size(), 1u);
             EXPECT_TRUE(process_ended(child[0]));
         }},
        {"figures that are no numbers",
         "dhrybench",
         "cat >/dev/null; sed -e 's/Dhrystones per Second: *[0-9.]*/Dhrystones per Second:  inf/' "
         "-e 's/Dhrystone: *0.0/Dhrystone: -nan/' " +
             dhry,
         {},
         1,
         [&](const json& res, const fs::path&) {
             for (const char* name : {"usec_per_run", "elapsed_ms"}) {
                 const json& f = *figure(res, "dhrybench", name);
                 EXPECT_TRUE(f["value"].is_null()) << f.dump();
                 EXPECT_EQ(f["reason"], "Dhrystones per second is infinite") << f.dump();
             }
             const json& rate = *figure(res, "dhrybench", "dhrystones_per_second");
             EXPECT_TRUE(rate["value"].is_null());
             EXPECT_EQ(rate["reason"], "infinite");
             EXPECT_TRUE(
                 res["programs"]["dhrybench"]["runs"][0]["parsed"]["usec_per_run"].is_null());
         }},
    };
    // Recorded outputs printed at once: their times are not this run's.
    scripted_clocks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "results");
        fs::remove_all(build / c.program);
        script_program(c.program, c.script);
        std::vector<std::string> args = {"--only", c.program};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        EXPECT_EQ(r.signal, 0) << r.err;
        const fs::path folder = run_folder();
        const std::string text = read_test_file(folder / "results.json");
        EXPECT_EQ(text.find(": inf"), std::string::npos);
        EXPECT_EQ(text.find(": nan"), std::string::npos);
        const json res = json::parse(text);
        EXPECT_EQ(res["validation"]["passed"].get<bool>(), c.exit_status == 0)
            << failures_text(res);
        c.check(res, folder);
    }
}

// A CI cancel or Ctrl-C: the program under way gets the signal (and SIGKILL when it ignores it),
// the results of what finished are written with the run marked interrupted, nothing of the run
// is left running, and benchkit ends as the signal says.
TEST_F(BenchkitRun, ASignalStopsTheRunAndLeavesNothingRunning) {
    struct Case {
        const char* what;
        int signal;
        const char* trap;  // how the stand-in treats the signal
    };
    const Case cases[] = {
        {"SIGTERM, as a CI cancel sends it", SIGTERM, ""},
        {"SIGINT to a program that ignores it", SIGINT, "trap '' INT TERM; "},
    };
    link_program("dhrybench", "dhrybench");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "results");
        fs::remove_all(build / "whetbench");
        script_program("whetbench", std::string(c.trap) +
                                        "sleep 300 & echo $$ $! > \"$PWD/pids\"; echo started; "
                                        "sleep 300; echo never");
        const pid_t pid =
            start_benchkit({"run", "--build", build.string(), "--out", (dir / "results").string(),
                            "--only", "whetbench,dhrybench"},
                           dir, dir / "out.txt", dir / "err.txt");
        fs::path folder;
        const bool started = wait_for_run_folder(
            dir / "results", folder,
            [](const fs::path& f) {
                return fs::exists(f / "pids") && fs::file_size(f / "pids") > 0 &&
                       read_test_file(f / "whetbench.stdout") == "started\n";
            },
            60);
        ASSERT_TRUE(started) << read_test_file(dir / "err.txt");
        kill(pid, c.signal);
        const int status = wait_for(pid, 60);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal);
        const std::string name = std::string("SIG") + sigabbrev_np(c.signal);
        const std::string err = read_test_file(dir / "err.txt");
        EXPECT_NE(err.find("interrupted by " + name + "; what finished is in " + folder.string()),
                  std::string::npos)
            << err;

        for (pid_t p : pids_in_file(folder / "pids")) EXPECT_TRUE(process_ended(p)) << p;
        const json res = json::parse(read_test_file(folder / "results.json"));
        EXPECT_FALSE(res["validation"]["passed"].get<bool>());
        EXPECT_EQ(res["run"]["interrupted"]["signal"], name);
        EXPECT_EQ(res["run"]["interrupted"]["during"], "whetbench");
        EXPECT_EQ(res["run"]["interrupted"]["not_run"], json::array({"dhrybench"}));
        const std::string failures = failures_text(res);
        EXPECT_NE(failures.find("whetbench was stopped because benchkit received " + name),
                  std::string::npos)
            << failures;
        EXPECT_NE(failures.find("\"interrupted\""), std::string::npos) << failures;
        EXPECT_NE(read_test_file(dir / "out.txt").find("INTERRUPTED by " + name),
                  std::string::npos);

        // compare says so too.
        const ProcessResult cmp =
            benchkit({"compare", folder.string(), "--out", (dir / "cmp").string()});
        EXPECT_EQ(cmp.exit_status, 1);
        EXPECT_NE(cmp.out.find("INTERRUPTED, FAILED"), std::string::npos) << cmp.out;
        EXPECT_NE(cmp.out.find("was interrupted (" + name +
                               " during whetbench; not run: "
                               "dhrybench)"),
                  std::string::npos)
            << cmp.out;
        fs::remove_all(dir / "cmp");
    }
}

// Result files that cannot be written (here: a file size limit, as a full disk) are named with
// the reason, end with a non-zero status and leave no half-written file behind.
TEST_F(BenchkitRun, ResultsThatCannotBeWrittenAreNamedAndNeverHalfThere) {
    link_program("resizebench", "resizebench");
    // 3 KiB: room for the programs' output, results.csv and summary.md, not for the run's page,
    // summary.html (tens of KiB), which is written before results.json: neither is there.
    const pid_t pid =
        start_benchkit({"run", "--build", build.string(), "--out", (dir / "results").string(),
                        "--only", "resizebench", "--resizebench-target-ms", "100"},
                       dir, dir / "out.txt", dir / "err.txt", 3072);
    const int status = wait_for(pid, 100);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const fs::path folder = run_folder();
    const std::string err = read_test_file(dir / "err.txt");
    EXPECT_NE(err.find("cannot write " + (folder / "summary.html").string() + ": File too large"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(folder / "summary.html"));
    EXPECT_FALSE(fs::exists(folder / "results.json"));
    // The summary shown says so instead of "passed" (its wrapped lines joined again).
    const std::string out =
        std::regex_replace(read_test_file(dir / "out.txt"), std::regex("\n +(?! |- )"), " ");
    EXPECT_NE(out.find("- validation: FAILED, 1 failure(s)\n  - benchkit: cannot write " +
                       (folder / "summary.html").string() + ": File too large\n"),
              std::string::npos)
        << out;
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();

    // compare --out the same way.
    const fs::path run = data / "compare" / "20261221-095036-clang";
    const pid_t cmp = start_benchkit({"compare", run.string(), "--out", (dir / "cmp").string()},
                                     dir, "/dev/null", dir / "cmp_err.txt", 1024);
    const int cmp_status = wait_for(cmp, 60);
    ASSERT_TRUE(WIFEXITED(cmp_status));
    EXPECT_EQ(WEXITSTATUS(cmp_status), 2);
    EXPECT_EQ(read_test_file(dir / "cmp_err.txt"), "benchkit compare: cannot write " +
                                                       (dir / "cmp" / "comparison.md").string() +
                                                       ": File too large\n");
    EXPECT_FALSE(fs::exists(dir / "cmp" / "comparison.md"));
}

TEST_F(BenchkitRun, CompareOntoAnEarlierComparisonMakesAFreshFolder) {
    const fs::path run = data / "compare" / "20261221-095036-clang";
    const fs::path out = dir / "cmp";
    const ProcessResult first = benchkit({"compare", run.string(), "--out", out.string()});
    ASSERT_TRUE(fs::exists(out / "comparison.md")) << first.err;
    const std::string earlier = read_test_file(out / "comparison.md");
    fs::remove(out / "comparison.html");
    const ProcessResult second = benchkit({"compare", run.string(), "--out", out.string()});
    EXPECT_EQ(second.exit_status, first.exit_status);
    EXPECT_NE(second.err.find("in " + out.string() + "-2\n"), std::string::npos) << second.err;
    EXPECT_TRUE(fs::exists(out.string() + "-2/comparison.html"));
    EXPECT_EQ(read_test_file(out / "comparison.md"), earlier);
    EXPECT_FALSE(fs::exists(out / "comparison.html"));
}

// The same with copies at once: every copy of the count under way gets the signal, no later
// count starts, and the run says where it stopped.
TEST_F(BenchkitRun, ASignalStopsEveryCopyAndTheCountsAfterIt) {
    if (usable_cpus(read_topology()).size() < 2) GTEST_SKIP() << "needs two processors";
    script_program("whetbench",
                   "sleep 300 & echo $$ $! >> \"$PWD/../../pids\"; echo started; sleep 300");
    const pid_t pid =
        start_benchkit({"run", "--build", build.string(), "--out", (dir / "results").string(),
                        "--only", "whetbench", "--copies", "2,all"},
                       dir, dir / "out.txt", dir / "err.txt");
    fs::path folder;
    const bool started = wait_for_run_folder(
        dir / "results", folder,
        [](const fs::path& f) { return pids_in_file(f / "pids").size() == 4; }, 60);
    ASSERT_TRUE(started) << read_test_file(dir / "err.txt");
    kill(pid, SIGTERM);
    const int status = wait_for(pid, 60);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    for (pid_t p : pids_in_file(folder / "pids")) EXPECT_TRUE(process_ended(p)) << p;
    const json res = json::parse(read_test_file(folder / "results.json"));
    EXPECT_EQ(res["run"]["interrupted"]["during"], "whetbench (2 copies)");
    const int all = static_cast<int>(res["copies"]["cpus"].size());
    if (all > 2) {
        EXPECT_EQ(res["run"]["interrupted"]["not_run"],
                  json::array({"whetbench (" + std::to_string(all) + " copies)"}));
    }
    const std::string failures = failures_text(res);
    EXPECT_NE(failures.find("2 copies, copy 2 (cpu "), std::string::npos) << failures;
    EXPECT_NE(failures.find("whetbench was stopped because benchkit received SIGTERM"),
              std::string::npos)
        << failures;
}

// benchkit killed at each step of writing results.json (a kill injected at that step, not at a
// moment): a reader finds the file whole or not at all, never half of it.
TEST_F(BenchkitRun, KilledWhileWritingResultsJsonLeavesItWholeOrAbsent) {
    link_program("resizebench", "resizebench");
    for (const char* step : {"opened", "half", "written", "synced", "renamed"}) {
        SCOPED_TRACE(step);
        fs::remove_all(dir / "results");
        setenv("BENCHKIT_TEST_KILL_WRITING", (std::string("results.json:") + step).c_str(), 1);
        const ProcessResult r = run({"--only", "resizebench"});
        unsetenv("BENCHKIT_TEST_KILL_WRITING");
        EXPECT_EQ(r.signal, SIGKILL) << r.err;
        const fs::path file = run_folder() / "results.json";
        const bool whole_by_now = std::string(step) == "renamed";
        EXPECT_EQ(fs::exists(file), whole_by_now);
        if (fs::exists(file)) {
            const json res = json::parse(read_test_file(file));  // throws on half a file
            EXPECT_EQ(res["schema"], 2);
        }
        // The files written before it are whole.
        EXPECT_NE(read_test_file(run_folder() / "summary.md").find("# benchkit run"),
                  std::string::npos);
    }
}

// A matrix of two builds (both linking this build's resizebench) stopped by SIGINT once its
// third round has begun: each build is interrupted, not ran, in matrix.json, with the rounds it
// ran and those it did not, and each results.json names the rounds not run.
TEST_F(BenchkitRun, AMatrixStoppedInItsThirdRoundSaysWhichRoundsDidNotRun) {
    const fs::path src = dir / "src";
    fs::create_directories(src);
    std::ofstream(src / "CMakePresets.json") << R"({"version": 6, "configurePresets": [
        {"name": "one", "generator": "Ninja", "cacheVariables": {"CMAKE_CXX_COMPILER": "g++"}},
        {"name": "two", "inherits": "one"}]})";
    std::ofstream(src / "CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.25)\nproject(standin NONE)\n"
           "file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/resizebench)\n"
           "file(CREATE_LINK \""
        << (kit_build / "resizebench/resizebench").string()
        << "\" ${CMAKE_BINARY_DIR}/resizebench/resizebench SYMBOLIC)\n"
           "add_custom_target(resizebench)\n";
    const pid_t pid = start_benchkit(
        {"matrix", "--source", src.string(), "--presets", "one,two", "--only", "resizebench",
         "--resizebench-target-ms", "300", "--repeat", "6", "--round-seed", "1", "--build-root",
         "builds", "--out", "out"},
        dir, dir / "out.txt", dir / "err.txt");
    ASSERT_TRUE(wait_until(
        [&] {
            return fs::exists(dir / "err.txt") &&
                   read_test_file(dir / "err.txt").find("round 3 of") != std::string::npos;
        },
        120))
        << read_test_file(dir / "err.txt");
    kill(pid, SIGINT);
    const int status = wait_for(pid, 60);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    fs::path matrix;
    for (const auto& e : fs::directory_iterator(dir / "out")) {
        if (e.is_directory()) matrix = e.path();
    }
    const json m = json::parse(read_test_file(matrix / "matrix.json"));
    ASSERT_EQ(m["presets"].size(), 2u);
    const std::regex said(
        "benchkit received SIGINT after ([23]) of 6 rounds; not run: rounds ([34])-6");
    for (const auto& p : m["presets"]) {
        SCOPED_TRACE(p.dump());
        EXPECT_EQ(p["status"], "interrupted");
        const std::string reason = p["reason"].get<std::string>();
        std::smatch got;
        ASSERT_TRUE(std::regex_match(reason, got, said)) << reason;
        EXPECT_EQ(std::stoi(got[2]), std::stoi(got[1]) + 1);
        const json res = json::parse(read_test_file(p["results"].get<std::string>()));
        const json& stop = res["run"]["interrupted"];
        EXPECT_EQ(stop["signal"], "SIGINT");
        EXPECT_FALSE(stop["during"].is_null());
        EXPECT_EQ(stop["not_run"], json::array({"rounds " + std::string(got[2]) + "-6"}));
    }
}
