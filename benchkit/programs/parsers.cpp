/*
 * Reads the console reports of the four benchmark programs into structs, line by line. Each parser
 * walks the text with next_line, tests the line against its known forms in a fixed order, and
 * converts the captured pieces with the shared number readers. Lines of no known form are skipped.
 * What is absent or inconsistent is checked after the loop and added to the problems found on the
 * way. Those go through a CappedList around the struct's own vector, whose close comes last
 * because it appends the count of dropped entries. No results are carried from one call to the
 * next.
 */
#include "programs/parsers.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace benchkit {
namespace {

// Works on the end only, so leading blanks stay part of a title. It returns an owned string, which
// can outlive the line it came from.
std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

// The result is a view into the caller's text and is valid only as long as that text is. Text made
// of blanks alone becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// substr clamps to the length of s, so a line shorter than the prefix compares unequal without a
// length check.
bool starts_with(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The whole text as one decimal integer; empty when it is not one or does not fit.
std::optional<long long> parse_integer(std::string_view text) {
    const std::string_view t = trim(text);
    long long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it cannot use, so the end check is what rejects
    // "12x". A number too large for long long comes back as an error code, not as a wrapped value.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// A line quoted in a problem: long ones cut, so that one runaway line cannot fill the results.
std::string quoted(std::string_view line) {
    // Counted in bytes: a line of 500 bytes is quoted as its first 120 followed by "... (500
    // bytes)".
    constexpr std::size_t shown = 120;
    if (line.size() <= shown) return std::string(line);
    return std::string(line.substr(0, shown)) + "... (" + std::to_string(line.size()) + " bytes)";
}

// A list that keeps its first problems_kept entries and counts the rest, so that a flood of
// malformed lines costs no memory.
struct CappedList {
    // Refers to the vector inside the output struct, so that struct has to stay in place while
    // entries are added.
    std::vector<std::string>& list;
    std::size_t dropped = 0;

    void add(std::string text) {
        if (list.size() < problems_kept) {
            list.push_back(std::move(text));
        } else {
            ++dropped;
        }
    }
    // Ends the list with one entry that counts what was not kept.
    void close(const char* what) {
        // With 53 problems, 50 are kept and the last entry reads "and 3 more problems", so a
        // closed list holds at most problems_kept + 1 entries. With nothing dropped the list is
        // left as it is.
        if (dropped > 0) list.push_back("and " + std::to_string(dropped) + " more " + what);
    }
};

// The next line of the text from `at`, without its line break (and a carriage return before
// it); false at the end. Lines are looked at in place, never copied as a whole.
bool next_line(const std::string& text, std::size_t& at, std::string_view& line) {
    if (at >= text.size()) return false;
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    line = std::string_view(text).substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Steps over the line break. After a last line without one, `at` ends up one past the size,
    // which the >= test at the top covers. A final line break therefore adds no empty line, while
    // an empty line in the middle is still returned.
    at = end + 1;
    return true;
}

// A printed number, "inf"/"nan" included: "-nan" and "nan" both mean not a number.
const char* number_pattern = R"((-?(?:[0-9]+\.[0-9]+|[0-9]+|inf|nan)))";

bool full_match(std::string_view line, const RE2& re) { return RE2::FullMatch(line, re); }

}  // namespace

// Follows the same line rules as next_line, but copies each line, so the result does not depend on
// the text staying alive.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

namespace {

// "-12.500" and "7": optional minus, digits, optionally a point and digits.
bool plain_number(std::string_view t) {
    std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
    const std::size_t digits_from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    // At least one digit must stand before the point, so "-" and ".5" are refused. Digits after
    // the point may be absent: "12." passes and counts as 0 decimals.
    if (i == digits_from) return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    }
    return i == t.size();
}

}  // namespace

// Empty means that the text is not a printed number. Infinity and NaN are returned as values, so a
// caller that needs a finite number must test for that separately.
std::optional<double> parse_printed_number(std::string_view text) {
    const std::string_view t = trim(text);
    const bool negative = !t.empty() && t[0] == '-';
    const std::string_view body = negative ? t.substr(1) : t;
    if (body == "inf" || body == "infinity") {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (body == "nan" || starts_with(body, "nan(")) return std::numeric_limits<double>::quiet_NaN();
    // Keeps out forms that from_chars would accept but "%f" does not print, such as "1e5".
    if (!plain_number(t)) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // Beyond a double's range: strtod gives the infinity or the zero it rounds to.
    if (ec == std::errc::result_out_of_range) return std::strtod(std::string(t).c_str(), nullptr);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

int printed_decimals(std::string_view text) {
    const std::string_view t = trim(text);
    if (!plain_number(t)) return -1;
    const auto point = t.find('.');
    // For "-12.500" the size is 7 and the point is at index 3, which gives 7 - 3 - 1 = 3.
    return point == std::string_view::npos ? 0 : static_cast<int>(t.size() - point - 1);
}

// ---- whetbench ------------------------------------------------------------------------------

const char* whet_section_kind(int number) {
    return (number == 1 || number == 2 || number == 6) ? "MFLOPS" : "MOPS";
}

// Apart from the wrong-answer test, the line tests form one chain, so a line fills at most one
// part of the result. The checks after the loop then report what never came, came more than once
// or carried another title.
WhetOutput parse_whetbench(const std::string& out) {
    WhetOutput w;
    CappedList problems{w.problems};
    std::size_t at = 0;
    std::string_view line;
    // Indexed directly by the section number 1 to 8, hence nine slots.
    int printed[9] = {};  // how often each section's line came
    // The patterns are static, so they are compiled on the first call only. This one cannot take
    // the second title: after its single blank it needs a non-blank, while the second title begins
    // with ten blanks.
    static const RE2 title(R"( (\S+) Precision C/C\+\+ Whetstone Benchmark)");
    static const RE2 second_title(R"( {10}(\S+) Precision C/C\+\+ Whetstone Benchmark)");
    static const RE2 calibration(R"( *([0-9]+(?:\.[0-9]*)?) Seconds +([0-9]+)   Passes \(x 100\))");
    static const RE2 use(R"(Use (-?[0-9]+)  passes \(x 100\))");
    // After the title and the Result come the rate and the seconds, three decimals each; two
    // touching fields (a value too wide for its field) are still told apart by their decimals.
    static const RE2 section_rest(
        std::string(R"( +)") + number_pattern +
        R"( +(-?(?:[0-9]+\.[0-9]{3}|inf|nan)) *(-?(?:[0-9]+\.[0-9]{3}|inf|nan)))");
    static const RE2 mwips(std::string(R"(MWIPS +)") + number_pattern + " +" + number_pattern);

    bool second_title_seen = false;
    int label_lines = 0;
    while (next_line(out, at, line)) {
        std::string a, b, c;
        // Stands outside the chain, since the words may occur anywhere in a line that also has to
        // be read for its numbers.
        if (line.find("Wrong answer") != std::string::npos) w.wrong_answer = true;
        if (RE2::FullMatch(line, title, &a)) {
            w.precision = a;
        } else if (line == "No run time input data") {
            w.unattended = true;
        } else if (RE2::FullMatch(line, calibration, &a, &b)) {
            const auto seconds = parse_printed_number(a);
            const auto passes = parse_integer(b);
            // The pattern accepts any number of digits, so a pass count that does not fit a long
            // long is caught here. Readable entries are stored up to problems_kept.
            if (!seconds || !passes) {
                problems.add("unreadable calibration line: " + quoted(line));
            } else if (w.calibration.size() < problems_kept) {
                w.calibration.push_back({*seconds, *passes});
            }
        } else if (RE2::FullMatch(line, use, &a)) {
            w.passes = parse_integer(a);
            if (!w.passes) problems.add("unreadable pass count: " + quoted(line));
        } else if (full_match(line, second_title)) {
            // Opens the label branch. Before this title, a line that happens to start with 18
            // blanks is not taken for a build label.
            second_title_seen = true;
        } else if (second_title_seen && label_lines < 2 &&
                   starts_with(line, std::string(18, ' '))) {
            // The two build labels follow the second title, each after 18 blanks.
            (label_lines == 0 ? w.compiler_label : w.options_label) = line.substr(18);
            // Counts label lines, not their content: a line of just 18 blanks gives an empty label
            // and is not reported as missing.
            ++label_lines;
        } else if (line.size() > 17 && line[0] == 'N' && line[1] >= '1' && line[1] <= '8' &&
                   line[2] == ' ' &&
                   RE2::FullMatch(re2::StringPiece(line.data() + 17, line.size() - 17),
                                  section_rest, &a, &b, &c)) {
            // The size test came first, so the characters read at 1 and 2 exist. The title is the
            // fixed first 17 characters and may itself contain digits, which is why the pattern is
            // applied only to what follows it.
            WhetSection s;
            s.number = line[1] - '0';
            s.title = trim_right(std::string(line.substr(0, 17)));
            s.kind = whet_section_kind(s.number);
            s.result_text = a;
            s.result = parse_printed_number(a);
            // Touching fields such as "12345678.9010.250" arrive here already split: three
            // decimals end the rate at 12345678.901 and leave 0.250 for the seconds.
            s.rate = parse_printed_number(b);
            s.seconds = parse_printed_number(c);
            s.rate_decimals = printed_decimals(b);
            s.seconds_decimals = printed_decimals(c);
            // The first line of a section is the one stored. Repeats only raise the counter, so
            // sections holds at most one entry per number and the check below can report the
            // repetition.
            if (printed[s.number]++ == 0) w.sections.push_back(s);
        } else if (RE2::FullMatch(line, mwips, &a, &b)) {
            w.mwips = parse_printed_number(a);
            w.total_seconds = parse_printed_number(b);
            w.mwips_decimals = printed_decimals(a);
            w.total_seconds_decimals = printed_decimals(b);
        }
    }

    if (w.precision.empty()) problems.add("no title line");
    if (w.calibration.empty()) problems.add("no calibration lines");
    if (!w.passes) problems.add("no \"Use N passes\" line");
    if (label_lines < 2) problems.add("no compiler and options labels");
    static const char* titles[] = {"N1 floating point", "N2 floating point", "N3 if then else",
                                   "N4 fixed point",    "N5 sin,cos etc.",   "N6 floating point",
                                   "N7 assignments",    "N8 exp,sqrt etc."};
    for (const auto& s : w.sections) {
        // The index is in range because only the digits 1 to 8 get a line stored as a section. The
        // stored titles have lost their trailing blanks, so the expected ones are written without
        // padding.
        if (s.title != titles[s.number - 1]) {
            problems.add("section N" + std::to_string(s.number) + " is titled \"" + s.title +
                         "\", expected \"" + titles[s.number - 1] + "\"");
        }
    }
    for (int n = 1; n <= 8; ++n) {
        // Catches both cases: 0 for a section that never came in readable form, 2 or more for a
        // repeated one.
        if (printed[n] != 1) {
            problems.add("section N" + std::to_string(n) + " printed " +
                         std::to_string(printed[n]) + " times, expected once");
        }
    }
    if (!w.mwips) problems.add("no MWIPS line");
    problems.close("problems");
    return w;
}

// ---- dhrybench ------------------------------------------------------------------------------

DhryOutput parse_dhrybench(const std::string& out) {
    // The value lines have no marker of their own, so this parser keeps two pieces of state:
    // whether the list of final values is open, and which record the indented fields belong to.
    DhryOutput d;
    CappedList problems{d.problems};
    std::size_t at = 0;
    std::string_view line;
    // The prompt has no line break, so the count line may follow it on the same line.
    static const RE2 starts(R"(Execution starts, (-?[0-9]+) runs through Dhrystone$)");
    // The " ?" takes one blank at the end of the line, without which the full match would fail.
    // The same holds for the next pattern.
    static const RE2 usec(std::string(R"(Microseconds for one run through Dhrystone: +)") +
                          number_pattern + " ?");
    static const RE2 per_second(std::string(R"(Dhrystones per Second: +)") + number_pattern + " ?");
    // This prefix is 21 characters long, so what follows it starts in column 22, just as on the
    // value lines.
    const std::string should_be = "        should be:   ";
    std::string record;  // "Ptr_Glob" or "Next_Ptr_Glob" while their fields are listed
    // Set by the heading of the value list and cleared by the first result or too-small line.
    // Without it, other lines with an early colon would be read as values.
    bool in_values = false;
    while (next_line(out, at, line)) {
        std::string a;
        if (RE2::PartialMatch(line, starts, &a)) {
            d.runs = parse_integer(a);
            if (!d.runs) problems.add("unreadable run count: " + quoted(line));
        } else if (line == "Execution ends") {
            d.execution_ended = true;
        } else if (line == "Final values of the variables used in the benchmark:") {
            in_values = true;
        } else if (line == "Measured time too small to obtain meaningful results") {
            d.too_small = true;
            in_values = false;
        } else if (RE2::FullMatch(line, usec, &a)) {
            d.usec_per_run = parse_printed_number(a);
            in_values = false;
        } else if (RE2::FullMatch(line, per_second, &a)) {
            d.dhrystones_per_second = parse_printed_number(a);
            d.dhrystones_per_second_text = a;
        } else if (in_values && (line == "Ptr_Glob->" || line == "Next_Ptr_Glob->")) {
            // Drops the two characters of "->", which are put back when a field name is joined to
            // the record.
            record = std::string(line.substr(0, line.size() - 2));
        } else if (in_values && starts_with(line, should_be)) {
            // A "should be" line belongs to the value read last, and a second one in a row has no
            // value left to complete. This branch must precede the value branch: its colon is at
            // index 17, so the line would otherwise be stored as a value named "should be".
            if (d.values.empty() || !d.values.back().should_be.empty()) {
                problems.add("a \"should be\" line without its value line: " + quoted(line));
            } else {
                d.values.back().should_be = std::string(line.substr(should_be.size()));
            }
        } else if (in_values && line.size() >= 21 && line.find(':') < 21) {
            // Every value starts in column 22; the name is what stands before the colon.
            std::string name(trim(line.substr(0, line.find(':'))));
            // After "Ptr_Glob->", an indented "Ptr_Comp:" line is stored as "Ptr_Glob->Ptr_Comp".
            // The first line without the indent ends the record, so that later names get no stale
            // prefix.
            if (starts_with(line, "  ") && !record.empty()) {
                name = record + "->" + name;
            } else {
                record.clear();
            }
            if (d.values.size() < problems_kept) {
                // The line has at least 21 characters, so substr(21) is valid and at worst gives
                // an empty value. The empty third field marks the entry as still waiting for its
                // "should be" line.
                d.values.push_back({name, std::string(line.substr(21)), ""});
            } else {
                problems.add("more value lines than any dhrybench prints: " + quoted(line));
            }
        }
    }
    if (!d.runs) problems.add("no \"Execution starts\" line");
    if (!d.execution_ended) problems.add("no \"Execution ends\" line");
    for (const auto& v : d.values) {
        if (v.should_be.empty()) problems.add(quoted(v.name) + " has no \"should be\" line");
    }
    // A run that was too short prints no results, so the message excuses both figures. Otherwise
    // both are needed, and one alone is reported too.
    if (!d.too_small && (!d.usec_per_run || !d.dhrystones_per_second)) {
        problems.add("neither results nor the \"Measured time too small\" message");
    }
    problems.close("problems");
    return d;
}

// ---- sortbench ------------------------------------------------------------------------------

std::string routine_id(const std::string& title) {
    // Each run of other characters becomes one underscore, with none at the start or the end, so "
    // my  qsort " gives "my_qsort". Case is kept, and a title without letters or digits gives an
    // empty id.
    std::string id;
    for (char c : title) {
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

// The cells are views into the line. A comma at the end produces one more, empty cell: ",a,b,"
// gives "", "a", "b" and "". Even an empty line yields one cell.
std::vector<std::string_view> split_cells(std::string_view line) {
    std::vector<std::string_view> cells;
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
std::optional<long long> cell_integer(std::string_view cell) {
    std::size_t i = 0;
    while (i < cell.size() && (cell[i] == ' ' || cell[i] == '(')) ++i;
    std::size_t j = i;
    if (j < cell.size() && cell[j] == '-') ++j;
    while (j < cell.size() && cell[j] >= '0' && cell[j] <= '9') ++j;
    // No digit and no minus sign: not an integer cell. A lone "-" gets past this test and is
    // refused by parse_integer. Text after the digits is ignored, so "(5000)" gives 5000.
    if (j == i) return std::nullopt;
    return parse_integer(cell.substr(i, j - i));
}

}  // namespace

// The rows of the table are told apart by their order alone, so table_line tracks which kind comes
// next. It moves on only after a row with enough cells, so a malformed line does not shift the
// meaning of those after it.
SortOutput parse_sortbench(const std::string& out) {
    SortOutput s;
    CappedList problems{s.problems};
    CappedList error_lines{s.error_lines};
    std::size_t at = 0;
    std::string_view line;
    static const RE2 order_error(R"( : <-?[0-9]+> \[-?[0-9]+\] : error )");
    int table_line = 0;  // 1: count line next, 2: repeat line next, 3: routine lines
    while (next_line(out, at, line)) {
        if (RE2::PartialMatch(line, order_error) || line == "too many errors." ||
            line.find(" : not enough memory.") != std::string::npos) {
            // Tested before the table state, so an error line printed between table rows is
            // collected without disturbing the row order.
            error_lines.add(quoted(line));
            continue;
        }
        if (starts_with(line, "*** ")) {
            // sortbench prints one table; what follows another is not read into this one.
            if (s.table_found) {
                problems.add("a second results table: " + quoted(line));
                table_line = 0;
                continue;
            }
            s.table_found = true;
            table_line = 1;
            continue;
        }
        if (table_line == 0 || line.empty() || line[0] != ',') continue;
        auto cells = split_cells(line);
        // ",title ," + one cell per length + an empty text after the last comma.
        if (cells.size() < 3) {
            problems.add("table line without cells: " + quoted(line));
            continue;
        }
        // Drops the empty cell before the first comma, the title and the empty cell at the end:
        // ",x ,10,20," leaves "10" and "20". The size test above keeps this range valid; with
        // exactly three cells it is empty.
        std::vector<std::string_view> values(cells.begin() + 2, cells.end() - 1);
        if (table_line == 1) {
            for (const auto& c : values) {
                auto v = cell_integer(c);
                if (!v) problems.add("unreadable array length: " + quoted(c));
                // An unreadable length is stored as 0 rather than skipped, so that the lengths
                // after it stay in line with their columns.
                s.lengths.push_back(v.value_or(0));
            }
            table_line = 2;
        } else if (table_line == 2) {
            for (const auto& c : values) {
                auto v = cell_integer(c);
                if (!v) problems.add("unreadable repeat count: " + quoted(c));
                s.base_counts.push_back(v.value_or(0));
            }
            table_line = 3;
        } else {
            if (s.routines.size() >= problems_kept) {
                problems.add("more routine lines than sortbench prints: " + quoted(line));
                continue;
            }
            SortRoutine r;
            r.title = trim_right(std::string(cells[1]));
            r.id = routine_id(r.title);
            for (const auto& c : values) {
                const std::string_view t = trim(c);
                // Added before the "---" test, so that decimals and us_per_call get one entry for
                // each cell. A "---" cell has -1 here.
                r.decimals.push_back(printed_decimals(t));
                if (t == "---") {
                    r.us_per_call.push_back(std::nullopt);
                    continue;
                }
                auto v = parse_printed_number(t);
                if (!v) problems.add(quoted(r.title) + ": unreadable time: " + quoted(c));
                // An unreadable time is stored empty, like "---"; the problem entry is what tells
                // the two apart.
                r.us_per_call.push_back(v);
            }
            s.routines.push_back(r);
        }
    }
    if (!s.table_found) problems.add("no results table");
    static const std::vector<long long> kit_lengths = {10,  20,  30,  40,   50,    64,     100,
                                                       128, 256, 512, 1024, 10000, 100000, 1000000};
    static const std::vector<std::string> kit_titles = {"shell sort", "comb sort",
                                                        "quick+insert sort", "c qsort", "my qsort"};
    // Compares values, order and count at once. A length stored as 0 because it was unreadable
    // also fails here.
    if (s.table_found && s.lengths != kit_lengths) {
        problems.add("the table's array lengths are not the fourteen from 10 to 1000000");
    }
    std::vector<std::string> titles;
    for (const auto& r : s.routines) titles.push_back(r.title);
    if (s.table_found && titles != kit_titles) {
        problems.add(
            "the table's routines are not shell sort, comb sort, "
            "quick+insert sort, c qsort and my qsort in that order");
    }
    for (const auto& r : s.routines) {
        if (r.us_per_call.size() != s.lengths.size()) {
            problems.add(quoted(r.title) + ": " + std::to_string(r.us_per_call.size()) +
                         " cells for " + std::to_string(s.lengths.size()) + " lengths");
        }
    }
    // Without a table both lists are empty and this stays silent, so the missing table is reported
    // just once.
    if (s.base_counts.size() != s.lengths.size()) {
        problems.add("the repeat line has " + std::to_string(s.base_counts.size()) + " cells for " +
                     std::to_string(s.lengths.size()) + " lengths");
    }
    problems.close("problems");
    // The two lists are capped and closed separately, so each ends with its own count.
    error_lines.close("error lines");
    return s;
}

// ---- resizebench ----------------------------------------------------------------------------

ResizeOutput parse_resizebench(const std::string& out) {
    // A line starting with a comma is a table row; other lines are tried as the header until a
    // call count is found.
    ResizeOutput r;
    CappedList problems{r.problems};
    std::size_t at = 0;
    std::string_view line;
    while (next_line(out, at, line)) {
        if (line.empty()) continue;
        if (line[0] == ',') {
            auto cells = split_cells(line);
            // A row such as ",name,12.345," splits into four cells, the last one empty.
            if (cells.size() != 4 || !cells[3].empty()) {
                problems.add("malformed table line: " + quoted(line));
                continue;
            }
            r.line_found = true;
            r.name = trim_right(std::string(cells[1]));
            const std::string_view t = trim(cells[2]);
            // Cleared first, so that a later row with "---" or an unreadable time does not keep
            // the value of an earlier row. line_found is already set, so "---" is not reported as
            // a missing line.
            r.ms_per_call = std::nullopt;
            r.ms_per_call_decimals = printed_decimals(t);
            if (t != "---") {
                r.ms_per_call = parse_printed_number(t);
                if (!r.ms_per_call) problems.add("unreadable time: " + quoted(cells[2]));
            }
        } else if (!r.calls) {
            // The header: the count in parentheses after the (code page 932) title words.
            auto open = line.find('(');
            // Only the parenthesis is searched for, so the title need not be decoded. In code page
            // 932 the second byte of a two-byte character is 0x40 or higher and cannot be mistaken
            // for "(". If no integer follows, calls stays empty and the next line is tried.
            if (open != std::string::npos) r.calls = cell_integer(line.substr(open + 1));
        }
    }
    if (!r.calls) problems.add("no header with the call count");
    if (!r.line_found) problems.add("no table line");
    problems.close("problems");
    return r;
}

}  // namespace benchkit
