// --copies: each program's count is found once, by probes pinned where the one-copy run goes,
// and every copy of every count runs with it; then the ladder.
#include "run/run_context.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

// The program as its copies run, its count found first; empty when the search failed.
std::optional<CopiesProgram> prepare_copies(RunContext& c, ProgramRecord& p,
                                            const std::string& where) {
    const Launch& launch = p.described->launch;
    CopiesProgram cp;
    cp.name = p.name;
    cp.executable = p.executable;
    cp.time_limit = launch.time_limit_seconds;
    cp.progress_from_output = launch.progress_from_output;
    p.arguments = launch.arguments;
    if (launch.count != CountSearch::none) {
        const bool calls = launch.count == CountSearch::calls_option;
        c.status.begin(p.name + ": finding the " + (calls ? "call" : "run") + " count" + where);
        auto count = search_count(c, p);
        // The probes' estimate can miss on a busy machine: one run with the count, as in an
        // ordinary run, and more runs while it stays under the minimum.
        if (!count || !confirm_count(c, p, *count)) {
            c.status.end("failed");
            return std::nullopt;
        }
        give_count(p, *count);
        cp.count_given = *count;
        cp.expected_seconds = expected_seconds(c, p);
        c.status.end(calls ? std::to_string(*count) + " calls"
                           : std::to_string(*count) + " runs for about " +
                                 StatusLine::format_seconds(*cp.expected_seconds) + " on one copy");
    }
    cp.arguments = p.arguments;
    cp.stdin_text = p.stdin_text;
    return cp;
}

}  // namespace

CopiesOutcome run_with_copies(RunContext& c, std::vector<ProgramRecord>& records,
                              const CopiesPlan& plan) {
    c.probe_cpu = place_copies(plan.topology, plan.cpus, 1).front();
    const std::string where = " on cpu " + std::to_string(*c.probe_cpu);
    std::vector<CopiesProgram> programs;
    std::vector<std::string> not_searched;  // after an interrupt
    std::error_code ec;
    for (auto& p : records) {
        if (!fs::exists(p.executable, ec)) continue;  // already a failure
        if (interrupt_signal() != 0) {
            not_searched.push_back(p.name);
            continue;
        }
        if (auto cp = prepare_copies(c, p, where)) programs.push_back(std::move(*cp));
    }
    c.step = 0;
    c.steps = static_cast<int>(plan.ladder.size() * programs.size());
    CopiesOutcome outcome = run_copies_ladder(plan, programs, c);
    if (interrupt_signal() != 0) {
        outcome.interrupted = true;
        if (outcome.interrupted_during.empty()) outcome.interrupted_during = "the count searches";
        outcome.not_run.insert(outcome.not_run.begin(), not_searched.begin(), not_searched.end());
    }
    return outcome;
}

}  // namespace benchkit
