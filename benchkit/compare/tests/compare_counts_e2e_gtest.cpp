// benchkit compare on recorded instruction counts (tests/data/compare/counts: release and clang
// under callgrind) and the --max-increase gate on counts and on timed figures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "process/process.h"
#include "run_benchkit.h"
#include "test_data.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

// Root of the recorded runs: `counts`, `matrix-short` and `repeat-pair` lie under it. The tests
// only read from here; a test that needs altered results writes its own copy below `dir`, so the
// recorded data stays the same for the others.
const fs::path recorded = fs::path(BENCHKIT_TEST_DATA) / "compare";

// Ties the two helpers to one output folder, `dir / "cmp"`: compare() has the program write there
// and file() reads from there. A test therefore has to call compare() before file(), and a second
// compare() in the same test meets whatever the first one left, which is why the table-driven
// tests remove the folder between cases.
class CompareCounts : public BenchkitInFolder {
   protected:
    CompareCounts() : BenchkitInFolder("benchkit_compare_counts", 110) {}
    // Takes the arguments by value because it adds to them: `{counts()}` becomes `compare
    // <recorded>/counts --out <dir>/cmp`. Cases list only what differs between them, and the order
    // they give is kept, which matters because the first run is the baseline.
    ProcessResult compare(std::vector<std::string> args) {
        args.insert(args.begin(), "compare");
        args.insert(args.end(), {"--out", (dir / "cmp").string()});
        return benchkit(std::move(args));
    }
    // Reads a report by its file name, such as `comparison.md`, from the folder the last compare()
    // was told to write to.
    std::string file(const std::string& name) { return read_test_file(dir / "cmp" / name); }
};

// One folder that holds two runs, passed as a single argument. The expected texts of the tests
// that use it have release as the first run, so the differences are clang's against release.
std::string counts() { return (recorded / "counts").string(); }

// The lines of `text` before its first blank line: what the gate prints above the table.
std::string head(const std::string& text) { return text.substr(0, text.find("\n\n") + 1); }

}  // namespace

