#include "programs/dhrybench.h"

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

DhryOutput parse_dhrybench(const std::string& out) {
    DhryOutput d;
    CappedList problems{d.problems};
    std::size_t at = 0;
    std::string_view line;
    // The prompt has no line break, so the count line may follow it on the same line.
    static const RE2 starts(R"(Execution starts, (-?[0-9]+) runs through Dhrystone$)");
    // The two result lines must match as a whole, apart from one optional space at the end, so a
    // damaged line is not half read as a result.
    static const RE2 usec(std::string(R"(Microseconds for one run through Dhrystone: +)") +
                          number_pattern + " ?");
    static const RE2 per_second(std::string(R"(Dhrystones per Second: +)") + number_pattern + " ?");
    // This prefix is 21 characters long, so the expected text starts in column 22, just like the
    // values it is compared with.
    const std::string should_be = "        should be:   ";
    std::string record;  // "Ptr_Glob" or "Next_Ptr_Glob" while their fields are listed
    // Value lines are recognised by little more than a colon near the start, so they are looked
    // for only between the heading and the results.
    bool in_values = false;
    while (next_line(out, at, line)) {
        std::string a;
        if (RE2::PartialMatch(line, starts, &a)) {
            d.runs = parse_integer(a);
            if (!d.runs) problems.add("unreadable run count: " + quote_line(line));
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
            // The text is kept beside the number because its digits decide how many decimals the
            // derived figures get.
            d.dhrystones_per_second_text = a;
        } else if (in_values && (line == "Ptr_Glob->" || line == "Next_Ptr_Glob->")) {
            // The arrow is cut off here and put back when a field is named: "Ptr_Glob" and "Discr"
            // give "Ptr_Glob->Discr".
            record = std::string(line.substr(0, line.size() - 2));
        } else if (in_values && starts_with(line, should_be)) {
            // This branch must stay ahead of the general value branch, because a "should be" line
            // also has a colon before column 22 and would be stored as a value of its own. It
            // belongs to the latest value, which must not have an expected text yet.
            if (d.values.empty() || !d.values.back().should_be.empty()) {
                problems.add("a \"should be\" line without its value line: " + quote_line(line));
            } else {
                d.values.back().should_be = std::string(line.substr(should_be.size()));
            }
        } else if (in_values && line.size() >= 21 && line.find(':') < 21) {
            // Every value starts in column 22; the name is what stands before the colon.
            std::string name(trim(line.substr(0, line.find(':'))));
            // Two leading spaces mark a field of the record named last. A line without them ends
            // that record, so Int_1_Loc after the second record gets no prefix.
            if (starts_with(line, "  ") && !record.empty()) {
                name = record + "->" + name;
            } else {
                record.clear();
            }
            // The cap keeps runaway output from growing the list without bound; lines past it are
            // reported and not stored.
            if (d.values.size() < problems_kept) {
                d.values.push_back({name, std::string(line.substr(21)), ""});
            } else {
                problems.add("more value lines than any dhrybench prints: " + quote_line(line));
            }
        }
    }
    if (!d.runs) problems.add("no \"Execution starts\" line");
    if (!d.execution_ended) problems.add("no \"Execution ends\" line");
    for (const auto& v : d.values) {
        if (v.should_be.empty()) problems.add(quote_line(v.name) + " has no \"should be\" line");
    }
    // Missing results are accepted only when the program said that its time was too small.
    if (!d.too_small && (!d.usec_per_run || !d.dhrystones_per_second)) {
        problems.add("neither results nor the \"Measured time too small\" message");
    }
    // The list is closed after the last problem has been added and before the result is returned.
    problems.close("problems");
    return d;
}

// ---- its figures ----------------------------------------------------------------------------

