// The builds run in interleaved rounds: every build's run prepared, then each round running
// every build's programs once in an order shuffled per round.
#include <algorithm>
#include <chrono>
#include <random>

#include "history/history.h"
#include "matrix/steps.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

// What benchkit run gave for one build; false when it could not be run or its results are not
// whole.
bool note_run_outcome(StatusLine& status, Entry& e, const RunOutcome& r) {
    if (!r.history_error.empty()) status.note(e.preset.name + ": " + r.history_error);
    e.history_error = r.history_error;
    e.status = r.ran ? "ran" : "failed";
    e.passed = r.passed;
    if (!r.ran) e.reason = "benchkit run: " + r.error;
    if (r.ran && !r.write_error.empty()) {
        e.status = "failed";
        e.reason = r.write_error;
    }
    if (e.status == "failed") {
        status.note(e.preset.name + ": " + e.reason);
        return false;
    }
    e.results_file = r.folder / "results.json";
    status.note(e.preset.name + ": " + (r.passed ? "validation passed" : "validation FAILED") +
                ", results in " + r.folder.string());
    return r.passed;
}

RunSettings run_settings_for(const MatrixSettings& s, const fs::path& folder, const Entry& e) {
    RunSettings run = s.run;
    if (s.until_decided) {
        // Every round up to the last look may be run; the looks end them sooner.
        run.repeat = s.until_decided->max_rounds;
        run.target_cv.reset();
    }
    run.build_dir = e.build_dir;
    // The matrix's runs join the history of the results folder it was made in.
    run.history_file = history_path(s.run.history_file, fs::absolute(s.run.out_dir));
    run.out_dir = folder;
    run.defines = s.defines;
    return run;
}

// Whether the build is left to run; a build not reached after an interrupt is failed.
bool runnable(Entry& e, bool& trouble) {
    if (interrupt_signal() != 0 && (e.status == "built" || e.status == "pending")) {
        e.status = "failed";
        e.reason = "not run: benchkit was interrupted";
        trouble = true;
        return false;
    }
    if (e.status != "built") {
        trouble = trouble || e.status == "failed";
        return false;
    }
    return true;
}

// The most rounds the settings can ask for: every repetition of the short programs, or the
// plan's last look.
int most_rounds(const MatrixSettings& s) {
    if (s.until_decided) return s.until_decided->max_rounds;
    return s.run.target_cv ? s.run.max_runs : s.run.repeat;
}

// A build whose run a signal stopped before its last round is not one that ran: its status
// says so, and its reason which rounds it ran and which it did not.
void note_stopped_rounds(Entry& e, const RoundsRecord& record, int rounds) {
    const int signal = interrupt_signal();
    if (signal == 0 || e.status != "ran") return;
    int ran = 0;
    for (const auto& order : record.order)
        ran += std::count(order.begin(), order.end(), e.preset.name) > 0;
    if (ran >= rounds) return;
    e.status = "interrupted";
    e.reason = "benchkit received " + signal_name(signal) + " after " +
               std::to_string(ran) + " of " + std::to_string(rounds) + " rounds; not run: " +
               (ran + 1 == rounds ? "round " + std::to_string(rounds)
                                  : "rounds " + std::to_string(ran + 1) + "-" +
                                        std::to_string(rounds));
}

// A session for every build that was built, its programs prepared (count searches, warm-ups):
// `active` lists the entries that have one. True when a build could not be started.
bool start_sessions(const MatrixSettings& s, const fs::path& folder, StatusLine& status,
                    std::vector<Entry>& entries, const RoundsRecord& record,
                    std::vector<RunContextHandle>& sessions, std::vector<std::size_t>& active) {
    bool trouble = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!runnable(entries[i], trouble)) continue;
        RunSettings run = run_settings_for(s, folder, entries[i]);
        run.rounds = RoundsSetting{folder.filename().string(), record.seed, most_rounds(s)};
        RunOutcome outcome;
        status.note(step_label(i, entries.size(),
                               entries[i].preset.name + ": preparing the run of " +
                                   entries[i].build_dir.string()));
        sessions[i] = start_run_in_rounds(run, outcome);
        if (!sessions[i]) {
            trouble = !note_run_outcome(status, entries[i], outcome) || trouble;
            continue;
        }
        prepare_run_in_rounds(*sessions[i]);
        active.push_back(i);
    }
    return trouble;
}

// Whether --budget leaves time for the round, after `spent` seconds of rounds and a last one
// of `last_round_seconds`; where not, the record and the status line say so.
bool budget_allows(const MatrixSettings& s, int round, double spent, double last_round_seconds,
                   RoundsRecord& record, StatusLine& status) {
    if (!s.budget_seconds || round == 1 || spent + last_round_seconds <= *s.budget_seconds)
        return true;
    record.stopped = "budget";
    status.note("the budget of " + StatusLine::format_seconds(*s.budget_seconds) +
                " leaves no time for round " + std::to_string(round));
    return false;
}

