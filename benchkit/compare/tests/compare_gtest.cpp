// benchkit compare on recorded real runs: a short matrix of the six variant builds and a
// repeated partial run (see data/compare/capture.sh), and tampered copies of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "compare/compare.h"
#include "compare/html_report.h"
#include "results/results.h"
#include "scratch_folder.h"
#include "test_data.h"
#include "util/util.h"

using namespace benchkit;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Recorded runs are shared inputs that the tests only read. A test that needs a variation parses a
// results.json or turns a loaded run back into JSON, changes that copy in memory and wraps it with
// loaded(); files are written only in the scratch folder of TempDir. Keep it so, since one changed
// recording would alter the expected numbers of many tests.
const fs::path data_dir = fs::path(BENCHKIT_TEST_DATA) / "compare";
// Holds one run folder for each of the six builds. Tests that load the whole folder depend on that
// count and on the recorded start order.
const fs::path matrix_dir = data_dir / "matrix-short";
// A run without whetbench, in which dhrybench ran three times. It serves the cases of a figure
// that is absent in one column and of a spread in one column beside a single sample in the other.
const fs::path repeat_run = data_dir / "20261221-095036-clang";
// dhrybench and resizebench as 1, 2 and 4 copies at once (schema 2).
const fs::path copies_run = data_dir / "copies" / "20261221-132337-release";
// release and clang, every program five times.
const fs::path repeat_pair = data_dir / "repeat-pair";
// The order matters, not just the set: column numbers elsewhere are positions in this list, so
// index 2 is clang and index 4 is x87-extended. The first entry, release, is the run the ratios
// divide by.
const std::vector<std::string> matrix_labels = {"release",     "gcc-native",   "clang",
                                                "x87-rounded", "x87-extended", "debug-O0"};

// Finds the folder by its ending, so tests need not repeat the time stamp: "clang" matches
// "20261221-094842-clang". Give the full build name, because "native" would also match a folder
// ending in "-gcc-native". Directory order is unspecified, so a name that fits two folders could
// return either.
fs::path run_of(const std::string& build) {
    for (const auto& e : fs::directory_iterator(matrix_dir)) {
        const std::string name = e.path().filename().string();
        // The strict size test comes first because the sizes are unsigned: with a name as long as
        // the build, the index of the dash below would wrap round instead of becoming -1.
        if (name.size() > build.size() &&
            name.compare(name.size() - build.size(), build.size(), build) == 0 &&
            name[name.size() - build.size() - 1] == '-') {
            return e.path();
        }
    }
    // Throwing fails the test with the build's name in the message, where an empty path would fail
    // later with a less telling error.
    throw std::runtime_error("no recorded run of " + build);
}

// Parses the file anew on each call, so a caller owns the result and can alter it without touching
// what another test sees.
json results_of(const fs::path& run_folder) {
    return json::parse(read_test_file((run_folder / "results.json").string()));
}

// Uses a non-fatal check because gtest's ASSERT macros need a function that returns void. After a
// failed load it therefore still returns what is in the list, and tests that depend on the number
// of runs assert the size themselves.
std::vector<LoadedRun> load(const std::vector<fs::path>& inputs) {
    std::vector<LoadedRun> runs;
    std::string error;
    EXPECT_TRUE(load_runs(inputs, runs, error)) << error;
    return runs;
}

// Makes a run from JSON in memory, for tests that tamper. The name takes the place of the results
// file's path, so such a run cannot be passed to recorded_json(), which reads that path from disk.
// The conversion to ResultsDocument takes place here, so the altered JSON must still have the
// shape that type accepts.
LoadedRun loaded(const json& results, const std::string& name = "tampered") {
    return LoadedRun{name, results.get<ResultsDocument>()};
}

// A loaded run's results.json as recorded.
json recorded_json(const LoadedRun& run) { return json::parse(read_test_file(run.file.string())); }

// Labels depend on the whole set of runs compared, not on one run alone, which is why they are
// read from the Comparison. They come out in column order.
std::vector<std::string> labels(const Comparison& c) {
    std::vector<std::string> out;
    for (const auto& r : c.runs) out.push_back(r.label);
    return out;
}

// The whetbench section of a recorded run, to tamper with.
json& section(json& results, int number) {
    // Hands back a reference into the caller's document, so assigning through it changes that
    // document. It looks in the first repetition alone, and matches on the section's number rather
    // than its place in the array.
    for (auto& s : results["programs"]["whetbench"]["runs"][0]["parsed"]["sections"]) {
        if (s["number"] == number) return s;
    }
    throw std::runtime_error("no section N" + std::to_string(number));
}

// Cuts at the separator with no regard for quotes, so it suits lines whose cells do not contain
// the separator. An empty line gives no cells.
std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, by)) out.push_back(cell);
    // std::getline reports no cell after a final separator: "a,b," would give two cells. Adding
    // the empty third keeps the count equal to the header's, which the CSV tests check on rows
    // that may end in blank columns.
    if (!line.empty() && line.back() == by) out.push_back("");
    return out;
}

// Fixture for tests that need files of their own. gtest builds a new object for each TEST_F, and
// the tests reach the folder through the inherited dir. They write nested names such as
// "m/build-logs/release.build.stdout" without making the folders first, so write_file() has to
// create them.
class TempDir : public ScratchFolder {
   protected:
    TempDir() : ScratchFolder("benchkit_compare") {}
    fs::path write(const std::string& name, const std::string& text) {
        return write_file(name, text);
    }
};

}  // namespace

// ---- reading ---------------------------------------------------------------------------------

TEST(CompareLoad, AMatrixFolderGivesItsRunsInTheOrderTheyStarted) {
    // Directory iteration promises no order, so the expected sequence can come only from
    // load_runs() sorting what it finds. The labels are compared because they show the order at a
    // glance when the test fails.
    const auto runs = load({matrix_dir});
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(labels(compare_runs(runs)), matrix_labels);
}

TEST(CompareLoad, RunFoldersAndResultsFilesKeepTheOrderGiven) {
    // The runs are listed against their start times: the repeated clang run began after the
    // matrix's clang run, yet stands first, and release, the first of the matrix, stands last.
    // Sorting them as a folder of runs is sorted would therefore fail here. A results file and a
    // run folder are mixed to show that both end up as the path of the results.json.
    const auto runs =
        load({repeat_run / "results.json", run_of("x87-extended"), run_of("release")});
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].file, repeat_run / "results.json");
    EXPECT_EQ(runs[1].file, run_of("x87-extended") / "results.json");
    EXPECT_EQ(labels(compare_runs(runs)),
              (std::vector<std::string>{"clang", "x87-extended", "release"}));
}

