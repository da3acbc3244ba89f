// `benchkit compare`: sets the results of several runs side by side, one column per run, with
// the ratio of every figure to the first run, and checks whetbench's Result column of every run
// against the reference arithmetic. The Markdown, CSV and HTML writers all read one Comparison.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "results/results.h"
#include "stats/stats.h"
#include "util/output.h"

namespace benchkit {

// One run as recorded in its results.json.
struct LoadedRun {
    std::filesystem::path file;  // the results.json it came from
    ResultsDocument results;
    // Figures the file cannot hold (see impossible_figures): left out of the comparison, and
    // the run marked with them.
    std::vector<std::string> refused = {};
};

// Reads the runs the user named, in the order given: a run folder, a results.json, or a folder
// of run folders (what `benchkit matrix` writes), whose runs are taken in the order they started.
// False with a message naming the input when one cannot be read, is not JSON, is of a schema
// other than those this benchkit reads (1 and 2) or is not a run.
// Folders of a folder of runs that hold a run's output but no results.json (a run killed before
// it could write one) are not compared; each is named in `skipped`, when given.
bool load_runs(const std::vector<std::filesystem::path>& inputs, std::vector<LoadedRun>& runs,
               std::string& error, std::vector<std::string>* skipped = nullptr);
bool load_run_file(const std::filesystem::path& file, LoadedRun& run, std::string& error);

// What the tables say about a run besides its figures.
struct RunColumn {
    std::string label;        // column heading, unique among the compared runs
    std::string description;  // what the build is, e.g. a preset's display name; may be empty
    std::string source;       // the results.json
    std::string folder;       // the run folder's name
    std::string started;
    std::string hostname, machine;  // machine: processor, logical processors, memory, OS
    std::string processor, kernel;  // as recorded, for telling where runs differ
    std::string machine_identity;   // host, processor, processors, memory, OS: not the kernel
    std::string compiler;           // e.g. "GNU 12.2.0"
    std::string compiler_label, options_label;  // as whetbench printed them
    std::string build_type, flags;
    // Where its programs were built when that was not where they ran, e.g. "built on h1
    // (x86_64, Debian 12), copied by ./kit fleet --ship-build"; empty: built where they ran.
    std::string build_origin;
    int repeat = 1;
    bool validation_passed = false;
    std::string interrupted;                // "SIGTERM during dhrybench; not run: ..." when stopped
    std::vector<std::string> not_recorded;  // programs asked for that have no run recorded
    std::vector<std::string> non_standard;  // settings that make it other than a standard run
    bool has_checked_values = false;        // its values checked against a reference are recorded
    std::vector<std::string> failures;      // "program: reason" of its own validation
    std::vector<std::string> warnings;      // warning ids
    // The settings of `benchkit run` that change what a figure measures, name and value as
    // given ("dhrybench_target_ms", "5000"); runs whose settings differ are said to.
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> warning_texts;  // "id: message", the numbers behind each
    // With a warning of others' work during the run: the tasks that ran on average meanwhile.
    std::optional<double> load_tasks;
    // Measured in the same interleaved rounds as the first run: its ratios are paired by round.
    bool paired_with_first = false;
    // A run of copies whose one-copy figures stand in its column of the figure tables.
    bool one_copy_figures = false;
    // Sections whose Result differs from the reference arithmetic beyond the tolerance; a run
    // with any is flagged.
    std::vector<std::string> result_flags;
    bool flagged() const { return !result_flags.empty(); }
};

// One figure of every run: the recorded value (the median over repetitions), empty where a run
// lacks it or could not know it.
struct FigureRow {
    std::string program, figure, unit;
    std::vector<std::optional<double>> values = {};
    std::vector<std::optional<double>> cv = {};  // coefficient of variation, when repeated
    std::vector<int> decimals = {};              // as the program printed them; -1 when not known
    std::vector<std::vector<double>> samples = {};  // [run]: the known samples
    std::vector<Statistics> stats = {};             // [run]: their spread
    std::vector<RatioEstimate> ratios = {};         // [run]: against the first run ([0] empty)
    // [run][repetition - 1]: the samples by repetition, empty where one is missing.
    std::vector<std::vector<std::optional<double>>> by_repetition = {};
    std::vector<bool> one_copy = {};  // [run]: the one-copy figure of a run of copies
    // [run]: why it gets no ratio though its unit has one (a total over a count that differs
    // from the first run's); empty where it gets one.
    std::vector<std::string> no_ratio = {};
};

struct CheckedCell {
    bool present = false;
    std::string text;  // as whetbench printed it, blanks trimmed
    std::optional<double> value;
    std::optional<double> relative_difference;  // |value - reference| / |reference|
    bool flagged = false;                       // beyond what the build variants may differ by
};

struct CheckedRow {
    int number = 0;  // section N1 … N8
    std::string title;
    double reference = 0;  // the reference arithmetic's value
    double tolerance = 0;  // relative, as the validation of `benchkit run` allows it
    bool exact = false;    // tolerance 0 (N3, N4, N7): every build prints the reference
    std::vector<CheckedCell> cells;
};

// A part's rate and seconds per run, for its chart (whetbench's sections).
struct PartRow {
    int number = 0;
    std::string title, kind;  // kind: "MFLOPS" or "MOPS"
    std::vector<std::optional<double>> rate, seconds;
};

// A series by run and length (sortbench's routines: microseconds per call).
struct CurveRows {
    std::string id, title;
    std::vector<std::vector<std::optional<double>>> points;  // [run][length]
};

// A row shown above the figures, one cell per run: what heads each run's column.
struct ContextRow {
    std::string title;
    std::vector<std::string> cells;
};

// Runs of several copies at once (`benchkit run --copies`): a headline figure's aggregate over
// all copies against the copy count.
struct CopiesSeries {
    std::string program, figure, title, unit;    // unit of the aggregate
    std::vector<std::vector<CopiesPoint>> runs;  // [run]; empty where a run has no such counts
};

// Results of many machines, `compare --fleet`: the hosts grouped by machine identity, each
// headline figure's median and spread per group, and the hosts that stray from their group.
struct FleetFigure {
    std::string program, figure, title, unit;
    std::size_t known = 0;  // hosts of the group with the figure
    std::optional<double> median = {},
                          robust_sd = {};  // robust_sd: 1.4826 x the median absolute deviation
    std::optional<double> least = {}, greatest = {};
    // The distance a host's figure is measured in: the robust sd, at least fleet_sd_floor of
    // the median.
    std::optional<double> yardstick = {};
    // The distance beyond which a host strays: fleet_stray_sds yardsticks; empty where the
    // group has too few hosts to judge.
    std::optional<double> threshold = {};
};

struct FleetGroup {
    std::string identity;  // processor model and memory (and the build, where there are several)
    std::vector<std::size_t> runs = {};
    std::vector<FleetFigure> figures = {};  // one per headline figure the group's hosts have
};

struct FleetStraggler {
    std::size_t run = 0, group = 0;
    std::string program, figure, title, unit;
    double value = 0, median = 0;
    double percent = 0;     // (value - median) / median x 100
    double robust_sds = 0;  // (value - median) / the group's yardstick
    bool worse = false;     // in the figure's own direction: slower
};

struct FleetSummary {
    // How the hosts came by their programs: each built its own, or one build was copied.
    std::string builds;
    std::vector<FleetGroup> groups;
    std::vector<std::size_t> group_of;       // [run]: its group
    std::vector<FleetStraggler> stragglers;  // farthest first
};

// A host strays when its figure lies farther than this many robust sds from its group's median,
inline constexpr double fleet_stray_sds = 3.5;
// the robust sd taken as at least this share of the median, so that a group of near-equal hosts
// does not call a difference of a few tenths of a percent a stray,
inline constexpr double fleet_sd_floor = 0.01;
// in a group of at least this many hosts with the figure.
inline constexpr std::size_t fleet_min_group = 3;
// Beyond this many runs the Markdown leaves out the tables with one column per run.
inline constexpr std::size_t fleet_markdown_columns = 12;

// A program's own section (programs/sections.h) in the comparison: the program and the hook of
// its description; no hook where no compared program has that kind of section.
template <class Hook>
struct SectionHook {
    std::string program;
    const Hook* hook = nullptr;
};

struct Comparison {
    std::vector<RunColumn> runs;
    std::optional<FleetSummary> fleet;  // with ColumnNames::by_host
    std::vector<FigureRow> figures;     // every figure, in the order first seen
    // The programs' own sections: the values checked against a reference, one row per part;
    // a chart per part; the curves against a length, a row per series.
    SectionHook<ReferenceCheck> checked;
    SectionHook<PartCharts> charted;
    SectionHook<LengthCurves> curves;
    std::vector<CheckedRow> checked_rows;
    std::vector<PartRow> part_rows;
    std::vector<long long> curve_lengths;
    std::vector<CurveRows> curve_rows;
    std::vector<CopiesSeries> copies;
    std::vector<std::string> notes;  // shown above the tables (e.g. skipped builds)
    // Where the runs differ in machine, compiler, flags or kernel: "compiler: GNU 12.2.0
    // (release), Clang 14.0.6 (clang)", one entry per fact that differs.
    std::vector<std::string> differences;
    // Rows heading the runs' columns (each machine, for runs of many machines); may be empty.
    std::vector<ContextRow> context;
    // A paired ratio shown within this many percent of 1 is equivalent.
    double equivalence_percent = default_equivalence_percent;
    // The looks of a matrix that ran until its figures were decided: each verdict is held to
    // the rate over this many looks.
    int looks = 1;

