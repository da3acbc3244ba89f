/*
 * Turns the captured text output of four benchmark programs into structs, with one parser for each
 * program. A parser splits the text into lines, recognises each line by a pattern, a prefix or its
 * place after a heading, and fills the matching field. What is missing, malformed or out of place
 * goes as a sentence into the struct's problems list and parsing goes on, so the caller still gets
 * whatever could be read. The parsers share only constant patterns and small helpers and can be
 * called in any order.
 */
#include "core/parsers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

namespace benchkit {
namespace {

// Newlines are not stripped here, because split_lines has already taken them out.
std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string trim(std::string s) {
    s = trim_right(std::move(s));
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

// compare() cuts the range to the length of s, so a text shorter than the prefix simply compares
// unequal.
bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Accepts a decimal integer only if it fills the whole trimmed text: " 12 " gives 12, while "12x",
// an empty text and a value too large for long long give nothing.
std::optional<long long> parse_integer(const std::string& text) {
    std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    // strtoll sets errno on overflow but never clears it, so a value left from an earlier call
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    // The three tests catch overflow, a text with no digits at the start, and characters left over
    // after the number.
    if (errno != 0 || end == t.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// A printed number, "inf"/"nan" included: "-nan" and "nan" both mean not a number.
const char* number_pattern = R"((-?(?:[0-9]+\.[0-9]+|[0-9]+|inf|nan)))";

}  // namespace

// A line break ends a line and does not start another, so "a\n\nb\n" gives "a", "" and "b". One
// carriage return before the break is dropped, which makes CRLF output read the same as LF output.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line break; start then moves beyond the text and the loop
        // ends.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The words for infinity and not-a-number are handled first because the digit pattern below would
// refuse them. The sign counts for infinity and is dropped for nan. "12" and "12." are numbers
// here; ".5", "+1" and "1e3" give nothing.
std::optional<double> parse_printed_number(const std::string& text) {
    std::string t = trim(text);
    bool negative = !t.empty() && t[0] == '-';
    std::string body = negative ? t.substr(1) : t;
    if (body == "inf" || body == "infinity") {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    // Some C libraries print a payload after the word, as in "nan(...)", so the opening
    // parenthesis is enough to recognise it.
    if (body == "nan" || starts_with(body, "nan(")) return std::numeric_limits<double>::quiet_NaN();
    static const std::regex plain(R"(-?[0-9]+(\.[0-9]*)?)");
    // The match covers the whole text, so strtod below cannot stop halfway through it.
    if (!std::regex_match(t, plain)) return std::nullopt;
    return std::strtod(t.c_str(), nullptr);
}

// ---- whetbench ------------------------------------------------------------------------------

const char* whet_section_kind(int number) {
    // These are the three sections whose expected titles in parse_whetbench end in "floating
    // point".
    return (number == 1 || number == 2 || number == 6) ? "MFLOPS" : "MOPS";
}

WhetOutput parse_whetbench(const std::string& out) {
    WhetOutput w;
    const auto lines = split_lines(out);
    // The two title patterns differ only in their indent, one blank against ten. Since \S+ cannot
    // match a blank, a line can match just one of them.
    static const std::regex title(R"(^ (\S+) Precision C/C\+\+ Whetstone Benchmark$)");
    static const std::regex second_title(R"(^ {10}(\S+) Precision C/C\+\+ Whetstone Benchmark$)");
    static const std::regex calibration(R"(^ *([0-9.]+) Seconds +([0-9]+)   Passes \(x 100\)$)");
    static const std::regex use(R"(^Use (-?[0-9]+)  passes \(x 100\)$)");
    // After the title and the Result come the rate and the seconds, three decimals each; two
    // touching fields (a value too wide for its field) are still told apart by their decimals.
    static const std::regex section_rest(
        std::string(R"(^ +)") + number_pattern +
        R"( +(-?(?:[0-9]+\.[0-9]{3}|inf|nan)) *(-?(?:[0-9]+\.[0-9]{3}|inf|nan))$)");
    static const std::regex mwips(std::string(R"(^MWIPS +)") + number_pattern + " +" +
                                  number_pattern + "$");

    // The label lines carry no keyword of their own. They are known only by their indent and by
    // coming after the second title, so the loop has to remember both facts.
    bool second_title_seen = false;
    int label_lines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // A section title fills the first 17 characters, as "N1 floating point" does exactly, and
        // the numbers follow. A line no longer than that has no numbers, and rest stays empty.
        const std::string rest = line.size() > 17 ? line.substr(17) : "";
        std::smatch m;
        // Stands outside the else-if chain so that a line with this text is still read for its
        // other content.
        if (line.find("Wrong answer") != std::string::npos) w.wrong_answer = true;
        if (std::regex_match(line, m, title)) {
            w.precision = m[1];
        } else if (line == "No run time input data") {
            w.unattended = true;
        } else if (std::regex_match(line, m, calibration)) {
            w.calibration.push_back({std::strtod(m.str(1).c_str(), nullptr),
                                     std::strtoll(m.str(2).c_str(), nullptr, 10)});
        } else if (std::regex_match(line, m, use)) {
            w.passes = std::strtoll(m.str(1).c_str(), nullptr, 10);
        } else if (std::regex_match(line, m, second_title)) {
            second_title_seen = true;
        } else if (second_title_seen && label_lines < 2 &&
                   starts_with(line, std::string(18, ' '))) {
            // The two build labels follow the second title, each after 18 blanks.
            (label_lines == 0 ? w.compiler_label : w.options_label) = line.substr(18);
            // Once this reaches 2, further lines with the same indent are no longer taken for
            // labels.
            ++label_lines;
        } else if (line.size() > 17 && line[0] == 'N' && line[1] >= '1' && line[1] <= '8' &&
                   line[2] == ' ' && std::regex_match(rest, m, section_rest)) {
            WhetSection s;
            // The condition above admits only the digits 1 to 8, which keeps number - 1 inside the
            // titles table further down.
            s.number = line[1] - '0';
            s.title = trim_right(line.substr(0, 17));
            s.kind = whet_section_kind(s.number);
            // The result is kept as printed text as well as a number, so its exact digits stay
            // available.
            s.result_text = m[1];
            s.result = parse_printed_number(m[1]);
            // With touching fields such as "1234.56712.345", the fixed three decimals end the rate
            // at 1234.567 and leave 12.345 for the seconds.
            s.rate = parse_printed_number(m[2]);
            s.seconds = parse_printed_number(m[3]);
            w.sections.push_back(s);
        } else if (std::regex_match(line, m, mwips)) {
            w.mwips = parse_printed_number(m[1]);
            w.total_seconds = parse_printed_number(m[2]);
        }
    }

    // From here on nothing more is read; the checks only describe what the loop did not find or
    // found in the wrong form.
    if (w.precision.empty()) w.problems.push_back("no title line");
    if (w.calibration.empty()) w.problems.push_back("no calibration lines");
    if (!w.passes) w.problems.push_back("no \"Use N passes\" line");
    if (label_lines < 2) w.problems.push_back("no compiler and options labels");
    // Indexed by section number minus one. Titles are compared after their padding has been
    // trimmed on the right, so the entries carry no trailing blanks.
    static const char* titles[] = {"N1 floating point", "N2 floating point", "N3 if then else",
                                   "N4 fixed point",    "N5 sin,cos etc.",   "N6 floating point",
                                   "N7 assignments",    "N8 exp,sqrt etc."};
    for (const auto& s : w.sections) {
        if (s.title != titles[s.number - 1]) {
            w.problems.push_back("section N" + std::to_string(s.number) + " is titled \"" +
                                 s.title + "\", expected \"" + titles[s.number - 1] + "\"");
        }
    }
    // Counting by number catches a missing section (0 times) and a repeated one (2 times) with the
    // same test, whatever order the sections came in.
    for (int n = 1; n <= 8; ++n) {
        int count = 0;
        // The comparison yields 1 or 0, so the sum is the number of matching sections.
        for (const auto& s : w.sections) count += s.number == n;
        if (count != 1) {
            w.problems.push_back("section N" + std::to_string(n) + " printed " +
                                 std::to_string(count) + " times, expected once");
        }
    }
    if (!w.mwips) w.problems.push_back("no MWIPS line");
    return w;
}

// ---- dhrybench ------------------------------------------------------------------------------

DhryOutput parse_dhrybench(const std::string& out) {
    DhryOutput d;
    const auto lines = split_lines(out);
    static const std::regex starts(R"(^Execution starts, (-?[0-9]+) runs through Dhrystone$)");
    static const std::regex usec(std::string(R"(^Microseconds for one run through Dhrystone: +)") +
                                 number_pattern + " ?$");
    static const std::regex per_second(std::string(R"(^Dhrystones per Second: +)") +
                                       number_pattern + " ?$");
    // This prefix is 21 characters long, so the expected text starts in column 22, just under the
    // value it belongs to.
    const std::string should_be = "        should be:   ";
    std::string record;  // "Ptr_Glob" or "Next_Ptr_Glob" while their fields are listed
    // Value lines have no pattern of their own, only a colon near the start. This flag limits them
    // to the part between the "Final values" heading and the timing results.
    bool in_values = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        std::smatch m;
        if (std::regex_search(line, m, starts)) {
            // The prompt has no line break, so the count line may follow it on the same line.
            d.runs = std::strtoll(m.str(1).c_str(), nullptr, 10);
        } else if (line == "Execution ends") {
            d.execution_ended = true;
        } else if (line == "Final values of the variables used in the benchmark:") {
            in_values = true;
        } else if (line == "Measured time too small to obtain meaningful results") {
            d.too_small = true;
            // The message takes the place of the timing lines, so it closes the list of values
            // just as they do.
            in_values = false;
        } else if (std::regex_match(line, m, usec)) {
            d.usec_per_run = parse_printed_number(m[1]);
            in_values = false;
        } else if (std::regex_match(line, m, per_second)) {
            d.dhrystones_per_second = parse_printed_number(m[1]);
        } else if (in_values && (line == "Ptr_Glob->" || line == "Next_Ptr_Glob->")) {
            // Cuts off the "->", which is put back when a field name is joined to the record name.
            record = line.substr(0, line.size() - 2);
        } else if (in_values && starts_with(line, should_be)) {
            // An expected text belongs to the latest value and only if that one has none yet.
            // Without this test a second "should be" line would overwrite the first.
            if (d.values.empty() || !d.values.back().should_be.empty()) {
                d.problems.push_back("a \"should be\" line without its value line: " + line);
            } else {
                d.values.back().should_be = line.substr(should_be.size());
            }
        } else if (in_values && line.size() >= 21 && line.find(':') < 21) {
            // Every value starts in column 22; the name is what stands before the colon.
            std::string name = trim(line.substr(0, line.find(':')));
            // Two leading blanks mark a field of the current record: under "Ptr_Glob->" a line "
            // Discr:" is stored as "Ptr_Glob->Discr". This keeps it apart from the field of the
            // same name under "Next_Ptr_Glob->".
            if (starts_with(line, "  ") && !record.empty()) {
                name = record + "->" + name;
            } else {
                // A value at the left margin ends the record, so later indented names are not
                // joined to it.
                record.clear();
            }
            // The empty third member means "no expected text yet"; the next "should be" line fills
            // it, and the check after the loop reports those still empty.
            d.values.push_back({name, line.substr(21), ""});
        }
    }
    if (!d.runs) d.problems.push_back("no \"Execution starts\" line");
    if (!d.execution_ended) d.problems.push_back("no \"Execution ends\" line");
    for (const auto& v : d.values) {
        if (v.should_be.empty()) d.problems.push_back(v.name + " has no \"should be\" line");
    }
    // Either the message or both timing figures must be there; one figure alone is still reported.
    if (!d.too_small && (!d.usec_per_run || !d.dhrystones_per_second)) {
        d.problems.push_back("neither results nor the \"Measured time too small\" message");
    }
    return d;
}

// ---- sortbench ------------------------------------------------------------------------------

std::string routine_id(const std::string& title) {
    // Letters and digits are kept, and each run of other characters becomes one underscore:
    // "quick+insert sort" gives "quick_insert_sort". None is left at either end.
    std::string id;
    for (char c : title) {
        // Explicit ASCII ranges make the id independent of the current locale.
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (word) {
            id += c;
        } else if (!id.empty() && id.back() != '_') {
            id += '_';
        }
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    return id;
}

namespace {

// Keeps empty cells, so there is one more cell than there are commas: ",a," gives "", "a" and "".
// The result has at least one cell even for an empty line, and quotes have no special meaning.
std::vector<std::string> split_cells(const std::string& line) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string::npos) {
            cells.push_back(line.substr(start));
            return cells;
        }
        cells.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

// The leading (after blanks, and after "(" in a repeat cell) decimal integer of a cell.
std::optional<long long> cell_integer(const std::string& cell) {
    // Text after the digits is ignored, so "(12)" gives 12.
    std::size_t i = 0;
    while (i < cell.size() && (cell[i] == ' ' || cell[i] == '(')) ++i;
    std::size_t j = i;
    if (j < cell.size() && cell[j] == '-') ++j;
    while (j < cell.size() && cell[j] >= '0' && cell[j] <= '9') ++j;
    if (j == i) return std::nullopt;
    // A lone "-" gets this far and is refused by parse_integer, as is a number too large for long
    // long.
    return parse_integer(cell.substr(i, j - i));
}

}  // namespace

SortOutput parse_sortbench(const std::string& out) {
    SortOutput s;
    const auto lines = split_lines(out);
    static const std::regex order_error(R"( : <-?[0-9]+> \[-?[0-9]+\] : error )");
    // The table's lines are told apart only by their order after the "*** " heading, so this state
    // advances once for each header line accepted.
    int table_line = 0;  // 1: count line next, 2: repeat line next, 3: routine lines
    for (const auto& line : lines) {
        // Error lines may turn up anywhere, even inside the table. Taking them out first keeps
        // them from being read as table lines or moving the state on.
        if (std::regex_search(line, order_error) || line == "too many errors." ||
            line.find(" : not enough memory.") != std::string::npos) {
            s.error_lines.push_back(line);
            continue;
        }
        if (starts_with(line, "*** ")) {
            s.table_found = true;
            table_line = 1;
            continue;
        }
        // Everything before the heading, and any line without a leading comma, is passed over
        // without changing the state.
        if (table_line == 0 || line.empty() || line[0] != ',') continue;
        auto cells = split_cells(line);
        // ",title ," + one cell per length + an empty text after the last comma.
        if (cells.size() < 3) {
            s.problems.push_back("table line without cells: " + line);
            continue;
        }
        // Drops the empty text before the first comma, the title, and the text after the last
        // comma: ",shell sort ,1,2," leaves "1" and "2". The size test above keeps this range
        // valid, since three cells give an empty range and two would reverse it.
        std::vector<std::string> values(cells.begin() + 2, cells.end() - 1);
        if (table_line == 1) {
            for (const auto& c : values) {
                auto v = cell_integer(c);
                if (!v) s.problems.push_back("unreadable array length: " + c);
                // An unreadable length is stored as 0 instead of being skipped, so later columns
                // keep their positions.
                s.lengths.push_back(v.value_or(0));
            }
            table_line = 2;
        } else if (table_line == 2) {
            for (const auto& c : values) {
                auto v = cell_integer(c);
                if (!v) s.problems.push_back("unreadable repeat count: " + c);
                s.base_counts.push_back(v.value_or(0));
            }
            table_line = 3;
        } else {
            SortRoutine r;
            r.title = trim_right(cells[1]);
            r.id = routine_id(r.title);
            for (const auto& c : values) {
                std::string t = trim(c);
                if (t == "---") {
                    // "---" is a valid cell without a time. The empty entry holds its place, so
                    // that entry i still belongs to length i.
                    r.us_per_call.push_back(std::nullopt);
                    continue;
                }
                auto v = parse_printed_number(t);
                if (!v) s.problems.push_back(r.title + ": unreadable time: " + c);
                // An unreadable time is stored empty too, but unlike "---" it has been reported as
                // a problem.
                r.us_per_call.push_back(v);
            }
            s.routines.push_back(r);
        }
    }
    if (!s.table_found) s.problems.push_back("no results table");
    static const std::vector<long long> kit_lengths = {10,  20,  30,  40,   50,    64,     100,
                                                       128, 256, 512, 1024, 10000, 100000, 1000000};
    static const std::vector<std::string> kit_titles = {"shell sort", "comb sort",
                                                        "quick+insert sort", "c qsort", "my qsort"};
    // Tested only when a table was found, because otherwise "no results table" already says it
    // all.
    if (s.table_found && s.lengths != kit_lengths) {
        s.problems.push_back("the table's array lengths are not the fourteen from 10 to 1000000");
    }
    std::vector<std::string> titles;
    for (const auto& r : s.routines) titles.push_back(r.title);
    // Comparing the whole vectors checks the names, their number and their order in one step.
    if (s.table_found && titles != kit_titles) {
        s.problems.push_back(
            "the table's routines are not shell sort, comb sort, "
            "quick+insert sort, c qsort and my qsort in that order");
    }
    for (const auto& r : s.routines) {
        // A cut-off or overlong row is reported here and not repaired, so code that pairs times
        // with lengths must not assume equal sizes.
        if (r.us_per_call.size() != s.lengths.size()) {
            s.problems.push_back(r.title + ": " + std::to_string(r.us_per_call.size()) +
                                 " cells for " + std::to_string(s.lengths.size()) + " lengths");
        }
    }
    // Needs no test for the table: without one both lists are empty and their sizes agree.
    if (s.base_counts.size() != s.lengths.size()) {
        s.problems.push_back("the repeat line has " + std::to_string(s.base_counts.size()) +
                             " cells for " + std::to_string(s.lengths.size()) + " lengths");
    }
    return s;
}

// ---- resizebench ----------------------------------------------------------------------------

ResizeOutput parse_resizebench(const std::string& out) {
    ResizeOutput r;
    for (const auto& line : split_lines(out)) {
        if (line.empty()) continue;
        if (line[0] == ',') {
            auto cells = split_cells(line);
            // A good line such as ",name,1.5," splits into exactly four cells, the first and last
            // of them empty.
            if (cells.size() != 4 || !cells[3].empty()) {
                r.problems.push_back("malformed table line: " + line);
                continue;
            }
            r.line_found = true;
            r.name = trim_right(cells[1]);
            std::string t = trim(cells[2]);
            // "---" leaves the time empty without a problem, while text that is not a number is
            // reported.
            if (t != "---") {
                r.ms_per_call = parse_printed_number(t);
                if (!r.ms_per_call) r.problems.push_back("unreadable time: " + cells[2]);
            }
        } else if (!r.calls) {
            // The header: the count in parentheses after the (code page 932) title words.
            auto open = line.find('(');
            // Lines are tried until one yields a count; after that, other lines without a leading
            // comma are ignored.
            if (open != std::string::npos) r.calls = cell_integer(line.substr(open + 1));
        }
    }
    if (!r.calls) r.problems.push_back("no header with the call count");
    if (!r.line_found) r.problems.push_back("no table line");
    return r;
}

}  // namespace benchkit