TEST_F(TempDir, InputsThatAreNotRunsAreRefusedWithTheirName) {
    // One above the highest schema read, on an otherwise complete recording, so that the schema
    // number is the sole reason for refusal.
    json schema3 = results_of(run_of("release"));
    schema3["schema"] = 3;
    const fs::path future = write("future/results.json", schema3.dump());
    const fs::path broken =
        write("broken/results.json",
              read_test_file((run_of("release") / "results.json").string()).substr(0, 500));
    // A folder that exists but is empty must be told apart from the "missing" one, which is never
    // created; the two have different messages below.
    fs::create_directories(dir / "empty");
    // Schema 1 is accepted, so the check gets past the schema and reaches the absent "run" object.
    const fs::path bare = write("bare/results.json", R"({"schema": 1})");
    const struct {
        fs::path input;
        std::string says;
    } cases[] = {
        {dir / "missing", "no such run folder or results.json"},
        {future.parent_path(), "results.json of schema 3, this benchkit reads schema 1 to 2"},
        {broken, "not a JSON object"},
        {dir / "empty", "holds no results.json and no run folders with one"},
        {bare, "not a run of benchkit: it has no \"run\" object"},
    };
    // Each bad input follows a good one in the same call. The call as a whole must fail, and the
    // error has to name the second input, so a message that merely quoted the first path would not
    // pass.
    for (const auto& c : cases) {
        std::vector<LoadedRun> runs;
        std::string error;
        EXPECT_FALSE(load_runs({run_of("release"), c.input}, runs, error)) << c.input;
        EXPECT_NE(error.find(c.input.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A run folder that was stopped before it wrote results.json is named, never passed over.
TEST_F(TempDir, AFolderOfRunsNamesTheRunsItCannotCompare) {
    // Three kinds of entry in one folder: a complete run, a run with program output but no
    // results.json, and a build log folder that is no run. The first is loaded, the second
    // reported, and the third must be mentioned nowhere, which the exact one-entry list below
    // checks.
    write("m/20261221-100000-release/results.json", results_of(run_of("release")).dump());
    write("m/20261221-100100-clang/whetbench.stdout", "Calibrate\n");
    write("m/build-logs/release.build.stdout", "");
    std::vector<LoadedRun> runs;
    std::vector<std::string> skipped;
    std::string error;
    ASSERT_TRUE(load_runs({dir / "m"}, runs, error, &skipped)) << error;
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_EQ(skipped, (std::vector<std::string>{
                           "not compared: " + (dir / "m" / "20261221-100100-clang").string() +
                           " has no results.json (a run that was stopped before it could write "
                           "one)"}));
    // A caller that takes no such list gets it as the error.
    EXPECT_FALSE(load_runs({dir / "m"}, runs, error));
    // The text is the same whether it arrives as a note or as an error; what changes is whether
    // the call succeeds. Passing the list is how a caller agrees to go on without the unfinished
    // run.
    EXPECT_EQ(error, skipped[0]);
    // Named itself, the unfinished run folder is refused.
    EXPECT_FALSE(load_runs({dir / "m" / "20261221-100100-clang"}, runs, error));
    EXPECT_EQ(error, (dir / "m" / "20261221-100100-clang").string() +
                         ": a run folder without results.json (a run that was stopped before it "
                         "could write one)");
}

// ---- what a run is ---------------------------------------------------------------------------

namespace {

// The cells, blanks trimmed, of the runs table's row of run n (its "#" column): where the table
// is split by columns, its row in each part after the first without the "#" and run columns.
std::vector<std::string> runs_table_row(const std::string& markdown, int n) {
    // Goes through the report line by line and keeps state in in_runs, which each "## " heading
    // sets afresh, so a numbered row of a later table is not picked up. The result is empty when
    // no row has the number.
    std::istringstream in(markdown);
    bool in_runs = false;
    std::vector<std::string> row_cells;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) in_runs = line == "## Runs";
        if (!in_runs || line.empty() || line[0] != '|') continue;
        std::vector<std::string> cells;
        // Dropping the leading bar makes the "#" column cell 0. The closing bar adds no cell,
        // since std::getline stops at the end of the text: "| 2 | b | passed |" gives "2", "b" and
        // "passed".
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) {
            const auto first = cell.find_first_not_of(' ');
            cells.push_back(first == std::string::npos
                                ? ""
                                : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
        }
        // Compares the whole trimmed cell, so run 1 does not match a row for run 12. The header
        // and the rule under it hold no number there and drop out too.
        if (cells.empty() || cells[0] != std::to_string(n)) continue;
        // A later part of a split table repeats the "#" and run columns, so its first two cells
        // are skipped and the pieces join into one wide row. The first part found is kept whole,
        // which is what the empty test decides.
        row_cells.insert(row_cells.end(), cells.begin() + (row_cells.empty() ? 0 : 2),
                         cells.end());
    }
    return row_cells;
}

}  // namespace

TEST(CompareRuns, InterruptedPartialNonStandardAndWhetbenchlessRunsAreSaidToBe) {
    const json release = results_of(run_of("release"));
    json stopped = release;
    // The last part of the build path becomes the label, so "/b/stopped" shows as "stopped" in the
    // notes expected below. Without a path of its own this copy would count as another run of the
    // release build and be labelled by some other mark.
    stopped["build"]["dir"] = "/b/stopped";
    stopped["run"]["settings"]["build"] = "/b/stopped";
    stopped["run"]["interrupted"] = {
        {"signal", "SIGTERM"}, {"during", "sortbench"}, {"not_run", {"resizebench"}}};
    // The one failure belongs to benchkit's own "interrupted" check and not to a program. The
    // table therefore reads "FAILED (0)" beside "INTERRUPTED": the run did not pass, but no
    // program's check failed.
    stopped["validation"]["passed"] = false;
    stopped["validation"]["failures"] = {
        {{"program", "benchkit"}, {"check", "interrupted"}, {"reason", "benchkit received"}}};
    // An empty list of runs, with the program still asked for, is what makes the run partial. It
    // goes with the "not_run" entry above, yet the two lead to separate notes.
    stopped["programs"]["resizebench"]["runs"] = json::array();
    stopped["run"]["non_standard"] = {"WHETBENCH_TARGET_SECONDS=3"};
    json no_whet = release;
    no_whet["build"]["dir"] = "/b/nowhet";
    no_whet["run"]["settings"]["build"] = "/b/nowhet";
    no_whet["programs"].erase("whetbench");
    // The list of requested programs is rebuilt without whetbench. A program that was never asked
    // for is not missing, so this run stays plainly "passed", while the stopped one is called
    // partial.
    no_whet["run"]["settings"]["programs"] = json::array();
    for (const auto& p : kit_programs()) {
        if (p != "whetbench") no_whet["run"]["settings"]["programs"].push_back(p);
    }
    // The figures have to go along with the program, or the comparison would still hold whetbench
    // numbers for a run without whetbench. The loop edits the remaining ones in place before
    // copying them, so the changed ms_per_call is in the new list.
    json figures = json::array();
    for (auto& f : no_whet["figures"]) {
        if (f["program"] == "whetbench") continue;
        if (f["figure"] == "ms_per_call") {
            f["value"] = 0.011;
            f["decimals"] = 3;
        }
        figures.push_back(f);
    }
    no_whet["figures"] = figures;

    // The stopped run is column 1 and the one without whetbench column 2, which is what
    // decimals[2] refers to further down. The runs table counts from 1 instead, so the same two
    // are rows 2 and 3 there.
    const Comparison c =
        compare_runs({loaded(release, "a"), loaded(stopped, "b"), loaded(no_whet, "c")});
    const std::string md = comparison_markdown(c);
    // The last two columns: validation, whetbench Result.
    auto last_two = [&](int n) {
        // Falls back to an empty list for a missing or short row, because end() - 2 would point
        // before the beginning. The comparison then fails with a readable message instead of
        // undefined behaviour.
        const auto cells = runs_table_row(md, n);
        return cells.size() < 2 ? std::vector<std::string>{}
                                : std::vector<std::string>(cells.end() - 2, cells.end());
    };
    EXPECT_EQ(last_two(1), (std::vector<std::string>{"passed", "within tolerance"}));
    EXPECT_EQ(last_two(2),
              (std::vector<std::string>{"INTERRUPTED, FAILED (0), partial", "within tolerance"}));
    EXPECT_EQ(last_two(3), (std::vector<std::string>{"passed", "n/a"}));
    // The complete list is compared, so it also shows that the first and third runs cause no
    // notes, and that one run's notes come in the order interrupted, partial, not standard.
    EXPECT_EQ(c.notes, (std::vector<std::string>{
                           "stopped was interrupted (SIGTERM during sortbench; not run: "
                           "resizebench)",
                           "stopped is partial: no run of resizebench",
                           "stopped is not a standard run: built with WHETBENCH_TARGET_SECONDS=3; "
                           "its figures do not compare with a standard run's"}));
    for (const auto& note : c.notes)
        EXPECT_NE(unwrapped(md).find("- " + note + "\n"), std::string::npos);
    EXPECT_NE(comparison_html(c).find(c.notes[2]), std::string::npos);  // on the page too
    EXPECT_FALSE(c.all_passed());

    // The digits the program printed, no more.
    const FigureRow* ms = find_figure(c, "resizebench", "ms_per_call");
    ASSERT_NE(ms, nullptr);
    // The number of decimals is kept for each run, not once for the row. Only the third run was
    // set to three decimals, and 0.011 cut to two would read 0.01.
    EXPECT_EQ(ms->decimals[2], 3);
    EXPECT_NE(md.find(" 0.011 ("), std::string::npos);
    const std::string csv = comparison_csv(c);
    const auto line = csv.find("resizebench,ms_per_call,ms,");
    ASSERT_NE(line, std::string::npos);
    // The search is limited to this figure's line, and the commas on both sides demand the whole
    // cell, so a value such as 0.0110001 would not match.
    EXPECT_NE(csv.substr(line, csv.find('\n', line) - line).find(",0.011,"), std::string::npos)
        << csv.substr(line, csv.find('\n', line) - line);
}

// ---- figures side by side --------------------------------------------------------------------

TEST(CompareFigures, EveryRecordedFigureOfEveryRunIsInItsColumnWithTheRatioToTheFirst) {
    const auto runs = load({matrix_dir});
    const Comparison c = compare_runs(runs);
    std::size_t figures = 0;
    const json first_recorded = recorded_json(runs[0]);
    // The expected values come from the files on disk and not from the loaded objects, so an error
    // in reading would show as well as one in comparing. Values are compared exactly, since both
    // sides parse the same text; the ratio, which is computed, is allowed the few last-place units
    // of EXPECT_DOUBLE_EQ.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const json recorded = recorded_json(runs[i]);
        for (const auto& f : recorded["figures"]) {
            const FigureRow* row = find_figure(c, f["program"], f["figure"]);
            ASSERT_NE(row, nullptr) << f.dump();
            EXPECT_EQ(row->unit, f["unit"]);
            ASSERT_TRUE(row->values[i].has_value()) << f.dump();
            EXPECT_EQ(*row->values[i], f["value"].get<double>());
            // The result of find_if is dereferenced without a check, which holds as long as the
            // first run has each figure the others have. In this matrix the builds recorded the
            // same set.
            const json& first =
                *std::find_if(first_recorded["figures"].begin(), first_recorded["figures"].end(),
                              [&](const json& g) {
                                  return g["program"] == f["program"] && g["figure"] == f["figure"];
                              });
            EXPECT_DOUBLE_EQ(*ratio_to_first(*row, i),
                             f["value"].get<double>() / first["value"].get<double>());
        }
        figures = std::max(figures, recorded["figures"].size());
    }
    EXPECT_EQ(c.figures.size(), figures);  // every build recorded the same figures
    const FigureRow* mwips = find_figure(c, "whetbench", "mwips");
    ASSERT_NE(mwips, nullptr);
    EXPECT_EQ(*ratio_to_first(*mwips, 0), 1.0);
}

TEST(CompareFigures, ARunOfSomeProgramsShowsNaWhereItHasNoFigureAndItsSpreadWhereItRepeated) {
    const Comparison c = compare_runs(load({run_of("release"), repeat_run}));
    const FigureRow* mwips = find_figure(c, "whetbench", "mwips");
    ASSERT_NE(mwips, nullptr);
    // A missing figure is an empty optional and not zero, so it cannot be taken for a measurement,
    // and the ratio built on it is empty as well.
    EXPECT_FALSE(mwips->values[1].has_value());
    EXPECT_FALSE(ratio_to_first(*mwips, 1).has_value());
    const FigureRow* dmips = find_figure(c, "dhrybench", "dmips");
    ASSERT_NE(dmips, nullptr);
    ASSERT_TRUE(dmips->cv[1].has_value());   // three repetitions
    EXPECT_FALSE(dmips->cv[0].has_value());  // one
    EXPECT_FALSE(c.runs[1].flagged());       // no whetbench, nothing to flag
    EXPECT_FALSE(c.checked_rows[0].cells[1].present);

    // The recorded medians: 15418 DMIPS once; 16755.39328400683 over three runs, cv 0.1462252.
    EXPECT_DOUBLE_EQ(*ratio_to_first(*dmips, 1), 16755.39328400683 / 15418.0);

    // Three samples against one: the spread, flagged above 3 %, and a ratio with no verdict.
    const std::string md = comparison_markdown(c);
    // The ratio is 16755.393 / 15418 = 1.0867, shown as 1.09x. The words "one sample" stand where
    // a verdict would, since a single release sample gives no spread to test against.
    EXPECT_NE(md.find("| 16755.393 cv 14.623% NOISY (1.09x faster, one sample) |"),
              std::string::npos)
        << md;
    // Control counts get no ratio.
    EXPECT_NE(md.find(" 73833578 cv 0.000% |\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| whetbench MWIPS           | MWIPS |"), std::string::npos) << md;
    EXPECT_NE(md.find(" n/a |"), std::string::npos);
}

TEST(CompareFigures, RatiosShowTwoDecimalsNearOneAndThreeSignificantDigitsElsewhere) {
    // The pairs lie close to where the format changes: 0.996 still gets two decimals and rounds up
    // to 1.00x, while 0.9949 already gets three digits. At the upper end 9.99 keeps two decimals
    // and 10.0 becomes 10x. Trailing zeros are kept in the two-decimal form (1.00x) but dropped in
    // the other (0.5x).
    const struct {
        std::optional<double> ratio;
        const char* text;
    } cases[] = {
        {std::nullopt, "n/a"}, {1.0, "1.00x"},     {1.0867, "1.09x"}, {0.996, "1.00x"},
        {9.99, "9.99x"},       {0.9949, "0.995x"}, {0.5, "0.5x"},     {0.01234, "0.0123x"},
        {10.0, "10x"},         {12.54, "12.5x"},   {123.4, "123x"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_ratio(c.ratio), c.text) << c.text;
}

TEST(CompareFigures, TheMarkdownHasARowForEveryFigureAndTheCsvGivesBackTheRecordedNumbers) {
    const auto runs = load({matrix_dir});
    const Comparison c = compare_runs(runs);
    const std::string md = comparison_markdown(c);
    // In its program's table, headed by the program's name, no line wider than a terminal.
    const auto all = md.find("## All figures");
    const auto table_of = [&](const std::string& program) {
        // The line break and bar before the name tie the match to the first column, and the space
        // after it keeps a longer name with the same beginning from matching. The search starts at
        // the heading because earlier tables can begin lines in the same way.
        return md.find("\n| " + program + " ", all);
    };
    for (const auto& row : c.figures) {
        if (is_checked_figure(row)) continue;
        const auto table = table_of(row.program);
        ASSERT_NE(table, std::string::npos) << row.program;
        // The figure's row must come before the nearest table that follows, or a figure of the
        // same name under another program would satisfy the test. For the last table the limit
        // stays npos, and a row that is not found still fails, because npos is not less than npos.
        std::size_t next = std::string::npos;  // the next program's table
        for (const auto& other : kit_programs()) {
            const auto at = table_of(other);
            if (at != std::string::npos && at > table) next = std::min(next, at);
        }
        EXPECT_LT(md.find("\n| " + row.figure + " ", table), next)
            << row.program << " " << row.figure;
    }
    std::istringstream lines(md.substr(md.find("## All figures")));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("## ", 0) == 0 && line != "## All figures") break;
        EXPECT_LE(line.size(), 100u) << line;
    }

    std::istringstream csv(comparison_csv(c));
    std::string line;
    std::getline(csv, line);
    // The header is cut where the statistics begin. Before that come three naming columns, six
    // values and five ratios; the first run has no ratio column of its own.
    EXPECT_EQ(line.substr(0, line.find(",release n,")),
              "program,figure,unit,release,gcc-native,clang,x87-rounded,x87-extended,debug-O0,"
              "gcc-native/release,clang/release,x87-rounded/release,x87-extended/release,"
              "debug-O0/release");
    EXPECT_NE(line.find(",release n,release mean,release sd,release min,release max,"
                        "release cv_percent,gcc-native n,"),
              std::string::npos);
    // The test columns come last and in blocks, one block for each ratio, so the end of the header
    // has to be the block of the last build.
    const std::string tail =
        ",debug-O0/release low,debug-O0/release high,debug-O0/release p,debug-O0/release q,"
        "debug-O0/release verdict,debug-O0/release test";
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);

    std::vector<json> recorded_runs;
    // Parsed once, before the rows are read, since the loops below look up each of the six runs
    // for every CSV row.
    for (const auto& r : runs) recorded_runs.push_back(recorded_json(r));
    std::size_t rows = 0;
    // First which run each column is and when it started, as its results.json says.
    for (const char* fact : {"folder", "started"}) {
        ASSERT_TRUE(std::getline(csv, line));
        const auto cells = split(line, ',');
        // Three names, six values, five ratios, six statistics for each of six runs and six test
        // columns for each of five ratios: 3 + 6 + 5 + 36 + 30 = 80 cells. The rows about folder
        // and start are padded to the same width, so the file stays rectangular.
        ASSERT_EQ(cells.size(), 3u + 6u + 5u + 6u * 6u + 5u * 6u) << line;
        EXPECT_EQ(cells[0] + "," + cells[1], std::string("run,") + fact);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(cells[3 + i], recorded_runs[i]["run"][fact].get<std::string>()) << line;
    }
    // The two "run" rows were read above, so from here each line must be a figure. That is why the
    // final count can be set against c.figures.size().
    while (std::getline(csv, line)) {
        const auto cells = split(line, ',');
        ASSERT_EQ(cells.size(), 3u + 6u + 5u + 6u * 6u + 5u * 6u) << line;
        const FigureRow* row = find_figure(c, cells[0], cells[1]);
        ASSERT_NE(row, nullptr) << line;
        for (std::size_t i = 0; i < 6; ++i) {
            // Gives a null JSON value when the run did not record the figure. Null is not a
            // number, so the branch below then expects an empty cell rather than a zero.
            const json recorded = [&] {
                for (const auto& f : recorded_runs[i]["figures"]) {
                    if (f["program"] == cells[0] && f["figure"] == cells[1]) return f["value"];
                }
                return json();
            }();
            if (recorded.is_number()) {
                // Exact equality is intended: the CSV has to print enough digits for the text to
                // read back as the very same double. The tables in the markdown round, so they
                // could not be tested this way.
                EXPECT_EQ(std::stod(cells[3 + i]), recorded.get<double>()) << line;
            } else {
                EXPECT_EQ(cells[3 + i], "") << line;
            }
        }
        // Cell 3 + 6 + 1 is the second ratio, clang/release, because the ratios start at run 1; it
        // belongs to index 2 in the row's own arrays. A text in no_ratio[2] is the reason why this
        // pair gets no ratio, and the cell must then be blank.
        if (!has_ratio(row->unit) || is_checked_figure(*row) || !row->no_ratio[2].empty()) {
            EXPECT_EQ(cells[3 + 6 + 1], "") << line;  // control counts get no ratio
        } else if (row->values[0] && row->values[2]) {
            // Ratios are printed with fewer digits than the values, as in 1.05933, so this check
            // allows a relative error of 1e-5 where the values above had to match exactly.
            EXPECT_NEAR(std::stod(cells[3 + 6 + 1]), *row->values[2] / *row->values[0],
                        1e-5 * *row->values[2] / *row->values[0]);
        }
        ++rows;
    }
    EXPECT_EQ(rows, c.figures.size());
}