// Works from 240.001 and 245.001 instructions: 245.001 / 240.001 = 1.0208, hence 1.02x and 2.08%
// more. Counts give this difference itself as the verdict, where a timed figure would need samples
// and an interval. The same numbers are then looked for in the Markdown, the CSV and the HTML
// page, so a change in one writer alone shows up here.
TEST_F(CompareCounts, ACountsRatioIsItsExactDifferenceWithNoIntervalOrSamples) {
    const ProcessResult r = compare({counts()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string md = file("comparison.md");
    // The padding is part of the match: both headings are filled to 12 characters, the width of
    // `instructions`. A longer name in either column would widen it and break this text without
    // the figures being wrong.
    EXPECT_NE(md.find("| dhrybench    | unit         | release |"), std::string::npos) << md;
    // The values side by side, then the ratio with the difference.
    EXPECT_NE(md.find("| instructions | instructions | 240.001 | 245.001 |"), std::string::npos)
        << md;
    EXPECT_NE(md.find("| instructions | instructions | 1.02x, 2.08% more instructions "),
              std::string::npos)
        << md;
    // The opposite direction, in another row: 5874083.594 / 6296041.118 = 0.933, so the wording
    // has to turn from "more" to "fewer" and give the drop as a positive 6.7%.
    EXPECT_NE(md.find("| 6296041.118 | 5874083.594 |"), std::string::npos) << md;
    EXPECT_NE(md.find("| 0.933x, 6.7% fewer instructions "), std::string::npos) << md;
    // The CSV: the ratio, no interval and no p, the difference as the verdict.
    EXPECT_NE(file("comparison.csv")
                  .find("\ndhrybench,instructions,instructions,240.001,245.001,1.0208"),
              std::string::npos);
    // Consecutive commas are empty fields, so a number appearing in one of them breaks the match.
    // The comma after the verdict leaves the last field of the row empty too.
    EXPECT_NE(file("comparison.csv").find(",,,,,2.08% more instructions,\n"), std::string::npos)
        << file("comparison.csv");
    // The page draws them beside the times, a bar per run with its exact difference.
    const std::string html = file("comparison.html");
    EXPECT_NE(html.find("<h3>dhrybench instructions per Dhrystone</h3>"), std::string::npos);
    // The chart's id is expected in two forms, as an attribute in the markup here and as a JSON
    // member in the next check, so that renaming one without the other fails.
    EXPECT_NE(html.find("data-slot=\"count-dhrybench\""), std::string::npos);
    EXPECT_NE(html.find("\"id\":\"count-dhrybench\""), std::string::npos);
    EXPECT_NE(html.find("1.02x, 2.08% more instructions"), std::string::npos);
}

// Without a `--max-increase` limit, figures that only one of the runs has are no error and the
// exit status is 0. The same two runs with a limit on `dhrybench/instructions` exit with 2, as
// ALimitThatNoPairCanBeJudgedByIsAnError expects.
TEST_F(CompareCounts, ARunOfCountsAndARunOfTimesCompareSideBySide) {
    const ProcessResult r = compare({(recorded / "matrix-short" / "20261221-094742-release").string(),
                                     (recorded / "counts" / "20261221-212633-clang").string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string md = file("comparison.md");
    // Each figure where it was recorded, n/a in the other run's column, in dhrybench's table.
    const std::string dhrybench = md.substr(md.find("\n| dhrybench "));
    // The searched text begins at the dhrybench heading, so rows of earlier tables cannot satisfy
    // these checks. Were the heading absent, find() would return npos and substr() would throw,
    // which gtest reports as a failure of the test.
    EXPECT_NE(dhrybench.find("\n| instructions "), std::string::npos) << md;
    EXPECT_NE(dhrybench.find("\n| dmips "), std::string::npos) << md;
}

// Exit status 1 means that a figure is past its limit, 0 that none is. The rule is printed in both
// cases, before the findings, so a reader of a passing run still sees what was checked.
TEST_F(CompareCounts, TheGateNamesEveryFigurePastItsLimitAndSaysItsRuleFirst) {
    // `head` holds the entire text above the table, final newline included, and is compared for
    // equality: an extra, missing or reordered line fails the case, not just a changed number.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int exit_status;
        std::string head;  // above the table
    };
    const std::string repeat_pair = (recorded / "repeat-pair").string();
    const std::string one_sample = (recorded / "matrix-short").string();
    // A bare number is a percentage: `instructions=8` is announced as +8%, just above the largest
    // rise of +7.89%. `instructions` also selects by unit, so N5.instructions of whetbench answers
    // to it; `dhrybench/instructions` narrows the limit to one program, and the +7.89% goes
    // unlisted though it is past 2%. A negative limit bounds a fall instead. The MWIPS cases name
    // clang's folder first to make it the baseline.
    const Case cases[] = {
        {"counts past a limit of their unit",
         {counts(), "--max-increase", "instructions=0.5%"},
         1,
         "--max-increase instructions=0.5%: instructions may rise by at most +0.5% against the "
         "first run\n"
         "PAST ITS LIMIT: whetbench N5.instructions (instructions) of clang: +7.89% against "
         "release, past instructions=0.5%\n"
         "PAST ITS LIMIT: dhrybench instructions (instructions) of clang: +2.08% against "
         "release, past instructions=0.5%\n"},
        // A limit takes one value: the run after it is still a run.
        {"counts within a limit",
         {(recorded / "counts" / "20261221-212606-release").string(), "--max-increase",
          "instructions=8", (recorded / "counts" / "20261221-212633-clang").string()},
         0,
         "--max-increase instructions=8: instructions may rise by at most +8% against the first "
         "run\nEvery figure is within its limit.\n"},
        {"one program's figure by name",
         {counts(), "--max-increase", "dhrybench/instructions=2%"},
         1,
         "--max-increase dhrybench/instructions=2%: dhrybench/instructions may rise by at most "
         "+2% against the first run\n"
         "PAST ITS LIMIT: dhrybench instructions (instructions) of clang: +2.08% against "
         "release, past dhrybench/instructions=2%\n"},
        // clang against release, five runs a side: release's MWIPS is 6.51% lower, its 95%
        // interval -10.5% to -2.36% (Welch's t on the logarithms, worked apart from the code),
        // slower at q 0.047 in the headline family. Past -1%; not shown past -3%, as the
        // interval reaches above it.
        {"a timed figure fails where its whole interval is past the limit",
         {(recorded / "repeat-pair" / "20261221-133556-clang").string(), "--max-increase",
          "MWIPS=-1%", (recorded / "repeat-pair" / "20261221-133335-release").string()},
         1,
         "--max-increase MWIPS=-1%: MWIPS may change by no less than -1% against the first run; "
         "a timed figure fails where its verdict is slower and its whole 95% interval lies past "
         "the limit\n"
         "PAST ITS LIMIT: whetbench mwips (MWIPS) of release: -6.51% [-10.5%, -2.36%] against "
         "clang, past MWIPS=-1%\n"},
        {"a timed figure whose interval reaches inside the limit passes",
         {(recorded / "repeat-pair" / "20261221-133556-clang").string(), "--max-increase",
          "MWIPS=-3%", (recorded / "repeat-pair" / "20261221-133335-release").string()},
         0,
         "--max-increase MWIPS=-3%: MWIPS may change by no less than -3% against the first run; "
         "a timed figure fails where its verdict is slower and its whole 95% interval lies past "
         "the limit\nEvery figure is within its limit.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's reports so that each case starts without them. On the first
        // pass the folder does not exist yet, which remove_all does not treat as an error.
        fs::remove_all(dir / "cmp");
        const ProcessResult r = compare(c.args);
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        EXPECT_EQ(head(r.out), c.head);
        // Each figure past its limit on standard error too.
        std::size_t past = 0;
        // Walks the expected text, not the program's output, so a case that should pass makes no
        // iterations. The `++at` moves beyond the match just handled; without it find() would
        // return the same position forever.
        for (std::size_t at = 0; (at = c.head.find("PAST ITS LIMIT: ", at)) != std::string::npos;
             ++at) {
            // 16 is the length of "PAST ITS LIMIT: ". Cutting it off leaves the finding itself up
            // to its newline, which standard error repeats behind a prefix of its own. An expected
            // finding must therefore end with a newline.
            const std::string line = c.head.substr(at + 16, c.head.find('\n', at) - at - 16);
            EXPECT_NE(r.err.find("benchkit compare: past its limit: " + line + "\n"),
                      std::string::npos)
                << r.err;
            ++past;
        }
        // Checks the table of cases against itself: a case expects status 1 exactly when its text
        // lists a figure past its limit, so a new entry with only one of the two fails.
        EXPECT_EQ(past > 0, c.exit_status == 1);
    }
}

// A limit that figures answer to but no pair of runs can be judged by gated nothing: an error
// naming each figure and why, before anything is written.
TEST_F(CompareCounts, ALimitThatNoPairCanBeJudgedByIsAnError) {
    // The three runs the cases pair up: two with instruction counts and one timed run that has no
    // value for `dhrybench/instructions`.
    const std::string release = (recorded / "counts" / "20261221-212606-release").string();
    const std::string clang = (recorded / "counts" / "20261221-212633-clang").string();
    const std::string timed = (recorded / "matrix-short" / "20261221-094742-release").string();
    // clang's counts with its dhrybench instructions recorded as null.
    std::string nulled = read_test_file(fs::path(clang) / "results.json");
    const std::string key = "\"figure\": \"instructions\"";
    // Stops the test if the recorded file no longer writes its figures this way. Otherwise the
    // loop below could match nothing and leave an unaltered copy, and the null case would fail for
    // a reason hard to trace.
    ASSERT_NE(nulled.find(key), std::string::npos);
    {
        auto doc = nlohmann::json::parse(nulled);
        for (auto& f : doc["figures"]) {
            // Both names have to match, since whetbench has an instructions figure too and that
            // one keeps its value.
            if (f["program"] == "dhrybench" && f["figure"] == "instructions") {
                f["value"] = nullptr;
                // The samples become a list of one null, matching the null value, so that no
                // number for the figure is left in either place.
                f["samples"] = nlohmann::json::array({nullptr});
            }
        }
        fs::create_directories(dir / "nulled" / "20261221-212633-clang");
        // Opening a file does not create its folders, hence the call before. The stream is a
        // temporary, closed at the end of this statement, so the file is complete before compare()
        // starts the program that reads it.
        std::ofstream(dir / "nulled" / "20261221-212633-clang" / "results.json") << doc.dump(1);
    }
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string err;
    };
    // The first case names the run by its folder because both builds are called `release`:
    // make_labels_unique() falls back to the folder name where two labels are equal and the hosts
    // do not differ. In the second case release and clang already differ, so the plain build name
    // stands. A single sample a side gives no interval, and a timed figure cannot be judged
    // without one.
    const Case cases[] = {
        {"the new run is a timed run",
         {release, timed, "--max-increase", "dhrybench/instructions=0.5"},
         "benchkit compare: --max-increase dhrybench/instructions=0.5 judged no pair of runs: "
         "dhrybench instructions: 20261221-094742-release has no value of it\n"},
        {"the baseline is a timed run",
         {timed, clang, "--max-increase", "dhrybench/instructions=0.5"},
         "benchkit compare: --max-increase dhrybench/instructions=0.5 judged no pair of runs: "
         "dhrybench instructions: the first run, release, has no value of it\n"},
        {"the counted figure is null in the new run",
         {release, (dir / "nulled" / "20261221-212633-clang").string(), "--max-increase",
          "dhrybench/instructions=0.5"},
         "benchkit compare: --max-increase dhrybench/instructions=0.5 judged no pair of runs: "
         "dhrybench instructions: clang has no value of it\n"},
        {"one sample a side",
         {(recorded / "matrix-short" / "20261221-094742-release").string(),
          (recorded / "matrix-short" / "20261221-095003-debug-O0").string(), "--max-increase",
          "DMIPS=-3%"},
         "benchkit compare: --max-increase DMIPS=-3% judged no pair of runs: dhrybench dmips: "
         "debug-O0: one sample, no interval\n"},
        // whetbench calibrated other pass counts: its section times measure them too.
        {"a time over counts that differ",
         {(recorded / "repeat-pair").string(), "--max-increase", "N4.seconds=5%"},
         "benchkit compare: --max-increase N4.seconds=5% judged no pair of runs: whetbench "
         "N4.seconds: clang: no ratio: the passes differ\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for the exists() check below: a folder left by one failing case would otherwise
        // make the later ones fail as well.
        fs::remove_all(dir / "cmp");
        const ProcessResult r = compare(c.args);
        // Status 2 keeps a limit that judged nothing apart from status 1, a figure that was judged
        // and found past its limit. A script that gates on this command can tell the two.
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir / "cmp"));
    }
}

TEST_F(CompareCounts, ALimitThatCannotBeReadOrAnswersToNoFigureIsRefused) {
    struct Case {
        std::string limit, err;
    };
    // Two kinds of refusal. A limit that cannot be parsed gets the usage text with the argument
    // quoted; a negative absolute limit is among these, although a negative percentage is
    // accepted. A limit that parses but fits no figure gets its own message: `furlongs` is neither
    // a name nor a unit, and the unit after an absolute number must be spelled as the figure has
    // it, so the singular `instruction` is turned down.
    const Case cases[] = {
        {"instructions",
         "benchkit compare: --max-increase takes FIGURE_OR_UNIT=PERCENT, e.g. "
         "instructions=0.5% or MWIPS=-3%, or a count's FIGURE_OR_UNIT=+N UNIT, e.g. "
         "instructions=+0 instructions, not \"instructions\"\n"},
        {"=1%",
         "benchkit compare: --max-increase takes FIGURE_OR_UNIT=PERCENT, e.g. "
         "instructions=0.5% or MWIPS=-3%, or a count's FIGURE_OR_UNIT=+N UNIT, e.g. "
         "instructions=+0 instructions, not \"=1%\"\n"},
        {"instructions=lots",
         "benchkit compare: --max-increase takes FIGURE_OR_UNIT=PERCENT, e.g. "
         "instructions=0.5% or MWIPS=-3%, or a count's FIGURE_OR_UNIT=+N UNIT, e.g. "
         "instructions=+0 instructions, not \"instructions=lots\"\n"},
        {"furlongs=1%",
         "benchkit compare: --max-increase furlongs=1%: no figure of the runs has that name or "
         "unit\n"},
        {"instructions=+1 instruction", "benchkit compare: --max-increase instructions=+1 "
         "instruction: whetbench instructions counts instructions, not instruction\n"},
        {"instructions=-1 instructions",
         "benchkit compare: --max-increase takes FIGURE_OR_UNIT=PERCENT, e.g. "
         "instructions=0.5% or MWIPS=-3%, or a count's FIGURE_OR_UNIT=+N UNIT, e.g. "
         "instructions=+0 instructions, not \"instructions=-1 instructions\"\n"},
        // An absolute limit on a figure that is not that count.
        {"dhrybench/instructions=+1 misses",
         "benchkit compare: --max-increase dhrybench/instructions=+1 misses: dhrybench "
         "instructions counts instructions, not misses\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const ProcessResult r = compare({counts(), "--max-increase", c.limit});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// One instruction more per Dhrystone (240.001 to 241.001, +0.417 %), planted in a copy of a
// recorded run: every absolute limit below it catches it, one of exactly it lets it pass, and
// a relative limit of 0.5 % misses it, which is why counts take absolute limits.
TEST_F(CompareCounts, AnAbsoluteLimitCatchesOneInstructionMorePerUnitOfWork) {
    // Both folders are made before anything is written, as neither copy_file nor ofstream creates
    // them.
    const fs::path base = dir / "runs" / "20261221-212606-release";
    const fs::path planted = dir / "runs" / "20261221-213000-release";
    fs::create_directories(base);
    fs::create_directories(planted);
    const fs::path recorded_run = recorded / "counts" / "20261221-212606-release" / "results.json";
    fs::copy_file(recorded_run, base / "results.json");
    std::string text = read_test_file(recorded_run);
    // Replaces every occurrence of the number, so the value and its samples cannot disagree. The
    // loop ends because the replacement does not contain the searched text, and 10 is the length
    // of both. Were the number absent, the two files would be equal and the first two cases would
    // fail.
    for (std::size_t at; (at = text.find("240.000761")) != std::string::npos;)
        text.replace(at, 10, "241.000761");
    std::ofstream(planted / "results.json") << text;
    struct Case {
        std::string limit;
        int exit_status;
        std::string head;
    };
    // The label is `release (2)` because the planted copy still records the original's build, host
    // and run folder inside its results.json. Only the folder on disk differs, so
    // make_labels_unique() is left with adding a number.
    const std::string past =
        "PAST ITS LIMIT: dhrybench instructions (instructions) of release (2): +1 instructions "
        "against release, past ";
    // The planted rise is 1 instruction: past +0 and +0.5, and equal to 1, which passes. The
    // relative limit allows 0.5% of 240.000761, about 1.2 instructions, so it passes as well. The
    // plus sign is optional: `1 instructions` is announced as +1.
    const Case cases[] = {
        {"dhrybench/instructions=+0 instructions", 1,
         "--max-increase dhrybench/instructions=+0 instructions: dhrybench/instructions may "
         "rise by at most +0 instructions per unit of work against the first run (an absolute "
         "limit; a rise of exactly it passes)\n" +
             past + "dhrybench/instructions=+0 instructions\n"},
        {"instructions=+0.5 instructions", 1,
         "--max-increase instructions=+0.5 instructions: instructions may rise by at most +0.5 "
         "instructions per unit of work against the first run (an absolute limit; a rise of "
         "exactly it passes)\n" +
             past + "instructions=+0.5 instructions\n"},
        {"instructions=1 instructions", 0,
         "--max-increase instructions=1 instructions: instructions may rise by at most +1 "
         "instructions per unit of work against the first run (an absolute limit; a rise of "
         "exactly it passes)\nEvery figure is within its limit.\n"},
        {"instructions=0.5%", 0,
         "--max-increase instructions=0.5%: instructions may rise by at most +0.5% against the "
         "first run\nEvery figure is within its limit.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        fs::remove_all(dir / "cmp");
        // The two runs are named one by one, in this order, to make the unaltered copy the
        // baseline; swapped, the change would be a fall and no limit would catch it.
        const ProcessResult r =
            compare({base.string(), planted.string(), "--max-increase", c.limit});
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        EXPECT_EQ(head(r.out), c.head);
    }
}