std::vector<Measure> dhrybench_measures(const DhryOutput& d) {
    std::vector<Measure> m;
    const std::string too_small = "dhrybench measured under 2000 ms and printed no results";
    // This reason goes with a missing rate and tells a run that was too short from output that
    // lacks its results.
    const std::string why = d.too_small ? too_small : "no results lines";
    m.push_back(maybe("runs", "runs",
                      d.runs ? std::optional<double>(static_cast<double>(*d.runs)) : std::nullopt,
                      "no \"Execution starts\" line", 0));
    const auto& dps = d.dhrystones_per_second;
    // A rate that is not a finite number above 0 gives no time: the figures derived from it are
    // unknown, never 0.
    std::string no_rate;
    // The order matters: a NaN compares false with 0, so without its own test it would pass as a
    // usable rate, and an infinite rate would give times of 0.
    if (!dps) {
        no_rate = why;
    } else if (std::isnan(*dps)) {
        no_rate = "Dhrystones per second is not a number";
    } else if (std::isinf(*dps)) {
        no_rate = "Dhrystones per second is infinite";
    } else if (*dps <= 0) {
        no_rate = "Dhrystones per second is not above 0";
    }
    // dhrybench prints no elapsed time; runs / rate gives it back, and its clock counts whole
    // milliseconds.
    if (!no_rate.empty()) {
        // When the run count is missing too, that reason is given first, since no rate could make
        // up for it.
        m.push_back(unknown("elapsed_ms", "ms", d.runs ? no_rate : "no \"Execution starts\" line"));
    } else if (d.runs) {
        // For example, 1000000 runs at 250000 per second give 4000 ms.
        m.push_back(derived("elapsed_ms", "ms", static_cast<double>(*d.runs) * 1000.0 / *dps, 0));
    } else {
        m.push_back(unknown("elapsed_ms", "ms", "no \"Execution starts\" line"));
    }
    // The printed microseconds have one decimal, which reads 0.0 on a fast machine; the rate
    // carries the precision, and gives the derived figures as many significant digits as it has.
    const std::string& printed = d.dhrystones_per_second_text;
    // A rate printed as "2500000.0" has 8 significant digits, so its 0.4 us per run gets 8
    // decimals and keeps the same precision.
    if (no_rate.empty()) {
        m.push_back(
            derived("usec_per_run", "us", 1e6 / *dps, decimals_for_digits_of(printed, 1e6 / *dps)));
    } else {
        m.push_back(unknown("usec_per_run", "us", no_rate));
    }
    m.push_back(maybe("dhrystones_per_second", "1/s", dps, why, printed_decimals(printed)));
    const std::optional<double> dmips =
        dps ? std::optional<double>(*dps / dhrystones_per_mips) : std::nullopt;
    // A quotient that is missing or not finite goes through maybe, so decimals are worked out for
    // finite numbers alone.
    m.push_back(dmips && std::isfinite(*dmips)
                    ? derived("dmips", "DMIPS", *dmips, decimals_for_digits_of(printed, *dmips))
                    : maybe("dmips", "DMIPS", dmips, why, -1));
    return m;
}

// ---- its checks -----------------------------------------------------------------------------

namespace {

// Every value the report must list, in the order it lists them.
const char* const expected_names[] = {"Int_Glob",
                                      "Bool_Glob",
                                      "Ch_1_Glob",
                                      "Ch_2_Glob",
                                      "Arr_1_Glob[8]",
                                      "Arr_2_Glob[8][7]",
                                      "Ptr_Glob->Ptr_Comp",
                                      "Ptr_Glob->Discr",
                                      "Ptr_Glob->Enum_Comp",
                                      "Ptr_Glob->Int_Comp",
                                      "Ptr_Glob->Str_Comp",
                                      "Next_Ptr_Glob->Ptr_Comp",
                                      "Next_Ptr_Glob->Discr",
                                      "Next_Ptr_Glob->Enum_Comp",
                                      "Next_Ptr_Glob->Int_Comp",
                                      "Next_Ptr_Glob->Str_Comp",
                                      "Int_1_Loc",
                                      "Int_2_Loc",
                                      "Int_3_Loc",
                                      "Enum_Loc",
                                      "Str_1_Loc",
                                      "Str_2_Loc"};

// One value against its "should be" line: the run count + 10, the first Ptr_Comp's address
// again, any address, or the text itself. The failure's reason, or "".
std::string should_be_problem(const DhryValue& v, long long runs_given,
                              const std::map<std::string, const DhryValue*>& by_name) {
    // A value without a "should be" line is already among the parser's problems, so it is not
    // reported a second time here.
    if (v.should_be.empty() || v.should_be == "(implementation-dependent)") return "";
    if (v.should_be == "Number_Of_Runs + 10") {
        // The count given to the program is used, not the one it printed, so a misread input shows
        // up here as well. Given 1000000 runs, the value must read "1000010".
        const std::string want = std::to_string(runs_given + 10);
        return v.value == want
                   ? ""
                   : v.name + " is " + v.value + ", should be Number_Of_Runs + 10 = " + want;
    }
    if (v.should_be == "(implementation-dependent), same as above") {
        // If the first pointer is absent there is nothing to compare with, and the missing name
        // already gives a format failure.
        auto first = by_name.find("Ptr_Glob->Ptr_Comp");
        if (first == by_name.end() || first->second->value == v.value) return "";
        return v.name + " is " + v.value + ", should be the same as Ptr_Glob->Ptr_Comp, " +
               first->second->value;
    }
    // The comparison is of exact text, so a difference in spacing or in leading zeros counts as a
    // failure.
    if (v.value == v.should_be) return "";
    return v.name + " is \"" + v.value + "\", should be \"" + v.should_be + "\"";
}

}  // namespace

