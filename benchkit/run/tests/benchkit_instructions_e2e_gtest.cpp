// benchkit run --instructions on the real programs of this build, short settings: whetbench's
// short build, sortbench's small table on a scripted counter (the full table takes minutes under
// callgrind), dhrybench's counting build and resizebench as they are.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <set>
#include <sstream>

#include "e2e_fixture.h"
#include "machine/machine.h"
#include "util/util.h"

namespace {

class InstructionsRun : public BenchkitRun {
   protected:
    void link_counted() {
        link_program("whetbench", "whetbench_short");
        link_beside("whetbench", "whetbench_counted", "whetbench_counted");
        link_program("dhrybench", "dhrybench");
        link_beside("dhrybench", "dhrybench_counted", "dhrybench_counted");
        link_program("resizebench", "resizebench");
        fs::create_directories(build / "sortbench");
        fs::create_symlink(kit_build / "sortbench" / "sortbench_small",
                           build / "sortbench" / "sortbench");
        link_beside("sortbench", "sortbench_counted", "sortbench_small");
        // sortbench_small reads a scripted counter: one microsecond from each reading to the next.
        std::string readings;
        for (int i = 0; i < 140; ++i) readings += (i ? "," : "") + std::to_string(i * 1000);
        setenv("FAKE_CLOCK_PERF_TICKS", readings.c_str(), 1);
        scripted_clocks();
    }
    // A counting build of whetbench that prints whetbench's output with N1's Result far from
    // the reference (and counts nothing: a script reads no clock).
    void counted_whetbench_with_a_wrong_n1() {
        script_program("whetbench", "sed 's/-1.12475013732910156/-1.13475013732910156/' '" +
                                        std::string(BENCHKIT_TEST_DATA) +
                                        "/whetbench_short.stdout'");
        fs::rename(build / "whetbench" / "whetbench", build / "whetbench" / "whetbench_counted");
        script_program("whetbench", "exit 1");  // the counting build runs in its place
        scripted_clocks();
    }
    // <build>/<program>/<name> -> the kit build's <program>/<real>: a counting build beside it.
    void link_beside(const std::string& program, const std::string& name, const std::string& real) {
        fs::create_symlink(kit_build / program / real, build / program / name);
    }
    void TearDown() override {
        unsetenv("FAKE_CLOCK_PERF_TICKS");
        unsetenv("FAKE_CLOCK_TICK_MS");
        BenchkitRun::TearDown();
    }
    // The figures in instructions of one counted run of `program` alone, by name. Its wall
    // time is the emulator's, which no warning holds against it.
    std::map<std::string, double> instruction_counts(const std::string& program,
                                                     std::vector<std::string> more = {}) {
        fs::remove_all(dir / "results");
        more.insert(more.begin(), {"--instructions", "--only", program});
        const ProcessResult r = run(more);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        std::map<std::string, double> values;
        counted = this->results();
        for (const auto& f : counted["figures"]) {
            if (f["unit"] == "instructions")
                values[f["figure"].get<std::string>()] = f["value"].get<double>();
        }
        for (const auto& w : counted["warnings"]) EXPECT_NE(w["id"], "wall_beyond_processor") << w;
        return values;
    }
    json counted;  // the results of the last instruction_counts
};

// Two busy loops on the processor a program counted alone is pinned to (the first usable one),
// for as long as it lives.
class BusyLoops {
   public:
    BusyLoops() {
        const std::string cpu = std::to_string(usable_cpus(read_topology()).front());
        for (int i = 0; i < 2; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                execlp("taskset", "taskset", "-c", cpu.c_str(), "sh", "-c", "while :; do :; done",
                       static_cast<char*>(nullptr));
                _exit(127);
            }
            loops_.push_back(pid);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    ~BusyLoops() {
        for (const pid_t pid : loops_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

   private:
    std::vector<pid_t> loops_;
};

double value_of(const json& results, const std::string& program, const std::string& name) {
    const json* f = figure(results, program, name);
    if (f == nullptr || !(*f)["value"].is_number()) {
        ADD_FAILURE() << program << " " << name << " missing";
        return 0;
    }
    EXPECT_EQ((*f)["unit"], "instructions") << program << " " << name;
    return (*f)["value"].get<double>();
}

// A row of a Markdown table whose cells, blanks trimmed, begin with `cells`.
bool has_row(const std::string& text, const std::vector<std::string>& cells) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> found;
        std::istringstream parts(line);
        std::string part;
        std::getline(parts, part, '|');  // before the first |
        while (std::getline(parts, part, '|')) {
            const auto first = part.find_first_not_of(' ');
            found.push_back(first == std::string::npos
                                ? ""
                                : part.substr(first, part.find_last_not_of(' ') - first + 1));
        }
        if (found.size() >= cells.size() &&
            std::equal(cells.begin(), cells.end(), found.begin()))
            return true;
    }
    return false;
}

}  // namespace

TEST_F(InstructionsRun, EveryProgramCountedAtOnceWithItsWorkPerUnitAndItsOutputValidated) {
    if (!KIT_CALLGRIND_RUNS) GTEST_SKIP() << "valgrind cannot run this build's code";
    link_counted();
    const ProcessResult r = run({"--instructions"});
    const json results = this->results();
    // Validated as a timed run is: the only failure is the small table's, which is not the
    // fourteen lengths of the real sortbench.
    const json& failures = results["validation"]["failures"];
    ASSERT_EQ(failures.size(), 1u) << failures_text(results);
    EXPECT_EQ(failures[0]["program"], "sortbench");
    EXPECT_EQ(failures[0]["reason"],
              "the table's array lengths are not the fourteen from 10 to 1000000");
    EXPECT_EQ(r.exit_status, 1) << r.err;

    const json& counting = results["run"]["counting"];
    EXPECT_EQ(counting["tool"], "callgrind");
    EXPECT_EQ(counting["counting"].get<std::string>().rfind("valgrind 3.", 0), 0u);
    EXPECT_FALSE(counting.contains("not_counted")) << counting["not_counted"].dump();  // all were
    std::set<int> cpus;
    for (const auto& p : kit_programs()) {
        SCOPED_TRACE(p);
        ASSERT_TRUE(counting["programs"].contains(p));
        EXPECT_EQ(counting["programs"][p]["spans"].get<int>() % 2, 1);
        cpus.insert(counting["programs"][p]["cpu"].get<int>());
    }
    // The dumps and Valgrind's own messages stay in the run folder, the program's output apart.
    EXPECT_EQ(counting["programs"]["dhrybench"]["dumps"], "callgrind/dhrybench.1.out");
    EXPECT_EQ(counting["programs"]["dhrybench"]["executable"], "dhrybench_counted");
    EXPECT_TRUE(fs::exists(run_folder() / "callgrind/dhrybench.1.out.1"));
    EXPECT_NE(read_test_file(run_folder() / "callgrind/dhrybench.1.log").find("Callgrind"),
              std::string::npos);
    EXPECT_EQ(read_test_file(run_folder() / "dhrybench.stderr"), "");
    // Side by side, each on a processor of its own.
    EXPECT_EQ(cpus.size(), std::min<std::size_t>(4, usable_cpus(read_topology()).size()));

    // whetbench: the eight sections per pass add up to the pass (each rounded to 3 decimals).
    double sections = 0;
    for (int n = 1; n <= 8; ++n)
        sections += value_of(results, "whetbench", "N" + std::to_string(n) + ".instructions");
    EXPECT_NEAR(value_of(results, "whetbench", "instructions"), sections, 0.01);
    // A pass (x 100) runs each section's loop a hundred-fold: far more than a few instructions.
    EXPECT_GT(value_of(results, "whetbench", "N3.instructions"), 3 * 345 * 100);

    // A Dhrystone is a few hundred instructions, not the whole run's work nor a fraction of one.
    const double dhrystone = value_of(results, "dhrybench", "instructions");
    EXPECT_GT(dhrystone, 100);
    EXPECT_LT(dhrystone, 2000);
    // One call of resizebench makes 1920 x 1080 pixels, each of several instructions.
    const double per_pixel = value_of(results, "resizebench", "instructions") / (1920.0 * 1080.0);
    EXPECT_GT(per_pixel, 5);
    EXPECT_LT(per_pixel, 1000);
    // sortbench: a call at every length of every routine touches every element at least once.
    for (const char* routine :
         {"shell_sort", "comb_sort", "quick_insert_sort", "c_qsort", "my_qsort"}) {
        for (int length : {10, 100, 1024, 10000}) {
            SCOPED_TRACE(std::string(routine) + " " + std::to_string(length));
            const double per_call = value_of(
                results, "sortbench", std::string(routine) + "." + std::to_string(length) +
                                          ".instructions");
            EXPECT_GT(per_call, length);
            EXPECT_LT(per_call, 1000.0 * length * 14);
        }
    }
    // No timed figure: under the emulator a time is not the program's.
    for (const auto& f : results["figures"]) EXPECT_TRUE(is_count_unit(f["unit"])) << f.dump();

    const std::string csv = read_test_file(run_folder() / "results.csv");
    EXPECT_NE(csv.find("\ndhrybench,instructions,"), std::string::npos) << csv;
    const std::string summary = read_test_file(run_folder() / "summary.md");
    EXPECT_NE(summary.find("Counted under valgrind 3."), std::string::npos) << summary;
    EXPECT_TRUE(has_row(summary, {"dhrybench", "all", "Dhrystone",
                                  format_figure(value_of(results, "dhrybench", "instructions"),
                                                "instructions", 3)}))
        << summary;
}

TEST_F(InstructionsRun, WithoutValgrindTheRunIsRefusedBeforeAnythingRuns) {
    link_all();
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    // A PATH with the shell's tools but no valgrind.
    const fs::path tools = dir / "tools";
    fs::create_directories(tools);
    for (const char* tool : {"sh", "cat"}) fs::create_symlink("/bin/" + std::string(tool), tools / tool);
    setenv("PATH", tools.c_str(), 1);
    const ProcessResult r = run({"--instructions"});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.err,
              "benchkit run: --instructions runs the programs under Valgrind, and there is no "
              "valgrind on PATH (install Debian's valgrind: ./kit deps, or apt-get install "
              "valgrind)\n");
    EXPECT_FALSE(fs::exists(dir / "results"));
}

