// Runs of several copies at once in the comparison: the table and the page's charts of the
// aggregate against the copy count with the ideal line.
#pragma once

#include <string>
#include <vector>

#include "compare/compare.h"

namespace benchkit {

// The headline series of every run that ran copies (whetbench MWIPS, dhrybench DMIPS,
// resizebench and sortbench at its largest length as calls per second).
std::vector<CopiesSeries> gather_copies(const std::vector<LoadedRun>& runs);

// The comparison's section: per figure and copy count, each run's aggregate, efficiency and
// spread. Empty when no run ran copies.
std::string copies_comparison_markdown(const Comparison& c);

// The page's section, with its own figures and its own script. `palette`: the runs' colours.
std::string copies_comparison_html(const Comparison& c, const std::vector<std::string>& palette);

}  // namespace benchkit