// The checks do not stop at the first failure, so one report can show several causes at once. An
// absent run count is left to the parser's problems, and just a differing one is reported here.
std::vector<Failure> validate_dhrybench(const DhryOutput& d, long long runs_given, int repetition) {
    const std::string p = "dhrybench";
    std::vector<Failure> failures;
    add_problems(failures, p, repetition, d.problems);
    if (d.runs && *d.runs != runs_given) {
        failures.push_back(fail(p, repetition, "run_count",
                                "dhrybench ran " + std::to_string(*d.runs) + " runs, given " +
                                    std::to_string(runs_given)));
    }
    // The map points into d.values, which stays unchanged while the map lives. If a name occurs
    // twice, the later line is the one found by name, yet both are checked against their own
    // expected text.
    std::map<std::string, const DhryValue*> by_name;
    for (const auto& v : d.values) by_name[v.name] = &v;
    // A value cut from the report has no line that could fail its own check, so its absence has to
    // be looked for by name.
    for (const char* name : expected_names) {
        if (!by_name.count(name)) {
            failures.push_back(
                fail(p, repetition, "format", std::string("no value line for ") + name));
        }
    }
    for (const auto& v : d.values) {
        const std::string problem = should_be_problem(v, runs_given, by_name);
        if (!problem.empty()) failures.push_back(fail(p, repetition, "should_be", problem));
    }
    // A run that was too short is a failure even when all its values are right, because it yields
    // no rate.
    if (d.too_small) {
        failures.push_back(fail(p, repetition, "run_count",
                                "dhrybench measured under 2000 ms (\"Measured time too small\")"));
    }
    return failures;
}

// ---- results.json ---------------------------------------------------------------------------

json to_json(const DhryOutput& d) {
    json values = json::array();
    for (const auto& v : d.values) {
        values.push_back({{"name", v.name}, {"value", v.value}, {"should_be", v.should_be}});
    }
    // The rate's printed text is left out, as it serves to choose decimals and its number is
    // written already.
    return {{"runs", optional_integer(d.runs)},
            {"execution_ended", d.execution_ended},
            {"values", values},
            {"too_small", d.too_small},
            {"usec_per_run", json_number(d.usec_per_run)},
            {"dhrystones_per_second", json_number(d.dhrystones_per_second)},
            {"problems", d.problems}};
}

// ---- its description ------------------------------------------------------------------------

namespace {

// The measured run fills almost all of the process's wall time: reading a count and printing
// the report take milliseconds. A measured time below this share of the wall time (less a
// start-up allowance) is not the time the runs took.
constexpr double least_share_of_wall = 0.75;
// The allowance is taken off after the share: a program that ran 4 s must have measured at least
// 0.75 * 4 - 0.25 = 2.75 s. Below about a third of a second the bound is negative and rules
// nothing out.
constexpr double start_allowance_seconds = 0.25;

}  // namespace

// The steps build on each other: the signs of the printed numbers come first, then their
// agreement, then the measured time against the wall time. The first step that cannot supply
// usable numbers ends the check.
std::vector<Failure> check_dhrybench_consistency(const DhryOutput& d, const RunFacts& facts) {
    std::vector<Failure> failures;
    const int rep = facts.repetition;
    // One decimal of a microsecond: a fast machine prints 0.0, never below.
    if (d.usec_per_run && *d.usec_per_run < 0)
        check_positive(failures, "dhrybench", rep, "Microseconds for one run", d.usec_per_run, 1,
                       "us");
    // This has to come before the divisions below, which need a rate above 0.
    check_positive(failures, "dhrybench", rep, "Dhrystones per Second", d.dhrystones_per_second, 1,
                   "per second");
    // Missing numbers add no failure here, because parsing and validation account for them.
    if (!failures.empty() || !d.usec_per_run || !d.dhrystones_per_second || !d.runs)
        return failures;
    // Both printed with one decimal from the same single-precision time.
    const double usec = 1e6 / *d.dhrystones_per_second;
    // The 0.05 is half of the last printed decimal and the relative part covers single-precision
    // error. At 300000.0 per second a run takes 3.333 us, so a printed 3.3 is accepted, while 3.4
    // is 0.067 away and fails.
    if (std::fabs(*d.usec_per_run - usec) > 0.05 + 1e-5 * std::max(usec, *d.usec_per_run)) {
        failures.push_back(fail(
            "dhrybench", rep, "consistency",
            "Microseconds for one run " + printed(*d.usec_per_run, 1) +
                " does not match Dhrystones per Second " + printed(*d.dhrystones_per_second, 1) +
                ": 1000000 / " + printed(*d.dhrystones_per_second, 1) + " = " + printed(usec, 3)));
    }
    // Runs over runs per second gives seconds, the unit of the wall time used in the two checks
    // that follow.
    const double measured = static_cast<double>(*d.runs) / *d.dhrystones_per_second;
    const std::string what = "the measured time, " + std::to_string(*d.runs) + " runs / " +
                             printed(*d.dhrystones_per_second, 1) + " per second,";
    check_within_wall(failures, "dhrybench", facts, what, measured);
    // This is the lower bound, and it is skipped when the wall time is not known. A rate that is
    // far too high gives a measured time too short to fill the run, which is how it shows here.
    if (facts.wall_seconds &&
        measured < least_share_of_wall * *facts.wall_seconds - start_allowance_seconds) {
        char text[160];
        std::snprintf(text, sizeof text, " is %.3f s, far below the %.3f s the program ran",
                      measured, *facts.wall_seconds);
        failures.push_back(fail("dhrybench", rep, "consistency", what + text));
    }
    return failures;
}

