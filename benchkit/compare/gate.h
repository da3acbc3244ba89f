// `benchkit compare --max-increase FIGURE_OR_UNIT=PERCENT`: a gate for pipelines that track a
// compiler. Each limit bounds how far a figure may move the wrong way against the first run: a
// count or a time may rise by at most PERCENT ("instructions=0.5%"), a rate may fall by at most
// as much as a negative PERCENT says ("MWIPS=-3%"); a change of exactly the limit passes. A
// count is exact and fails past the limit; a timed figure fails where the change is shown to
// exceed the limit: a verdict of slower and its whole interval past the limit, so that noise
// alone never fails the gate and a consistent slowdown always does. A limit that no compared
// pair can be judged by is an error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compare/compare.h"

namespace benchkit {

struct IncreaseLimit {
    std::string target;  // a figure ("mwips", "N1.instructions", "dhrybench/dmips") or a unit
    double percent = 0;
    std::string text;  // as given
    // An absolute limit on counts ("dhrybench/instructions=+1 instructions"): the rise of the
    // count per unit of work, in its own unit, that may pass. A count is exact, and one
    // instruction in 240 is below any percentage a user would think of giving.
    bool absolute = false;
    double amount = 0;
    std::string unit = "";
};

// "instructions=0.5%" (the % may be left out), or absolute as "instructions=+2 instructions";
// false with the reason otherwise.
bool parse_increase_limit(const std::string& text, IncreaseLimit& limit, std::string& error);

// How one figure of one run stands against a limit.
struct PairJudgement {
    bool judged = false;  // false: the pair says nothing of the limit, for the reason in why_not
    bool past = false;
    double change = 0;  // percent against the first run, in the figure's own sign
    std::optional<double> low, high;  // a timed figure's interval of the change, percent
    std::string why_not;
};

PairJudgement judge_pair(const Comparison& c, const FigureRow& row, std::size_t run,
                         const IncreaseLimit& limit);

struct GateOutcome {
    std::vector<std::string> rules;  // each limit in words, printed above the table
    std::vector<std::string> past;   // every figure past its limit, one line each
    std::vector<std::string> unmatched;  // limits that no figure of the runs answers to
    std::vector<std::string> refused;    // absolute limits on a figure of another unit, why
    // Limits that figures answer to but no pair of runs could be judged by: the limit, then
    // each figure with why ("--max-increase instructions=0.5: dhrybench instructions: clang
    // has no value").
    std::vector<std::string> unjudged;
};

GateOutcome apply_limits(const Comparison& c, const std::vector<IncreaseLimit>& limits);

// The gate's lines as printed above the table.
std::string gate_text(const GateOutcome& outcome);

}  // namespace benchkit
