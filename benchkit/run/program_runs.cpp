// The runs of one program in an ordinary `benchkit run`: its count found, warm-up runs, then the
// measured repetitions, each judged as it comes in.
#include <algorithm>
#include <functional>

#include "run/run_context.h"
#include "run/run_evidence.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

std::string step_text(const RunContext& c, const std::string& what) {
    return "[" + std::to_string(c.step) + "/" + std::to_string(c.steps) + "] " + what;
}

ProcessCommand command_for(const RunContext& c, const ProgramRecord& p,
                           const std::vector<std::string>& args,
                           const std::optional<std::string>& stdin_text,
                           const std::string& file_stem) {
    ProcessCommand command;
    command.executable = p.executable;
    command.launcher = c.settings.launcher;
    command.text_mode = !c.settings.launcher.empty();
    command.arguments = args;
    command.stdin_text = stdin_text;
    command.working_directory = c.folder;
    command.stdout_file = c.folder / (file_stem + ".stdout");
    command.stderr_file = c.folder / (file_stem + ".stderr");
    command.timeout_seconds = c.settings.time_limit_seconds > 0
                                  ? c.settings.time_limit_seconds
                                  : p.described->launch.time_limit_seconds;
    return command;
}

std::string ending_text(const ProcessResult& r) {
    std::string text = "done in " + StatusLine::format_seconds(r.wall_seconds);
    if (!r.exited_zero()) text += ", " + describe_ending(r);
    return text;
}

json probe_json(const std::string& what, long long count, const ProcessResult& r,
                const std::string& stem) {
    json probe = {{"count", count},
                  {"what", what},
                  {"stdout_file", stem + ".stdout"},
                  {"stderr_file", stem + ".stderr"}};
    probe.update(process_json(r, ProcessJson::ending));
    return probe;
}

std::string command_text(const std::string& program, const std::vector<std::string>& arguments,
                         const std::optional<std::string>& stdin_text, long long count) {
    std::string text = program;
    for (const auto& a : arguments) text += " " + a;
    if (stdin_text) text += " " + std::to_string(count) + " runs";
    return text;
}