namespace {

ProgramReading read_dhrybench(const std::string& out, const RunFacts& facts) {
    // The report is parsed once, and the failures, figures and JSON all come from this one result,
    // so they cannot disagree about what was read.
    const DhryOutput d = parse_dhrybench(out);
    std::vector<Failure> failures = validate_dhrybench(d, facts.count_given, facts.repetition);
    for (auto& f : check_dhrybench_consistency(d, facts)) failures.push_back(std::move(f));
    return {to_json(d), dhrybench_measures(d), failures};
}

// The caller has just the output text at this point, so the report is parsed afresh for this one
// flag.
bool dhrybench_too_short(const std::string& out) { return parse_dhrybench(out).too_small; }

std::optional<long long> dhrybench_runs_printed(const std::string& out) {
    return parse_dhrybench(out).runs;
}

Aggregate dhrybench_aggregate(const std::string& figure, const std::string& unit) {
    // The unit decides first, which covers both DMIPS and Dhrystones per second. The run count and
    // the elapsed time fall through to none.
    if (is_rate_unit(unit)) return Aggregate::rate;
    return figure == "usec_per_run" ? Aggregate::time_per_call : Aggregate::none;
}

// Its run loop between the two readings of the tick counter.
std::vector<CountedWork> dhrybench_counted_work(const std::string& out, std::size_t spans,
                                                std::string& problem) {
    // A run count that is missing, zero or negative yields the message and no work, and so does
    // any number of spans other than one.
    return one_timed_span(parse_dhrybench(out).runs, spans,
                          "no \"Execution starts, N runs\" line", problem);
}

const char* dhrybench_count_behind(const std::string& figure) {
    // The elapsed time grows with the number of runs, so it means little without that count; the
    // other figures have none behind them.
    return figure == "elapsed_ms" ? "runs" : nullptr;
}

// One timing of the runs: every figure but the run count follows from it.
std::string dhrybench_measurement_of(const std::string& figure) {
    return figure == "runs" ? figure : "dmips";
}

}  // namespace

const ProgramDescription& dhrybench_description() {
    static const ProgramDescription d = {
        .name = "dhrybench",
        .launch = {.count = CountSearch::runs_on_stdin,
                   .target = CountTarget{5000, 2000, 2000,
                                         "Aim of dhrybench's measured time (it must reach 2000 ms "
                                         "to count)"},
                   .too_short = dhrybench_too_short,
                   .count_printed = dhrybench_runs_printed},
        .read = read_dhrybench,
        .units = {{"DMIPS", Direction::higher_is_better, true},
                  {"1/s", Direction::higher_is_better, true},
                  {"us", Direction::lower_is_better},
                  {"ms", Direction::lower_is_better},
                  {"runs", Direction::control_count},
                  // Its copies' runs per second: their scaling has a table of its own.
                  {"runs/s", Direction::plain}},
        .headline =
            Headline{"dmips", "dmips", "dhrybench DMIPS", "dhrybench DMIPS", "higher is better",
                     "DMIPS, higher is better; bar: median, whisker: least to greatest of "
                     "repeated runs"},
        .summary_rows = {{"dmips", "DMIPS"},
                         {"dhrystones_per_second", "Dhrystones per second"},
                         {"usec_per_run", "time per run"},
                         {"runs", "runs"},
                         {"elapsed_ms", "elapsed"}},
        .aggregate = dhrybench_aggregate,
        .per_second_unit = "runs/s",
        .times_on_wall_clock = true,  // its tick counter
        // A second or two under the emulator. Its counting build reads a scripted tick counter:
        // the runs take the 5000 ms a timed run aims at whatever the emulator's speed, so the
        // million runs always count and are never grown after a run that seemed short.
        .counting = Counting{.clock_function = "tick_counter_ms()",
                             .unit_of_work = "Dhrystone",
                             .count = 1000000,
                             .executable = "dhrybench_counted",
                             .environment = {{"FAKE_CLOCK_TICK_MS", "0,5000"}},
                             .work = dhrybench_counted_work},
        .count_behind = dhrybench_count_behind,
        .measurement_of = dhrybench_measurement_of,
    };
    return d;
}

}  // namespace benchkit