    bool any_flagged() const;
    bool all_passed() const;
};

// How the columns are named: after the build, or, for results fetched from many machines
// (<fleet>/<host>/<run folder>/, what `./kit fleet` writes), after the host.
enum class ColumnNames { by_build, by_host };

Comparison compare_runs(const std::vector<LoadedRun>& runs,
                        ColumnNames names = ColumnNames::by_build,
                        double equivalence_percent = default_equivalence_percent,
                        int looks = 1);

// Results of many machines: the runs of one build side by side, builds in the order first
// seen, hosts in the order given.
void group_runs_by_build(std::vector<LoadedRun>& runs);
// Names each column after its host, the folder holding its run folder (host:build where the
// runs are of several builds), and heads it with the machine's processor, memory, operating
// system and compiler. compare_runs does it for ColumnNames::by_host.
void label_columns_by_host(Comparison& c, const std::vector<LoadedRun>& runs);
// What `./kit fleet` knows of the fleet run it compares, which the runs themselves cannot say.
struct FleetRunFacts {
    // Hosts it asked whose results it has not, with why: not among the runs compared.
    std::vector<std::pair<std::string, std::string>> not_answered;
    // Runs (host, run folder) kept from earlier fleet runs, of hosts it did not ask.
    std::vector<std::pair<std::string, std::string>> kept;
    // Hosts whose clock is more than a minute off from the controller's: seconds ahead (> 0)
    // or behind (< 0).
    std::vector<std::pair<std::string, long long>> clocks;
};
// fleet-run.json as `./kit fleet` writes it; false with the reason when it cannot be read.
bool read_fleet_run_facts(const std::filesystem::path& file, FleetRunFacts& facts,
                          std::string& error);
// Says those facts above the tables: the hosts that did not answer and why, which results
// are older (those kept from earlier fleet runs, in place of a guess from the hosts' clocks)
// and the clocks that are off.
void note_fleet_run(Comparison& c, const FleetRunFacts& facts);
// The groups, their spread and the hosts that stray; compare_runs does it for ColumnNames::by_host.
FleetSummary summarise_fleet(const Comparison& c, const std::vector<LoadedRun>& runs);
// The rule by which a host strays, said with the stragglers.
std::string fleet_rule();

// The row of a figure, or null.
const FigureRow* find_figure(const Comparison& c, const std::string& program,
                             const std::string& figure);
// value of run / value of the first run; empty when either is unknown or the first is zero.
std::optional<double> ratio_to_first(const FigureRow& row, std::size_t run);
// The one ratio of a figure of a run to the first that every output gives: the one its interval
// and verdict are about (of the geometric means, or of the per-round ratios when paired), the
// exact ratio of a count, the ratio of the values with one sample.
std::optional<double> compared_ratio(const FigureRow& row, std::size_t run);

// Whether a figure is a value checked against a reference (compared in its own table).
bool is_checked_figure(const FigureRow& row);

std::string comparison_markdown(const Comparison& c);
// Wide form: program,figure,unit, one value column per run, then one ratio column per run
// after the first.
std::string comparison_csv(const Comparison& c);
// Long form: program,figure,unit,run,run_folder,host,value,n,cv_percent,ratio,ratio_low,
// ratio_high,p,verdict, one row per run and figure (ratio 1 and verdict "baseline" for the
// first run; the ratio columns empty for a figure without a ratio).
std::string comparison_long_csv(const Comparison& c);
// The same, and the page (html_report.h), as the comparison's writers (util/output.h).
bool write_comparison_markdown(const Comparison& c, std::ostream& out, std::string& reason);
bool write_comparison_csv(const Comparison& c, std::ostream& out, std::string& reason);
bool write_comparison_long_csv(const Comparison& c, std::ostream& out, std::string& reason);
bool write_comparison_html(const Comparison& c, std::ostream& out, std::string& reason);

// "benchkit compare: 2 runs": the title of the Markdown and of the page.
std::string comparison_title(const Comparison& c);

// The page of one run (summary.html): the comparison page of it alone, titled "benchkit run
// <folder>": its headline figures, whetbench's sections, sortbench's curves, the copies' charts
// when it ran copies, its machine and build. `file` is its results.json.
std::string run_page_html(const ResultsDocument& results, const std::filesystem::path& file);
// The same as the run's writer (util/output.h) of summary.html.
bool write_run_page(const RunOutputs& run, std::ostream& out, std::string& reason);

// The comparison's writers, one per format: comparison.md, comparison.csv, comparison-long.csv
// and comparison.html.
const std::vector<OutputWriter<Comparison>>& comparison_writers();
// Writes each of them into the folder (made if needed); false with the reason at the first
// file that cannot be written.
bool write_comparison_files(const Comparison& c, const std::filesystem::path& folder,
                            std::string& error);

// The folder itself when it can be made or holds no comparison yet; else the first free one of
// folder-2, folder-3 …, so that an earlier comparison is never overwritten. Empty with the
// reason in `error` when none can be made.
std::filesystem::path fresh_comparison_folder(const std::filesystem::path& folder,
                                              std::string& error);

// A tolerance for people: "exact" for 0, else "1e-03".
std::string format_tolerance(double tolerance);

// Ratio for people: "1.00x", "0.523x"; "n/a" when empty.
std::string format_ratio(std::optional<double> ratio);

// A run's ratio to the first run with its direction for people: "1.12x faster, one sample",
// "1.12x [1.08, 1.15] p 0.008: faster", "1.01x [0.97, 1.04] p 0.40: no clear difference";
// "" where the figure gets no ratio (control counts, the Result column, the first run).
// Counts (instructions, misses) are exact and read "1.01x, 1.23% more instructions".
std::string ratio_words(const FigureRow& row, std::size_t run);
// A count's difference from the first run: "1.23% more instructions", "0.5% fewer misses",
// "same instructions"; "" when either is unknown.
std::string count_change(const FigureRow& row, std::size_t run);
// The same, its verdict qualified by what the pair's runs and figure say of their conditions:
// "slower, under load: 11.9 tasks during clang", ", NOISY".
std::string ratio_words(const Comparison& c, const FigureRow& row, std::size_t run);
// The rule behind the verdicts, said once above the tables: the unpaired and the paired test,
// each said where some run uses it, and the one error rate over the comparison.
std::string verdict_rule();
// `escape`: how the run labels it names are made safe for the page or the Markdown.
std::string verdict_rule(const Comparison& c, std::string (*escape)(const std::string&));
// Whether two runs shared their interleaved rounds (one matrix, one seed).
bool share_rounds(const ResultsDocument& a, const ResultsDocument& b);

}  // namespace benchkit
