#include "programs/sortbench.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

#include "programs/counted_work.h"
#include "programs/reading.h"
#include "stats/stats.h"

namespace benchkit {

using nlohmann::json;

// ---- reading its output ---------------------------------------------------------------------

std::string routine_id(const std::string& title) {
    // Plain ASCII ranges give the same id in any locale, and bytes above 127 act as separators. A
    // run of separators gives one underscore, and none at either end, so " c  qsort " becomes
    // c_qsort.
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

// The table's count or repeat line: one whole number per array length.
std::vector<long long> integer_row(const std::vector<std::string_view>& values, const char* what,
                                   CappedList& problems) {
    std::vector<long long> row;
    for (const auto& c : values) {
        auto v = cell_integer(c);
        if (!v) problems.add(std::string("unreadable ") + what + ": " + quote_line(c));
        // An unreadable cell still takes its place, as 0, so the cells after it stay under their
        // own array length.
        row.push_back(v.value_or(0));
    }
    return row;
}

// A routine's line: its title and its microseconds per call, "---" where none was measured.
SortRoutine routine_row(std::string_view title, const std::vector<std::string_view>& values,
                        CappedList& problems) {
    SortRoutine r;
    r.title = trim_right(std::string(title));
    r.id = routine_id(r.title);
    for (const auto& c : values) {
        const std::string_view t = trim(c);
        // Taken before the test for "---", so that decimals and us_per_call grow together and
        // share an index; "---" gives -1.
        r.decimals.push_back(printed_decimals(t));
        if (t == "---") {
            r.us_per_call.push_back(std::nullopt);
            continue;
        }
        auto v = parse_printed_number(t);
        if (!v) problems.add(quote_line(r.title) + ": unreadable time: " + quote_line(c));
        r.us_per_call.push_back(v);
    }
    return r;
}

// One line of the table; `table_line`: 1 the count line is next, 2 the repeat line, 3 routines.
void table_row(SortOutput& s, std::string_view line, int& table_line, CappedList& problems) {
    // A line such as ",  count ,  10," splits into an empty text, the title, "  10" and an empty
    // text, so the values run from the third cell to the last but one.
    auto cells = split_cells(line);
    // ",title ," + one cell per length + an empty text after the last comma.
    if (cells.size() < 3) {
        // With fewer than three cells the range below would start after its end. The line is
        // dropped without moving table_line, so the next comma line is tried in the same role.
        problems.add("table line without cells: " + quote_line(line));
        return;
    }
    const std::vector<std::string_view> values(cells.begin() + 2, cells.end() - 1);
    if (table_line == 1) {
        s.lengths = integer_row(values, "array length", problems);
        table_line = 2;
    } else if (table_line == 2) {
        s.base_counts = integer_row(values, "repeat count", problems);
        table_line = 3;
    } else if (s.routines.size() >= problems_kept) {
        // Lines past the cap are reported but not stored, which bounds memory when a flood of
        // lines looks like routines.
        problems.add("more routine lines than sortbench prints: " + quote_line(line));
    } else {
        s.routines.push_back(routine_row(cells[1], values, problems));
    }
}

// The table as sortbench always prints it: its fourteen lengths and five routines, each line
// with a cell for every length.
void check_table_shape(const SortOutput& s, CappedList& problems) {
    // Without a table the lists are empty and the comparisons below stay quiet, so this is the one
    // shape problem reported.
    if (!s.table_found) problems.add("no results table");
    static const std::vector<long long> kit_lengths = {10,  20,  30,  40,   50,    64,     100,
                                                       128, 256, 512, 1024, 10000, 100000, 1000000};
    static const std::vector<std::string> kit_titles = {"shell sort", "comb sort",
                                                        "quick+insert sort", "c qsort", "my qsort"};
    if (s.table_found && s.lengths != kit_lengths) {
        problems.add("the table's array lengths are not the fourteen from 10 to 1000000");
    }
    std::vector<std::string> titles;
    // Titles are compared, not ids, because different titles can share an id, as "c-qsort" and "c
    // qsort" do.
    for (const auto& r : s.routines) titles.push_back(r.title);
    if (s.table_found && titles != kit_titles) {
        problems.add(
            "the table's routines are not shell sort, comb sort, "
            "quick+insert sort, c qsort and my qsort in that order");
    }
    for (const auto& r : s.routines) {
        // A routine line that stops after nine cells is reported as 9 cells for 14 lengths, and
        // its nine times are kept.
        if (r.us_per_call.size() != s.lengths.size()) {
            problems.add(quote_line(r.title) + ": " + std::to_string(r.us_per_call.size()) +
                         " cells for " + std::to_string(s.lengths.size()) + " lengths");
        }
    }
    if (s.base_counts.size() != s.lengths.size()) {
        problems.add("the repeat line has " + std::to_string(s.base_counts.size()) + " cells for " +
                     std::to_string(s.lengths.size()) + " lengths");
    }
}

}  // namespace

// Reads line by line with table_line as its state: 0 outside a table, then 1, 2 and 3 as table_row
// takes the count, repeat and routine lines. Empty or cut output still gives a SortOutput, with
// the reasons in its problems.
SortOutput parse_sortbench(const std::string& out) {
    SortOutput s;
    CappedList problems{s.problems};
    CappedList error_lines{s.error_lines};
    std::size_t at = 0;
    std::string_view line;
    static const RE2 order_error(R"( : <-?[0-9]+> \[-?[0-9]+\] : error )");
    int table_line = 0;
    while (next_line(out, at, line)) {
        // Error lines are tested first and in any state, so they are caught before, inside or
        // after the table. The pattern matches a part of the line such as " : <3> [7] : error ",
        // whatever stands around it.
        if (RE2::PartialMatch(line, order_error) || line == "too many errors." ||
            line.find(" : not enough memory.") != std::string::npos) {
            error_lines.add(quote_line(line));
        } else if (starts_with(line, "*** ")) {
            // sortbench prints one table; what follows another is not read into this one.
            if (s.table_found) problems.add("a second results table: " + quote_line(line));
            // Must come before table_found is set: the first title line leads to the count line,
            // while a later one gives 0, so its comma lines are skipped and the first table's
            // lengths survive.
            table_line = s.table_found ? 0 : 1;
            s.table_found = true;
        } else if (table_line != 0 && !line.empty() && line[0] == ',') {
            table_row(s, line, table_line, problems);
        }
    }
    // The shape can be judged once the last line is in. The lists are closed after it, because it
    // may still add problems.
    check_table_shape(s, problems);
    problems.close("problems");
    error_lines.close("error lines");
    return s;
}

// ---- its figures ----------------------------------------------------------------------------

std::vector<Measure> sortbench_measures(const SortOutput& s) {
    std::vector<Measure> m;
    for (const auto& r : s.routines) {
        // Bounded by both lists, since a figure needs a length for its name. A full table gives 5
        // x 14 = 70 figures, starting with shell_sort.10.
        for (std::size_t i = 0; i < r.us_per_call.size() && i < s.lengths.size(); ++i) {
            m.push_back(maybe(r.id + "." + std::to_string(s.lengths[i]), "us", r.us_per_call[i],
                              "sortbench printed --- (a time not above zero)",
                              i < r.decimals.size() ? r.decimals[i] : -1));
        }
    }
    return m;
}

// ---- its checks -----------------------------------------------------------------------------

std::vector<Failure> validate_sortbench(const SortOutput& s, int repetition) {
    const std::string p = "sortbench";
    std::vector<Failure> failures;
    add_problems(failures, p, repetition, s.problems);
    for (const auto& line : s.error_lines) {
        failures.push_back(fail(p, repetition, "sort_errors", "sortbench printed: " + line));
    }
    return failures;
}

// ---- results.json ---------------------------------------------------------------------------

json to_json(const SortOutput& s) {
    // Started as an array, because a json value that never gets a push_back would stay null; the
    // same holds for the times.
    json routines = json::array();
    for (const auto& r : s.routines) {
        json times = json::array();
        for (const auto& t : r.us_per_call) times.push_back(json_number(t));
        routines.push_back({{"title", r.title}, {"id", r.id}, {"us_per_call", times}});
    }
    return {{"lengths", s.lengths},
            {"base_counts", s.base_counts},
            {"routines", routines},
            {"error_lines", s.error_lines},
            {"problems", s.problems}};
}

// ---- its description ------------------------------------------------------------------------

namespace {}  // namespace

// Adds up the time the printed figures imply and holds it against the wall time. With a base count
// of 100000 and 0.5 us per call, a cell adds 0.5 x 10 x 100000 / 1e6 = 0.5 s.
std::vector<Failure> check_sortbench_consistency(const SortOutput& s, const RunFacts& facts) {
    std::vector<Failure> failures;
    double timed_seconds = 0;
    for (const auto& r : s.routines) {
        for (std::size_t i = 0; i < r.us_per_call.size() && i < s.lengths.size(); ++i) {
            const int decimals = i < r.decimals.size() ? r.decimals[i] : -1;
            const std::string what = r.title + " at " + std::to_string(s.lengths[i]);
            check_positive(failures, "sortbench", facts.repetition, what, r.us_per_call[i],
                           decimals, "us per call");
            // The table shows a tenth of the calls made of each routine at each length.
            if (r.us_per_call[i] && i < s.base_counts.size())
                timed_seconds +=
                    *r.us_per_call[i] * 10.0 * static_cast<double>(s.base_counts[i]) / 1e6;
        }
    }
    // A time that is not positive would lower or spoil the sum, so the wall check waits until the
    // single times have passed.
    if (failures.empty())
        check_within_wall(failures, "sortbench", facts, "the timed calls' time", timed_seconds);
    return failures;
}

namespace {

// Consistency failures follow those of validation, and the JSON and figures are returned even when
// there are failures.
ProgramReading read_sortbench(const std::string& out, const RunFacts& facts) {
    const SortOutput s = parse_sortbench(out);
    std::vector<Failure> failures = validate_sortbench(s, facts.repetition);
    for (auto& f : check_sortbench_consistency(s, facts)) failures.push_back(std::move(f));
    return {to_json(s), sortbench_measures(s), failures};
}

Aggregate sortbench_aggregate(const std::string&, const std::string& unit) {
    return is_rate_unit(unit) ? Aggregate::rate : Aggregate::time_per_call;
}

// The array length a figure name ends in ("shell_sort.1000000"), or -1.
long long length_of(const std::string& figure) {
    const auto dot = figure.rfind('.');
    const std::string digits = dot == std::string::npos ? "" : figure.substr(dot + 1);
    // Up to 18 digits fit a long long whatever they are, so stoll cannot overflow; 19 digits could
    // exceed 9223372036854775807.
    const bool number = !digits.empty() && digits.size() < 19 &&
                        std::all_of(digits.begin(), digits.end(), ::isdigit);
    return number ? std::stoll(digits) : -1LL;
}

// No single figure stands for sortbench: the least steady of its routines at the longest array.
std::optional<double> sortbench_repetition_cv(const std::vector<Figure>& figures) {
    long long longest = -1;
    for (const auto& f : figures) longest = std::max(longest, length_of(f.name));
    if (longest < 0) return std::nullopt;
    std::optional<double> worst;
    const std::string suffix = "." + std::to_string(longest);
    for (const auto& f : figures) {
        if (!f.name.ends_with(suffix)) continue;
        const auto cv = summarise(f.samples).cv;
        // One routine without a cv leaves the least steady one unknown, so the answer is empty
        // rather than the worst of the others.
        if (!cv) return std::nullopt;
        worst = std::max(worst.value_or(0.0), *cv);
    }
    return worst;
}

// Over copies: each routine at the largest array length, where the arrays leave the caches.
std::vector<CopiesFigure> sortbench_copies_figures(const std::vector<std::string>& figures) {
    long long longest = -1;
    std::set<std::string> routines;
    for (const auto& figure : figures) {
        const auto dot = figure.rfind('.');
        if (dot == std::string::npos) continue;
        try {
            longest = std::max(longest, std::stoll(figure.substr(dot + 1)));
        } catch (const std::exception&) {
        }
        routines.insert(figure.substr(0, dot));
    }
    std::vector<CopiesFigure> found;
    if (longest <= 0) return found;
    // Walks a fixed list, not the set, whose order is alphabetical; this is the order sortbench
    // prints its routines in.
    for (const char* routine :
         {"shell_sort", "comb_sort", "quick_insert_sort", "c_qsort", "my_qsort"}) {
        if (!routines.count(routine)) continue;
        found.push_back(
            {std::string(routine) + "." + std::to_string(longest),
             std::string("sortbench ") + routine + ", " + std::to_string(longest) + " elements"});
    }
    return found;
}

// Every routine at every length reads the performance counter before and after its calls: the
// rows in order, the routines in order within each.
std::vector<CountedWork> sortbench_counted_work(const std::string& out, std::size_t spans,
                                                std::string& problem) {
    const SortOutput s = parse_sortbench(out);
    if (!s.table_found || s.lengths.size() != s.base_counts.size() || s.routines.empty()) {
        problem = "no table of lengths, counts and routines";
        return {};
    }
    // Two readings around each of 14 x 5 = 70 pairs make 140 readings, with 139 spans between
    // neighbours. With any other number, spans could not be matched to pairs by position, so no
    // work is returned.
    const std::size_t pairs = s.lengths.size() * s.routines.size();
    if (spans != 2 * pairs - 1) {
        problem = readings_problem(2 * pairs, spans);
        return {};
    }
    std::vector<CountedWork> work;
    for (std::size_t row = 0; row < s.lengths.size(); ++row) {
        for (std::size_t r = 0; r < s.routines.size(); ++r) {
            // Even spans lie between the two readings of one pair, odd ones between pairs. Row 1,
            // routine 2 of five is pair 7, so its span is 14.
            const std::size_t pair = row * s.routines.size() + r;
            // Each call count is the printed base count times ten.
            work.push_back({s.routines[r].id + "." + std::to_string(s.lengths[row]),
                            {2 * pair},
                            static_cast<double>(s.base_counts[row] * 10)});
        }
    }
    return work;
}

}  // namespace

const ProgramDescription& sortbench_description() {
    static const ProgramDescription d = {
        .name = "sortbench",
        .read = read_sortbench,
        .units = {{"us", Direction::lower_is_better},
                  // Its copies' calls per second: their scaling has a table of its own.
                  {"calls/s", Direction::plain}},
        .repetition_watch = "every routine at the longest array",
        .repetition_cv = sortbench_repetition_cv,
        .aggregate = sortbench_aggregate,
        .per_second_unit = "calls/s",
        .times_on_wall_clock = true,  // its performance counter
        .copies_figures = sortbench_copies_figures,
        .counting = Counting{.clock_function = "perf_counter_ticks()",
                             .unit_of_work = "call",
                             .executable = "sortbench_counted",
                             .executable_with_cache_sim = false,
                             // The allocator as the full table leaves it: its blocks, over
                             // 32 MiB, never move malloc's dynamic mmap threshold from 128 KiB,
                             // while the counted table's blocks of some 400 KiB would raise it,
                             // and c qsort's buffer would then take another path on every call.
                             .environment = {{"GLIBC_TUNABLES",
                                              "glibc.malloc.mmap_threshold=131072"}},
                             .work = sortbench_counted_work},
        .output_encoding = "CP932",  // its Japanese labels
        .sections = sortbench_sections(),
        .parsed_read_back = [](const json& parsed) { return to_json(parsed.get<SortOutput>()); },
    };
    return d;
}

}  // namespace benchkit
