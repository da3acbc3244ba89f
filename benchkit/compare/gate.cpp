/*
 * Reads `--max-increase` limits and judges the later runs of a comparison against the first by
 * them. parse_increase_limit tries the absolute form before the percentage, and the flag it leaves
 * in the limit decides the path in apply_limits: absolute limits go to apply_absolute_limit,
 * percentages through judge_pair for the matching rows and later runs. Both paths collect into one
 * GateOutcome. gate_text prints its rules and its lines past a limit, while the refused, unmatched
 * and unjudged limits stay in the outcome for the caller.
 */
#include "compare/gate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {

namespace {

// "+2 instructions", "0 misses": a number, blanks, the unit.
bool parse_absolute(const std::string& text, IncreaseLimit& limit) {
    // The first blank ends the number, so "0.5%" without one is no absolute limit and the caller
    // goes on to read a percentage. The limit is written only after all tests have passed, which
    // keeps that second attempt clean of leftovers.
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos || blank == 0) return false;
    const std::string number = text.substr(0, blank);
    const std::size_t unit = text.find_first_not_of(' ', blank);
    char* end = nullptr;
    const double amount = std::strtod(number.c_str(), &end);
    // strtod stops at the first character it cannot use, so anything but the terminating zero
    // there refuses texts such as "5% instructions". It also reads "inf" and "nan", hence the test
    // for a finite amount. "+2 instructions" gives the amount 2 and the unit "instructions".
    if (*end != '\0' || !std::isfinite(amount) || amount < 0 || unit == std::string::npos)
        return false;
    limit.absolute = true;
    limit.amount = amount;
    limit.unit = text.substr(unit);
    return true;
}

}  // namespace

// On failure only the error is written and the limit keeps what it held; on success the error is
// untouched. The last equals sign splits the text, so a target may itself contain one.
bool parse_increase_limit(const std::string& text, IncreaseLimit& limit, std::string& error) {
    const std::size_t equals = text.rfind('=');
    if (equals != std::string::npos && equals > 0 &&
        parse_absolute(text.substr(equals + 1), limit)) {
        limit.target = text.substr(0, equals);
        limit.text = text;
        return true;
    }
    std::string number = equals == std::string::npos ? "" : text.substr(equals + 1);
    // One percent sign is dropped: "instructions=0.5%" leaves "0.5". A second one would stop
    // strtod early and be refused below.
    if (!number.empty() && number.back() == '%') number.pop_back();
    char* end = nullptr;
    const double percent = std::strtod(number.c_str(), &end);
    // The empty number needs its own test: strtod stops at once at its terminating zero, which
    // would otherwise pass as a limit of 0 percent.
    if (equals == 0 || equals == std::string::npos || number.empty() || *end != '\0' ||
        !std::isfinite(percent)) {
        error = "--max-increase takes FIGURE_OR_UNIT=PERCENT, e.g. instructions=0.5% or "
                "MWIPS=-3%, or a count's FIGURE_OR_UNIT=+N UNIT, e.g. instructions=+0 "
                "instructions, not \"" + text + "\"";
        return false;
    }
    // Only the first three members are given, so the others return to their defaults and a reused
    // limit does not stay absolute.
    limit = {text.substr(0, equals), percent, text};
    return true;
}

