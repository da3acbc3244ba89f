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

// The same table, as several where it would be wider than `columns`: each keeps the first
// `kept` columns (what names a row) and takes as many of the others, in order, as fit (at least
// one), one after another with a blank line between them.
std::string markdown_tables_within(const std::vector<std::string>& header,
                                   const std::vector<std::vector<std::string>>& rows,
                                   const std::vector<bool>& right, std::size_t columns,
                                   std::size_t kept = 1);

// The text with every line longer than `columns` characters wrapped at blanks: a list item's
// ("- ", after any indentation) further lines indented to its text, as Markdown continues an
// item, a paragraph's to its own indentation; tables and headings as they are.
std::string wrap_long_lines(const std::string& text, std::size_t columns);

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
std::string csv_field(const std::string& s);
// JSON text to embed in a <script> element: no "<" may appear, or "</script>" in a label would
// end it.
std::string script_safe(const std::string& json_text);

}  // namespace benchkit
