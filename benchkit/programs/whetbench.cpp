/*
 * Turns whetbench's printed report into a WhetOutput and derives its figures, failures and JSON
 * from that. Parsing does not stop at a fault: it notes problems in the WhetOutput, and
 * validate_whetbench turns them into failures. read_whetbench is the path of a repetition: parse,
 * compare with the reference results, check the figures against each other and the wall time, then
 * list the measures. A counted run goes through whetbench_counted_work instead, which parses the
 * output again to assign clock spans to sections. whetbench_description ties these functions
 * together for the registry.
 */
#include "programs/whetbench.h"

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
#include "programs/whet_reference.h"

namespace benchkit {

using nlohmann::json;

// ---- reading its output ---------------------------------------------------------------------

const char* whet_section_kind(int number) {
    // Any other number, even one outside 1 to 8, gives MOPS, so callers must pass a real section
    // number.
    return (number == 1 || number == 2 || number == 6) ? "MFLOPS" : "MOPS";
}

namespace {

// After the title and the Result come the rate and the seconds, three decimals each; two
// touching fields (a value too wide for its field) are still told apart by their decimals.
bool read_section_line(std::string_view line, WhetSection& s) {
    // The blanks between rate and seconds are optional, and the fixed three decimals do the
    // splitting: "12345.678901.234" reads as 12345.678 and 901.234.
    static const RE2 section_rest(
        std::string(R"( +)") + number_pattern +
        R"( +(-?(?:[0-9]+\.[0-9]{3}|inf|nan)) *(-?(?:[0-9]+\.[0-9]{3}|inf|nan)))");
    std::string a, b, c;
    // The title fills the first 17 columns. The length is tested first because the indexing and
    // the slice after it rely on it, and the digit test keeps s.number within 1 to 8, which later
    // code uses as an array index.
    if (line.size() <= 17 || line[0] != 'N' || line[1] < '1' || line[1] > '8' || line[2] != ' ' ||
        !RE2::FullMatch(re2::StringPiece(line.data() + 17, line.size() - 17), section_rest, &a, &b,
                        &c))
        return false;
    // Nothing is written to s before the whole line has matched, so a refused line leaves it as it
    // was.
    s.number = line[1] - '0';
    s.title = trim_right(std::string(line.substr(0, 17)));
    s.kind = whet_section_kind(s.number);
    // The text is kept beside the number because failures and JSON quote the digits as printed.
    s.result_text = a;
    s.result = parse_printed_number(a);
    s.rate = parse_printed_number(b);
    s.seconds = parse_printed_number(c);
    // The number of decimals is kept so that later messages can show a value as it was printed.
    s.rate_decimals = printed_decimals(b);
    s.seconds_decimals = printed_decimals(c);
    return true;
}

// The lines before the section table: titles, calibration, the pass count and the labels.
struct HeadState {
    // Opens the way for the label lines: before the second title, a line with 18 leading blanks is
    // not taken as a label.
    bool second_title_seen = false;
    // Runs from 0 to 2 and also selects which label the next line fills; check_report expects it
    // to end at 2.
    int label_lines = 0;
};

// Returns true when the line belongs to the head, even if its numbers were unreadable and only a
// problem was noted, so the caller does not try it as anything else. The two titles differ in
// their leading blanks, 1 against 10, and both patterns must match the full line.
bool read_head_line(std::string_view line, WhetOutput& w, HeadState& head, CappedList& problems) {
    static const RE2 title(R"( (\S+) Precision C/C\+\+ Whetstone Benchmark)");
    static const RE2 second_title(R"( {10}(\S+) Precision C/C\+\+ Whetstone Benchmark)");
    static const RE2 calibration(R"( *([0-9]+(?:\.[0-9]*)?) Seconds +([0-9]+)   Passes \(x 100\))");
    static const RE2 use(R"(Use (-?[0-9]+)  passes \(x 100\))");
    std::string a, b;
    if (RE2::FullMatch(line, title, &a)) {
        w.precision = a;
    } else if (line == "No run time input data") {
        w.unattended = true;
    } else if (RE2::FullMatch(line, calibration, &a, &b)) {
        const auto seconds = parse_printed_number(a);
        const auto passes = parse_integer(b);
        if (!seconds || !passes) {
            problems.add("unreadable calibration line: " + quote_line(line));
        } else if (w.calibration.size() < problems_kept) {
            // The list stops growing at problems_kept entries; calibration lines beyond that are
            // still consumed.
            w.calibration.push_back({*seconds, *passes});
        }
    } else if (RE2::FullMatch(line, use, &a)) {
        // A minus sign is admitted, so a negative count is read as a number rather than lost. A
        // later line of this form replaces an earlier one.
        w.passes = parse_integer(a);
        if (!w.passes) problems.add("unreadable pass count: " + quote_line(line));
    } else if (full_match(line, second_title)) {
        head.second_title_seen = true;
    } else if (head.second_title_seen && head.label_lines < 2 &&
               starts_with(line, std::string(18, ' '))) {
        // The two build labels follow the second title, each after 18 blanks.
        (head.label_lines == 0 ? w.compiler_label : w.options_label) = line.substr(18);
        // After the second label the branch above no longer matches, so a further indented line is
        // left to the other readers.
        ++head.label_lines;
    } else {
        return false;
    }
    return true;
}

// What every whetbench report holds once: its title, calibration, pass count, labels, the eight
// sections with their titles, and the MWIPS line.
void check_report(const WhetOutput& w, const HeadState& head, const int (&printed)[9],
                  CappedList& problems) {
    // Each missing part is noted separately, so one damaged report can give several problems.
    if (w.precision.empty()) problems.add("no title line");
    if (w.calibration.empty()) problems.add("no calibration lines");
    if (!w.passes) problems.add("no \"Use N passes\" line");
    if (head.label_lines < 2) problems.add("no compiler and options labels");
    static const char* titles[] = {"N1 floating point", "N2 floating point", "N3 if then else",
                                   "N4 fixed point",    "N5 sin,cos etc.",   "N6 floating point",
                                   "N7 assignments",    "N8 exp,sqrt etc."};
    for (const auto& s : w.sections) {
        // The index is in range because read_section_line accepts only the digits 1 to 8.
        if (s.title != titles[s.number - 1]) {
            problems.add("section N" + std::to_string(s.number) + " is titled \"" + s.title +
                         "\", expected \"" + titles[s.number - 1] + "\"");
        }
    }
    for (int n = 1; n <= 8; ++n) {
        // Covers absence and repetition alike: a lost section is "printed 0 times", a doubled one
        // "printed 2 times". Element 0 of the array is unused, so that section numbers can index
        // it directly.
        if (printed[n] != 1) {
            problems.add("section N" + std::to_string(n) + " printed " +
                         std::to_string(printed[n]) + " times, expected once");
        }
    }
    if (!w.mwips) problems.add("no MWIPS line");
}

}  // namespace

WhetOutput parse_whetbench(const std::string& out) {
    WhetOutput w;
    CappedList problems{w.problems};
    std::size_t at = 0;
    std::string_view line;
    int printed[9] = {};  // how often each section's line came
    static const RE2 mwips(std::string(R"(MWIPS +)") + number_pattern + " +" + number_pattern);
    HeadState head;
    while (next_line(out, at, line)) {
        std::string a, b;
        WhetSection s;
        // Tested ahead of the readers, which may skip to the next line, so the words are noticed
        // wherever they stand in a line.
        if (line.find("Wrong answer") != std::string::npos) w.wrong_answer = true;
        if (read_head_line(line, w, head, problems)) continue;
        if (read_section_line(line, s)) {
            // Only the first line of a section is stored but each one is counted, so w.sections
            // holds no number twice while check_report still sees the repetition.
            if (printed[s.number]++ == 0) w.sections.push_back(s);
        } else if (RE2::FullMatch(line, mwips, &a, &b)) {
            w.mwips = parse_printed_number(a);
            w.total_seconds = parse_printed_number(b);
            w.mwips_decimals = printed_decimals(a);
            w.total_seconds_decimals = printed_decimals(b);
        }
    }
    check_report(w, head, printed, problems);
    // Closed only now because check_report is the last to add a problem.
    problems.close("problems");
    return w;
}

// ---- its figures ----------------------------------------------------------------------------

std::vector<Measure> whetbench_measures(const WhetOutput& w) {
    // The same 27 figures are listed whatever was printed: three for the run and three for each of
    // eight sections. A missing value goes in with its reason instead of being left out.
    std::vector<Measure> m;
    m.push_back(maybe("mwips", "MWIPS", w.mwips, "no MWIPS line", w.mwips_decimals));
    m.push_back(
        maybe("total_seconds", "s", w.total_seconds, "no MWIPS line", w.total_seconds_decimals));
    m.push_back(
        maybe("passes", "passes (x 100)",
              w.passes ? std::optional<double>(static_cast<double>(*w.passes)) : std::nullopt,
              "no \"Use N passes\" line", 0));
    for (int n = 1; n <= 8; ++n) {
        const std::string prefix = "N" + std::to_string(n);
        const WhetSection* found = nullptr;
        // Searched by number, since the sections are stored in the order they were printed and
        // some may be missing.
        for (const auto& s : w.sections) {
            if (s.number == n) found = &s;
        }
        const std::string missing = "no line for section " + prefix;
        const char* kind = whet_section_kind(n);
        // The decimals are -1 when the section has no line to take them from.
        m.push_back(maybe(prefix + ".rate", kind, found ? found->rate : std::nullopt, missing,
                          found ? found->rate_decimals : -1));
        m.push_back(maybe(prefix + ".seconds", "s", found ? found->seconds : std::nullopt, missing,
                          found ? found->seconds_decimals : -1));
        m.push_back(maybe(prefix + ".result", "", found ? found->result : std::nullopt, missing,
                          found ? printed_decimals(found->result_text) : -1));
    }
    return m;
}

// ---- its checks -----------------------------------------------------------------------------

std::vector<Failure> validate_whetbench(const WhetOutput& w, int repetition) {
    const std::string p = "whetbench";
    std::vector<Failure> failures;
    // Parsing problems come first. They already cover missing sections, which the loop below
    // cannot see because it visits only the ones that were read.
    add_problems(failures, p, repetition, w.problems);
    if (w.wrong_answer) {
        failures.push_back(fail(p, repetition, "wrong_answer",
                                "whetbench printed \"Wrong answer\": the check values of the "
                                "measured run sum to 0"));
    }
    for (const auto& s : w.sections) {
        const double reference = whet_reference_results[s.number - 1];
        const std::string name = "N" + std::to_string(s.number);
        if (!s.result || !std::isfinite(*s.result)) {
            failures.push_back(fail(p, repetition, "result",
                                    name + " Result is " + s.result_text + ", not a number"));
            // Without a finite number there is nothing to compare, and the section has its failure
            // already.
            continue;
        }
        const double tolerance = whet_result_tolerance[s.number - 1];
        // A tolerance of 0 marks the sections whose results, 1, 12 and 3, must match to the last
        // bit.
        if (tolerance == 0) {
            if (*s.result != reference) {
                failures.push_back(fail(
                    p, repetition, "result",
                    name + " Result is " + s.result_text + ", must be exactly " + g17(reference)));
            }
            continue;
        }
        // The floor keeps the division defined should a reference ever be 0.
        const double scale = std::max(std::fabs(reference), 1e-30);
        // For example, an N5 Result lowered by 0.001 is 0.001 / 0.4991, or about 2e-3, away from
        // the reference: four times its tolerance of 5e-4.
        const double relative = std::fabs(*s.result - reference) / scale;
        if (!(relative <= tolerance)) {
            failures.push_back(fail(p, repetition, "result",
                                    name + " Result is " + s.result_text +
                                        ", the reference arithmetic gives " + g17(reference) +
                                        " (relative difference " + g17(relative) + ", tolerance " +
                                        g17(tolerance) + ")"));
        }
    }
    return failures;
}

// ---- results.json ---------------------------------------------------------------------------

json to_json(const WhetOutput& w) {
    json calibration = json::array();
    for (const auto& c : w.calibration) {
        calibration.push_back({{"seconds", json_number(c.seconds)}, {"passes", c.passes}});
    }
    json sections = json::array();
    // The counts of decimals are not written; result_text alone preserves a value's exact digits.
    for (const auto& s : w.sections) {
        sections.push_back({{"number", s.number},
                            {"title", s.title},
                            {"kind", s.kind},
                            {"result", json_number(s.result)},
                            {"result_text", s.result_text},
                            {"rate", json_number(s.rate)},
                            {"seconds", json_number(s.seconds)}});
    }
    return {{"precision", w.precision},
            {"unattended", w.unattended},
            {"calibration", calibration},
            {"passes", optional_integer(w.passes)},
            {"compiler_label", w.compiler_label},
            {"options_label", w.options_label},
            {"sections", sections},
            {"mwips", json_number(w.mwips)},
            {"total_seconds", json_number(w.total_seconds)},
            {"wrong_answer", w.wrong_answer},
            {"problems", w.problems}};
}

// ---- its description ------------------------------------------------------------------------

namespace {

// MWIPS is 10 × passes ÷ section time: printed with three decimals each, and worked out in single
// precision, the printed three agree within their last digits.
void check_mwips(std::vector<Failure>& failures, const WhetOutput& w, int repetition) {
    // The identity needs all three values and a positive time to divide by. A missing pass count
    // or MWIPS line is reported by check_report, so returning here hides nothing.
    if (!w.mwips || !w.total_seconds || !w.passes || *w.total_seconds <= 0) return;
    const double expected = 10.0 * static_cast<double>(*w.passes) / *w.total_seconds;
    // Adds up the relative rounding of both printed values and a small allowance for single
    // precision. For MWIPS 4637.178 over 0.975 s that is 1e-7 + 5.1e-4 + 1e-5, about 5.2e-4. With
    // 452 passes the expected value is 4635.897, which is 2.8e-4 away and passes.
    const double tolerance = printed_half_step(w.mwips_decimals) / std::fabs(*w.mwips) +
                             printed_half_step(w.total_seconds_decimals) / *w.total_seconds + 1e-5;
    if (std::fabs(*w.mwips / expected - 1.0) <= tolerance) return;
    failures.push_back(fail("whetbench", repetition, "consistency",
                            "MWIPS " + printed(*w.mwips, w.mwips_decimals) +
                                " does not match its passes and section time: 10 x " +
                                std::to_string(*w.passes) + " passes / " +
                                printed(*w.total_seconds, w.total_seconds_decimals) +
                                " s = " + printed(expected, 3)));
}

}  // namespace

std::vector<Failure> check_whetbench_consistency(const WhetOutput& w, const RunFacts& facts) {
    std::vector<Failure> failures;
    const int repetition = facts.repetition;
    for (const auto& s : w.sections) {
        const std::string name = "N" + std::to_string(s.number);
        check_positive(failures, "whetbench", repetition, name + " rate", s.rate, s.rate_decimals,
                       s.kind);
        // A time of 0 is accepted, since a short section can round to 0.000. Only a negative one
        // is handed on, to be reported in the same words as a bad rate.
        if (s.seconds && *s.seconds < 0)
            check_positive(failures, "whetbench", repetition, name + " time", s.seconds,
                           s.seconds_decimals, "s");
    }
    check_mwips(failures, w, repetition);
    // A missing total has already been noted as a missing MWIPS line.
    if (w.total_seconds)
        check_within_wall(failures, "whetbench", facts, "the section time", *w.total_seconds);
    return failures;
}

namespace {

ProgramReading read_whetbench(const std::string& out, const RunFacts& facts) {
    const WhetOutput w = parse_whetbench(out);
    std::vector<Failure> failures = validate_whetbench(w, facts.repetition);
    // Appended after the validation failures, so format and result faults are listed ahead of
    // contradictions.
    for (auto& f : check_whetbench_consistency(w, facts)) failures.push_back(std::move(f));
    return {to_json(w), whetbench_measures(w), failures};
}

Aggregate whetbench_aggregate(const std::string&, const std::string& unit) {
    // Decided by the unit alone: MWIPS, MFLOPS and MOPS are rates, while seconds, passes and
    // results are not combined.
    return is_rate_unit(unit) ? Aggregate::rate : Aggregate::none;
}

// Each call of the kernel reads the clock on both sides of each of its eight sections: 16
// readings for every calibration attempt and 16 for the measured run, which comes last.
std::vector<CountedWork> whetbench_counted_work(const std::string& out, std::size_t spans,
                                                std::string& problem) {
    const WhetOutput w = parse_whetbench(out);
    // The passes become the amount of work in each entry, so a count of 0 or below is refused.
    if (!w.passes || *w.passes <= 0) {
        problem = "no \"Use N passes\" line";
        return {};
    }
    // Two calibration lines give 16 x 3 = 48 readings. Spans lie between neighbouring readings, so
    // 47 of them are expected; any other number means the spans cannot be assigned to sections.
    const std::size_t readings = 16 * (w.calibration.size() + 1);
    if (spans + 1 != readings) {
        problem = readings_problem(readings, spans);
        return {};
    }
    // Skips the calibration attempts: with 48 readings the measured run starts at reading 32.
    const std::size_t first = readings - 16;
    const auto passes = static_cast<double>(*w.passes);
    // The first entry, with an empty name, stands for the whole measured run and collects the
    // spans of all eight sections.
    std::vector<CountedWork> work(1, CountedWork{"", {}, passes});
    for (std::size_t section = 0; section < 8; ++section) {
        // Steps by two because every other span lies between two sections. Starting from 32, N1 is
        // span 32, N2 is 34 and N8 is 46, the last of the 47.
        const std::size_t span = first + 2 * section;
        work.push_back({"N" + std::to_string(section + 1), {span}, passes});
        // Reached by index because the push_back above may move the vector's elements, which would
        // leave a stored reference dangling.
        work[0].spans.push_back(span);
    }
    return work;
}

}  // namespace

namespace {

// The section times add up the passes whetbench calibrated itself to.
const char* whetbench_count_behind(const std::string& figure) {
    const std::string tail = ".seconds";
    // The figure must be longer than the tail, so "N3.seconds" qualifies while a bare ".seconds"
    // does not.
    const bool section = figure.size() > tail.size() &&
                         figure.compare(figure.size() - tail.size(), tail.size(), tail) == 0;
    // Both conditions are joined before the choice is made, so either one gives "passes". Figures
    // such as "N3.rate" give a null pointer.
    return figure == "total_seconds" || section ? "passes" : nullptr;
}

// The clock of the counted whetbench, in milliseconds (its clock ticks 1000 times a second):
// a first attempt of 0.71 s, a second of 2.5 s over its 5 passes, so that the measured run does
// 200 passes, and that run's eight sections 16 s. Each section's end is the next one's start.
std::string counted_clock_script() {
    // Each row gives the length of N1 and then that of each of the other seven sections, in clock
    // ticks.
    const int attempts[3][2] = {{100, 100}, {500, 350}, {20000, 2000}};  // N1, the others
    std::string script;
    long long now = 0;
    for (const auto& attempt : attempts) {
        // Writes a start and an end for each section, 16 readings per attempt and 48 in all: the
        // number whetbench_counted_work expects after two calibration lines. The script begins
        // 0,100,100,200.
        for (int section = 0; section < 8; ++section) {
            script += std::to_string(now) + ",";
            now += section == 0 ? attempt[0] : attempt[1];
            script += std::to_string(now) + ",";
        }
    }
    // Drops the comma left after the last reading.
    script.pop_back();
    return script;
}

// A section's rate is its operations over its time, MWIPS the passes over the sections' total
// time: each pair is one measurement.
std::string whetbench_measurement_of(const std::string& figure) {
    // Grouped under the name of the other figure of its pair, so both give the same key.
    if (figure == "total_seconds") return "mwips";
    // "N3.rate" and "N3.seconds" both become "N3". Figures with another ending, such as
    // "N3.result" or "passes", stand for themselves.
    for (const char* tail : {".rate", ".seconds"}) {
        const std::string t = tail;
        if (figure.size() > t.size() &&
            figure.compare(figure.size() - t.size(), t.size(), t) == 0)
            return figure.substr(0, figure.size() - t.size());
    }
    return figure;
}

}  // namespace

const ProgramDescription& whetbench_description() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The units must cover each one whetbench_measures uses, the empty unit of the Result column
    // included, because a figure in a unit not given here fails the run. Designated initialisers
    // have to follow the order in which the struct declares its fields.
    static const ProgramDescription d = {
        .name = "whetbench",
        .launch = {.arguments = {"N"},
                   .time_limit_seconds = 1800,
                   .long_run = true,
                   .progress_from_output = true},
        .read = read_whetbench,
        .units = {{"MWIPS", Direction::higher_is_better, true},
                  {"MFLOPS", Direction::higher_is_better, true},
                  {"MOPS", Direction::higher_is_better, true},
                  {"s", Direction::lower_is_better},
                  {"passes (x 100)", Direction::control_count},
                  // Its Result column, checked against the reference arithmetic.
                  {"", Direction::plain}},
        .headline =
            Headline{"mwips", "mwips", "whetbench MWIPS", "whetbench MWIPS", "higher is better",
                     "MWIPS, higher is better; bar: median, whisker: least to greatest of "
                     "repeated runs"},
        .summary_rows = {{"mwips", "MWIPS"},
                         {"N1.rate", "N1 floating point"},
                         {"N2.rate", "N2 floating point"},
                         {"N3.rate", "N3 if then else"},
                         {"N4.rate", "N4 fixed point"},
                         {"N5.rate", "N5 sin,cos etc."},
                         {"N6.rate", "N6 floating point"},
                         {"N7.rate", "N7 assignments"},
                         {"N8.rate", "N8 exp,sqrt etc."},
                         {"total_seconds", "section time"}},
        .aggregate = whetbench_aggregate,
        .labels_build = true,
        .counting = Counting{.clock_function = "what_time()",
                             .unit_of_work = "pass (x 100)",
                             .executable = "whetbench_counted",
                             .environment = {{"FAKE_CLOCK_PROCESS_TICKS", counted_clock_script()},
                                             {"FAKE_CLOCK_PROCESS_MS", counted_clock_script()}},
                             .x87_checks_not_judged = true,
                             .work = whetbench_counted_work},
        .count_behind = whetbench_count_behind,
        .measurement_of = whetbench_measurement_of,
        .standard_build_settings = {{"WHETBENCH_TARGET_SECONDS", "100"}},
        .sections = whetbench_sections(),
        .parsed_read_back = [](const json& parsed) { return to_json(parsed.get<WhetOutput>()); },
    };
    return d;
}

}  // namespace benchkit
