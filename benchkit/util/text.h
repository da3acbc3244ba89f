// Text for people and for other tools: lists, Markdown tables and escaping for HTML.
#pragma once

#include <string>
#include <vector>

namespace benchkit {

// The non-empty parts, separator between them.
std::string join(const std::vector<std::string>& parts, const std::string& separator);

// A Markdown table whose columns are padded to one width, so that it reads on a terminal too.
// `right`: which columns hold numbers.
std::string markdown_table(const std::vector<std::string>& header,
                           const std::vector<std::vector<std::string>>& rows,
                           const std::vector<bool>& right);

std::string html_escape(const std::string& s);
// JSON text to embed in a <script> element: no "<" may appear, or "</script>" in a label would
// end it.
std::string script_safe(const std::string& json_text);

}  // namespace benchkit
