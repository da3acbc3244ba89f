// Everything benchkit knows of one of the kit's programs, in one description: how its output is
// read, its figures and checks, its headline figure, the summary's rows and how its figures add
// up over copies. Every layer takes a program's particulars from here; a program that is not
// described is an error, never read as another program.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "programs/figures.h"
#include "programs/sections.h"
#include "programs/validation.h"

namespace benchkit {

// What benchkit knows of one run besides its output: the count it gave the program, the
// repetition, and the wall time the program ran (empty where it is not to be compared: the
// programs run on a test's scripted clock).
struct RunFacts {
    long long count_given = 0;
    int repetition = 1;
    std::optional<double> wall_seconds;
};

// What one run shows once read: its parsed output (results.json's "parsed"), its figures and
// the checks its output failed.
struct ProgramReading {
    nlohmann::json parsed;
    std::vector<Measure> measures;
    std::vector<Failure> failures;
};

// The program's one figure that stands for it: in the comparison's headline table, the page's
// bars, the copies' scaling and adaptive repetition's CV.
struct Headline {
    std::string figure;         // e.g. "mwips"
    std::string chart_id;       // the page's slot for its bar chart, e.g. "mwips"
    std::string title;          // in the comparison's table, e.g. "resizebench time per call"
    std::string chart_title;    // on the page and in the copies' tables
    std::string better;         // "higher is better" or "lower is better"
    std::string chart_caption;  // below the page's bar chart's title
};

// What the figures of one unit are: which way is better (a ratio between two runs only for
// higher or lower), whether they add up over copies as a sum (rates), and whether they are
// counts of executed work (exact: a ratio needs no samples).
struct UnitMeaning {
    std::string unit;
    Direction direction = Direction::plain;
    bool sums_over_copies = false;
    bool counted = false;
};

// A figure of the summary's table, with its name for people.
struct SummaryRow {
    std::string figure, label;
};

// A figure whose scaling over copies is shown besides the headline (sortbench's routines).
struct CopiesFigure {
    std::string figure, title;
};

// How a figure adds up over copies: as a rate (the sum), as a time per call (copies over the mean
// time, a rate per second), or not at all (counts, totals, check values).
enum class Aggregate { none, rate, time_per_call };

// How benchkit finds a program's count before its measured runs.
enum class CountSearch {
    none,
    // A run count on standard input, from probes of growing counts; a measured run that stays
    // under the target's minimum is retried with more runs (dhrybench).
    runs_on_stdin,
    // A call count given as -cN, from probes of 1, 10, 100 … calls (resizebench).
    calls_option,
};

// The time a found count aims at, set with --<program>-target-ms.
struct CountTarget {
    double default_ms = 0;
    double least_ms = 0;    // the least the option takes
    double minimum_ms = 0;  // a measured run shorter than this does not count (0: none)
    std::string help;
};

// How benchkit starts the program.
struct Launch {
    std::vector<std::string> arguments;  // on every run, e.g. whetbench's "N"
    CountSearch count = CountSearch::none;
    std::optional<CountTarget> target;  // with a count search
    // Far above any sound run, so that a hung program cannot hang the kit.
    double time_limit_seconds = 900;
    // Repeated only when asked (whetbench: one run takes two minutes), and without warm-up runs.
    bool long_run = false;
    // The time left read from its output as it runs (whetbench's sections).
    bool progress_from_output = false;
    // What the count search reads of a probe: that it ran too short to count (dhrybench), or
    // the time per call it printed (resizebench).
    bool (*too_short)(const std::string& out) = nullptr;
    std::optional<double> (*ms_per_call)(const std::string& out) = nullptr;
    // The count its output says it was given (dhrybench's runs, resizebench's calls): what an
    // output taken elsewhere (benchkit import) is checked against, as no count was given there.
    std::optional<long long> (*count_printed)(const std::string& out) = nullptr;
};

// A stretch of the timed work whose executed instructions (and simulated misses) become figures
// per unit of work: the spans it covers, each the work between a clock reading's return and the
// next reading's call, and the units of work done in them.
struct CountedWork {
    std::string figure;                // the figures' stem: "N1" gives "N1.instructions"; "" none
    std::vector<std::size_t> spans;    // indices into the run's spans, from 0
    double units = 0;                  // passes, Dhrystones, calls
};

// How an instruction-counting run (`benchkit run --instructions`) starts the program under
// callgrind and divides what it executed into figures per unit of work. The program's sources
// stay as they are: collection is cut at the calls of the function that reads its clock.
struct Counting {
    std::string clock_function;  // as callgrind names it, e.g. "what_time()"
    std::string unit_of_work;    // "pass (x 100)", "Dhrystone", "call"
    // The count it is given as in a timed run (its runs, its calls); none for a program
    // without a count search. A fixed one: the emulator's counts do not depend on it.
    long long count = 0;
    // What runs in the program's place, built beside it from the same objects of its timed work
    // ("" : the program itself): its clocks scripted by `environment` (whetbench: a pass count
    // that no timing moves; dhrybench: a run time that always reaches its minimum), or fewer
    // calls (sortbench).
    std::string executable = "";
    // It stands in with the cache simulation too; false where its smaller data would fit caches
    // that the program's overflows, so that its misses would not be the program's.
    bool executable_with_cache_sim = true;
    std::vector<std::pair<std::string, std::string>> environment = {};
    // Its checks against the reference arithmetic (check "result") hold for the processor's
    // x87 evaluation in 80 bits, which the emulator does in 64: in an x87 build they are listed
    // as not judged rather than failed.
    bool x87_checks_not_judged = false;
    // The work of the run from its output and its number of spans; empty with the reason in
    // `problem` when they do not fit each other.
    std::vector<CountedWork> (*work)(const std::string& out, std::size_t spans,
                                     std::string& problem) = nullptr;
};

struct ProgramDescription {
    std::string name;
    Launch launch;
    // Reads one run's standard output and checks it: against its own figures and the facts.
    ProgramReading (*read)(const std::string& out, const RunFacts& facts);
    // Every unit its figures are in, the unit of its copies' aggregates among them: a figure
    // in a unit it does not give fails the run's checks.
    std::vector<UnitMeaning> units;
    std::optional<Headline> headline;
    // Without a headline figure: what adaptive repetition watches instead, and its CV over the
    // figures gathered so far (the least steady of several).
    std::string repetition_watch;
    std::optional<double> (*repetition_cv)(const std::vector<Figure>& figures) = nullptr;
    std::vector<SummaryRow> summary_rows;
    Aggregate (*aggregate)(const std::string& figure, const std::string& unit);
    // The unit of a time per call added up over copies: calls (or runs) per second.
    std::string per_second_unit = "";
    // Its output names the build: the labels it printed are the build's own.
    bool labels_build = false;
    // Its figures are timed on a wall clock (not on its processor time): time it spent waiting
    // for the processor is in them.
    bool times_on_wall_clock = false;
    // More figures whose scaling the copies' tables show, from the figures the counts hold.
    std::vector<CopiesFigure> (*copies_figures)(const std::vector<std::string>& figures) = nullptr;
    std::optional<Counting> counting;  // empty: the program is not counted
    // The count a total depends on (dhrybench's elapsed time on its run count): where two runs
    // ran different counts, the ratio of their totals measures the counts, and none is given.
    const char* (*count_behind)(const std::string& figure) = nullptr;
    // The one measurement a figure is derived from, named by one of its figures (dhrybench's
    // runs per second, time per run and elapsed time are its DMIPS measured once): a comparison
    // tests each measurement once. Null: every figure is a measurement of its own.
    std::string (*measurement_of)(const std::string& figure) = nullptr;
    // Build settings (cache variables) with their standard values: a build made with another
    // value gives figures of its own, and its runs say so (whetbench's time aim).
    std::vector<std::pair<std::string, std::string>> standard_build_settings = {};
    // The character set its output is in (iconv's name); benchkit keeps a UTF-8 copy beside the
    // exact bytes of an output that is not UTF-8.
    const char* output_encoding = "UTF-8";

    // Its own sections of the summary, the comparison and the page (sections.h): hooks the
    // output layer calls for every program that has them, never a branch on its name.
    ProgramSections sections = {};
    // Its parsed output as read back from a results.json, through its own typed form (members
    // missing or mistyped there read as empty). Null: kept as the file has it.
    nlohmann::json (*parsed_read_back)(const nlohmann::json& parsed) = nullptr;
};

}  // namespace benchkit