// Six builds: All figures sets their values side by side, each table part within a terminal of
// 100 columns, the ratios in tables of their own; the paragraphs on how to read them are wrapped.
TEST(CompareMarkdown, AllFiguresSetTheRunsSideBySideWithinOneHundredColumns) {
    const std::string md = comparison_markdown(compare_runs(load({matrix_dir})));
    const std::size_t all = md.find("## All figures\n");
    ASSERT_NE(all, std::string::npos);
    // Cut from this heading to the Outliers heading, so the width check and the searches below
    // cannot be met by the headline or Result tables.
    const std::string figures = md.substr(all, md.find("## Outliers") - all);
    std::istringstream lines(figures);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 100u) << line;
    // The line ends after x87-extended: five value columns fit in this part, and the sixth run,
    // debug-O0, is carried over to another.
    EXPECT_NE(figures.find("| whetbench     | unit           |  release | gcc-native |     clang | "
                           "x87-rounded | x87-extended |\n"),
              std::string::npos)
        << figures;
    EXPECT_NE(figures.find("| mwips         | MWIPS          | 4369.700 |   4643.206 |  4556.371 | "
                           "   1080.006 |     2240.474 |\n"),
              std::string::npos);
    // A ratio cell has room for words as well as a number, so two pairs fill a part here. The
    // numbers follow from the row above: 4643.206 / 4369.700 = 1.0626 and 4556.371 / 4369.700 =
    // 1.0427, hence 1.06x and 1.04x.
    EXPECT_NE(figures.find("| whetbench     | unit           | gcc-native / release        | "
                           "clang / release             |\n"),
              std::string::npos);
    EXPECT_NE(figures.find("| mwips         | MWIPS          | 1.06x faster, one sample    | "
                           "1.04x faster, one sample    |\n"),
              std::string::npos);
    // The prose before the Runs table: no line past 100 columns.
    std::istringstream prose(md.substr(0, md.find("## Runs")));
    // Lines that begin with "- " are list items and are not held to the limit; the other text
    // before the Runs table is.
    while (std::getline(prose, line)) {
        if (line.rfind("- ", 0) != 0) {
            EXPECT_LE(line.size(), 100u) << line;
        }
    }
}

