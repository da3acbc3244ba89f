// benchkit compare and benchkit matrix as a user runs them: the real executable, its exit
// status, its standard output and the files it writes.
#include <gtest/gtest.h>

#include <regex>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "compare/compare.h"
#include "generated_fleet.h"
#include "process/process.h"
#include "run_benchkit.h"
#include "test_data.h"

using namespace benchkit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Recorded runs are only read here. A test that needs altered figures parses a results.json into
// memory and writes the changed copy under the scratch folder, so this tree stays the same for the
// other tests.
const fs::path recorded = fs::path(BENCHKIT_TEST_DATA) / "compare";

// Shared fixture for the tests in this file. Each test runs benchkit with relative names such as
// --out cmp and then looks for the result under dir, so the commands have to run with dir as their
// working folder.
class Benchkit : public BenchkitInFolder {
   protected:
    Benchkit() : BenchkitInFolder("benchkit_compare_e2e", 110) {}
    // Runs before each test body. The variable is set in the test process, from which the started
    // program inherits it, and the final 1 replaces a value already present in the environment.
    void SetUp() override {
        // A twentieth of a second of load sample before the first program, not a second.
        setenv("BENCHKIT_TEST_LOAD_SAMPLE_SECONDS", "0.05", 1);
    }
};

// Lists direct children only and leaves plain files out. The order in which directory_iterator
// yields entries is unspecified, so the sort makes an index such as [0] repeatable. A folder that
// does not exist throws, which fails the calling test.
std::vector<fs::path> subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.is_directory()) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

