// One complete benchkit run of all four programs of this build (sortbench in full).
#include <cmath>

#include "e2e_fixture.h"

// Links all the programs, performs one real run, and then checks only what that run left behind:
// the exit status, the parsed results and the files in the run folder. The list of wanted figures
// built near the top drives the middle of the test, and its length is used again for the CSV at
// the end. Later checks dereference figures directly, relying on the loop over that list having
// found each one.
TEST_F(BenchkitRun, ACompleteRunRecordsEveryFigureAndPasses) {
    link_all();
    const ProcessResult r = run();
    // Stops here if the process never started, since everything below reads what the run wrote.
    ASSERT_TRUE(r.started);
    const fs::path folder = run_folder();
    const json res = results();
    EXPECT_EQ(r.exit_status, 0) << r.err << failures_text(res);
    EXPECT_EQ(res["schema"], 2);
    EXPECT_TRUE(res["copies"].is_null());  // an ordinary run
    EXPECT_TRUE(res["validation"]["passed"].get<bool>()) << failures_text(res);
    // The timestamp takes 8 + 1 + 6 = 15 characters, so the whole remainder is compared and a
    // further suffix would fail.
    EXPECT_EQ(folder.filename().string().substr(15), "-build");  // yyyymmdd-hhmmss-build

    // Every figure of every program, each with a value.
    std::vector<std::pair<std::string, std::string>> wanted = {
        {"whetbench", "mwips"},
        {"whetbench", "total_seconds"},
        {"whetbench", "passes"},
        {"dhrybench", "runs"},
        {"dhrybench", "elapsed_ms"},
        {"dhrybench", "usec_per_run"},
        {"dhrybench", "dhrystones_per_second"},
        {"dhrybench", "dmips"},
        {"resizebench", "calls"},
        {"resizebench", "ms_per_call"}};
    // Adds 8 x 3 = 24 names, from N1.rate to N8.result.
    for (int n = 1; n <= 8; ++n) {
        for (const char* what : {".rate", ".seconds", ".result"}) {
            wanted.push_back({"whetbench", "N" + std::to_string(n) + what});
        }
    }
    // Adds 5 x 14 = 70 names such as c_qsort.1024, which brings the list to 10 + 24 + 70 = 104.
    for (const char* routine :
         {"shell_sort", "comb_sort", "quick_insert_sort", "c_qsort", "my_qsort"}) {
        for (const char* n : {"10", "20", "30", "40", "50", "64", "100", "128", "256", "512",
                              "1024", "10000", "100000", "1000000"}) {
            wanted.push_back({"sortbench", std::string(routine) + "." + n});
        }
    }
    // Equal sizes, together with the lookups below, rule out extra figures as well as missing
    // ones.
    EXPECT_EQ(res["figures"].size(), wanted.size());
    for (const auto& [program, name] : wanted) {
        const json* f = figure(res, program, name);
        // Must be an assertion that ends the test, because the pointer is dereferenced on the next
        // line and again further down.
        ASSERT_NE(f, nullptr) << program << " " << name;
        EXPECT_TRUE((*f)["value"].is_number()) << f->dump();
    }
    // DMIPS carries the significant digits of the printed rate, no more.
    const json& dmips = *figure(res, "dhrybench", "dmips");
    const double rate = (*figure(res, "dhrybench", "dhrystones_per_second"))["value"];
    // The tolerance is half a unit in the last recorded decimal place: with decimals at 1 it is
    // 0.05, with 2 it is 0.005.
    EXPECT_NEAR(dmips["value"].get<double>(), rate / 1757,
                0.5 * std::pow(10.0, -dmips["decimals"].get<int>()));
    // The elapsed time is dhrybench's own whole milliseconds.
    const double elapsed = (*figure(res, "dhrybench", "elapsed_ms"))["value"];
    EXPECT_EQ(elapsed, std::floor(elapsed));

    // The run-count search ended above dhrybench's two-second minimum.
    const json& dhry = res["programs"]["dhrybench"];
    EXPECT_FALSE(dhry["runs"][0]["parsed"]["too_small"].get<bool>());
    EXPECT_GE((*figure(res, "dhrybench", "elapsed_ms"))["value"].get<double>(), 2000);
    EXPECT_FALSE(dhry["probes"].empty());
    // The input recorded for the program must be the run count it reported plus a newline, so
    // 5000000 runs needs "5000000\n".
    EXPECT_EQ(dhry["stdin"],
              std::to_string(dhry["runs"][0]["parsed"]["runs"].get<long long>()) + "\n");

    // Machine and build.
    EXPECT_FALSE(res["machine"]["cpu_model"].get<std::string>().empty());
    EXPECT_GT(res["machine"]["logical_processors"].get<int>(), 0);
    EXPECT_FALSE(res["build"]["compiler_version"].get<std::string>().empty());
    EXPECT_FALSE(res["build"]["compiler_label"].get<std::string>().empty());
    EXPECT_EQ(res["build"]["sanitize"].get<bool>(), static_cast<bool>(KIT_SANITIZED));
    bool sanitizer_warning = false;
    for (const auto& w : res["warnings"]) sanitizer_warning |= w["id"] == "sanitizer_build";
    // Checked in both directions: a sanitized build must carry the warning and a plain build must
    // not.
    EXPECT_EQ(sanitizer_warning, static_cast<bool>(KIT_SANITIZED));

    // The exact output of every program lies beside the results, and Whets.txt too.
    for (const auto& program : kit_programs()) {
        const json& run0 = res["programs"][program]["runs"][0];
        // Standard error need only exist, as it may be empty; standard output must have content.
        EXPECT_TRUE(fs::exists(folder / run0["stderr_file"].get<std::string>())) << program;
        EXPECT_FALSE(read_test_file(folder / run0["stdout_file"].get<std::string>()).empty())
            << program;
    }
    EXPECT_NE(read_test_file(folder / "Whets.txt").find("MWIPS"), std::string::npos);
    // One line more than there are figures: 105 for 104.
    EXPECT_EQ(split_lines(read_test_file(folder / "results.csv")).size(), wanted.size() + 1);
    const std::string summary = read_test_file(folder / "summary.md");
    EXPECT_NE(summary.find("validation: passed"), std::string::npos);
    // Searches for the summary as one unbroken block; the check above has already shown that it
    // isn't empty, which would match anything.
    EXPECT_NE(r.out.find(summary), std::string::npos);  // the summary is shown on the terminal
}
