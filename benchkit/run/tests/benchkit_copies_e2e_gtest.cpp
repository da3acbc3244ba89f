// benchkit run --copies with the real programs of this build: several pinned copies at once.
#include "e2e_fixture.h"
#include "machine/machine.h"

namespace {

// Runs with up to two copies at once. On a machine with fewer than two usable processors
// GTEST_SKIP returns from SetUp, so the base fixture is not set up and the test body does not run.
class BenchkitCopies : public BenchkitRun {
   protected:
    void SetUp() override {
        if (usable_cpus(read_topology()).size() < 2)
            GTEST_SKIP() << "two copies at once need two usable processors";
        BenchkitRun::SetUp();
        // The count is found on one processor; on a shared machine another may run a copy half
        // as fast again, so dhrybench aims well above its 2000 ms minimum.
        dhrybench_target_ms = "4500";
    }
};

// Looks the entry up by its copy count, not by its position, because a ladder such as "2" alone
// has that count first. A missing count throws, which ends the test with the count named. The
// reference points into `res`, which has to outlive it.
const json& at_count(const json& res, int copies) {
    for (const auto& count : res["copies"]["counts"]) {
        if (count["copies"] == copies) return count;
    }
    throw std::runtime_error("no count " + std::to_string(copies));
}

}  // namespace

