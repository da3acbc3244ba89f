#include "run/run_budget.h"

#include <algorithm>

#include "programs/programs.h"

namespace benchkit {

namespace {

// Runs of a program besides its measured ones when benchkit finds its count: the probes that
// reach a rate, the check of the count and a retry of a measured run that came out too short.
constexpr int count_search_runs = 6;

int copy_counts(const std::string& copies) {
    if (copies.empty()) return 1;
    return static_cast<int>(std::count(copies.begin(), copies.end(), ',')) + 1;
}

// The runs one pass of the program makes: its measured runs and warm-ups (a long program once
// unless asked, and never warmed up), and its count search's.
int runs_of(const RunSettings& s, const ProgramDescription& p) {
    if (s.instructions) return 1;  // counted once, at a fixed count
    int runs = 1;
    if (!p.launch.long_run || s.repeat_whetbench)
        runs = std::max(s.repeat, s.target_cv ? s.max_runs : 1);
    if (!p.launch.long_run) runs += s.warmup;
    if (p.launch.count != CountSearch::none) runs += count_search_runs;
    return runs;
}

}  // namespace

nlohmann::json run_budget(const RunSettings& settings) {
    nlohmann::json programs = nlohmann::json::array();
    const int copies = settings.instructions ? 1 : copy_counts(settings.copies);
    double total = 0;
    for (const auto& p : program_registry()) {
        if (!settings.only.empty() &&
            std::find(settings.only.begin(), settings.only.end(), p.name) == settings.only.end())
            continue;
        double limit = settings.time_limit_seconds > 0 ? settings.time_limit_seconds
                                                       : p.launch.time_limit_seconds;
        if (settings.instructions) limit *= emulated_time_limit_factor;
        const int runs = runs_of(settings, p) * copies;
        const double budget = limit * runs;
        total += budget;
        programs.push_back({{"program", p.name},
                            {"time_limit_seconds", limit},
                            {"runs", runs},
                            {"budget_seconds", budget}});
    }
    return {{"programs", programs}, {"copy_counts", copies}, {"budget_seconds", total}};
}

}  // namespace benchkit
