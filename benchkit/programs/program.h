// Everything benchkit knows of one of the kit's programs, in one description: how its output is
// read, its figures and checks, its headline figure, the summary's rows and how its figures add
// up over copies. Every layer takes a program's particulars from here; a program that is not
// described is an error, never read as another program.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "programs/figures.h"
#include "programs/validation.h"

namespace benchkit {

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

struct ProgramDescription {
    std::string name;
    // Reads one run's standard output. `count_given`: the run or call count benchkit gave it.
    ProgramReading (*read)(const std::string& out, long long count_given, int repetition);
    std::optional<Headline> headline;
    // Without a headline figure: what adaptive repetition watches instead, and its CV over the
    // figures gathered so far (the least steady of several).
    std::string repetition_watch;
    std::optional<double> (*repetition_cv)(const std::vector<Figure>& figures) = nullptr;
    std::vector<SummaryRow> summary_rows;
    Aggregate (*aggregate)(const std::string& figure, const std::string& unit);
    // More figures whose scaling the copies' tables show, from the figures the counts hold.
    std::vector<CopiesFigure> (*copies_figures)(const std::vector<std::string>& figures) = nullptr;
};

}  // namespace benchkit