TEST(CompareVerdicts, FiveRunsASideGiveTheIntervalThePValueAndAVerdictInTheFiguresDirection) {
    const Comparison c = compare_runs(load({repeat_pair}));
    ASSERT_EQ(labels(c), (std::vector<std::string>{"release", "clang"}));
    const std::string md = comparison_markdown(c);
    // In the headline table a cell holds the value and its ratio; in All figures the values
    // and the ratios are tables of their own, the runs side by side in each.
    for (const char* cell : {
             // A rate higher: faster. Welch's t on the logarithms (worked apart from the code):
             // 1.0696x [1.0242, 1.1171], p 0.0078; in the headline family of three (DMIPS p 0.78,
             // time per call p 0.25) Benjamini-Hochberg gives 0.0234, over the family's half of
             // the rate q 0.047. Both runs carry load warnings and the baseline alone is NOISY:
             // the verdict says so.
             // Too long to sit beside the figure's name in 100 columns, each of these three is a
             // note below the headline table.
             "clang: 4814.396 cv 2.430% (1.07x [1.02, 1.12] p 0.0078 q 0.047: faster, under load: "
             "6.7 tasks during release, 9.3 tasks during clang, NOISY)\n",
             // Overlapping samples: no verdict either way, however far the medians.
             "clang: 18927.918 cv 16.444% NOISY (1.03x [0.819, 1.29] p 0.78 q 1: no clear "
             "difference)\n",
             "| 1.03x [0.819, 1.29] p 0.78 q 1: no clear difference ",
             // A time: below 1 would be faster.
             "clang: 38.000 cv 7.907% NOISY (0.942x [0.843, 1.05] p 0.25 q 0.75: no clear "
             "difference)\n",
             // whetbench calibrated other pass counts: its section times measure them too.
             " 0.1890 cv 2.164% |",
             "| no ratio: the passes differ ",
         }) {
        // The report wraps long paragraphs, so a sentence may be broken anywhere between words.
        // Joining the lines again first lets the test state each sentence whole, without fixing
        // where it breaks.
        EXPECT_NE(unwrapped(md).find(cell), std::string::npos) << cell << "\n" << md;
    }
    // A warning comes with the numbers behind it, not only its id.
    EXPECT_NE(unwrapped(md).find("- clang warning load_average_after: the 1-minute load average went from "
                      "6.92 to 8.94: about 9.27 tasks ran during the run"),
              std::string::npos)
        << md;
    // Five samples a side are too few for an outlier to mean anything: none is listed, however
    // far release's first MWIPS sample lies.
    EXPECT_NE(md.find(" kept in every statistic.\n\nNone.\n"), std::string::npos) << md;
    const FigureRow* mwips = find_figure(c, "whetbench", "mwips");
    ASSERT_NE(mwips, nullptr);
    EXPECT_EQ(mwips->stats[0].count, 5);
    // The first run is the base of the ratios and is not tested against itself, so its entry
    // carries no verdict, while clang's says "faster" because a higher MWIPS is better.
    EXPECT_EQ(mwips->ratios[1].verdict, Verdict::faster);
    EXPECT_EQ(mwips->ratios[0].verdict, Verdict::none);

    std::istringstream csv(comparison_csv(c));
    std::string header, line;
    std::getline(csv, header);
    EXPECT_EQ(header,
              "program,figure,unit,release,clang,clang/release,release n,release mean,release sd,"
              "release min,release max,release cv_percent,clang n,clang mean,clang sd,clang min,"
              "clang max,clang cv_percent,clang/release low,clang/release high,clang/release p,"
              "clang/release q,clang/release verdict,clang/release test");
    while (std::getline(csv, line)) {
        if (line.rfind("whetbench,N2.rate,", 0) != 0) continue;
        // With two runs the line has 3 names, 2 values, 1 ratio, 2 × 6 statistics and 6 test
        // columns, 24 in all. Release's statistics thus begin at cell 6, clang's at 12 and the
        // test at 18.
        const auto cells = split(line, ',');
        ASSERT_EQ(cells.size(), 24u);
        EXPECT_EQ(cells[6], "5");  // release n
        EXPECT_EQ(cells[12], "5");
        // Welch's t: 1.0593x [1.0175, 1.1029], p 0.0113; among whetbench's eight sections
        // (their p worked the same way) Benjamini-Hochberg gives 0.0261, over the family's
        // quarter of the rate (headline, whetbench and sortbench families) q 0.1045.
        EXPECT_EQ(cells[5], "1.05933");
        EXPECT_EQ(cells[18], "1.0175");
        EXPECT_EQ(cells[19], "1.10288");
        EXPECT_EQ(cells[20], "0.0113317");
        EXPECT_EQ(cells[21], "0.104497");
        // The interval lies wholly above 1 and p is about 0.011, yet no difference is claimed,
        // because the verdict goes by q, which is about 0.104 after the correction for many
        // figures.
        EXPECT_EQ(cells[22], "no clear difference");
        EXPECT_EQ(cells[23], "Welch t");
    }
}