// One round: every active build's programs once, in the round's order; false when no build ran
// in it (every repetition has ended).
bool run_round(const std::vector<Entry>& entries, const std::vector<std::size_t>& active,
               const std::vector<RunContextHandle>& sessions,
               const std::vector<std::size_t>& order_of_round, int round, int rounds,
               RoundsRecord& record, StatusLine& status) {
    bool ran = false;
    std::vector<std::string> order;
    for (std::size_t place = 0; place < active.size() && interrupt_signal() == 0; ++place) {
        const std::size_t i = active[order_of_round[place]];
        status.note("round " + std::to_string(round) + " of at most " + std::to_string(rounds) +
                    ": " + entries[i].preset.name);
        if (run_kit_round(*sessions[i], round, static_cast<int>(place) + 1)) {
            ran = true;
            order.push_back(entries[i].preset.name);
        }
    }
    if (ran) record.order.push_back(std::move(order));
    return ran;
}

// Rounds from the first until the last, a look deciding every figure, the budget or an
// interrupt ends them.
void run_rounds(const MatrixSettings& s, const std::vector<Entry>& entries,
                const std::vector<std::size_t>& active,
                const std::vector<RunContextHandle>& sessions, RoundsRecord& record,
                StatusLine& status) {
    const int rounds = most_rounds(s);
    const auto orders = round_orders(record.seed, active.size(), rounds);
    const auto rounds_start = std::chrono::steady_clock::now();
    double last_round_seconds = 0;
    for (int round = 1; round <= rounds && interrupt_signal() == 0; ++round) {
        const auto round_start = std::chrono::steady_clock::now();
        const double spent = std::chrono::duration<double>(round_start - rounds_start).count();
        if (!budget_allows(s, round, spent, last_round_seconds, record, status)) break;
        if (!run_round(entries, active, sessions, orders[static_cast<std::size_t>(round - 1)],
                       round, rounds, record, status))
            break;
        last_round_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - round_start).count();
        if (s.until_decided && interrupt_signal() == 0 && round >= s.until_decided->first_round &&
            look_at_rounds(s, entries, active, sessions, round,
                           round - s.until_decided->first_round + 1, record, status)) {
            record.stopped = "decided";
            break;
        }
    }
}

// Why the rounds stopped, recorded with --until-decided; the sessions stopped early are told.
void note_rounds_ended(const MatrixSettings& s, const std::vector<std::size_t>& active,
                       const std::vector<RunContextHandle>& sessions, RoundsRecord& record) {
    if (!s.until_decided) return;
    if (interrupt_signal() != 0)
        record.stopped = "interrupted";
    else if (record.stopped.empty())
        record.stopped = "max rounds";
    if (record.stopped != "max rounds" && record.stopped != "interrupted")
        for (std::size_t i : active) end_run_rounds(*sessions[i], record.stopped);
}

}  // namespace

// Runs every build that was built in interleaved rounds: each round runs every build's
// programs once, in an order shuffled per round, so that a machine whose speed drifts slows
// every build alike and each round's samples can be compared side by side.
bool run_builds_in_rounds(const MatrixSettings& s, const fs::path& folder, StatusLine& status,
                          std::vector<Entry>& entries, RoundsRecord& record) {
    std::vector<std::size_t> active;  // entries with a session
    std::vector<RunContextHandle> sessions(entries.size());
    bool trouble = start_sessions(s, folder, status, entries, record, sessions, active);
    run_rounds(s, entries, active, sessions, record, status);
    note_rounds_ended(s, active, sessions, record);
    for (std::size_t i : active) {
        const RunOutcome outcome = finish_run_in_rounds(*sessions[i]);
        trouble = !note_run_outcome(status, entries[i], outcome) || trouble;
        note_stopped_rounds(entries[i], record, most_rounds(s));
    }
    return trouble;
}

// A seed from the system, within the integers a JSON reader keeps exactly.
long long drawn_seed() {
    std::random_device device;
    const unsigned long long bits = (static_cast<unsigned long long>(device()) << 32) ^ device();
    return static_cast<long long>(bits & ((1ULL << 53) - 1));
}

std::vector<std::vector<std::size_t>> round_orders(long long seed, std::size_t builds,
                                                   int rounds) {
    std::mt19937_64 random(static_cast<unsigned long long>(seed));
    std::vector<std::vector<std::size_t>> orders;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::size_t> order(builds);
        for (std::size_t k = 0; k < builds; ++k) order[k] = k;
        // Fisher-Yates with the modulo: std::shuffle's draws differ between standard libraries.
        for (std::size_t k = builds; k > 1; --k) std::swap(order[k - 1], order[random() % k]);
        orders.push_back(std::move(order));
    }
    return orders;
}

}  // namespace benchkit