TEST_F(Benchkit, CompareShowsTheMarkdownItWritesBesideTheCsvAndThePage) {
    // The same folder gives exit status 0 here and 1 in CompareExitStatusSaysWhetherEveryRunHeld
    // once a tampered run is added, so this test is also the control for that one.
    const ProcessResult r =
        benchkit({"compare", (recorded / "matrix-short").string(), "--out", "cmp"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The list of written files goes to standard error, which leaves standard output holding the
    // Markdown and nothing else. That is what lets the next check compare it with comparison.md
    // byte for byte.
    EXPECT_EQ(r.err,
              "benchkit compare: comparison.md, comparison.csv, comparison-long.csv and "
              "comparison.html in cmp\n");
    EXPECT_EQ(r.out, read_test_file((dir / "cmp/comparison.md").string()));
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The same idiom is used for the CSV header and for folder names below.
    EXPECT_EQ(r.out.rfind("# benchkit compare: 6 runs\n", 0), 0u) << r.out;
    EXPECT_EQ(read_test_file((dir / "cmp/comparison.csv").string())
                  .rfind("program,figure,unit,release,", 0),
              0u);
    EXPECT_NE(read_test_file((dir / "cmp/comparison.html").string()).find("id=\"benchkit-data\""),
              std::string::npos);
}

// The Markdown it shows is one of its outputs: where standard output cannot take it, the
// comparison fails with the reason, its files written all the same.
TEST_F(Benchkit, CompareThatCannotShowItsMarkdownFails) {
    // The command is built by hand because the redirection to /dev/full needs a shell. Every write
    // to that device fails as if the disk were full.
    ProcessCommand command;
    command.executable = "/bin/sh";
    // The arguments after the script become $0 and $1, so the paths are never pasted into shell
    // text, and the quotes keep a path with spaces whole. exec replaces the shell, so the exit
    // status and the error text are those of benchkit itself.
    command.arguments = {"-c", "exec \"$0\" compare \"$1\" --out cmp > /dev/full", BENCHKIT_EXE,
                         (recorded / "20261221-095036-clang").string()};
    command.working_directory = dir;
    command.timeout_seconds = 110;
    const ProcessResult r = run_process(command);
    // Status 2 means the command could not do its work; 1 is kept for a comparison that was made
    // but in which a run did not hold.
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("benchkit compare: cannot write the comparison to standard output\n"),
              std::string::npos)
        << r.err;
    for (const char* file :
         {"comparison.md", "comparison.csv", "comparison-long.csv", "comparison.html"})
        EXPECT_TRUE(fs::exists(dir / "cmp" / file)) << file;
}

TEST_F(Benchkit, CompareWithoutOutWritesANewFolderUnderResults) {
    const ProcessResult r = benchkit({"compare", (recorded / "20261221-095036-clang").string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // The new folder's full name is not known beforehand, so the test lists results and checks the
    // prefix.
    const auto made = subfolders(dir / "results");
    // An ASSERT, not an EXPECT: the lines below index made[0], which an empty list does not have.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].filename().string().rfind("compare-", 0), 0u);
    EXPECT_TRUE(fs::exists(made[0] / "comparison.html"));
}

TEST_F(Benchkit, CompareExitStatusSaysWhetherEveryRunHeld) {
    // A copy of a recorded run whose N2 Result a fault moved by one percent.
    json tampered = json::parse(
        read_test_file((recorded / "matrix-short/20261221-094742-release/results.json").string()));
    // Only section 2 of the first whetbench run is changed. The number and its printed text move
    // together, and the flag expected below quotes the text.
    for (auto& s : tampered["programs"]["whetbench"]["runs"][0]["parsed"]["sections"]) {
        if (s["number"] == 2) {
            s["result"] = s["result"].get<double>() * 1.01;
            s["result_text"] = "-1.13397489547729492";
        }
    }
    // An ofstream creates a file but not its folder, so the folder has to come first.
    fs::create_directories(dir / "tampered");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before benchkit reads it. A named stream would still be open during the run.
    std::ofstream(dir / "tampered/results.json") << tampered.dump();

    const ProcessResult flagged =
        benchkit({"compare", (recorded / "matrix-short").string(), "tampered", "--out", "cmp"});
    EXPECT_EQ(flagged.exit_status, 1) << flagged.err;
    EXPECT_NE(flagged.out.find("FLAGGED: N2 Result -1.13397489547729492"), std::string::npos)
        << flagged.out;

    // This uses cmp2, not cmp: the command above has already made cmp, so only a fresh name can
    // show that a failed comparison leaves no folder behind.
    const ProcessResult missing = benchkit({"compare", "nowhere", "--out", "cmp2"});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.err, "benchkit compare: nowhere: no such run folder or results.json\n");
    EXPECT_EQ(missing.out, "");
    EXPECT_FALSE(fs::exists(dir / "cmp2"));

    const ProcessResult none = benchkit({"compare"});
    EXPECT_EQ(none.exit_status, 2);  // a required argument is missing
    EXPECT_NE(none.err.find("RUN is required"), std::string::npos) << none.err;
}

// A results.json holding figures it cannot hold: the run is marked with the field and left out
// of the verdicts, the other runs compare, and the exit status says a run did not hold.
TEST_F(Benchkit, CompareRefusesFiguresThatCannotBe) {
    const fs::path release = recorded / "matrix-short" / "20261221-094742-release" / "results.json";
    // Kept const because every case below starts from its own copy, so one case's damage cannot
    // reach the next.
    const json original = json::parse(read_test_file(release.string()));
    // Finds a figure's position by program and name. The position serves twice, to tamper with the
    // right entry and to build the expected "figures[N]" text. An unknown name throws, so a change
    // in the recorded data stops the test instead of damaging another entry.
    auto index_of = [&](const std::string& program, const std::string& figure) {
        for (std::size_t i = 0; i < original["figures"].size(); ++i) {
            if (original["figures"][i]["program"] == program &&
                original["figures"][i]["figure"] == figure)
                return i;
        }
        throw std::runtime_error("no " + program + " " + figure);
    };
    const std::size_t mwips = index_of("whetbench", "mwips");
    const std::size_t resize = index_of("resizebench", "ms_per_call");
    // Each case damages a fresh copy in one way and gives the words the comparison must show. The
    // lambdas hold references to mwips and resize, so those have to be declared before the table
    // and outlive it.
    const struct {
        const char* what;
        std::function<void(json&)> tamper;
        std::string named;  // in the comparison, beside the run
    } cases[] = {
        {"a rate below 0", [&](json& r) { r["figures"][mwips]["value"] = -5000; },
         "figures[" + std::to_string(mwips) +
             "] whetbench mwips: value -5000 MWIPS cannot be 0 "
             "or below"},
        {"a time of 0",
         [&](json& r) {
             // The samples are zeroed along with the value, so the median still agrees and zero
             // itself is the only thing wrong. In the -5000 case the samples stay as recorded, and
             // the range message is still the one expected.
             r["figures"][resize]["value"] = 0;
             for (auto& s : r["figures"][resize]["samples"]) s = 0;
         },
         "figures[" + std::to_string(resize) +
             "] resizebench ms_per_call: value 0 ms cannot be 0 or "
             "below"},
        {"a value that is not its samples' median",
         [&](json& r) { r["figures"][mwips]["value"] = 9999.5; },
         "whetbench mwips: value 9999.5 is not the median of its samples"},
        {"a text where a number belongs", [&](json& r) { r["figures"][mwips]["value"] = "fast"; },
         "whetbench mwips: value \"fast\" is not a number"},
        {"a list of junk",
         [&](json& r) {
             // A number, a string and a null: none of them is an object with fields. The message
             // has to point at the entry by its index, as there is no program or figure name to
             // quote.
             r["figures"] = json::array({1, "x", nullptr});
         },
         "figures[0]: is not a figure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json tampered = original;
        c.tamper(tampered);
        // Both folders go before each case. A comparison.md left by the previous case would
        // otherwise satisfy the existence check at the end of the loop.
        fs::remove_all(dir / "bad");
        fs::remove_all(dir / "cmp");
        fs::create_directories(dir / "bad");
        std::ofstream(dir / "bad/results.json") << tampered.dump();
        // The undamaged clang run comes first, so there is a run left to report once the bad one
        // is refused.
        const ProcessResult r =
            benchkit({"compare", (recorded / "matrix-short" / "20261221-094842-clang").string(),
                      "bad", "--out", "cmp"});
        // Status 1, not 2: the comparison was made and written, but one of its runs did not hold.
        EXPECT_EQ(r.exit_status, 1) << r.err;
        // The Markdown wraps its lines, so a long message may be split over two of them. unwrapped
        // joins them again before the search.
        EXPECT_NE(unwrapped(r.out).find(c.named), std::string::npos) << r.out;
        // The refused figure has no ratio and no verdict: no "slower" for MWIPS -5000.
        EXPECT_EQ(r.out.find("-0.962x"), std::string::npos);
        // The counterpart for the case with a time of 0: a ratio taken from it would be 0 and read
        // as a verdict of "faster".
        EXPECT_EQ(r.out.find("(0x faster)"), std::string::npos);
        EXPECT_TRUE(fs::exists(dir / "cmp" / "comparison.md"));
    }
}

// Figure names and build texts from a results.json stay text in every comparison file: a "|"
// or a line break adds no table row, "<script>" is no HTML, "=cmd" no spreadsheet formula.
TEST_F(Benchkit, HostileTextInAResultsFileStaysText) {
    const fs::path release = recorded / "matrix-short" / "20261221-094742-release" / "results.json";
    json tampered = json::parse(read_test_file(release.string()));
    // A leading "=" is what makes a spreadsheet treat a cell as a formula, and the "|" tests the
    // Markdown table at the same time.
    tampered["figures"][0]["figure"] = "=cmd|' /C calc'!A0";
    // Unescaped, the "|" would end the cell early and the line break would start a row of its own.
    tampered["figures"][1]["figure"] = "two|rows\n| injected | row |";
    // Two forms of active HTML: the script element, and an img whose onerror handler needs no
    // script tag.
    tampered["build"]["cxx_flags"] = "<script>alert(1)</script> <img src=x onerror=alert(1)>";
    // Octal 033 is the escape character, and with "[31m" it would turn a terminal's text red. The
    // label has to appear without it.
    tampered["build"]["compiler_label"] = "\033[31mred";
    fs::create_directories(dir / "hostile");
    std::ofstream(dir / "hostile/results.json") << tampered.dump();
    const ProcessResult r =
        benchkit({"compare", (recorded / "matrix-short" / "20261221-094842-clang").string(),
                  "hostile", "--out", "cmp"});
    // Odd text alone does not make a run fail: the figures' values are untouched, so the
    // comparison succeeds.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string md = read_test_file((dir / "cmp" / "comparison.md").string());
    const std::string csv = read_test_file((dir / "cmp" / "comparison.csv").string());
    const std::string html = read_test_file((dir / "cmp" / "comparison.html").string());
    // Standard output is checked as well as the file, because that is what reaches the terminal.
    for (const std::string* text : {&md, &r.out}) {
        EXPECT_EQ(text->find("<script>"), std::string::npos);
        EXPECT_EQ(text->find("<img"), std::string::npos);
        EXPECT_EQ(text->find('\033'), std::string::npos);
        EXPECT_EQ(text->find("\n| injected"), std::string::npos);
    }
    // The line break has become a space and each "|" has a backslash before it, so the whole name
    // stays in one cell. The backslashes are doubled here only for the C++ string.
    EXPECT_NE(md.find("two\\|rows \\| injected \\| row \\|"), std::string::npos) << md;
    // The apostrophe put before the "=" makes a spreadsheet read the cell as text.
    EXPECT_NE(csv.find("\"'=cmd|' /C calc'!A0\""), std::string::npos) << csv;
    // The search is for the injected call, not for a bare script tag, which a page may have for
    // its own use.
    EXPECT_EQ(html.find("<script>alert(1)"), std::string::npos);
}

// comparison.md reads on a terminal of 100 columns however many runs: the six builds of a matrix,
// a pair of repeated runs whose verdicts carry their load, a fleet of fifty hosts; its tables stay
// valid Markdown where they are split by columns.
TEST_F(Benchkit, ComparisonMarkdownFitsOneHundredColumns) {
    // The options come first and the run folders are appended after them as positional arguments.
    std::vector<std::string> fleet = {"compare", "--fleet", "--out", "fleet-cmp"};
    for (const auto& run :
         generated_fleet::write_fleet(dir / "fleet", generated_fleet::fifty_hosts()))
        fleet.push_back(run.string());
    // Every list needs at least four entries, for the trace below, and an "--out" followed by its
    // folder, for the lookup of comparison.md. A new case has to keep to both.
    const std::vector<std::vector<std::string>> comparisons = {
        {"compare", (recorded / "matrix-short").string(), "--out", "matrix-cmp"},
        {"compare", (recorded / "repeat-pair").string(), "--out", "pair-cmp"},
        fleet,
    };
    for (const auto& args : comparisons) {
        SCOPED_TRACE(args[1] + " " + args[2] + " " + args[3]);
        const ProcessResult r = benchkit(args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        // The entry after "--out" names the output folder. If "--out" were absent, find would
        // return the end of the list and adding 1 would step beyond it.
        const auto out = std::find(args.begin(), args.end(), "--out") + 1;
        const std::string md = read_test_file((dir / *out / "comparison.md").string());
        EXPECT_LE(longest_line(md), 100u) << md;
        // An empty string means that no fault was found; otherwise the text says what is wrong
        // with the table.
        EXPECT_EQ(markdown_table_fault(md), "");
    }
}

// ./kit fleet hands the run folders it fetched, <fleet>/<host>/<run folder>, to compare --fleet.
TEST_F(Benchkit, CompareFleetOfFiftyHostsRanksTheThreeThatStrayFirst) {
    std::vector<std::string> args = {"compare", "--fleet", "--out", "cmp"};
    for (const auto& run :
         generated_fleet::write_fleet(dir / "fleet", generated_fleet::fifty_hosts()))
        args.push_back(run.string());
    const ProcessResult r = benchkit(args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, read_test_file((dir / "cmp/comparison.md").string()));
    // If the heading is missing, find gives npos and substr throws, so the test fails here and not
    // with a confusing comparison below.
    const std::string strays = r.out.substr(r.out.find("### Hosts that stray"));
    // Compares the section up to the paragraph that starts "With more than". Both sides are
    // unwrapped, so the place where the rule's prose breaks does not matter. The rows are ordered
    // by size of deviation, ignoring sign: for a-07, (13518.120 - 15409.625) / 15409.625 is -12.3
    // %. For b-04 the deviation is positive and still "slower", because its figure is a time.
    EXPECT_EQ(unwrapped(strays.substr(0, strays.find("\n\nWith more than"))),
              unwrapped("### Hosts that stray from their group\n\n" + fleet_rule() +
                  "\n\n"
                  "|   # | host | group | figure                    |     value | group median | "
                  "from the median |\n"
                  "|----:|------|------:|---------------------------|----------:|-------------:|"
                  "----------------:|\n"
                  "|   1 | a-07 |     1 | dhrybench DMIPS           | 13518.120 |    15409.625 | "
                  " -12.3 % slower |\n"
                  "|   2 | b-04 |     2 | resizebench time per call |    48.069 |       44.072 | "
                  "  +9.1 % slower |\n"
                  "|   3 | a-22 |     1 | whetbench MWIPS           |  4146.340 |     4400.000 | "
                  "  -5.8 % slower |\n"
                  "\n"
                  "|   # | host | robust sds |\n"
                  "|----:|------|-----------:|\n"
                  "|   1 | a-07 |      -12.3 |\n"
                  "|   2 | b-04 |       +9.1 |\n"
                  "|   3 | a-22 |       -5.8 |"));
}

TEST_F(Benchkit, HelpOfBothCommandsNamesTheirOptions) {
    const ProcessResult compare = benchkit({"compare", "--help"});
    EXPECT_EQ(compare.exit_status, 0);
    for (const char* word :
         {"RUN", "--out", "comparison.html", "Exit status", "--max-increase", "--equivalence"}) {
        EXPECT_NE(compare.out.find(word), std::string::npos) << word;
    }
    const ProcessResult matrix = benchkit({"matrix", "--help"});
    EXPECT_EQ(matrix.exit_status, 0);
    // The help wraps at 100 columns: a list too long for a line goes on after its comma.
    const std::string help = std::regex_replace(matrix.out, std::regex(",\n +"), ",");
    // The preset list is searched for as one string, so its names, their order and the commas all
    // have to match. That works only on the text with the wrapped lines joined.
    for (const char* word :
         {"--presets",
          "release,gcc-native,clang,x87-rounded,x87-extended,x87-double-pc,x87-ms-multiply,"
          "debug-O0",
          "--only", "--repeat", "--build-root", "--define", "--jobs", "--out", "--instructions",
          "--cache-sim", "--equivalence", "--round-seed"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

// A seed out of range is not clamped, and an empty one is not taken for "draw one": each is
// refused before anything is built.
TEST_F(Benchkit, ARoundSeedThatIsNotAWholeNumberInRangeIsRefused) {
    // The first seed is 2 to the power 64, which would wrap to 0 in 64 bits; the second is one
    // above the largest signed 64-bit value. The others are empty, have text after the digits, or
    // begin with a space that many number parsers would skip.
    for (const char* seed : {"18446744073709551616", "9223372036854775808", "", "12x", " 1"}) {
        // The quotes make the empty seed and the one with a leading space visible in a failure
        // message.
        SCOPED_TRACE(std::string("\"") + seed + "\"");
        const ProcessResult r = benchkit({"matrix", "--round-seed", seed, "--presets", "release",
                                          "--out", (dir / "never").string()});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find("--round-seed: takes a whole number from -9223372036854775808 to "
                             "9223372036854775807, not \"" +
                             std::string(seed) + "\""),
                  std::string::npos)
            << r.err;
        // The output folder must not appear either, which shows that the refusal comes before any
        // work.
        EXPECT_FALSE(fs::exists(dir / "never"));
    }
}

TEST_F(Benchkit, MatrixBuildsAPresetRunsItAndComparesInOneFolder) {
    // The real sources are built, so the job is kept small: one preset, one program and a target
    // of 50 ms. --repeat 3 is what produces the three rounds checked below.
    const ProcessResult r =
        benchkit({"matrix", "--source", KIT_SOURCE_DIR, "--presets", "release", "--only",
                  "resizebench", "--resizebench-target-ms", "50", "--build-root", "builds",
                  "--jobs", "2", "--out", "out", "-D", "WHETBENCH_TARGET_SECONDS=3", "--repeat",
                  "3", "--round-seed", "11"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const auto matrices = subfolders(dir / "out");
    ASSERT_EQ(matrices.size(), 1u);
    const fs::path m = matrices[0];
    EXPECT_EQ(m.filename().string().rfind("matrix-", 0), 0u);
    EXPECT_TRUE(fs::exists(dir / "builds/release/resizebench/resizebench"));
    EXPECT_FALSE(fs::exists(dir / "builds/release/whetbench/whetbench"));  // only what runs
    const json matrix = json::parse(read_test_file((m / "matrix.json").string()));
    ASSERT_EQ(matrix["presets"].size(), 1u);
    EXPECT_EQ(matrix["presets"][0]["status"], "ran");
    // The path from matrix.json is opened as it stands. Its layout is matrix folder, run folder,
    // results.json, so going up twice has to lead back to the matrix folder.
    const fs::path results = matrix["presets"][0]["results"].get<std::string>();
    EXPECT_EQ(results.parent_path().parent_path(), m);
    const json run = json::parse(read_test_file(results.string()));
    EXPECT_EQ(run["build"]["dir"], fs::absolute(dir / "builds/release").string());
    EXPECT_TRUE(run["validation"]["passed"].get<bool>());
    // The repetitions ran in rounds whose order follows from the recorded seed, each recorded
    // with its round; the run names its matrix, so that its rounds pair with the others'.
    EXPECT_EQ(matrix["rounds"]["seed"], 11);
    // With a single preset every round holds just "release" in first place, so this order and the
    // positions 1, 1, 1 are the same for any seed. The seed itself is checked separately.
    EXPECT_EQ(matrix["rounds"]["order"], json::parse(R"([["release"], ["release"], ["release"]])"));
    const json& rounds = run["run"]["settings"]["rounds"];
    // The group is the name of the matrix folder, the same for every build in it, and that is how
    // rounds of different builds are matched.
    EXPECT_EQ(rounds["group"], m.filename().string());
    EXPECT_EQ(rounds["seed"], 11);
    EXPECT_EQ(rounds["positions"], json::parse("[1, 1, 1]"));
    const json& resize_runs = run["programs"]["resizebench"]["runs"];
    ASSERT_EQ(resize_runs.size(), 3u);
    // Rounds count from 1 while the array counts from 0: the run at index 2 belongs to round 3.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(resize_runs[k]["round"], k + 1);
    EXPECT_NE(unwrapped(read_test_file((results.parent_path() / "summary.md").string()))
                  .find(", in 3 rounds interleaved with the other builds of " +
                        m.filename().string() + " (seed 11; its place in each: 1, 1, 1)"),
              std::string::npos);
    // matrix ends by showing its comparison, just as compare does, so its standard output has to
    // equal the file.
    EXPECT_EQ(r.out, read_test_file((m / "comparison.md").string()));
    EXPECT_NE(r.out.find("|   1 | release |"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Reference build: GCC, -O2"),
              std::string::npos);  // the preset's name for it
    EXPECT_TRUE(fs::exists(m / "comparison.html"));
    EXPECT_TRUE(fs::exists(m / "build-logs/release.build.stdout"));

    // The -D setting is kept with the builds and their runs, and makes them non-standard on the
    // summary, the comparison and the page.
    const json defines = json::array({"WHETBENCH_TARGET_SECONDS=3"});
    // The setting is for whetbench, which --only leaves out, yet the run is still marked: any -D
    // makes it non-standard, whichever programs ran.
    EXPECT_EQ(matrix["defines"], defines);
    EXPECT_EQ(run["run"]["settings"]["defines"], defines);
    EXPECT_EQ(run["run"]["non_standard"], defines);
    EXPECT_NE(unwrapped(read_test_file((results.parent_path() / "summary.md").string()))
                  .find("- NOT A STANDARD RUN: built with WHETBENCH_TARGET_SECONDS=3"),
              std::string::npos);
    const std::string note =
        "release is not a standard run: built with WHETBENCH_TARGET_SECONDS=3; its figures do "
        "not compare with a standard run's";
    EXPECT_NE(unwrapped(r.out).find(note), std::string::npos) << r.out;
    // The page is searched as written, without unwrapped, so the note has to stand there on one
    // line.
    EXPECT_NE(read_test_file((m / "comparison.html").string()).find(note), std::string::npos);
}

TEST_F(Benchkit, MatrixSaysWhichPresetsItSkippedAndWhy) {
    fs::create_directories(dir / "src");
    // A presets file is all this source folder holds. That is enough because both presets are
    // turned down before CMake configures anything: one names a compiler that does not exist, the
    // other gives the default c++ an option it rejects.
    std::ofstream(dir / "src/CMakePresets.json") << R"({"version": 6, "configurePresets": [
        {"name": "absent", "cacheVariables": {"CMAKE_CXX_COMPILER": "no-such-compiler++"}},
        {"name": "refused", "cacheVariables": {"CMAKE_CXX_FLAGS": "-mno-such-option"}}]})";
    const ProcessResult r =
        benchkit({"matrix", "--source", "src", "--presets", "absent,refused", "--out", "out"});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("skipped: no-such-compiler++ is not on this machine"), std::string::npos)
        << r.err;
    EXPECT_NE(
        r.err.find("skipped: c++ -mno-such-option cannot build a C++ program on this machine"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("benchkit matrix: no build could be run"), std::string::npos) << r.err;
    // matrix.json is written even when no build ran, and its entries follow the order given to
    // --presets: absent first, then refused.
    const json matrix =
        json::parse(read_test_file((subfolders(dir / "out")[0] / "matrix.json").string()));
    EXPECT_EQ(matrix["presets"][0]["status"], "skipped");
    EXPECT_EQ(matrix["presets"][1]["status"], "skipped");

    // An unknown preset name is an error in the request, not a preset to skip. No --out is given,
    // so the check at the end looks for the default results folder, which the command above did
    // not create as it wrote to out.
    const ProcessResult unknown = benchkit({"matrix", "--source", "src", "--presets", "nothing"});
    EXPECT_EQ(unknown.exit_status, 2);
    EXPECT_NE(unknown.err.find("no configure preset named \"nothing\""), std::string::npos)
        << unknown.err;
    EXPECT_FALSE(fs::exists(dir / "results"));
}

// comparison-long.csv read by Python's csv module as a data-frame reader would: one row per run
// and figure, its ratio, p and q the wide file's, the first run the baseline.
TEST_F(Benchkit, TheLongComparisonHasOneRowPerRunAndFigureAndReadsAsItIs) {
    const ProcessResult r =
        benchkit({"compare", (recorded / "repeat-pair").string(), "--out", "cmp"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // Checks the long file against the wide one. Each failed assert ends Python with a non-zero
    // status and a traceback on standard error. The row arithmetic relies on exactly two runs:
    // figure i has rows 2i and 2i + 1, so figure 4 has rows 8 and 9, baseline first. Numbers
    // printed with different precision count as the same within a relative 1e-5, but an empty cell
    // matches only another empty cell.
    const std::string check = R"(
import csv, sys
long = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8')))
wide = list(csv.DictReader(open(sys.argv[2], newline='', encoding='utf-8')))
# The wide file's rows of run facts (folder, start) come before its figures.
wide = [w for w in wide if w['program'] not in ('run', 'fleet')]
assert list(long[0].keys()) == ['program', 'figure', 'unit', 'run', 'run_folder', 'host',
    'value', 'n', 'cv_percent', 'ratio', 'ratio_low', 'ratio_high', 'p', 'q', 'verdict'], long[0]
def same(a, b):
    return a == b or (a != '' and b != '' and abs(float(a) - float(b)) <= 1e-5 * abs(float(b)))
runs = [k for k in wide[0] if '/' not in k and ' ' not in k][3:]
assert len(long) == len(wide) * len(runs), (len(long), len(wide), runs)
verdicts = set()
for i, w in enumerate(wide):
    first, second = long[2 * i], long[2 * i + 1]
    for row, run in zip((first, second), runs):
        assert (row['program'], row['figure'], row['run']) == (w['program'], w['figure'], run)
        assert row['value'] == w[run] and row['n'] == w[run + ' n'], (row, w)
        assert row['cv_percent'] == '' or abs(float(row['cv_percent']) - float(w[run + ' cv_percent'])) < 1e-4
    ratio = w[runs[1] + '/' + runs[0]]
    pair = runs[1] + '/' + runs[0]
    # One ratio, one p and one q per figure: the wide file's.
    assert same(second['ratio'], ratio), (second, ratio)
    assert same(second['p'], w[pair + ' p']) and same(second['q'], w[pair + ' q']), (second, w)
    assert second['verdict'] == w[pair + ' verdict']
    assert (first['ratio'], first['verdict']) == (('1', 'baseline') if ratio else ('', ''))
    verdicts.add(second['verdict'])
print(len(long), sorted(v for v in verdicts if v))
)";
    ProcessCommand python;
    python.executable = "/usr/bin/python3";
    // With -c, Python puts "-c" itself in sys.argv[0], so the long file is argv[1] and the wide
    // one argv[2]. Swapping them would fail the header check.
    python.arguments = {"-c", check, (dir / "cmp/comparison-long.csv").string(),
                        (dir / "cmp/comparison.csv").string()};
    const ProcessResult read = run_process(python);
    EXPECT_EQ(read.exit_status, 0) << read.err;
    // Guards against an empty success: if every verdict were blank in both files, the asserts
    // would still agree. The single quotes are there because Python prints a list of strings with
    // them.
    EXPECT_NE(read.out.find("'faster'"), std::string::npos) << read.out;
}
