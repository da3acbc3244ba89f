// The counts benchkit finds before the measured runs, so that they last about the target time:
// probes of growing counts until one runs long enough to know the rate.
#include <algorithm>
#include <climits>
#include <cmath>

#include "run/run_context.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Counts are given to the programs as signed 32-bit integers.
constexpr long long largest_count = INT_MAX;
// A run-count probe is long enough to estimate the rate once it has run this long.
constexpr double probe_seconds = 0.5;
// Call-count probes go up by tens to at most this many calls.
constexpr long long most_probe_calls = 100000000;

const char* count_unit(const ProgramRecord& p) {
    return p.described->launch.count == CountSearch::calls_option ? "calls" : "runs";
}

// The time a probe's rate is taken from. Pinned, another task sharing the probe's processor
// would stretch its wall time and give a count too small for copies that have a processor to
// themselves; its own processor time is what it needed.
double probe_time(const RunContext& c, const ProcessResult& r) {
    return c.probe_cpu ? std::max(c.probe_cpu_seconds, 1e-6) : r.wall_seconds;
}

// Runs one probe of `count`, recorded among the program's probes; false when it failed (the
// failure recorded in c.failures).
bool probe(RunContext& c, ProgramRecord& p, long long count, ProcessResult& r) {
    const std::string stem = "probes/" + p.name + "." + std::to_string(count);
    c.status.update(0, std::nullopt, "probe of " + std::to_string(count) + " " + count_unit(p));
    const ProgramInput input = input_for_count(p.described->launch, count);
    r = run_probe(c, command_for(c, p, input.arguments, input.stdin_text, stem));
    p.probes.push_back(probe_json("probe", count, r, stem));
    note_pinning(c, p.probes.back());
    if (r.exited_zero()) return true;
    c.failures.push_back({p.name, 1, "exit_status",
                          p.name + " probe of " + std::to_string(count) + " " + count_unit(p) +
                              " " + describe_ending(r)});
    return false;
}

// Probes with growing counts until one runs long enough to estimate the rate, then the count for
// the target time.
std::optional<long long> search_run_count(RunContext& c, ProgramRecord& p) {
    const CountTarget& target = *p.described->launch.target;
    long long count = 100000;
    for (;;) {
        ProcessResult r;
        if (!probe(c, p, count, r)) return std::nullopt;
        const double seconds = probe_time(c, r);
        if (seconds >= probe_seconds || count >= largest_count) {
            const double per_second = static_cast<double>(count) / seconds;
            const double aim = std::max(count_target_ms(c.settings, p.name), target.minimum_ms);
            const double wanted = std::ceil(per_second * aim / 1000.0);
            return static_cast<long long>(
                std::clamp(wanted, 1.0, static_cast<double>(largest_count)));
        }
        // Grow by up to ten times, aiming a little past the probe time.
        const double factor = std::clamp(2.0 * probe_seconds / std::max(seconds, 1e-3), 2.0, 10.0);
        count =
            std::min(largest_count, static_cast<long long>(static_cast<double>(count) * factor));
    }
}

// Probes with 1, 10, 100 … calls until the timed calls last long enough to know one call's
// time, then the count for the target time.
std::optional<long long> search_call_count(RunContext& c, ProgramRecord& p) {
    const double aim_ms = count_target_ms(c.settings, p.name);
    const double enough_ms = std::min(100.0, aim_ms / 2.0);
    long long calls = 1;
    for (;;) {
        ProcessResult r;
        if (!probe(c, p, calls, r)) return std::nullopt;
        // The program's own figure when it has one; the process's wall time when it printed
        // none (a clock that did not advance), so that the search ends either way.
        const auto printed = p.described->launch.ms_per_call(r.out);
        const double wall_ms = r.wall_seconds * 1000.0;
        const double per_call_ms =
            printed && *printed > 0 ? *printed : wall_ms / static_cast<double>(calls);
        if (per_call_ms * static_cast<double>(calls) >= enough_ms || wall_ms >= enough_ms ||
            calls >= most_probe_calls) {
            if (per_call_ms <= 0) return calls;
            const double wanted = std::ceil(aim_ms / per_call_ms);
            return static_cast<long long>(
                std::clamp(wanted, 1.0, static_cast<double>(largest_count)));
        }
        calls *= 10;
    }
}

}  // namespace