TEST_F(InstructionsRun, SettingsThatDoNotGoWithCountsAreRefused) {
    link_all();
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--instructions", "--repeat", "3"},
         "--instructions counts each program once: it takes no --copies, --repeat, --target-cv "
         "or --warmup (counts do not vary from run to run)"},
        {{"--cache-sim"},
         "--cache-sim, --d1 and --ll simulate caches for --instructions; give it too"},
        {{"--instructions", "--d1", "32768,8,64"},
         "--d1 and --ll set the caches that --cache-sim simulates; give it too"},
        {{"--instructions", "--ll", "33554432,16,64"},
         "--d1 and --ll set the caches that --cache-sim simulates; give it too"},
        // Geometries that pass the option's form and that valgrind refuses, in its words.
        {{"--instructions", "--cache-sim", "--d1", "30000,8,64"},
         "--d1 30000,8,64: valgrind takes no such simulated cache: Cache set count is not a "
         "power of two."},
        {{"--instructions", "--cache-sim", "--d1", "32768,8,64", "--ll", "33554432,12,64"},
         "--d1 32768,8,64, --ll 33554432,12,64: valgrind takes no such simulated cache: Cache "
         "set count is not a power of two."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.err, "benchkit run: " + c.error + "\n");
        EXPECT_FALSE(fs::exists(dir / "results"));  // before anything ran
    }
}

