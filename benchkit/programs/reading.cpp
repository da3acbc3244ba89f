/*
 * Turns a program's printed text into lines, cells, numbers, measures and failures, so that its
 * reader has one set of rules for bad input. Lines come from next_line or split_lines, a table
 * line is cut by split_cells, and text that is no number comes back as an empty optional rather
 * than an exception. The count of printed decimals goes along with a value into its measure and
 * the failure messages, so that a figure is quoted with the digits it was printed with. The
 * functions keep no state between calls; those that give a string_view point into the caller's
 * text, which must outlive it.
 */
#include "programs/reading.h"

#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace benchkit {

using nlohmann::json;

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string_view trim(std::string_view s) {
    // A carriage return is stripped at the end only, where a CRLF line break leaves one.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    // substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
    // being read past its end.
    return s.substr(0, prefix.size()) == prefix;
}

// The whole text as one decimal integer; empty when it is not one or does not fit.
std::optional<long long> parse_integer(std::string_view text) {
    const std::string_view t = trim(text);
    long long v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // check is what rejects "12x". A number too large for long long sets ec. Blanks had to go
    // first, since from_chars skips none.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// A line quoted in a problem: long ones cut, so that one runaway line cannot fill the results.
std::string quote_line(std::string_view line) {
    constexpr std::size_t shown = 120;
    if (line.size() <= shown) return std::string(line);
    return std::string(line.substr(0, shown)) + "... (" + std::to_string(line.size()) + " bytes)";
}

// The next line of the text from `at`, without its line break (and a carriage return before
// it); false at the end. Lines are looked at in place, never copied as a whole.
bool next_line(const std::string& text, std::size_t& at, std::string_view& line) {
    if (at >= text.size()) return false;
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    line = std::string_view(text).substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // This steps over the line break and may land one past the text's size, which the test at the
    // top takes as the end. So "a\n" gives one line and no empty one after it, while "a\n\nb"
    // gives three.
    at = end + 1;
    return true;
}

// A printed number, "inf"/"nan" included: "-nan" and "nan" both mean not a number.
const char* number_pattern = R"((-?(?:[0-9]+\.[0-9]+|[0-9]+|inf|nan)))";

bool full_match(std::string_view line, const RE2& re) { return RE2::FullMatch(line, re); }

// Cuts lines by the same rules as next_line, but copies each one, so the result does not depend on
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
    // At least one digit must stand before the point: "-" and ".5" are refused, while "7." passes
    // as a number with no decimals.
    if (i == digits_from) return false;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    }
    return i == t.size();
}

}  // namespace

std::optional<double> parse_printed_number(std::string_view text) {
    const std::string_view t = trim(text);
    const bool negative = !t.empty() && t[0] == '-';
    const std::string_view body = negative ? t.substr(1) : t;
    // The sign is split off so that one comparison serves both infinities; for a NaN it is
    // dropped.
    if (body == "inf" || body == "infinity") {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    if (body == "nan" || starts_with(body, "nan(")) return std::numeric_limits<double>::quiet_NaN();
    // This gate is narrower than from_chars, which would also take an exponent such as "1e5". The
    // whole text t is tested, minus included.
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
    // For "104.562" the size is 7 and the point is at 3, so 7 - 3 - 1 = 3 decimals.
    return point == std::string_view::npos ? 0 : static_cast<int>(t.size() - point - 1);
}

Measure maybe(std::string name, std::string unit, std::optional<double> value,
              const std::string& reason_if_missing, int decimals) {
    if (!value) return unknown(std::move(name), std::move(unit), reason_if_missing);
    Measure m = known(std::move(name), std::move(unit), *value);
    // Set only on a known value; -1 means that the number of printed decimals is not known.
    m.decimals = decimals;
    return m;
}

Measure derived(std::string name, std::string unit, double value, int decimals) {
    // The value itself is rounded, not just its display, so no digits beyond the given decimals
    // are stored.
    Measure m = known(std::move(name), std::move(unit), rounded_to(value, decimals));
    m.decimals = decimals;
    return m;
}

Failure fail(const std::string& program, int repetition, const std::string& check,
             const std::string& reason) {
    return Failure{program, repetition, check, reason};
}

void add_problems(std::vector<Failure>& failures, const std::string& program, int repetition,
                  const std::vector<std::string>& problems) {
    for (const auto& p : problems) failures.push_back(fail(program, repetition, "format", p));
}

std::string g17(double v) {
    char text[64];
    // 17 significant digits are enough to read the same double back.
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// A missing value becomes JSON null, which stays distinct from a real 0.
json optional_integer(const std::optional<long long>& v) { return v ? json(*v) : json(); }

std::vector<std::string_view> split_cells(std::string_view line) {
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        if (comma == std::string::npos) {
            // What follows the last comma is a cell too, even when empty: ",test,104.562," gives
            // four cells, the first and last empty. A line without commas gives one.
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
    if (j == i) return std::nullopt;
    // Whatever follows the digits is ignored, so "( 12 x" gives 12. A lone "-" gets this far and
    // is refused by parse_integer.
    return parse_integer(cell.substr(i, j - i));
}

double printed_half_step(int decimals) {
    // With 3 decimals this is 0.5 x 0.001 = 0.0005.
    return decimals < 0 ? 0.0 : 0.5 * std::pow(10.0, -decimals);
}

std::string printed(double value, int decimals) {
    if (decimals < 0) return g17(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::min(decimals, 17), value);
    return text;
}

void check_positive(std::vector<Failure>& failures, const std::string& program, int repetition,
                    const std::string& what, std::optional<double> value, int decimals,
                    const std::string& unit) {
    // A missing value is not reported here. A NaN is, because it fails the comparison with 0 just
    // as zero and negative values do.
    if (!value || *value > 0) return;
    failures.push_back(
        fail(program, repetition, "consistency",
             what + " is " + printed(*value, decimals) + " " + unit + ": it cannot be 0 or below"));
}

void check_within_wall(std::vector<Failure>& failures, const std::string& program,
                       const RunFacts& facts, const std::string& what, double seconds) {
    // Without a wall time there is nothing to compare. With a wall time of 0.2 s, the program's
    // own times pass up to 0.2 + 0.1 = 0.3 s.
    if (!facts.wall_seconds || seconds <= *facts.wall_seconds + wall_slack_seconds) return;
    char text[160];
    std::snprintf(text, sizeof text, " is %.3f s, more than the %.3f s the program ran", seconds,
                  *facts.wall_seconds);
    failures.push_back(fail(program, facts.repetition, "consistency", what + text));
}

}  // namespace benchkit
