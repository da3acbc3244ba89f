// Figures a results.json cannot hold: a number where a rate or time cannot be (0 or below), a
// text or anything else where a number belongs, a value that is not the median of its samples.
// What a file of another origin (edited, damaged, hostile) is checked for before it is compared.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace benchkit {

struct FigureProblem {
    std::size_t index = 0;  // in "figures"
    std::string text;       // "figures[3] whetbench mwips: value -5000 cannot be 0 or below"
};

// Every problem of the file's "figures"; a "figures" that is no list is one problem for all.
std::vector<FigureProblem> impossible_figures(const nlohmann::json& results);

}  // namespace benchkit