TEST(ComparePage, TwelveRunsEachGetALookOfTheirOwnAndOutliersAreListed) {
    // The same folder is given twice to get twelve runs, which also shows that a repeated input is
    // kept and not merged.
    auto runs = load({matrix_dir, matrix_dir});
    ASSERT_EQ(runs.size(), 12u);
    const json data = html_chart_data(compare_runs(runs));
    std::set<std::string> looks;
    for (const auto& r : data["runs"]) {
        looks.insert(r["colour"].get<std::string>() + "/" + r["marker"].get<std::string>() + "/" +
                     r["dash"].get<std::string>());
    }
    // A run is recognised by colour, marker and line style together, so any one of them may recur.
    // The set drops equal combinations; fewer than twelve would mean that two runs are drawn
    // alike.
    EXPECT_EQ(looks.size(), 12u);

    // Ten samples of release's MWIPS, its recorded 4270.265 the last: listed, with its run.
    auto pair = load({repeat_pair});
    json ten = pair[0].results;
    // Sorted, the two middle values of the ten are 4520 and 4525, which gives the median 4522.500
    // expected below. The other nine lie between 4500 and 4540, so 4270.265 stands far apart. It
    // is placed last to show that the report counts samples from 1 and in measuring order: sample
    // 10 of 10.
    for (auto& f : ten["figures"]) {
        if (f["program"] == "whetbench" && f["figure"] == "mwips")
            f["samples"] = {4500, 4510, 4520, 4530, 4540, 4531.739, 4525, 4535, 4515, 4270.265};
    }
    const std::string page = comparison_html(compare_runs({loaded(ten, "release"), pair[1]}));
    EXPECT_NE(page.find("<li data-run=\"release\">release, whetbench mwips: sample 10 of 10, "
                        "4270.265 (median 4522.500)</li>"),
              std::string::npos)
        << page.substr(page.find("id=\"outliers\""), 2000);
}