// dhrybench's counting build reads a scripted clock and so always reaches its 2000 ms; one that
// did not is a failure, never run again with more runs.
TEST_F(InstructionsRun, ACountedDhrybenchUnderItsMinimumFailsAndIsNotRunAgain) {
    if (!KIT_CALLGRIND_RUNS) GTEST_SKIP() << "valgrind cannot run this build's code";
    // A stand-in that notes the count it is given and always stays under 2000 ms.
    script_program("dhrybench", "read runs; echo \"$runs\" >>" + (dir / "given").string() +
                                    "; cat '" + std::string(BENCHKIT_TEST_DATA) +
                                    "/dhrybench_too_small.stdout'");
    fs::rename(build / "dhrybench" / "dhrybench", build / "dhrybench" / "dhrybench_counted");
    script_program("dhrybench", "exit 1");  // the counting build runs in its place
    const ProcessResult r = run({"--instructions", "--only", "dhrybench"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_EQ(read_test_file(dir / "given"), "1000000\n");
    const json results = this->results();
    EXPECT_EQ(results["run"]["counting"]["programs"]["dhrybench"]["dumps"],
              "callgrind/dhrybench.1.out");
    EXPECT_NE(failures_text(results).find("\"run_count\""), std::string::npos)
        << failures_text(results);
}

TEST_F(InstructionsRun, AnX87BuildsResultColumnIsListedNotFailedForValgrindComputesIn64Bits) {
    if (!KIT_CALLGRIND_RUNS) GTEST_SKIP() << "valgrind cannot run this build's code";
    // This build's facts, its flags those of an x87 build.
    fs::remove(build / "CMakeCache.txt");
    std::string cache = read_test_file(kit_build / "CMakeCache.txt");
    const std::string flags = "\nCMAKE_CXX_FLAGS:STRING=";
    const std::size_t at = cache.find(flags);
    ASSERT_NE(at, std::string::npos);
    cache.insert(at + flags.size(), "-m32 -mfpmath=387 ");
    std::ofstream(build / "CMakeCache.txt") << cache;
    counted_whetbench_with_a_wrong_n1();
    const ProcessResult r = run({"--instructions", "--only", "whetbench"});
    const json results = this->results();
    // Counted nothing (a script reads no clock), but the Result is no failure.
    for (const auto& f : results["validation"]["failures"]) {
        EXPECT_EQ(f["check"], "counting") << f.dump();
    }
    const json& not_judged = results["run"]["counting"]["programs"]["whetbench"]["not_judged"];
    EXPECT_EQ(not_judged["reason"],
              "Valgrind evaluates x87 arithmetic in 64 bits, not in this build's 80: a Result "
              "beyond its tolerance is listed here, not failed");
    ASSERT_EQ(not_judged["differences"].size(), 1u) << not_judged.dump();
    EXPECT_NE(not_judged["differences"][0].get<std::string>().find("N1"), std::string::npos);
    EXPECT_NE(read_test_file(run_folder() / "summary.md")
                  .find("- whetbench: Valgrind evaluates x87 arithmetic in 64 bits"),
              std::string::npos);
    EXPECT_EQ(r.exit_status, 1);
}

// A counting build whose counts must not depend on the emulator's speed: the figures it gives,
// and the readings of its own clock that, scripted, show its runs quicker than dhrybench's
// 2000 ms or far slower (what the emulator's speed would show on a quick machine and on a busy
// one; none for whetbench, whose passes do not follow its clock).
struct SpeedCase {
    std::string program;
    std::size_t figures;
    std::vector<std::string> clocks;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.program; }

class EmulatorSpeed : public InstructionsRun, public testing::WithParamInterface<SpeedCase> {};

INSTANTIATE_TEST_SUITE_P(Programs, EmulatorSpeed,
                         testing::Values(SpeedCase{"whetbench", 9, {}},
                                         SpeedCase{"dhrybench", 1, {"0,1000", "0,90000"}}),
                         [](const testing::TestParamInfo<SpeedCase>& info) {
                             return info.param.program;
                         });

// whetbench's counting build does the same passes and dhrybench's its million runs whatever the
// emulator's speed: the counts are the same to the last bit in a run beside busy loops on the
// program's own processor and in one under the cache simulation (each several times slower) as
// in a quiet one, and so are dhrybench's whatever its own clock shows. Beside the busy loops the
// program waits for its processor, which in a timed run of dhrybench is a warning and in a
// counted one none. COST: three counted whetbench runs, about 50 s; five counted dhrybench runs,
// about 30 s.
TEST_P(EmulatorSpeed, CountsAreTheSameToTheBitWhateverTheEmulatorsSpeed) {
    if (!KIT_CALLGRIND_RUNS) GTEST_SKIP() << "valgrind cannot run this build's code";
    const SpeedCase& c = GetParam();
    link_counted();
    const auto quiet = instruction_counts(c.program);
    EXPECT_EQ(quiet.size(), c.figures);
    EXPECT_EQ(quiet, instruction_counts(c.program, {"--cache-sim"}));
    {
        const BusyLoops busy;
        EXPECT_EQ(quiet, instruction_counts(c.program));
        // It waited for its processor, as a timed run that is warned about does.
        const json& waited = counted["programs"][c.program]["runs"][0];
        EXPECT_GT(waited["wall_seconds"].get<double>(), 1.5 * waited["cpu_seconds"].get<double>());
    }
    if (c.clocks.empty()) return;
    fs::remove(build / c.program / c.program);
    fs::create_symlink(kit_build / c.program / (c.program + "_fakeclock"),
                       build / c.program / c.program);
    scripted_clocks();
    for (const std::string& clock : c.clocks) {
        SCOPED_TRACE(clock);
        setenv("FAKE_CLOCK_TICK_MS", clock.c_str(), 1);
        EXPECT_EQ(quiet, instruction_counts(c.program));
    }
    unsetenv("FAKE_CLOCK_TICK_MS");
}

// Outside x87 builds Valgrind computes as the processor does: a Result beyond its tolerance
// under the emulator is a wrong Result, which fails the run and is nowhere listed as not judged.
TEST_F(InstructionsRun, ANonX87BuildsWrongResultFailsTheCountedRun) {
    if (!KIT_CALLGRIND_RUNS) GTEST_SKIP() << "valgrind cannot run this build's code";
    counted_whetbench_with_a_wrong_n1();
    const ProcessResult r = run({"--instructions", "--only", "whetbench"});
    EXPECT_EQ(r.exit_status, 1);
    const json results = this->results();
    bool failed = false;
    for (const auto& f : results["validation"]["failures"]) {
        failed = failed || (f["check"] == "result" &&
                            f["reason"].get<std::string>().find("N1") != std::string::npos);
    }
    EXPECT_TRUE(failed) << failures_text(results);
    EXPECT_FALSE(results["run"]["counting"]["programs"]["whetbench"].contains("not_judged"));
}

// A build folder without the counting build that stands in for a program counts nothing of it,
// and says so as that program's failure.
TEST_F(InstructionsRun, AProgramWithoutItsCountingBuildFailsAndIsNamed) {
    if (!KIT_CALLGRIND_RUNS) GTEST_SKIP() << "valgrind cannot run this build's code";
    link_program("whetbench", "whetbench_short");
    const ProcessResult r = run({"--instructions", "--only", "whetbench"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json results = this->results();
    ASSERT_EQ(results["validation"]["failures"].size(), 1u) << failures_text(results);
    const json& f = results["validation"]["failures"][0];
    EXPECT_EQ(f["check"], "counting");
    EXPECT_EQ(f["reason"], "whetbench: " + (build / "whetbench" / "whetbench_counted").string() +
                               " is missing: the build has no counting build of it");
    EXPECT_FALSE(results["run"]["counting"]["programs"].contains("whetbench"));
}
