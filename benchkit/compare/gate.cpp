/*
 * Turns --max-increase arguments into limits, holds the later runs' figures against the first run,
 * and puts the outcome into words. parse_increase_limit reads one argument at a time; apply_limits
 * takes the parsed limits and fills a GateOutcome, where one limit may match many figures or none;
 * gate_text prints that outcome. Whether a figure is bounded from above or below follows from its
 * unit, not from the sign of the percentage.
 */
#include "compare/gate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "programs/programs.h"

namespace benchkit {

// Splits at the last equals sign, so a target may itself contain one. "MWIPS=-3%" gives the target
// MWIPS and -3. On failure limit is left as it was.
bool parse_increase_limit(const std::string& text, IncreaseLimit& limit, std::string& error) {
    const std::size_t equals = text.rfind('=');
    std::string number = equals == std::string::npos ? "" : text.substr(equals + 1);
    if (!number.empty() && number.back() == '%') number.pop_back();
    char* end = nullptr;
    const double percent = std::strtod(number.c_str(), &end);
    // *end catches trailing text such as "0.5x", and isfinite turns away "nan", "inf" and numbers
    // too large for a double.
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

// Matches are exact, including case; a unit can select figures of several programs at once.
bool answers_to(const FigureRow& row, const std::string& target) {
    return row.unit == target || row.figure == target || row.program + "/" + row.figure == target;
}

// Three significant digits: a change of 0.5004 past a limit of 0.5 also prints as +0.5%.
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
    if (timed) text += "; a timed figure only where its verdict is slower";
    return text;
}

// The change against the first run, in percent, that counts against the limit: a rise of a
// count or a time, a fall of a rate (negative); empty when it cannot fail the gate.
bool past_limit(const FigureRow& row, std::size_t run, double limit, double& change) {
    const std::optional<double> ratio = ratio_to_first(row, run);
    if (!ratio || is_result_figure(row) || !has_ratio(row.unit)) return false;
    // Written before the verdict is known, so change has meaning only when the result is true.
    change = (*ratio - 1.0) * 100.0;
    if (!is_count_unit(row.unit) && row.ratios[run].verdict != Verdict::slower) return false;
    const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
    // A change equal to the limit passes. With a limit of -3, a rate at ratio 0.95 changes by -5
    // and is past it; at 0.98 it is not.
    return higher ? change < limit : change > limit;
}

}  // namespace

GateOutcome apply_limits(const Comparison& c, const std::vector<IncreaseLimit>& limits) {
    GateOutcome outcome;
    for (const IncreaseLimit& limit : limits) {
        bool matched = false, rises = false, falls = false, timed = false;
        for (const FigureRow& row : c.figures) {
            // The same exclusions as in past_limit, so a limit that meets only figures it cannot
            // judge is reported as unmatched.
            if (!answers_to(row, limit.target) || !has_ratio(row.unit) || is_result_figure(row))
                continue;
            matched = true;
            const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
            rises = rises || !higher;
            falls = falls || higher;
            timed = timed || !is_count_unit(row.unit);
            // Run 0 is the baseline and is never tested.
            for (std::size_t run = 1; run < row.values.size() && run < c.runs.size(); ++run) {
                double change = 0;
                if (!past_limit(row, run, limit.percent, change)) continue;
                outcome.past.push_back(row.program + " " + row.figure + " (" + row.unit + ") of " +
                                       c.runs[run].label + ": " + percent_text(change) +
                                       " against " + c.runs[0].label + ", past " +
                                       limit.text);
            }
        }
        if (!matched) outcome.unmatched.push_back(limit.text);
        outcome.rules.push_back(rule_text(limit, rises, falls, timed));
    }
    return outcome;
}

std::string gate_text(const GateOutcome& outcome) {
    std::string text;
    for (const auto& rule : outcome.rules) text += rule + "\n";
    for (const auto& line : outcome.past) text += "PAST ITS LIMIT: " + line + "\n";
    // Unmatched limits get no line here, but they withhold the all-clear, since nothing was
    // checked for them.
    if (!outcome.rules.empty() && outcome.past.empty() && outcome.unmatched.empty())
        text += "Every figure is within its limit.\n";
    return text.empty() ? text : text + "\n";
}

}  // namespace benchkit