TEST(CompareContext, TheTopSaysWhereTheRunsDifferAndWhichRunHasWhat) {
    const auto pair = load({repeat_pair});
    const Comparison c = compare_runs(pair);
    // The list is complete, so nothing else in the two recordings may count as a difference. The
    // value of each side is followed by the label of the run that has it.
    EXPECT_EQ(c.differences,
              (std::vector<std::string>{"compiler: GNU 12.2.0 (release); Clang 14.0.6 (clang)"}));
    EXPECT_NE(comparison_markdown(c).find("**The runs differ in compiler**"), std::string::npos);

    // Three changes on one copy must give three entries, in the fixed order machine, flags, kernel
    // and not the order of the edits. As both runs are now release builds on different hosts,
    // their labels become "vm:release" and "other:release", and the entries use those.
    json moved = pair[0].results;
    moved["machine"]["hostname"] = "other";
    moved["machine"]["kernel"] = "Linux 6.2.0 x86_64";
    // Replaces the general flags alone. The "-O2 -DNDEBUG" that follows in the expected text comes
    // from elsewhere in the record and stays, so the line reads "-O3 -O2 -DNDEBUG".
    moved["build"]["cxx_flags"] = "-O3";
    const Comparison d = compare_runs({pair[0], loaded(moved)});
    ASSERT_EQ(d.differences.size(), 3u);
    EXPECT_EQ(d.differences[0].rfind("machine: vm: AMD EPYC, 15 logical processors", 0), 0u)
        << d.differences[0];
    EXPECT_NE(d.differences[0].find("(vm:release); other: AMD EPYC"), std::string::npos);
    EXPECT_EQ(d.differences[1].rfind("flags: -ffp-contract=off -O2 -DNDEBUG (vm:release); -O3 "
                                     "-O2 -DNDEBUG (other:release)",
                                     0),
              0u)
        << d.differences[1];
    EXPECT_EQ(d.differences[2],
              "kernel: Linux 6.18.44-fc-v4990 x86_64 (vm:release); Linux 6.2.0 x86_64 "
              "(other:release)");
    // A run set beside itself has no differences, although its two columns must still get distinct
    // labels.
    EXPECT_TRUE(compare_runs({pair[0], pair[0]}).differences.empty());
}

// A program's own setting is a difference only between runs that ran that program.
TEST(CompareContext, AProgramsSettingDiffersOnlyBetweenRunsThatRanIt) {
    const auto pair = load({repeat_pair});
    // The program and its figures are both taken out, so nothing in this run says that dhrybench
    // ran. The changed setting is left in the record on purpose: it must be ignored because of the
    // absent program, not because it is absent too.
    json without_dhrybench = pair[1].results;
    without_dhrybench["programs"].erase("dhrybench");
    json& figures = without_dhrybench["figures"];
    figures.erase(std::remove_if(figures.begin(), figures.end(),
                                 [](const json& f) { return f["program"] == "dhrybench"; }),
                  figures.end());
    without_dhrybench["run"]["settings"]["dhrybench_target_ms"] = 40000;
    // The counterpart: the same changed setting in a run that still has dhrybench, which must be
    // reported. Without this case, a comparison that ignored the setting altogether would pass.
    json longer = pair[1].results;
    longer["run"]["settings"]["dhrybench_target_ms"] = 40000;
    auto differs = [](const Comparison& c) {
        for (const auto& d : c.differences)
            if (d.rfind("dhrybench_target_ms:", 0) == 0) return true;
        return false;
    };
    EXPECT_FALSE(differs(compare_runs({pair[0], loaded(without_dhrybench)})));
    EXPECT_EQ(comparison_markdown(compare_runs({pair[0], loaded(without_dhrybench)}))
                  .find("dhrybench_target_ms"),
              std::string::npos);
    EXPECT_TRUE(differs(compare_runs({pair[0], loaded(longer)})));
}

TEST(CompareLabels, RunsOfOneBuildAreToldApartByMachineThenFolderThenNumber) {
    json other_host = results_of(run_of("clang"));
    other_host["machine"]["hostname"] = "other";
    const auto clang = load({run_of("clang")})[0];
    const auto repeat = load({repeat_run})[0];
    // Each case needs one more mark than a plain build name, in the order of the test's name. The
    // same host and build fall back to the folder names; another host settles it before the folder
    // is looked at, so "tampered" does not appear; the same folder twice leaves just a number, and
    // the first keeps its plain label. Different builds need no mark.
    const struct {
        std::vector<LoadedRun> runs;
        std::vector<std::string> want;
    } cases[] = {
        {{clang, repeat}, {"20261221-094842-clang", "20261221-095036-clang"}},
        {{clang, loaded(other_host)}, {"vm:clang", "other:clang"}},
        {{clang, clang}, {"clang", "clang (2)"}},
        {{clang, load({run_of("release")})[0]}, {"clang", "release"}},
    };
    for (const auto& c : cases) EXPECT_EQ(labels(compare_runs(c.runs)), c.want);
}

// ---- whetbench's Result column ---------------------------------------------------------------

