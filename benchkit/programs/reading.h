// What the programs' readers share: lines, printed numbers, the figures' and checks' small
// constructors. The reports are parsed line by line with RE2, which matches in linear time
// without recursion: a line of any length or bytes is read or reported, never a crash.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/figures.h"
#include "programs/program.h"
#include "programs/validation.h"

namespace re2 {
class RE2;
}

namespace benchkit {

std::vector<std::string> split_lines(const std::string& text);
// A number as printf("%f") writes it, "inf"/"nan" forms included (given back as infinity/NaN).
std::optional<double> parse_printed_number(std::string_view text);
// The digits after the decimal point of a printed plain number ("0.011": 3, "42": 0); -1 for
// anything else ("inf", "---").
int printed_decimals(std::string_view text);

// Problems past this many are summed up in one last entry, so that a flood of malformed lines
// cannot flood the results.
inline constexpr std::size_t problems_kept = 50;

// ---- for the readers of the programs' outputs ---------------------------------------------

// A list that keeps its first problems_kept entries and counts the rest, so that a flood of
// malformed lines costs no memory.
struct CappedList {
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
        if (dropped > 0) list.push_back("and " + std::to_string(dropped) + " more " + what);
    }
};

std::string trim_right(std::string s);
std::string_view trim(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);
std::optional<long long> parse_integer(std::string_view text);
// The line for a problem note: quoted, cut short and with its unprintable bytes escaped.
std::string quote_line(std::string_view line);
// The next line of `text` from `at` (without its line break); false at the end.
bool next_line(const std::string& text, std::size_t& at, std::string_view& line);
// The comma-separated cells of a table line, blanks around each trimmed.
std::vector<std::string_view> split_cells(std::string_view line);
// A cell holding a whole number, or empty.
std::optional<long long> cell_integer(std::string_view cell);
// A number as the programs print one, for RE2 patterns.
extern const char* number_pattern;
bool full_match(std::string_view line, const re2::RE2& re);

// A measure known when `value` is, else unknown with the reason.
Measure maybe(std::string name, std::string unit, std::optional<double> value,
              const std::string& reason_if_missing, int decimals);
// A figure derived from printed ones, rounded to the decimals their digits carry.
Measure derived(std::string name, std::string unit, double value, int decimals);

Failure fail(const std::string& program, int repetition, const std::string& check,
             const std::string& reason);
// Each problem of a parser as a "format" failure.
void add_problems(std::vector<Failure>& failures, const std::string& program, int repetition,
                  const std::vector<std::string>& problems);
// A double with every digit it has, for a check's reason.
std::string g17(double v);

nlohmann::json optional_integer(const std::optional<long long>& v);

// ---- consistency of a program's figures -----------------------------------------------------

// How far a number printed with `decimals` digits after the point may lie from the value it
// stands for: half of its last digit (0 when not known).
double printed_half_step(int decimals);
// The value as the program printed it ("104.562"), or with every digit when that is not known.
std::string printed(double value, int decimals);
// Seconds a program's own times may exceed the wall time benchkit measured of it: the clocks'
// granularity and the start of the process.
inline constexpr double wall_slack_seconds = 0.1;
// A "consistency" failure when a figure that must be above 0 is not.
void check_positive(std::vector<Failure>& failures, const std::string& program, int repetition,
                    const std::string& what, std::optional<double> value, int decimals,
                    const std::string& unit);
// A "consistency" failure when the program's own time for its timed work exceeds the wall time
// it ran.
void check_within_wall(std::vector<Failure>& failures, const std::string& program,
                       const RunFacts& facts, const std::string& what, double seconds);

}  // namespace benchkit