namespace {

bool adaptive(const RunSettings& s) { return s.target_cv.has_value(); }

// Whether the program follows the repetition settings: a long one only when asked.
bool takes_part(const RunContext& c, const ProgramRecord& p) {
    return !p.described->launch.long_run || c.settings.repeat_whetbench;
}

int most_runs(const RunContext& c, const ProgramRecord& p) {
    if (!takes_part(c, p)) return 1;
    return adaptive(c.settings) ? c.settings.max_runs : c.settings.repeat;
}

std::string repetition_stem(const RunContext& c, const ProgramRecord& p, int repetition) {
    return most_runs(c, p) > 1 ? p.name + "." + std::to_string(repetition) : p.name;
}

std::string repetition_text(const RunContext& c, const ProgramRecord& p, int repetition) {
    const int most = most_runs(c, p);
    if (most <= 1) return "";
    return " (" + std::to_string(repetition) + (adaptive(c.settings) ? ", at most " : " of ") +
           std::to_string(most) + ")";
}

// Runs the program once with the status line following it: the time left from its output when
// its description says so, else from the time it is expected to take.
ProcessResult run_watched(RunContext& c, const ProgramRecord& p, const ProcessCommand& command,
                          std::optional<double> expected) {
    WhetbenchWatch watch;
    const bool from_output = p.described->launch.progress_from_output;
    auto watcher = [&](double elapsed, const std::string& out) {
        std::optional<double> left;
        std::string phase;
        if (from_output) {
            watch.observe(elapsed, out);
            left = watch.seconds_left(elapsed);
            phase = watch.phase();
        } else if (expected) {
            left = std::max(0.0, *expected - elapsed);
        }
        c.status.update(elapsed, left, phase);
    };
    return run_process(command, watcher);
}

void record_run(RunContext& c, ProgramRecord& p, int repetition, ProcessResult result,
                const std::string& stem) {
    ProgramRun run;
    run.repetition = repetition;
    run.stdout_file = stem + ".stdout";
    run.stderr_file = stem + ".stderr";
    RunEvidence evidence = examine_run(p.name, repetition, result, p.count_given, run.stdout_file);
    run.parsed = std::move(evidence.parsed);
    run.measures = std::move(evidence.measures);
    c.failures.insert(c.failures.end(), evidence.failures.begin(), evidence.failures.end());
    // The output is in its files and parsed: kept no longer, so that memory stays bounded over
    // any number of repetitions.
    std::string().swap(result.out);
    std::string().swap(result.err);
    run.process = std::move(result);
    p.runs.push_back(std::move(run));
}

// The figure whose CV ends adaptive repetition, and that CV over the runs so far: the headline,
// or what a program without one watches instead.
std::optional<double> headline_cv(const ProgramRecord& p, std::string& headline) {
    std::vector<std::vector<Measure>> repetitions;
    for (const auto& r : p.runs) repetitions.push_back(r.measures);
    const std::vector<Figure> figures = gather_figures(p.name, repetitions);
    const ProgramDescription& described = *p.described;
    if (!described.headline) {
        headline = described.repetition_watch;
        return described.repetition_cv ? described.repetition_cv(figures) : std::nullopt;
    }
    headline = described.headline->figure;
    for (const auto& f : figures) {
        if (f.name == headline) return summarise(f.samples).cv;
    }
    return std::nullopt;
}

void move_files(const fs::path& folder, const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(folder / (from + ".stdout"), folder / (to + ".stdout"), ec);
    fs::rename(folder / (from + ".stderr"), folder / (to + ".stderr"), ec);
}

// One measured run. A program whose runs must last a minimum runs again with more runs when one
// stays under it (up to four times); the short ones are kept as probes.
ProcessResult measured_run(RunContext& c, ProgramRecord& p, int repetition, const std::string& stem,
                           std::optional<double> expected) {
    const Launch& launch = p.described->launch;
    const bool has_minimum = launch.target && launch.target->minimum_ms > 0 && launch.too_short;
    for (int attempt = 1;; ++attempt) {
        c.status.begin(step_text(c, command_text(p.name, p.arguments, p.stdin_text, p.count_given) +
                                        repetition_text(c, p, repetition)));
        ProcessResult r =
            run_watched(c, p, command_for(c, p, p.arguments, p.stdin_text, stem), expected);
        const bool too_short = has_minimum && r.exited_zero() && launch.too_short(r.out);
        if (!too_short || attempt == 4 || p.count_given >= INT32_MAX) {
            c.status.end(ending_text(r));
            return r;
        }
        std::string kept = "probes/" + p.name + "." + std::to_string(p.count_given) + ".under2s";
        if (repetition > 1) kept += ".run" + std::to_string(repetition);
        move_files(c.folder, stem, kept);
        p.probes.push_back(
            probe_json("under 2000 ms, retried with more runs", p.count_given, r, kept));
        c.status.end("under 2000 ms, once more with more runs");
        give_count(p, count_after_short_run(p, p.count_given, r));
    }
}

// Why repetition stops before run `next`, or "" to go on: a fixed count, or the headline
// figure's CV at or below the target (after the least number of runs), or the most runs.
std::string stop_reason(const RunContext& c, const ProgramRecord& p, int next,
                        std::optional<double>& cv, std::string& headline) {
    const RunSettings& s = c.settings;
    const bool adapts = adaptive(s) && takes_part(c, p);
    const int done = next - 1;
    if (interrupt_signal() != 0) return "interrupted";
    if (!c.rounds_ended.empty()) return c.rounds_ended;
    // More runs of a program that failed would not steady its figure.
    if (adapts && !p.runs.empty() && !p.runs.back().process.exited_zero()) return "failure";
    if (adapts && done >= s.min_runs) {
        // The target is the interval's relative half-width, not the CV: at 5 runs a CV of 1 %
        // leaves the mean within about ±1.24 %.
        cv = headline_cv(p, headline);
        if (cv && relative_half_width(*cv, p.runs.size()) <= *s.target_cv) return "target_cv";
    }
    if (done >= most_runs(c, p)) return adapts ? "max_runs" : "count";
    return "";
}

// Records how many runs were made and what stopped them.
void note_repetition(RunContext& c, ProgramRecord& p, const std::string& stopped_by,
                     std::optional<double> cv, std::string headline) {
    const RunSettings& s = c.settings;
    const bool adapts = adaptive(s) && takes_part(c, p);
    if (stopped_by != "target_cv") cv = headline_cv(p, headline);
    p.repetition = {{"mode", adapts ? "adaptive" : "fixed"},
                    {"runs", p.runs.size()},
                    {"stopped_by", stopped_by},
                    {"headline", headline},
                    {"headline_cv", json_number(cv)},
                    {"headline_half_width",
                     json_number(cv ? std::optional<double>(relative_half_width(*cv, p.runs.size()))
                                    : std::nullopt)}};
    if (adapts) {
        p.repetition["target_cv"] = *s.target_cv;
        p.repetition["min_runs"] = s.min_runs;
        p.repetition["max_runs"] = s.max_runs;
    }
}

// Unrecorded runs before the measured ones, so that caches, the page cache and the processor's
// clock have settled; their output is kept in warmup/ all the same.
void warm_up(RunContext& c, ProgramRecord& p) {
    if (c.settings.warmup <= 0 || p.described->launch.long_run) return;
    std::error_code ec;
    fs::create_directories(c.folder / "warmup", ec);
    for (int i = 1; i <= c.settings.warmup && interrupt_signal() == 0; ++i) {
        const std::string stem = "warmup/" + p.name + "." + std::to_string(i);
        c.status.begin(step_text(c, p.name + " warm-up " + std::to_string(i) + " of " +
                                        std::to_string(c.settings.warmup)));
        ProcessResult r = run_process(command_for(c, p, p.arguments, p.stdin_text, stem));
        c.status.end(ending_text(r));
        json entry = probe_json("warm-up", i, r, stem);
        entry.erase("count");
        entry["warmup"] = i;
        p.warmups.push_back(entry);
    }
}

// "37000000 runs for about 5.0 s", "12 calls": what the count search found.
std::string count_found_text(const RunContext& c, const ProgramRecord& p) {
    const std::string count = std::to_string(p.count_given);
    if (p.described->launch.count == CountSearch::calls_option) return count + " calls";
    return count + " runs for about " + StatusLine::format_seconds(*expected_seconds(c, p));
}

}  // namespace