namespace {

// A unit as target can answer to many rows at once, a bare figure name to that figure in several
// programs, and "program/figure" narrows it to one program.
bool answers_to(const FigureRow& row, const std::string& target) {
    return row.unit == target || row.figure == target || row.program + "/" + row.figure == target;
}

// Three significant digits serve the reader only; the judgement is made on the unrounded change.
std::string percent_text(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.3g%%", percent);
    return text;
}

// "instructions=0.5%: instructions may rise by at most +0.5% against the first run", in the
// direction of the figures the limit answers to.
std::string rule_text(const IncreaseLimit& limit, bool rises, bool falls, bool timed) {
    // Rising and falling figures can both answer to one target, for example one figure name used
    // with different units. The text then names both directions, with the group each applies to in
    // brackets.
    const std::string p = percent_text(limit.percent);
    std::string text = "--max-increase " + limit.text + ": " + limit.target;
    if (rises) text += " may rise by at most " + p;
    if (rises && falls) text += " (counts and times),";
    if (falls) text += " may change by no less than " + p;
    if (rises && falls) text += " (rates)";
    text += " against the first run";
    if (timed)
        text += "; a timed figure fails where its verdict is slower and its whole 95% interval "
                "lies past the limit";
    return text;
}

// Rounding of a change computed from printed values must not fail a change of exactly the limit.
constexpr double boundary_slack = 1e-9;

// Past the limit in the figure's direction: a count or time above it, a rate below it.
bool beyond(double change, double limit, bool higher_is_better) {
    // The slack grows with limits above 1 and is 1e-9 below that. For a rate limited to -3 a
    // change of -3 passes and one of -3.5 is past; for a count limited to 0.5 a change of 0.6 is
    // past.
    const double slack = boundary_slack * std::max(1.0, std::fabs(limit));
    return higher_is_better ? change < limit - slack : change > limit + slack;
}

// A run without a column in c.runs is named by its place counted from 1.
std::string pair_label(const Comparison& c, std::size_t run) {
    return run < c.runs.size() ? c.runs[run].label : "run " + std::to_string(run + 1);
}

std::string amount_text(double amount, int decimals) {
    char text[48];
    // A negative decimals value means none was recorded, and printf would take a negative
    // precision as its default of six digits, so it is raised to 0.
    std::snprintf(text, sizeof text, "%+.*f", std::max(0, decimals), amount);
    std::string t = text;
    // "+1.000" reads "+1", "+0.500" reads "+0.5".
    if (t.find('.') != std::string::npos) {
        // The search for a point comes first because trimming a whole number would change it:
        // "+100" would become "+1".
        t.erase(t.find_last_not_of('0') + 1);
        if (t.back() == '.') t.pop_back();
    }
    return t;
}

// An absolute limit: a count per unit of work may rise by at most `amount` of its unit. The
// change is taken to the decimals the counts were recorded with, so that a rise of exactly the
// limit passes.
void apply_absolute_limit(const Comparison& c, const IncreaseLimit& limit, GateOutcome& outcome) {
    bool matched = false;
    for (const FigureRow& row : c.figures) {
        if (!answers_to(row, limit.target) || !has_ratio(row.unit) || is_checked_figure(row))
            continue;
        // The row counts as matched even if it is refused next, so a limit on the wrong unit is
        // reported as refused and not as unmatched.
        matched = true;
        const std::string why =
            !is_count_unit(row.unit) ? " is not a count (" + row.unit + "): an absolute limit "
                                                                        "takes counts only"
            : row.unit != limit.unit ? " counts " + row.unit + ", not " + limit.unit
                                     : "";
        if (!why.empty()) {
            // One refusal ends the whole limit: the return also skips its rule line, so gate_text
            // does not list it among the limits applied.
            outcome.refused.push_back("--max-increase " + limit.text + ": " + row.program + " " +
                                      row.figure + why);
            return;
        }
        for (std::size_t run = 1; run < row.values.size() && run < c.runs.size(); ++run) {
            if (!row.values[0] || !row.values[run]) continue;
            // At least three decimals are kept, more if either of the two runs recorded more; a
            // negative entry counts as not recorded.
            int decimals = 3;
            for (std::size_t i : {std::size_t{0}, run}) {
                if (i < row.decimals.size() && row.decimals[i] >= 0)
                    decimals = std::max(decimals, row.decimals[i]);
            }
            // Subtracting two decimal counts can leave a trace of binary rounding, so 241.123
            // against 240.123 may come out a hair above 1. Rounded to three decimals it is 1 again
            // and passes a limit of +1.
            const double scale = std::pow(10.0, decimals);
            const double change = std::round((*row.values[run] - *row.values[0]) * scale) / scale;
            if (change <= limit.amount) continue;
            outcome.past.push_back(row.program + " " + row.figure + " (" + row.unit + ") of " +
                                   c.runs[run].label + ": " + amount_text(change, decimals) +
                                   " " + row.unit + " against " + c.runs[0].label + ", past " +
                                   limit.text);
        }
    }
    if (!matched) outcome.unmatched.push_back(limit.text);
    outcome.rules.push_back("--max-increase " + limit.text + ": " + limit.target +
                            " may rise by at most " + amount_text(limit.amount, 3) + " " +
                            limit.unit + " per unit of work against the first run (an absolute "
                            "limit; a rise of exactly it passes)");
}

}  // namespace

