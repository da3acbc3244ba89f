#include "compare/gate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "programs/programs.h"

namespace benchkit {

namespace {

// "+2 instructions", "0 misses": a number, blanks, the unit.
bool parse_absolute(const std::string& text, IncreaseLimit& limit) {
    const std::size_t blank = text.find(' ');
    if (blank == std::string::npos || blank == 0) return false;
    const std::string number = text.substr(0, blank);
    const std::size_t unit = text.find_first_not_of(' ', blank);
    char* end = nullptr;
    const double amount = std::strtod(number.c_str(), &end);
    if (*end != '\0' || !std::isfinite(amount) || amount < 0 || unit == std::string::npos)
        return false;
    limit.absolute = true;
    limit.amount = amount;
    limit.unit = text.substr(unit);
    return true;
}

}  // namespace

bool parse_increase_limit(const std::string& text, IncreaseLimit& limit, std::string& error) {
    const std::size_t equals = text.rfind('=');
    if (equals != std::string::npos && equals > 0 &&
        parse_absolute(text.substr(equals + 1), limit)) {
        limit.target = text.substr(0, equals);
        limit.text = text;
        return true;
    }
    std::string number = equals == std::string::npos ? "" : text.substr(equals + 1);
    if (!number.empty() && number.back() == '%') number.pop_back();
    char* end = nullptr;
    const double percent = std::strtod(number.c_str(), &end);
    if (equals == 0 || equals == std::string::npos || number.empty() || *end != '\0' ||
        !std::isfinite(percent)) {
        error = "--max-increase takes FIGURE_OR_UNIT=PERCENT, e.g. instructions=0.5% or "
                "MWIPS=-3%, or a count's FIGURE_OR_UNIT=+N UNIT, e.g. instructions=+0 "
                "instructions, not \"" + text + "\"";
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
    if (timed) text += "; a timed figure only where its verdict is slower";
    return text;
}

// The change against the first run, in percent, that counts against the limit: a rise of a
// count or a time, a fall of a rate (negative); empty when it cannot fail the gate.
bool past_limit(const FigureRow& row, std::size_t run, double limit, double& change) {
    const std::optional<double> ratio = ratio_to_first(row, run);
    if (!ratio || is_result_figure(row) || !has_ratio(row.unit)) return false;
    change = (*ratio - 1.0) * 100.0;
    if (!is_count_unit(row.unit) && row.ratios[run].verdict != Verdict::slower) return false;
    const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
    return higher ? change < limit : change > limit;
}

std::string amount_text(double amount, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%+.*f", std::max(0, decimals), amount);
    std::string t = text;
    // "+1.000" reads "+1", "+0.500" reads "+0.5".
    if (t.find('.') != std::string::npos) {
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
        if (!answers_to(row, limit.target) || !has_ratio(row.unit) || is_result_figure(row))
            continue;
        matched = true;
        const std::string why =
            !is_count_unit(row.unit) ? " is not a count (" + row.unit + "): an absolute limit "
                                                                        "takes counts only"
            : row.unit != limit.unit ? " counts " + row.unit + ", not " + limit.unit
                                     : "";
        if (!why.empty()) {
            outcome.refused.push_back("--max-increase " + limit.text + ": " + row.program + " " +
                                      row.figure + why);
            return;
        }
        for (std::size_t run = 1; run < row.values.size() && run < c.runs.size(); ++run) {
            if (!row.values[0] || !row.values[run]) continue;
            int decimals = 3;
            for (std::size_t i : {std::size_t{0}, run}) {
                if (i < row.decimals.size() && row.decimals[i] >= 0)
                    decimals = std::max(decimals, row.decimals[i]);
            }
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

GateOutcome apply_limits(const Comparison& c, const std::vector<IncreaseLimit>& limits) {
    GateOutcome outcome;
    for (const IncreaseLimit& limit : limits) {
        if (limit.absolute) {
            apply_absolute_limit(c, limit, outcome);
            continue;
        }
        bool matched = false, rises = false, falls = false, timed = false;
        for (const FigureRow& row : c.figures) {
            if (!answers_to(row, limit.target) || !has_ratio(row.unit) || is_result_figure(row))
                continue;
            matched = true;
            const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
            rises = rises || !higher;
            falls = falls || higher;
            timed = timed || !is_count_unit(row.unit);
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
    if (!outcome.rules.empty() && outcome.past.empty() && outcome.unmatched.empty())
        text += "Every figure is within its limit.\n";
    return text.empty() ? text : text + "\n";
}

}  // namespace benchkit