void begin_measuring(RunContext& c) {
    if (!c.before_measuring) return;
    const std::function<void()> call = std::move(c.before_measuring);
    c.before_measuring = nullptr;
    call();
}

bool prepare_program(RunContext& c, ProgramRecord& p) {
    const Launch& launch = p.described->launch;
    p.arguments = launch.arguments;
    if (launch.count != CountSearch::none) {
        c.status.begin(step_text(
            c, p.name + ": finding the " +
                   (launch.count == CountSearch::calls_option ? "call" : "run") + " count"));
        const auto count = search_count(c, p);
        if (!count) {
            c.status.end("failed");
            return false;
        }
        give_count(p, *count);
        c.status.end(count_found_text(c, p));
    }
    warm_up(c, p);
    p.expected = expected_seconds(c, p);
    p.prepared = true;
    return true;
}

bool next_repetition(RunContext& c, ProgramRecord& p) {
    if (!p.prepared || !p.repetition.is_null()) return false;
    const int next = static_cast<int>(p.runs.size()) + 1;
    std::string headline;
    std::optional<double> cv;
    const std::string stopped_by = stop_reason(c, p, next, cv, headline);
    if (!stopped_by.empty()) {
        note_repetition(c, p, stopped_by, cv, headline);
        return false;
    }
    const std::string stem = repetition_stem(c, p, next);
    begin_measuring(c);
    ProcessResult r = measured_run(c, p, next, stem, p.expected);
    // Without a count to aim at, the next repetition takes about as long as this one.
    if (!p.described->launch.target) p.expected = r.wall_seconds;
    record_run(c, p, next, std::move(r), stem);
    return true;
}

double expected_seconds_left(const RunContext& c, const ProgramRecord& p, bool running,
                             bool& known) {
    if (!p.repetition.is_null()) return 0;
    const int to_come =
        most_runs(c, p) - static_cast<int>(p.runs.size()) - (running ? 1 : 0);
    if (to_come <= 0) return 0;
    // Not yet prepared: as long as its count aims at, its count search not counted.
    const std::optional<double> each = p.prepared ? p.expected : expected_seconds(c, p);
    if (!each || (adaptive(c.settings) && takes_part(c, p))) {
        known = false;
        return 0;
    }
    return *each * to_come;
}

void run_program(RunContext& c, ProgramRecord& p, double later_seconds, bool later_known) {
    if (!prepare_program(c, p)) return;
    for (;;) {
        bool known = later_known;
        const double after = later_seconds + expected_seconds_left(c, p, true, known);
        c.status.set_time_after(after, known);
        if (!next_repetition(c, p)) break;
    }
}

}  // namespace benchkit
