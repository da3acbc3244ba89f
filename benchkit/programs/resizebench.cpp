/*
 * Turns resizebench's printed text into figures, checks and a JSON record, and describes the
 * program to the kit. read_resizebench parses the text once and hands the same ResizeOutput to
 * validation, the consistency check, the figures and the JSON, while the smaller hooks for the
 * time, the call count and the counted work each parse the text again. What cannot be read travels
 * on as an empty optional and a problem text.
 */
#include "programs/resizebench.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

#include "programs/counted_work.h"
#include "programs/reading.h"

namespace benchkit {

using nlohmann::json;

// ---- reading its output ---------------------------------------------------------------------

ResizeOutput parse_resizebench(const std::string& out) {
    // Lines beginning with a comma are table lines; the others are tried as the header until a
    // call count is read. A bad line does not stop the reading: it is noted in problems, which
    // validate_resizebench passes on as failures.
    ResizeOutput r;
    CappedList problems{r.problems};
    std::size_t at = 0;
    std::string_view line;
    while (next_line(out, at, line)) {
        if (line.empty()) continue;
        if (line[0] == ',') {
            auto cells = split_cells(line);
            // A line such as ",test ,12.50," splits into an empty text, the name, the time and an
            // empty text after the last comma.
            if (cells.size() != 4 || !cells[3].empty()) {
                problems.add("malformed table line: " + quote_line(line));
                continue;
            }
            r.line_found = true;
            r.name = trim_right(std::string(cells[1]));
            const std::string_view t = trim(cells[2]);
            // Cleared first, so that a second table line cannot keep the first one's time beside
            // its own name and decimals.
            r.ms_per_call = std::nullopt;
            r.ms_per_call_decimals = printed_decimals(t);
            if (t != "---") {
                r.ms_per_call = parse_printed_number(t);
                if (!r.ms_per_call) problems.add("unreadable time: " + quote_line(cells[2]));
            }
        } else if (!r.calls) {
            // The header: the count in parentheses after the (code page 932) title words.
            auto open = line.find('(');
            // A parenthesis that gives no number leaves calls empty, and the next line is tried.
            if (open != std::string::npos) r.calls = cell_integer(line.substr(open + 1));
        }
    }
    if (!r.calls) problems.add("no header with the call count");
    if (!r.line_found) problems.add("no table line");
    problems.close("problems");
    return r;
}

// ---- its figures ----------------------------------------------------------------------------

std::vector<Measure> resizebench_measures(const ResizeOutput& r) {
    // Both figures are listed even without a value, each with the reason for its absence.
    std::vector<Measure> m;
    m.push_back(maybe("calls", "calls",
                      r.calls ? std::optional<double>(static_cast<double>(*r.calls)) : std::nullopt,
                      "no header line", 0));
    m.push_back(
        maybe("ms_per_call", "ms", r.ms_per_call,
              r.line_found ? "resizebench printed --- (zero elapsed ticks)" : "no table line",
              r.ms_per_call_decimals));
    return m;
}

// ---- its checks -----------------------------------------------------------------------------

std::vector<Failure> validate_resizebench(const ResizeOutput& r, long long calls_given,
                                          int repetition) {
    const std::string p = "resizebench";
    std::vector<Failure> failures;
    add_problems(failures, p, repetition, r.problems);
    // A missing count or table line is already among the parser's problems, so these two checks
    // look only at what was read.
    if (r.calls && *r.calls != calls_given) {
        failures.push_back(fail(p, repetition, "run_count",
                                "resizebench's header shows " + std::to_string(*r.calls) +
                                    " calls, given " + std::to_string(calls_given)));
    }
    if (r.line_found && r.name != "test") {
        failures.push_back(fail(p, repetition, "format",
                                "the table line is named \"" + r.name + "\", expected \"test\""));
    }
    return failures;
}

// ---- results.json ---------------------------------------------------------------------------

json to_json(const ResizeOutput& r) {
    return {{"calls", optional_integer(r.calls)},
            {"name", r.name},
            {"ms_per_call", json_number(r.ms_per_call)},
            {"problems", r.problems}};
}

// ---- its description ------------------------------------------------------------------------

namespace {}  // namespace

std::vector<Failure> check_resizebench_consistency(const ResizeOutput& r, const RunFacts& facts) {
    std::vector<Failure> failures;
    check_positive(failures, "resizebench", facts.repetition, "the time per call", r.ms_per_call,
                   r.ms_per_call_decimals, "ms");
    // Multiplied out only once the time has passed the check above. With 100 calls at 12.50 ms the
    // product is 1250 ms, and dividing by 1000 gives the 1.25 s to hold against the wall time.
    if (failures.empty() && r.ms_per_call && r.calls) {
        check_within_wall(failures, "resizebench", facts,
                          "the timed calls' time, " + std::to_string(*r.calls) + " x " +
                              printed(*r.ms_per_call, r.ms_per_call_decimals) + " ms,",
                          static_cast<double>(*r.calls) * *r.ms_per_call / 1000.0);
    }
    return failures;
}

namespace {

ProgramReading read_resizebench(const std::string& out, const RunFacts& facts) {
    const ResizeOutput r = parse_resizebench(out);
    std::vector<Failure> failures = validate_resizebench(r, facts.count_given, facts.repetition);
    for (auto& f : check_resizebench_consistency(r, facts)) failures.push_back(std::move(f));
    return {to_json(r), resizebench_measures(r), failures};
}

std::optional<double> resizebench_ms_per_call(const std::string& out) {
    return parse_resizebench(out).ms_per_call;
}

std::optional<long long> resizebench_calls_printed(const std::string& out) {
    return parse_resizebench(out).calls;
}

Aggregate resizebench_aggregate(const std::string& figure, const std::string& unit) {
    // The unit is tested first, so a figure in calls/s is a rate whatever its name. Of the rest
    // only ms_per_call is a time per call; the plain call count gets no aggregate.
    if (is_rate_unit(unit)) return Aggregate::rate;
    return figure == "ms_per_call" ? Aggregate::time_per_call : Aggregate::none;
}

// Its loop of calls between the two readings of the process clock.
std::vector<CountedWork> resizebench_counted_work(const std::string& out, std::size_t spans,
                                                  std::string& problem) {
    return one_timed_span(parse_resizebench(out).calls, spans, "no call count in its header",
                          problem);
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays good. The units
// must cover those resizebench_measures uses and per_second_unit, or read_described fails the
// figures and registry_problems reports the list. A figure renamed in resizebench_measures has to
// be renamed in the headline, the summary rows and resizebench_aggregate too.
const ProgramDescription& resizebench_description() {
    static const ProgramDescription d = {
        .name = "resizebench",
        .launch = {.count = CountSearch::calls_option,
                   .target = CountTarget{1000, 1, 0, "Aim of resizebench's timed calls together"},
                   .ms_per_call = resizebench_ms_per_call,
                   .count_printed = resizebench_calls_printed},
        .read = read_resizebench,
        .units = {{"ms", Direction::lower_is_better},
                  {"calls", Direction::control_count},
                  // Its copies' calls per second: their scaling has a table of its own.
                  {"calls/s", Direction::plain}},
        .headline = Headline{"ms_per_call", "resize", "resizebench time per call",
                             "resizebench, 640x480 to 1920x1080", "lower is better",
                             "milliseconds per call, lower is better; bar: median, whisker: least "
                             "to greatest of repeated runs"},
        .summary_rows = {{"ms_per_call", "640x480 to 1920x1080, per call"}, {"calls", "calls"}},
        .aggregate = resizebench_aggregate,
        .per_second_unit = "calls/s",
        .counting = Counting{.clock_function = "process_clock_ms()",
                             .unit_of_work = "call",
                             .count = 3,
                             .work = resizebench_counted_work},
        .output_encoding = "CP932",  // its Japanese labels
    };
    return d;
}

}  // namespace benchkit