// The row must have a value and a ratio at index run, and run is a later run than the first. Where
// judged stays false, why_not holds the reason and the other members keep their defaults, so
// callers test judged first.
PairJudgement judge_pair(const Comparison& c, const FigureRow& row, std::size_t run,
                         const IncreaseLimit& limit) {
    PairJudgement j;
    const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
    if (!row.values[0]) {
        j.why_not = "the first run, " + pair_label(c, 0) + ", has no value of it";
        return j;
    }
    if (!row.values[run]) {
        j.why_not = pair_label(c, run) + " has no value of it";
        return j;
    }
    if (run < row.no_ratio.size() && !row.no_ratio[run].empty()) {
        j.why_not = pair_label(c, run) + ": " + row.no_ratio[run];
        return j;
    }
    if (is_count_unit(row.unit)) {
        // A percentage of 0 does not exist; an absolute limit can still bound such a count.
        if (*row.values[0] == 0) {
            j.why_not = "the first run's count is 0";
            return j;
        }
        // Counts are exact, so the plain change decides without an interval: 200 to 201 is +0.5
        // percent, which a limit of 0.5 lets pass.
        j.judged = true;
        j.change = (*row.values[run] - *row.values[0]) / *row.values[0] * 100.0;
        j.past = beyond(j.change, limit.percent, higher);
        return j;
    }
    const RatioEstimate& e = row.ratios[run];
    if (!e.ratio || !e.low || !e.high) {
        j.why_not =
            pair_label(c, run) + (e.one_sample ? ": one sample, no interval" : ": no interval");
        return j;
    }
    // Ratios become percent changes in the figure's own sign: 1.04 with an interval from 1.02 to
    // 1.06 gives +4 between +2 and +6.
    j.judged = true;
    j.change = (*e.ratio - 1.0) * 100.0;
    j.low = (*e.low - 1.0) * 100.0;
    j.high = (*e.high - 1.0) * 100.0;
    // Shown past the limit: the interval's nearer end beyond it, and a verdict that the figure
    // moved (slower; or faster where the limit asks for more than no change).
    const double nearer = higher ? *j.high : *j.low;
    // A limit can demand an improvement, such as a rate that must rise by 3 percent. A run found
    // faster, but with an interval that ends at +2, has then still missed it, so that verdict
    // counts as well.
    const bool asks_more = higher ? limit.percent > 0 : limit.percent < 0;
    const bool moved =
        e.verdict == Verdict::slower || (e.verdict == Verdict::faster && asks_more);
    // Both conditions are needed: an interval past the limit without a verdict of movement does
    // not fail the gate, and neither does a slowdown whose interval reaches back within the limit.
    j.past = moved && beyond(nearer, limit.percent, higher);
    return j;
}

GateOutcome apply_limits(const Comparison& c, const std::vector<IncreaseLimit>& limits) {
    GateOutcome outcome;
    for (const IncreaseLimit& limit : limits) {
        // Absolute limits record their own rule, matches and refusals, so nothing below applies to
        // them.
        if (limit.absolute) {
            apply_absolute_limit(c, limit, outcome);
            continue;
        }
        bool matched = false, rises = false, falls = false, timed = false, judged = false;
        // Reasons are gathered for all pairs but reported only if not one pair could be judged; a
        // single judged pair is enough for the limit to count as applied.
        std::vector<std::string> reasons;
        for (const FigureRow& row : c.figures) {
            if (!answers_to(row, limit.target) || !has_ratio(row.unit) || is_checked_figure(row))
                continue;
            matched = true;
            const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
            // These flags gather over all matching rows and only shape the wording of the rule,
            // which is why it is written after the loop.
            rises = rises || !higher;
            falls = falls || higher;
            timed = timed || !is_count_unit(row.unit);
            for (std::size_t run = 1; run < row.values.size() && run < c.runs.size(); ++run) {
                const PairJudgement j = judge_pair(c, row, run, limit);
                if (!j.judged) {
                    reasons.push_back(row.program + " " + row.figure + ": " + j.why_not);
                    continue;
                }
                judged = true;
                if (!j.past) continue;
                std::string line = row.program + " " + row.figure + " (" + row.unit + ") of " +
                                   c.runs[run].label + ": " + percent_text(j.change);
                // judge_pair sets the interval for timed figures alone, so a count's line shows
                // just its change.
                if (j.low && j.high)
                    line += " [" + percent_text(*j.low) + ", " + percent_text(*j.high) + "]";
                outcome.past.push_back(line + " against " + c.runs[0].label + ", past " +
                                       limit.text);
            }
        }
        if (!matched) outcome.unmatched.push_back(limit.text);
        if (matched && !judged)
            outcome.unjudged.push_back("--max-increase " + limit.text +
                                       " judged no pair of runs: " + join(reasons, "; "));
        outcome.rules.push_back(rule_text(limit, rises, falls, timed));
    }
    return outcome;
}
std::string gate_text(const GateOutcome& outcome) {
    std::string text;
    for (const auto& rule : outcome.rules) text += rule + "\n";
    for (const auto& line : outcome.past) text += "PAST ITS LIMIT: " + line + "\n";
    // The closing sentence needs at least one rule and neither a figure past its limit nor an
    // unmatched limit.
    if (!outcome.rules.empty() && outcome.past.empty() && outcome.unmatched.empty())
        text += "Every figure is within its limit.\n";
    // The blank line that parts the gate from the table is added only if something was printed.
    return text.empty() ? text : text + "\n";
}

}  // namespace benchkit