TEST(CompareResults, NoRealBuildOfTheKitIsFlaggedAndTheX87ExtendedDigitsAreShown) {
    const Comparison c = compare_runs(load({matrix_dir}));
    EXPECT_FALSE(c.any_flagged());
    EXPECT_TRUE(c.all_passed());
    ASSERT_EQ(c.checked_rows.size(), 8u);
    for (const auto& row : c.checked_rows) {
        // The first run is checked here as well, since Results are measured against a fixed
        // reference for each section and not against the first column.
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_TRUE(row.cells[i].present);
            EXPECT_FALSE(row.cells[i].flagged) << c.runs[i].label << " N" << row.number;
            // Only x87-extended keeps values unrounded across statements.
            if (c.runs[i].label != "x87-extended") {
                EXPECT_EQ(*row.cells[i].relative_difference, 0.0);
            }
        }
    }
    const std::string md = comparison_markdown(c);
    EXPECT_NE(md.find("| N1 floating point | -1.12475013732910156 |     1e-03 | "
                      "-1.12475013732910156 (= reference) |"),
              std::string::npos)
        << md;
    // The two N1 values differ by about 0.000336, which over 1.12475 is 3.0e-04. That is below the
    // section's tolerance of 1e-03, so the cell shows the distance without a flag.
    EXPECT_NE(md.find("-1.12441420555114746 (3.0e-04 off)"), std::string::npos);
    // Split to fit 100 columns, the six runs' results still sit two to a table where two fit,
    // each part led by the section; the x87 pair side by side shows where they part.
    EXPECT_NE(md.find("\n| N1 floating point | -1.12475013732910156 (= reference) | "
                      "-1.12441420555114746 (3.0e-04 off) |\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("\n| section           |                         gcc-native |"
                      "                              clang |\n"),
              std::string::npos);
    EXPECT_NE(md.find("| N3 if then else   |  1.00000000000000000 |     exact |"),
              std::string::npos);
    // Each search text includes the punctuation of one place: the colon follows the word in a
    // run's own entry, and the bracket stands before it in a cell. The bare word is not searched
    // for, so an explanation may use it.
    EXPECT_EQ(md.find("FLAGGED:"), std::string::npos);   // no run
    EXPECT_EQ(md.find(") FLAGGED"), std::string::npos);  // no cell
}

TEST(CompareResults, AResultBeyondItsSectionsToleranceFlagsTheRunAndSaysWhere) {
    // The factors show that the tolerance belongs to the section: N2 passes at 3 parts in ten
    // thousand, while N8 is flagged at 3 in a million and N3 at 1 in ten million.
    const struct {
        int section;
        double factor;  // the tampered Result: the recorded one times this
        bool flagged;
    } cases[] = {
        {2, 1.01, true},       // a real fault: a percent off
        {2, 1.0003, false},    // the x87-extended spread
        {3, 1.0000001, true},  // an exact section a hair off
        {8, 1.000003, true},   // N8 through the float overloads of exp and sqrt
    };
    const LoadedRun release = load({run_of("release")})[0];
    for (const auto& tc : cases) {
        // A new copy for each case, so one tampered section does not carry over and the check for
        // exactly one flag holds.
        json tampered = release.results;
        json& s = section(tampered, tc.section);
        const double value = s["result"].get<double>() * tc.factor;
        char text[64];
        // The number and its text are changed together. The flag and the tables quote the text,
        // while the tolerance is a matter of the number, and a copy with only one of them changed
        // would contradict itself.
        std::snprintf(text, sizeof text, "%.17f", value);
        s["result"] = value;
        s["result_text"] = text;
        const Comparison c = compare_runs({release, loaded(tampered)});
        EXPECT_EQ(c.runs[1].flagged(), tc.flagged) << "N" << tc.section << " x " << tc.factor;
        // Rows are in section order and sections count from 1, so N2 is row 1.
        EXPECT_EQ(c.checked_rows[tc.section - 1].cells[1].flagged, tc.flagged);
        // The unaltered run stays clean of flags even though it is the one compared against; the
        // fault is laid to the run that has it.
        EXPECT_FALSE(c.runs[0].flagged());
        EXPECT_EQ(c.any_flagged(), tc.flagged);
        if (!tc.flagged) continue;
        ASSERT_EQ(c.runs[1].result_flags.size(), 1u);
        EXPECT_EQ(c.runs[1].result_flags[0], "N" + std::to_string(tc.section) + " Result " + text);
        const std::string md = comparison_markdown(c);
        EXPECT_NE(md.find("FLAGGED: N" + std::to_string(tc.section) + " Result " + text),
                  std::string::npos)
            << md;
        EXPECT_NE(md.find(std::string(text) + " ("), std::string::npos);
        EXPECT_NE(comparison_html(c).find("Result column FLAGGED"), std::string::npos);
    }
}

// ---- the page ---------------------------------------------------------------------------------