ProgramInput input_for_count(const Launch& launch, long long count) {
    ProgramInput input{launch.arguments, std::nullopt};
    if (launch.count == CountSearch::runs_on_stdin) input.stdin_text = std::to_string(count) + "\n";
    if (launch.count == CountSearch::calls_option)
        input.arguments.push_back("-c" + std::to_string(count));
    return input;
}

void give_count(ProgramRecord& p, long long count) {
    ProgramInput input = input_for_count(p.described->launch, count);
    p.count_given = count;
    p.arguments = std::move(input.arguments);
    p.stdin_text = std::move(input.stdin_text);
}

std::optional<long long> search_count(RunContext& c, ProgramRecord& p) {
    std::error_code ec;
    fs::create_directories(c.folder / "probes", ec);
    switch (p.described->launch.count) {
        case CountSearch::runs_on_stdin:
            return search_run_count(c, p);
        case CountSearch::calls_option:
            return search_call_count(c, p);
        case CountSearch::none:
            break;
    }
    return std::nullopt;
}

long long count_after_short_run(const ProgramRecord& p, long long count, const ProcessResult& r) {
    const double minimum_ms = p.described->launch.target->minimum_ms;
    const double factor = std::max(2.0, 1.25 * minimum_ms / std::max(1.0, r.wall_seconds * 1000.0));
    return std::min(largest_count, static_cast<long long>(static_cast<double>(count) * factor));
}

ProcessResult run_probe(RunContext& c, const ProcessCommand& command) {
    if (!c.probe_cpu) return run_process(command);
    CopyResult r = std::move(run_copies({{command, *c.probe_cpu}}).front());
    c.probe_cpu_seconds = r.cpu_seconds;
    return std::move(r.process);
}

void note_pinning(const RunContext& c, json& probe) {
    if (!c.probe_cpu) return;
    probe["cpu"] = *c.probe_cpu;
    probe["cpu_seconds"] = json_number(c.probe_cpu_seconds);
}

bool confirm_count(RunContext& c, ProgramRecord& p, long long& count) {
    const Launch& launch = p.described->launch;
    if (!launch.target || launch.target->minimum_ms <= 0 || !launch.too_short) return true;
    for (int attempt = 1; attempt <= 4; ++attempt) {
        const std::string stem = "probes/" + p.name + "." + std::to_string(count) + ".check";
        const ProgramInput input = input_for_count(launch, count);
        ProcessResult r = run_probe(c, command_for(c, p, input.arguments, input.stdin_text, stem));
        const bool too_short = r.exited_zero() && launch.too_short(r.out);
        p.probes.push_back(
            probe_json(too_short ? "under 2000 ms, retried with more runs" : "check of the count",
                       count, r, stem));
        note_pinning(c, p.probes.back());
        if (!r.exited_zero()) {
            c.failures.push_back({p.name, 1, "exit_status",
                                  p.name + " check of " + std::to_string(count) + " " +
                                      count_unit(p) + " " + describe_ending(r)});
            return false;
        }
        if (!too_short || count >= largest_count || attempt == 4) return true;
        count = count_after_short_run(p, count, r);
    }
    return false;
}

std::optional<double> expected_seconds(const RunContext& c, const ProgramRecord& p) {
    const Launch& launch = p.described->launch;
    if (!launch.target) return std::nullopt;
    return std::max(count_target_ms(c.settings, p.name), launch.target->minimum_ms) / 1000.0;
}

}  // namespace benchkit
