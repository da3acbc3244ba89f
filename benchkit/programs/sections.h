// A program's own parts of the outputs, beside the tables every program has: hooks of its
// description, each a kind of section that the summary, the comparison and its page draw alike
// for any program that has it. The hooks read what a run recorded of the program (its parsed
// output, as results.json holds it) and say the texts that head the section.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

// One checked part of one run: the value it printed against the reference.
struct CheckedValue {
    int number = 0;     // the part, 1 …
    std::string title;  // as printed, blanks trimmed
    std::string text;   // the value as printed, blanks trimmed
    std::optional<double> value;
    bool rejected = false;  // beyond what the build variants may differ by
};

// Values each run printed that the program's arithmetic fixes, checked against the reference
// with the tolerance the run's validation allows (whetbench's Result column). The comparison
// gives them a table of their own and no ratio.
struct ReferenceCheck {
    int parts = 0;  // numbered 1 to parts
    double (*reference)(int part) = nullptr;
    double (*tolerance)(int part) = nullptr;  // relative; 0: exact
    // A run's checked values from its parsed output, one per part it printed.
    std::vector<CheckedValue> (*values)(const nlohmann::json& parsed) = nullptr;
    // Whether a figure is one of the checked values.
    bool (*checks_figure)(const std::string& figure) = nullptr;
    std::string (*part_name)(int part) = nullptr;  // e.g. "N1"
    std::string value_name;                        // what a checked value is, e.g. "Result"
    std::string heading;                           // the section's, e.g. "whetbench Result column"
    std::string column;          // the runs table's column, e.g. "whetbench Result"
    std::string markdown_intro;  // below the Markdown's heading
    std::string page_intro;      // below the page's heading
    std::string group_intro;     // below it, for a fleet shown by its groups
};

// A bar chart per part of the program (whetbench's sections): each part's rate figure.
struct PartCharts {
    std::string heading;  // e.g. "whetbench sections"
    std::string better;   // e.g. "higher is better"
    // Kind of the part's rate ("MFLOPS", "MOPS"), and its rate and time figures.
    std::string (*kind)(int part) = nullptr;
    std::string (*rate_figure)(int part) = nullptr;
    std::string (*seconds_figure)(int part) = nullptr;
};

// A line per series against a length (sortbench's routines by array length): a figure per
// series and length.
struct SeriesAgainstLength {
    std::string id, title;
};
struct LengthCurves {
    // The lengths and series a run's parsed output has, in its order.
    void (*of_output)(const nlohmann::json& parsed, std::vector<long long>& lengths,
                      std::vector<SeriesAgainstLength>& series) = nullptr;
    std::string (*figure)(const std::string& series, long long length) = nullptr;
    std::string page_heading;     // e.g. "sortbench: time per call against array length"
    std::string page_caption;     // below it
    std::string summary_heading;  // the summary table's first column, e.g. "sortbench, us per call"
    std::string summary_heading_repeated;  // the same, for a run that repeated its programs
};

struct ProgramSections {
    std::optional<ReferenceCheck> reference_check;
    std::optional<PartCharts> part_charts;  // with a reference check: its parts
    std::optional<LengthCurves> length_curves;
};

struct ProgramDescription;
// The registry's first program whose output names the build (labels_build), and its first with a
// reference check: whose columns head the runs tables, whether or not a run has them. Null where
// none has.
const ProgramDescription* labelling_program();
const ProgramDescription* reference_checked_program();
// "whetbench labels": the heading of the build's labels as that program printed them.
std::string labels_heading();

}  // namespace benchkit
