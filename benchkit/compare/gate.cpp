#include "compare/gate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {

bool parse_increase_limit(const std::string& text, IncreaseLimit& limit, std::string& error) {
    const std::size_t equals = text.rfind('=');
    std::string number = equals == std::string::npos ? "" : text.substr(equals + 1);
    if (!number.empty() && number.back() == '%') number.pop_back();
    char* end = nullptr;
    const double percent = std::strtod(number.c_str(), &end);
    if (equals == 0 || equals == std::string::npos || number.empty() || *end != '\0' ||
        !std::isfinite(percent)) {
        error = "--max-increase takes FIGURE_OR_UNIT=PERCENT, e.g. instructions=0.5% or "
                "MWIPS=-3%, not \"" + text + "\"";
        return false;
    }
    limit = {text.substr(0, equals), percent, text};
    return true;
}

namespace {

bool answers_to(const FigureRow& row, const std::string& target) {
    return row.unit == target || row.figure == target || row.program + "/" + row.figure == target;
}

std::string percent_text(double percent) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.3g%%", percent);
    return text;
}

// "instructions=0.5%: instructions may rise by at most +0.5% against the first run", in the
// direction of the figures the limit answers to.
std::string rule_text(const IncreaseLimit& limit, bool rises, bool falls, bool timed) {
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
    const double slack = boundary_slack * std::max(1.0, std::fabs(limit));
    return higher_is_better ? change < limit - slack : change > limit + slack;
}

std::string pair_label(const Comparison& c, std::size_t run) {
    return run < c.runs.size() ? c.runs[run].label : "run " + std::to_string(run + 1);
}

}  // namespace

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
        if (*row.values[0] == 0) {
            j.why_not = "the first run's count is 0";
            return j;
        }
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
    j.judged = true;
    j.change = (*e.ratio - 1.0) * 100.0;
    j.low = (*e.low - 1.0) * 100.0;
    j.high = (*e.high - 1.0) * 100.0;
    // Shown past the limit: the interval's nearer end beyond it, and a verdict that the figure
    // moved (slower; or faster where the limit asks for more than no change).
    const double nearer = higher ? *j.high : *j.low;
    const bool asks_more = higher ? limit.percent > 0 : limit.percent < 0;
    const bool moved =
        e.verdict == Verdict::slower || (e.verdict == Verdict::faster && asks_more);
    j.past = moved && beyond(nearer, limit.percent, higher);
    return j;
}

GateOutcome apply_limits(const Comparison& c, const std::vector<IncreaseLimit>& limits) {
    GateOutcome outcome;
    for (const IncreaseLimit& limit : limits) {
        bool matched = false, rises = false, falls = false, timed = false, judged = false;
        std::vector<std::string> reasons;
        for (const FigureRow& row : c.figures) {
            if (!answers_to(row, limit.target) || !has_ratio(row.unit) || is_result_figure(row))
                continue;
            matched = true;
            const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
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
    if (!outcome.rules.empty() && outcome.past.empty() && outcome.unmatched.empty())
        text += "Every figure is within its limit.\n";
    return text.empty() ? text : text + "\n";
}

}  // namespace benchkit