TEST(ComparePage, LoadsNothingFromAnywhereAndCarriesTheChartFiguresOfItsRuns) {
    const Comparison c = compare_runs(load({matrix_dir}));
    const std::string page = comparison_html(c);
    // A search of the plain text for the ways in which markup, styles and scripts load things. It
    // makes no difference between code and data, so one of these strings in a label or note would
    // fail it too.
    for (const char* outside : {"<link", " src=", "url(", "@import", "fetch(", "XMLHttpRequest"}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
    // The only address is the SVG namespace, a name rather than a place to load from.
    std::size_t at = 0, addresses = 0;
    while ((at = page.find("http", at)) != std::string::npos) {
        // 26 is the length of the namespace string, so the comparison covers it in full. Stepping
        // on by one afterwards keeps the next search from finding the same place again.
        EXPECT_EQ(page.compare(at, 26, "http://www.w3.org/2000/svg"), 0) << page.substr(at, 60);
        ++at;
        ++addresses;
    }
    EXPECT_EQ(addresses, 1u);

    const std::string open = "<script type=\"application/json\" id=\"benchkit-data\">";
    const auto begin = page.find(open);
    ASSERT_NE(begin, std::string::npos);
    // Takes the first closing tag after the opening one, as a browser does. Data that held such a
    // tag unescaped would be cut short here and fail to parse.
    const auto end = page.find("</script>", begin);
    const json data = json::parse(page.substr(begin + open.size(), end - begin - open.size()));
    EXPECT_EQ(data, html_chart_data(c));
    ASSERT_EQ(data["bars"].size(), 3u);
    EXPECT_EQ(data["bars"][0]["id"], "mwips");
    // Value 4 belongs to x87-extended. Checking a later column shows that the chart keeps the
    // order of the runs and does not just start with the right one.
    EXPECT_EQ(data["bars"][0]["values"][4],
              find_figure(c, "whetbench", "mwips")->values[4].value());
    EXPECT_EQ(data["sections"].size(), 8u);
    EXPECT_EQ(data["sort"]["routines"].size(), 5u);
    EXPECT_EQ(data["sort"]["lengths"].size(), 14u);
}

TEST(ComparePage, LabelsAndDescriptionsThatLookLikeMarkupStayText) {
    json odd = results_of(run_of("clang"));
    // The label is what follows the last slash, so the markup has to do without a closing tag: the
    // slash in one would cut the label there.
    odd["run"]["settings"]["build"] = "/tmp/<b>x";
    Comparison c = compare_runs({load({run_of("release")})[0], loaded(odd)});
    ASSERT_EQ(c.runs[1].label, "<b>x");
    // Set on the finished Comparison, so the escaping must be done by comparison_html() when it
    // writes and cannot be left to compare_runs().
    c.runs[1].description = "</script><i>y";  // a preset's display name
    const std::string page = comparison_html(c);
    EXPECT_EQ(page.find("<b>x"), std::string::npos);
    EXPECT_EQ(page.find("<i>y"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;x"), std::string::npos);
    EXPECT_NE(page.find("&lt;/script&gt;&lt;i&gt;y"), std::string::npos);
    // Counts closing tags in the whole page. One from the description that got into a data block
    // unescaped would end that block early and raise the count to three.
    std::size_t closes = 0;
    for (std::size_t at = 0; (at = page.find("</script>", at)) != std::string::npos; ++at) ++closes;
    EXPECT_EQ(closes, 2u);  // the data block and the drawing script, nothing else
}

TEST_F(TempDir, TheThreeFilesAreWrittenAndTheMarkdownIsTheOneShown) {
    const Comparison c = compare_runs(load({matrix_dir}));
    std::string error;
    // The "out" folder does not exist yet, so the call must create it. The files are then compared
    // with the strings in full, which also requires each of the three functions to give the same
    // text when called twice.
    ASSERT_TRUE(write_comparison_files(c, dir / "out", error)) << error;
    EXPECT_EQ(read_test_file((dir / "out/comparison.md").string()), comparison_markdown(c));
    EXPECT_EQ(read_test_file((dir / "out/comparison.csv").string()), comparison_csv(c));
    EXPECT_EQ(read_test_file((dir / "out/comparison.html").string()), comparison_html(c));
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the user has, and the message can be tested on each machine.
    write("file", "");
    EXPECT_FALSE(write_comparison_files(c, dir / "file" / "out", error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

// ---- copies at once --------------------------------------------------------------------------

TEST(CompareCopies, ARunOfCopiesSitsBesideOrdinaryRunsWithItsScalingFromTheRecord) {
    const auto runs = load({run_of("release"), copies_run});
    ASSERT_EQ(runs.size(), 2u);
    // The two recordings use different schemas, 1 without copies and 2 with them, and one
    // comparison must take both.
    EXPECT_EQ(runs[0].results.schema, 1);
    EXPECT_EQ(runs[1].results.schema, 2);
    const Comparison c = compare_runs(runs);
    ASSERT_EQ(c.copies.size(), 2u);  // dhrybench DMIPS, resizebench
    const json copies_recorded = recorded_json(runs[1]);
    const json& counts = copies_recorded["copies"]["counts"];
    for (const auto& series : c.copies) {
        EXPECT_TRUE(series.runs[0].empty());  // the ordinary run has no copies
        ASSERT_EQ(series.runs[1].size(), 3u) << series.figure;
        // Index k runs over the recorded counts of 1, 2 and 4 copies, so it is a position and not
        // the number of copies; that number is read from the record.
        for (std::size_t k = 0; k < 3; ++k) {
            const CopiesPoint& p = series.runs[1][k];
            const json& recorded = counts[k]["programs"][series.program];
            EXPECT_EQ(p.copies, counts[k]["copies"].get<int>());
            bool found = false;
            for (const auto& s : recorded["scaling"]) {
                if (s["figure"] != series.figure) continue;
                found = true;
                EXPECT_EQ(p.aggregate, s["aggregate"].get<double>());
                EXPECT_EQ(p.efficiency, s["efficiency"].get<double>());
                EXPECT_EQ(p.spread, s["spread"].get<double>());
                // Copies are numbered from 1 in the record while its array starts at 0: slowest
                // copy 2 is entry 1. The comparison gives the processor that copy ran on, not the
                // copy's number.
                EXPECT_EQ(p.slowest_cpu,
                          recorded["copies"][s["slowest_copy"].get<int>() - 1]["cpu"].get<int>());
            }
            // Without this check a series that the record does not contain would pass, because the
            // loop above would compare nothing.
            EXPECT_TRUE(found) << series.figure;
        }
        // One copy is its own baseline, so its efficiency is exactly 1 and no rounding has to be
        // allowed for.
        EXPECT_EQ(series.runs[1][0].efficiency, 1.0);
    }
    EXPECT_EQ(c.copies[0].figure, "dmips");
    EXPECT_EQ(c.copies[1].unit, "calls/s");

    const std::string md = comparison_markdown(c);
    EXPECT_NE(md.find("## Copies at once"), std::string::npos);
    // Series 0 is DMIPS, run 1 the run of copies, and point 2 the count of four. Efficiency and
    // spread are stored as fractions, so the expected text multiplies them by 100.
    const CopiesPoint& four = c.copies[0].runs[1][2];
    char row[128];
    std::snprintf(row, sizeof row, "%.3f (%.1f %%, spread %.1f %%)", *four.aggregate,
                  *four.efficiency * 100, *four.spread * 100);
    EXPECT_NE(md.find(row), std::string::npos) << row << "\n" << md;
    // The per-count figures are in the long form too.
    ASSERT_NE(find_figure(c, "dhrybench", "copies4.dmips.aggregate"), nullptr);
    // The name holds the count, the figure and the measure, so each count gets a row of its own.
    // Both sides are optionals and the row was just shown to exist, so an absent value on one side
    // fails the test.
    EXPECT_EQ(find_figure(c, "dhrybench", "copies4.dmips.aggregate")->values[1], four.aggregate);
}

TEST(CompareCopies, ThePageDrawsTheCopiesFromItsOwnDataBlockAndOnlyThen) {
    const Comparison without = compare_runs(load({matrix_dir}));
    EXPECT_EQ(comparison_html(without).find("benchkit-copies"), std::string::npos);

    // Here the run of copies is alone and so is run 0, unlike the test before, where an ordinary
    // run came first.
    const Comparison c = compare_runs(load({copies_run}));
    const std::string page = comparison_html(c);
    const std::string open = "<script type=\"application/json\" id=\"benchkit-copies\">";
    const auto begin = page.find(open);
    ASSERT_NE(begin, std::string::npos);
    const auto end = page.find("</script>", begin);
    const json data = json::parse(page.substr(begin + open.size(), end - begin - open.size()));
    ASSERT_EQ(data["series"].size(), 2u);
    const json& points = data["series"][0]["runs"][0];
    ASSERT_EQ(points.size(), 3u);
    // The ideal line: copies times the one-copy aggregate.
    EXPECT_EQ(points[2]["ideal"].get<double>(), 4 * points[0]["aggregate"].get<double>());
    EXPECT_EQ(points[2]["aggregate"].get<double>(), c.copies[0].runs[0][2].aggregate.value());
    EXPECT_NE(page.find("data-copies-slot=\"1\""), std::string::npos);
}
