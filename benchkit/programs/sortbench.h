// sortbench: five sort routines by array length, microseconds per call, and their order checks.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "programs/program.h"

namespace benchkit {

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

// Its figures, named as README.md lists them.
std::vector<Measure> sortbench_measures(const SortOutput& s);
std::vector<Failure> validate_sortbench(const SortOutput& s, int repetition = 1);
nlohmann::json to_json(const SortOutput& output);
// Its times per call above 0, and all its calls' time within the wall time it ran.
std::vector<Failure> check_sortbench_consistency(const SortOutput& s, const RunFacts& facts);
// Read back from results.json (j.get<SortOutput>()), missing or mistyped members as empty.
void from_json(const nlohmann::json& j, SortOutput& output);

// Its routines' times against the array length (its description's sections;
// sortbench_sections.cpp).
ProgramSections sortbench_sections();

// Everything benchkit knows of sortbench, for the registry.
const ProgramDescription& sortbench_description();

}  // namespace benchkit
