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

std::string comparison_html(const Comparison& c);

std::string html_escape(const std::string& s);
// JSON text to embed in a <script> element: no "<" may appear, or "</script>" in a label would
// end it.
std::string script_safe(const std::string& json_text);

}  // namespace benchkit