TEST_F(BenchkitCopies, OneAndTwoCopiesOfTwoProgramsRunTheSameWorkAndScale) {
    link_all();
    const ProcessResult r = run({"--copies", "1,2", "--only", "dhrybench,resizebench"});
    const json res = results();
    // The rest reads deep into the results, so a failed run stops here with its own error text
    // instead of a string of lookup failures.
    ASSERT_EQ(r.exit_status, 0) << r.err << failures_text(res);
    EXPECT_EQ(res["schema"], 2);
    EXPECT_TRUE(res["validation"]["passed"].get<bool>());
    const json& copies = res["copies"];
    EXPECT_EQ(copies["ladder"], (std::vector<int>{1, 2}));
    EXPECT_FALSE(copies["topology"]["cores"].empty());

    const fs::path folder = run_folder();
    for (const char* program : {"dhrybench", "resizebench"}) {
        // The count was found once, by probes, and every copy got it.
        const json& recorded = res["programs"][program];
        // With --copies the measured runs are recorded under "copies", so the program's ordinary
        // "runs" must be empty while its probes are there.
        EXPECT_FALSE(recorded["probes"].empty()) << program;
        EXPECT_TRUE(recorded["runs"].empty()) << program;
        // dhrybench reads its count from standard input, resizebench takes it as its first
        // argument; everything below compares with this text.
        const std::string count = program == std::string("dhrybench")
                                      ? recorded["stdin"].get<std::string>()
                                      : recorded["arguments"][0].get<std::string>();
        // Filled in the round with one copy and used in both, so the loop has to start with 1.
        std::optional<double> one_copy;
        for (int n : {1, 2}) {
            const json& count_entry = at_count(res, n);
            const json& p = count_entry["programs"][program];
            ASSERT_EQ(p["copies"].size(), static_cast<std::size_t>(n)) << program;
            // The same input for one copy and for two: the work per copy is fixed, which is what
            // makes the two aggregates comparable.
            EXPECT_EQ(p["stdin"], recorded["stdin"]);
            EXPECT_EQ(p["arguments"], recorded["arguments"]);
            EXPECT_TRUE(p["window"]["seconds"].is_number()) << p["window"].dump();
            std::vector<int> cpus;
            double sum = 0;
            const std::string rate = program == std::string("dhrybench") ? "dmips" : "ms_per_call";
            for (const auto& c : p["copies"]) {
                EXPECT_TRUE(c["passed"].get<bool>()) << c.dump();
                cpus.push_back(c["cpu"].get<int>());
                // Each copy ran in its own folder and printed the count it was given.
                const std::string out =
                    read_test_file(folder / c["stdout_file"].get<std::string>());
                // Both numbers count from 1, so the second of two copies ran in copies-2/copy-2.
                EXPECT_EQ(c["folder"], "copies-" + std::to_string(n) + "/copy-" +
                                           std::to_string(c["copy"].get<int>()));
                if (program == std::string("dhrybench")) {
                    // The text on standard input ends in a newline, so one is added to the printed
                    // count before comparing.
                    EXPECT_EQ(std::to_string(c["parsed"]["runs"].get<long long>()) + "\n", count);
                    sum += c["figures"]["dmips"].get<double>();
                } else {
                    EXPECT_EQ("-c" + std::to_string(c["parsed"]["calls"].get<long long>()), count);
                    sum += c["figures"]["ms_per_call"].get<double>();
                }
                EXPECT_FALSE(out.empty());
            }
            // Copies are listed in the order of the processors they were given, so the two lists
            // must match element by element.
            EXPECT_EQ(cpus, count_entry["cpus"].get<std::vector<int>>());
            if (n == 2) {
                EXPECT_NE(cpus[0], cpus[1]) << "two copies on one processor";
            }
            // The aggregate is the sum of the rates, or copies over the mean time per call.
            const json* s = nullptr;
            for (const auto& item : p["scaling"]) {
                if (item["figure"] == rate) s = &item;
            }
            ASSERT_NE(s, nullptr) << program;
            // For resizebench two copies at 4 and 6 ms per call have a mean of 5 ms, so the
            // aggregate is 2 * 1000 / 5 = 400 calls per second. For dhrybench the copies' DMIPS
            // simply add up.
            const double aggregate = (*s)["aggregate"].get<double>();
            if (program == std::string("dhrybench")) {
                EXPECT_NEAR(aggregate, sum, 1e-9 * sum);
            } else {
                const double mean_ms = sum / n;
                EXPECT_NEAR(aggregate, n * 1000.0 / mean_ms, 1e-9 * aggregate);  // calls per second
            }
            if (n == 1) one_copy = aggregate;
            // The share of perfect scaling: 400 calls per second from two copies, where one alone
            // makes 250, is 400 / (2 * 250) = 0.8. With one copy it is 1 by definition.
            EXPECT_NEAR((*s)["efficiency"].get<double>(), aggregate / (n * *one_copy), 1e-9);
            EXPECT_GE((*s)["spread"].get<double>(), 0.0);
            // The same number also stands in the flat list of figures, under a name such as
            // copies2.dmips.aggregate. It is compared exactly, since it must be that value and not
            // a second calculation.
            const json* long_form =
                figure(res, program, "copies" + std::to_string(n) + "." + rate + ".aggregate");
            ASSERT_NE(long_form, nullptr);
            EXPECT_EQ((*long_form)["value"].get<double>(), aggregate);
        }
    }
    EXPECT_NE(r.out.find("## Copies at once: 1,2 on processors"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("| dhrybench DMIPS"), std::string::npos) << r.out;
}

TEST_F(BenchkitCopies, OneFailingCopyFailsTheRunAndIsNamed) {
    // The folder a copy runs in tells the script which copy it is. Only copy 2 of two fails; the
    // probes and the other copies go on to the real program, and exec hands over the shell's
    // process, so output and status are the program's own.
    script_program("dhrybench",
                   "case \"$PWD\" in */copies-2/copy-2) echo broken >&2; exit 3;; esac\n"
                   "exec '" +
                       (kit_build / "dhrybench/dhrybench").string() + "'");
    const ProcessResult r = run({"--copies", "1,2", "--only", "dhrybench"});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const json res = results();
    const json& failures = res["validation"]["failures"];
    // Exactly one failure: examine_run drops format complaints about a program that ended badly,
    // so the missing output must not be reported a second time.
    ASSERT_EQ(failures.size(), 1u) << failures.dump(1);
    // Copies are numbered from 1 and the list from 0, so index 1 belongs to copy 2.
    const int cpu = at_count(res, 2)["cpus"][1].get<int>();
    EXPECT_EQ(failures[0]["reason"],
              "2 copies, copy 2 (cpu " + std::to_string(cpu) + "): dhrybench ended with status 3");
    EXPECT_EQ(failures[0]["copies"], 2);
    EXPECT_EQ(failures[0]["copy"], 2);
    const json& copy = at_count(res, 2)["programs"]["dhrybench"]["copies"][1];
    EXPECT_FALSE(copy["passed"].get<bool>());
    // What the failing copy wrote to standard error is kept, so its cause can be read afterwards.
    EXPECT_EQ(read_test_file(run_folder() / copy["stderr_file"].get<std::string>()), "broken\n");
    EXPECT_TRUE(at_count(res, 2)["programs"]["dhrybench"]["copies"][0]["passed"].get<bool>());
}

// A copy whose work starts only once the other copy has ended, and after as long again, runs
// more than half of its time alone, however fast the machine: the run warns, naming that copy,
// and only that copy is marked. The other copy lasts two seconds more than its work, so that the
// copies' start a few hundredths apart on a loaded machine stays well within the 5 %.
TEST_F(BenchkitCopies, ACopyRunningOutsideTheWindowIsWarnedAbout) {
    // "$@" passes on the count benchkit gives as an argument; without it the copies would not do
    // the work that was probed.
    const std::string real = "'" + (kit_build / "resizebench/resizebench").string() + "' \"$@\"";
    // Copy 1 works, sleeps and leaves a file in the folder both copies share, then exits with the
    // program's status rather than that of the last shell command. Copy 2 polls for the file,
    // sleeps as long as it has waited, then runs the program. If copy 1 lasts 5 s and the work
    // takes 3 s, copy 2 lasts 5 + 5 + 3 = 13 s, 8 of them alone, about 62 %. Probes match neither
    // folder and go straight to the program.
    script_program(
        "resizebench",
        "case \"$PWD\" in\n"
        "*/copies-2/copy-1) " +
            real +
            "; status=$?; sleep 2; : > ../copy-1.done; exit $status;;\n"
            "*/copies-2/copy-2) t0=$(date +%s.%N)\n"
            "  while [ ! -e ../copy-1.done ]; do sleep 0.02; done\n"
            "  sleep \"$(awk -v a=\"$t0\" -v b=\"$(date +%s.%N)\" 'BEGIN { print b - a }')\";;\n"
            "esac\n"
            "exec " +
            real);
    const ProcessResult r = run({"--copies", "2", "--only", "resizebench"});
    // Running outside the window is a warning; it does not fail the run.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const json res = results();
    const json& copies = at_count(res, 2)["programs"]["resizebench"]["copies"];
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_FALSE(copies[0]["outside_window"].get<bool>()) << copies[0].dump();
    EXPECT_TRUE(copies[1]["outside_window"].get<bool>()) << copies[1].dump();
    // The same limit that the message below spells as 5.0 %.
    EXPECT_GT(copies[1]["outside_window_fraction"].get<double>(), 0.05);
    const int cpu = copies[1]["cpu"].get<int>();
    std::vector<std::string> messages;
    for (const auto& w : res["warnings"]) {
        if (w["id"] == "copies_outside_window") messages.push_back(w["message"]);
    }
    // One message for the program and copy count together, not one for each copy.
    ASSERT_EQ(messages.size(), 1u) << res["warnings"].dump(1);
    EXPECT_NE(messages[0].find("2 copies of resizebench: 1 ran more than 5.0 %"), std::string::npos)
        << messages[0];
    EXPECT_NE(messages[0].find("copy 2 (cpu " + std::to_string(cpu) + ")"), std::string::npos)
        << messages[0];
    EXPECT_EQ(messages[0].find("copy 1 "), std::string::npos) << messages[0];
    EXPECT_NE(r.out.find("copies_outside_window"), std::string::npos) << r.out;
}

TEST_F(BenchkitCopies, ListsThatCannotBeRunAreRefusedBeforeAnythingRuns) {
    // The programs are in place, so a refusal can only come from the arguments.
    link_all();
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--copies", "1,100000"}, "100000 copies need as many processors"},
        {{"--copies", "1,x"}, "\"x\" is not a copy count"},
        {{"--copies", "1", "--cpus", "99999"}, "processor 99999 is not online"},
        {{"--cpus", "0"}, "give --copies too"},
        {{"--copies", "1", "--repeat", "2"}, "--repeat and --copies do not go together"},
    };
    for (const auto& [args, message] : cases) {
        const ProcessResult r = run(args);
        // Each case has at least two arguments; the second, the value at issue in most of them,
        // labels a failure.
        EXPECT_EQ(r.exit_status, 2) << args[1];
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
    // Checked once for all cases: a folder made by any of them would still be there.
    EXPECT_FALSE(fs::exists(dir / "results"));
}
