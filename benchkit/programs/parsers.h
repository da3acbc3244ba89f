// Readers of the four programs' console reports. Each takes the exact standard output of one run
// and returns what it found; a line that is missing or malformed is noted in `problems`, never
// guessed. Numbers that a program printed as "inf", "nan" or "---" are kept as empty values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace benchkit {

// ---- whetbench ------------------------------------------------------------------------------

struct WhetCalibration {
    double seconds = 0;
    long long passes = 0;
};

struct WhetSection {
    int number = 0;                // 1 to 8
    std::string title;             // the 17-character title, trailing blanks removed
    std::string kind;              // "MFLOPS" or "MOPS"
    std::optional<double> result;  // the check value of the Result column
    std::string result_text;       // exactly as printed
    std::optional<double> rate, seconds;
    int rate_decimals = -1, seconds_decimals = -1;  // as printed; -1 when not a plain number
};

struct WhetOutput {
    std::string precision;    // "Single"
    bool unattended = false;  // "No run time input data"
    std::vector<WhetCalibration> calibration;
    std::optional<long long> passes;  // the "Use N passes" line
    std::string compiler_label, options_label;
    std::vector<WhetSection> sections;
    std::optional<double> mwips, total_seconds;
    int mwips_decimals = -1, total_seconds_decimals = -1;
    bool wrong_answer = false;
    std::vector<std::string> problems;
};

WhetOutput parse_whetbench(const std::string& out);

// The section kinds are fixed: N1, N2 and N6 report MFLOPS, the others MOPS.
const char* whet_section_kind(int number);

// ---- dhrybench ------------------------------------------------------------------------------

struct DhryValue {
    std::string name;       // e.g. "Int_Glob", "Ptr_Glob->Ptr_Comp"
    std::string value;      // as printed, from column 22
    std::string should_be;  // as printed on its "should be" line, from column 22
};

struct DhryOutput {
    std::optional<long long> runs;  // "Execution starts, N runs through Dhrystone"
    bool execution_ended = false;
    std::vector<DhryValue> values;
    bool too_small = false;  // "Measured time too small to obtain meaningful results"
    std::optional<double> usec_per_run, dhrystones_per_second;
    std::string dhrystones_per_second_text;  // as printed
    std::vector<std::string> problems;
};

DhryOutput parse_dhrybench(const std::string& out);

// ---- sortbench ------------------------------------------------------------------------------

struct SortRoutine {
    std::string title;                               // e.g. "quick+insert sort"
    std::string id;                                  // e.g. "quick_insert_sort"
    std::vector<std::optional<double>> us_per_call;  // one per array length; empty for "---"
    std::vector<int> decimals;                       // as printed, one per cell
};

struct SortOutput {
    bool table_found = false;
    std::vector<long long> lengths, base_counts;
    std::vector<SortRoutine> routines;
    std::vector<std::string> error_lines;  // order errors, "too many errors.", no memory
    std::vector<std::string> problems;
};

SortOutput parse_sortbench(const std::string& out);

// "quick+insert sort" -> "quick_insert_sort"
std::string routine_id(const std::string& title);

// ---- resizebench ----------------------------------------------------------------------------

struct ResizeOutput {
    std::optional<long long> calls;  // from the header
    std::string name;                // the table line's test name
    bool line_found = false;
    std::optional<double> ms_per_call;  // empty when it printed "---"
    int ms_per_call_decimals = -1;
    std::vector<std::string> problems;
};

ResizeOutput parse_resizebench(const std::string& out);

// ---- shared ---------------------------------------------------------------------------------

// The reports are parsed line by line with RE2, which matches in linear time without recursion:
// a line of any length or bytes is read or reported, never a crash.
std::vector<std::string> split_lines(const std::string& text);
// A number as printf("%f") writes it, "inf"/"nan" forms included (given back as infinity/NaN).
std::optional<double> parse_printed_number(std::string_view text);
// The digits after the decimal point of a printed plain number ("0.011": 3, "42": 0); -1 for
// anything else ("inf", "---").
int printed_decimals(std::string_view text);

// Problems past this many are summed up in one last entry, so that a flood of malformed lines
// cannot flood the results.
inline constexpr std::size_t problems_kept = 50;

}  // namespace benchkit
