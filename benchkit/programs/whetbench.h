// whetbench: single-precision floating point in eight timed sections, the MWIPS rating and
// the Result column checked against the reference arithmetic.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "programs/program.h"

namespace benchkit {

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

// Its figures, named as README.md lists them.
std::vector<Measure> whetbench_measures(const WhetOutput& w);
std::vector<Failure> validate_whetbench(const WhetOutput& w, int repetition = 1);
nlohmann::json to_json(const WhetOutput& output);
// Its figures against each other (MWIPS from its passes and section time, rates above 0) and
// its section time against the wall time it ran.
std::vector<Failure> check_whetbench_consistency(const WhetOutput& w, const RunFacts& facts);
// Read back from results.json (j.get<WhetOutput>()), missing or mistyped members as empty.
void from_json(const nlohmann::json& j, WhetOutput& output);

// Its Result column checked against the reference, and a chart per section (its description's
// sections; whetbench_sections.cpp).
ProgramSections whetbench_sections();

// Everything benchkit knows of whetbench, for the registry.
const ProgramDescription& whetbench_description();

}  // namespace benchkit
