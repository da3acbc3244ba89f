// The comparison as one self-contained HTML page: the tables as HTML, the charts drawn as SVG
// by a script in the page from the figures embedded in it. It loads nothing from anywhere.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "compare/compare.h"

namespace benchkit {

// The figures the page's script draws: runs, the headline bars (MWIPS, DMIPS, resize time),
// whetbench's sections and sortbench's series. Each value comes with the text the tables show.
nlohmann::json html_chart_data(const Comparison& c);

// The page under the comparison's title (comparison_title), or under the one given: the run's
// own page is the page of it alone, titled after the run.
std::string comparison_html(const Comparison& c);
std::string comparison_html(const Comparison& c, const std::string& title);

}  // namespace benchkit
