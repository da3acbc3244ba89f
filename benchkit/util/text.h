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

// Text from a program's output or a results file, for a terminal or a Markdown file: control
// characters (an escape sequence, a carriage return) shown as \x1b, \r …, never passed raw.
std::string printable(const std::string& s);
// Text for a Markdown table cell: printable, "|" escaped, line breaks as blanks and "<" as an
// entity, so that text from results never becomes a row, a column or raw HTML (a tag needs its
// "<"; "->" stays as it is).
std::string markdown_cell(const std::string& s);
// Text for a CSV cell: quoted where it holds a comma, a quote or a line break, and, as OWASP
// advises against formula injection, prefixed with ' and quoted where a spreadsheet would read
// it as a formula (=, +, -, @, tab or carriage return first). For text, not for numbers.
std::string csv_text(const std::string& s);
// JSON text to embed in a <script> element: no "<" may appear, or "</script>" in a label would
// end it.
std::string script_safe(const std::string& json_text);

}  // namespace benchkit
