#include "run/kit_run.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>

#include "machine/machine.h"
#include "process/process.h"
#include "programs/programs.h"
#include "report/report.h"
#include "results/results.h"
#include "run/copies_run.h"
#include "run/progress.h"
#include "run/run_evidence.h"
#include "run/warnings.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The load sample of a test run, from BENCHKIT_TEST_LOAD_SAMPLE_SECONDS when set; false, with
// the reason, when it holds anything but a number of seconds above 0.
bool read_test_settings(RunSettings& settings, std::string& error) {
    const char* name = "BENCHKIT_TEST_LOAD_SAMPLE_SECONDS";
    const char* text = std::getenv(name);
    if (text == nullptr) return true;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) {
        error = std::string(name) + " is \"" + text + "\", not a number of seconds above 0";
        return false;
    }
    settings.load_sample_seconds = seconds;
    return true;
}

}  // namespace

fs::path default_build_dir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path build = self.parent_path().parent_path();
        if (fs::exists(build / "CMakeCache.txt", ec)) return build;
    }
    return "build/release";
}

namespace {

// Limits on a program's wall time, far above any sound run, so that a hung program cannot hang
// the kit.
constexpr double whetbench_time_limit = 1800;
constexpr double short_program_time_limit = 900;

// dhrybench takes its count as a signed 32-bit integer.
constexpr long long largest_run_count = INT_MAX;
// A probe is long enough to estimate the rate once it has run this long.
constexpr double probe_seconds = 0.5;
constexpr double dhrybench_minimum_ms = 2000;

struct ProgramRun {
    int repetition = 1;
    ProcessResult process;
    std::string stdout_file, stderr_file;
    json parsed;
    std::vector<Measure> measures;
};

struct ProgramRecord {
    std::string name;
    fs::path executable;
    std::vector<std::string> arguments;
    std::optional<std::string> stdin_text;
    std::vector<ProgramRun> runs;
    json probes = json::array();
    json warmups = json::array();  // unrecorded runs before the measured ones
    json repetition;               // how many runs and what stopped them
};

struct Context {
    const RunSettings& settings;
    fs::path folder;
    StatusLine& status;
    std::vector<Failure> failures;
    int step = 0, steps = 0;
    std::optional<int> probe_cpu;  // with --copies: the count searches run pinned there
    double probe_cpu_seconds = 0;  // the last pinned probe's processor time
};

std::string local_time(std::time_t t, const char* format) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// results/20261221-093012-release, or with -2, -3 … when a run started in the same second.
std::optional<fs::path> make_run_folder(const fs::path& out_dir, const std::string& build_name,
                                        std::time_t now, std::string& error) {
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec) {
        error = "cannot create " + out_dir.string() + ": " + ec.message();
        return std::nullopt;
    }
    const std::string base = local_time(now, "%Y%m%d-%H%M%S") + "-" + build_name;
    for (int n = 1; n < 1000; ++n) {
        fs::path candidate = out_dir / (n == 1 ? base : base + "-" + std::to_string(n));
        // mkdir fails when the folder exists, so two runs never share one.
        if (mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) {
            error = "cannot create " + candidate.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
    }
    error = "too many run folders named " + base;
    return std::nullopt;
}

std::string build_name_of(const fs::path& build_dir) {
    std::string name = build_dir.filename().string();
    if (name.empty() || name == ".")
        name = fs::absolute(build_dir).parent_path().filename().string();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    }
    return name.empty() ? "build" : name;
}

std::string step_text(Context& c, const std::string& what) {
    return "[" + std::to_string(c.step) + "/" + std::to_string(c.steps) + "] " + what;
}

// Runs the program once with the status line following it. `expected_seconds`, when known,
// gives the time left; `watch` (whetbench) estimates it from the output instead.
ProcessResult run_watched(Context& c, const ProcessCommand& command,
                          std::optional<double> expected_seconds, WhetbenchWatch* watch) {
    auto watcher = [&](double elapsed, const std::string& out) {
        std::optional<double> left;
        std::string phase;
        if (watch) {
            watch->observe(elapsed, out);
            left = watch->seconds_left(elapsed);
            phase = watch->phase();
        } else if (expected_seconds) {
            left = std::max(0.0, *expected_seconds - elapsed);
        }
        c.status.update(elapsed, left, phase);
    };
    return run_process(command, watcher);
}

ProcessCommand command_for(const Context& c, const ProgramRecord& p,
                           const std::vector<std::string>& args,
                           const std::optional<std::string>& stdin_text,
                           const std::string& file_stem, double time_limit) {
    ProcessCommand command;
    command.executable = p.executable;
    command.arguments = args;
    command.stdin_text = stdin_text;
    command.working_directory = c.folder;
    command.stdout_file = c.folder / (file_stem + ".stdout");
    command.stderr_file = c.folder / (file_stem + ".stderr");
    command.timeout_seconds =
        c.settings.time_limit_seconds > 0 ? c.settings.time_limit_seconds : time_limit;
    return command;
}

bool adaptive(const RunSettings& s) { return s.target_cv.has_value(); }

// Whether the program follows the repetition settings: whetbench only when asked, since one
// run takes two minutes.
bool takes_part(const Context& c, const std::string& program) {
    return program != "whetbench" || c.settings.repeat_whetbench;
}

int most_runs(const Context& c, const std::string& program) {
    if (!takes_part(c, program)) return 1;
    return adaptive(c.settings) ? c.settings.max_runs : c.settings.repeat;
}

std::string repetition_stem(const Context& c, const std::string& program, int repetition) {
    return most_runs(c, program) > 1 ? program + "." + std::to_string(repetition) : program;
}

std::string repetition_text(const Context& c, const std::string& program, int repetition) {
    const int most = most_runs(c, program);
    if (most <= 1) return "";
    return " (" + std::to_string(repetition) + (adaptive(c.settings) ? ", at most " : " of ") +
           std::to_string(most) + ")";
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

void record_run(ProgramRecord& p, int repetition, ProcessResult result, const std::string& stem,
                Context& c) {
    ProgramRun run;
    run.repetition = repetition;
    run.stdout_file = stem + ".stdout";
    run.stderr_file = stem + ".stderr";
    long long count_given = 0;
    if (p.name == "dhrybench") count_given = std::stoll(p.stdin_text.value_or("0"));
    if (p.name == "resizebench") count_given = std::stoll(p.arguments.at(0).substr(2));
    RunEvidence evidence = examine_run(p.name, repetition, result, count_given, run.stdout_file);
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

std::string ending_text(const ProcessResult& r) {
    std::string text = "done in " + StatusLine::format_seconds(r.wall_seconds);
    if (!r.exited_zero()) text += ", " + describe_ending(r);
    return text;
}

// A probe of a run-count search; with --copies pinned like the copies it sizes.
ProcessResult run_probe(Context& c, const ProcessCommand& command) {
    if (!c.probe_cpu) return run_process(command);
    CopyResult r = std::move(run_copies({{command, *c.probe_cpu}}).front());
    c.probe_cpu_seconds = r.cpu_seconds;
    return std::move(r.process);
}

// The time a probe's rate is taken from. Pinned, another task sharing the probe's processor
// would stretch its wall time and give a count too small for copies that have a processor to
// themselves; its own processor time is what it needed.
double probe_time(const Context& c, const ProcessResult& r) {
    return c.probe_cpu ? std::max(c.probe_cpu_seconds, 1e-6) : r.wall_seconds;
}

void note_pinning(const Context& c, json& probe) {
    if (!c.probe_cpu) return;
    probe["cpu"] = *c.probe_cpu;
    probe["cpu_seconds"] = json_number(c.probe_cpu_seconds);
}

// ---- the four programs ----------------------------------------------------------------------

// The figure whose CV ends adaptive repetition, and that CV over the runs so far. sortbench has
// no single figure: the least steady of its routines at the longest array counts.
std::optional<double> headline_cv(const ProgramRecord& p, std::string& headline) {
    std::vector<std::vector<Measure>> repetitions;
    for (const auto& r : p.runs) repetitions.push_back(r.measures);
    const std::vector<Figure> figures = gather_figures(p.name, repetitions);
    if (p.name == "sortbench") {
        headline = "every routine at the longest array";
        // Figure names end in the array length: "shell_sort.1000000".
        auto length_of = [](const std::string& name) {
            const auto dot = name.rfind('.');
            const std::string digits = dot == std::string::npos ? "" : name.substr(dot + 1);
            const bool number = !digits.empty() && digits.size() < 19 &&
                                std::all_of(digits.begin(), digits.end(), ::isdigit);
            return number ? std::stoll(digits) : -1LL;
        };
        long long longest = -1;
        for (const auto& f : figures) longest = std::max(longest, length_of(f.name));
        if (longest < 0) return std::nullopt;
        std::optional<double> worst;
        const std::string suffix = "." + std::to_string(longest);
        for (const auto& f : figures) {
            if (!f.name.ends_with(suffix)) continue;
            const auto cv = summarise(f.samples).cv;
            if (!cv) return std::nullopt;
            worst = std::max(worst.value_or(0.0), *cv);
        }
        return worst;
    }
    headline = p.name == "whetbench" ? "mwips" : p.name == "dhrybench" ? "dmips" : "ms_per_call";
    for (const auto& f : figures) {
        if (f.name == headline) return summarise(f.samples).cv;
    }
    return std::nullopt;
}

// Runs repetitions `first` on, as the settings ask: a fixed count, or until the headline
// figure's CV is at or below the target (after the least number of runs) or the most is reached.
// `one(i, stem)` runs repetition i with its files named by stem.
void repeat_runs(Context& c, ProgramRecord& p, int first,
                 const std::function<ProcessResult(int, const std::string&)>& one) {
    const RunSettings& s = c.settings;
    const bool adapts = adaptive(s) && takes_part(c, p.name);
    const int most = most_runs(c, p.name);
    const int least = adapts ? s.min_runs : most;
    std::string headline, stopped_by;
    std::optional<double> cv;
    for (int i = first;; ++i) {
        const int done = i - 1;
        if (interrupt_signal() != 0) {
            stopped_by = "interrupted";
            break;
        }
        // More runs of a program that failed would not steady its figure.
        if (adapts && !p.runs.empty() && !p.runs.back().process.exited_zero()) {
            stopped_by = "failure";
            break;
        }
        if (adapts && done >= least) {
            cv = headline_cv(p, headline);
            if (cv && *cv <= *s.target_cv) {
                stopped_by = "target_cv";
                break;
            }
        }
        if (done >= most) {
            stopped_by = adapts ? "max_runs" : "count";
            break;
        }
        const std::string stem = repetition_stem(c, p.name, i);
        record_run(p, i, one(i, stem), stem, c);
    }
    if (stopped_by != "target_cv") cv = headline_cv(p, headline);
    p.repetition = {{"mode", adapts ? "adaptive" : "fixed"},
                    {"runs", p.runs.size()},
                    {"stopped_by", stopped_by},
                    {"headline", headline},
                    {"headline_cv", json_number(cv)}};
    if (adapts) {
        p.repetition["target_cv"] = *s.target_cv;
        p.repetition["min_runs"] = s.min_runs;
        p.repetition["max_runs"] = s.max_runs;
    }
}

// Unrecorded runs before the measured ones, so that caches, the page cache and the processor's
// clock have settled; their output is kept in warmup/ all the same.
void warm_up(Context& c, ProgramRecord& p, const std::vector<std::string>& args,
             const std::optional<std::string>& stdin_text) {
    if (c.settings.warmup <= 0) return;
    std::error_code ec;
    fs::create_directories(c.folder / "warmup", ec);
    for (int i = 1; i <= c.settings.warmup && interrupt_signal() == 0; ++i) {
        const std::string stem = "warmup/" + p.name + "." + std::to_string(i);
        c.status.begin(step_text(c, p.name + " warm-up " + std::to_string(i) + " of " +
                                        std::to_string(c.settings.warmup)));
        ProcessResult r =
            run_process(command_for(c, p, args, stdin_text, stem, short_program_time_limit));
        c.status.end(ending_text(r));
        json entry = probe_json("warm-up", i, r, stem);
        entry.erase("count");
        entry["warmup"] = i;
        p.warmups.push_back(entry);
    }
}

void run_whetbench(Context& c, ProgramRecord& p) {
    p.arguments = {"N"};
    repeat_runs(c, p, 1, [&](int i, const std::string& stem) {
        c.status.begin(step_text(c, "whetbench N" + repetition_text(c, p.name, i)));
        WhetbenchWatch watch;
        auto command = command_for(c, p, p.arguments, std::nullopt, stem, whetbench_time_limit);
        ProcessResult r = run_watched(c, command, std::nullopt, &watch);
        c.status.end(ending_text(r));
        return r;
    });
}

// Probes with growing counts until one runs long enough to estimate the rate, then returns the
// count for the target time. Empty when the program failed (recorded in c.failures).
std::optional<long long> search_dhrybench_count(Context& c, ProgramRecord& p) {
    std::error_code ec;
    fs::create_directories(c.folder / "probes", ec);
    long long count = 100000;
    for (;;) {
        const std::string stem = "probes/dhrybench." + std::to_string(count);
        c.status.update(0, std::nullopt, "probe of " + std::to_string(count) + " runs");
        ProcessResult r = run_probe(
            c, command_for(c, p, {}, std::to_string(count) + "\n", stem, short_program_time_limit));
        p.probes.push_back(probe_json("probe", count, r, stem));
        note_pinning(c, p.probes.back());
        if (!r.exited_zero()) {
            c.failures.push_back(
                {p.name, 1, "exit_status",
                 "dhrybench probe of " + std::to_string(count) + " runs " + describe_ending(r)});
            return std::nullopt;
        }
        const double seconds = probe_time(c, r);
        if (seconds >= probe_seconds || count >= largest_run_count) {
            const double per_second = static_cast<double>(count) / seconds;
            const double target = std::max(c.settings.dhrybench_target_ms, dhrybench_minimum_ms);
            const double wanted = std::ceil(per_second * target / 1000.0);
            return static_cast<long long>(
                std::clamp(wanted, 1.0, static_cast<double>(largest_run_count)));
        }
        // Grow by up to ten times, aiming a little past the probe time.
        const double factor = std::clamp(2.0 * probe_seconds / std::max(seconds, 1e-3), 2.0, 10.0);
        count = std::min(largest_run_count,
                         static_cast<long long>(static_cast<double>(count) * factor));
    }
}

void move_files(const fs::path& folder, const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(folder / (from + ".stdout"), folder / (to + ".stdout"), ec);
    fs::rename(folder / (from + ".stderr"), folder / (to + ".stderr"), ec);
}

// The larger count after a dhrybench run that stayed under its 2000 ms minimum.
long long count_after_short_run(long long count, const ProcessResult& r) {
    const double factor =
        std::max(2.0, 1.25 * dhrybench_minimum_ms / std::max(1.0, r.wall_seconds * 1000.0));
    return std::min(largest_run_count, static_cast<long long>(static_cast<double>(count) * factor));
}

void run_dhrybench(Context& c, ProgramRecord& p) {
    c.status.begin(step_text(c, "dhrybench: finding the run count"));
    auto count = search_dhrybench_count(c, p);
    if (!count) {
        c.status.end("failed");
        return;
    }
    const double expected = std::max(c.settings.dhrybench_target_ms, dhrybench_minimum_ms) / 1000.0;
    c.status.end(std::to_string(*count) + " runs for about " +
                 StatusLine::format_seconds(expected));
    warm_up(c, p, {}, std::to_string(*count) + "\n");
    // A run that stays under the 2000 ms minimum becomes a probe and is repeated with more runs.
    const std::string first = repetition_stem(c, "dhrybench", 1);
    for (int attempt = 1;; ++attempt) {
        c.status.begin(step_text(
            c, "dhrybench " + std::to_string(*count) + " runs" + repetition_text(c, p.name, 1)));
        const std::string input = std::to_string(*count) + "\n";
        ProcessResult r = run_watched(
            c, command_for(c, p, {}, input, first, short_program_time_limit), expected, nullptr);
        const bool too_small = r.exited_zero() && parse_dhrybench(r.out).too_small;
        if (!too_small || attempt == 4 || *count >= largest_run_count) {
            p.stdin_text = input;
            c.status.end(ending_text(r));
            record_run(p, 1, std::move(r), first, c);
            break;
        }
        const std::string stem = "probes/dhrybench." + std::to_string(*count) + ".under2s";
        move_files(c.folder, first, stem);
        p.probes.push_back(probe_json("under 2000 ms, retried with more runs", *count, r, stem));
        c.status.end("under 2000 ms, once more with more runs");
        *count = count_after_short_run(*count, r);
    }
    repeat_runs(c, p, 2, [&](int i, const std::string& stem) {
        c.status.begin(step_text(
            c, "dhrybench " + std::to_string(*count) + " runs" + repetition_text(c, p.name, i)));
        ProcessResult r =
            run_watched(c, command_for(c, p, {}, p.stdin_text, stem, short_program_time_limit),
                        expected, nullptr);
        c.status.end(ending_text(r));
        return r;
    });
}

void run_sortbench(Context& c, ProgramRecord& p) {
    std::optional<double> expected;
    warm_up(c, p, {}, std::nullopt);
    repeat_runs(c, p, 1, [&](int i, const std::string& stem) {
        c.status.begin(step_text(c, "sortbench" + repetition_text(c, p.name, i)));
        ProcessResult r =
            run_watched(c, command_for(c, p, {}, std::nullopt, stem, short_program_time_limit),
                        expected, nullptr);
        expected = r.wall_seconds;  // the next repetition takes about as long
        c.status.end(ending_text(r));
        return r;
    });
}

// Probes with 1, 10, 100 … calls until the timed calls last long enough to know one call's
// time, then returns the count for the target time.
std::optional<long long> search_resizebench_count(Context& c, ProgramRecord& p) {
    std::error_code ec;
    fs::create_directories(c.folder / "probes", ec);
    const double enough_ms = std::min(100.0, c.settings.resizebench_target_ms / 2.0);
    long long calls = 1;
    for (;;) {
        const std::string stem = "probes/resizebench." + std::to_string(calls);
        c.status.update(0, std::nullopt, "probe of " + std::to_string(calls) + " calls");
        ProcessResult r = run_probe(c, command_for(c, p, {"-c" + std::to_string(calls)},
                                                   std::nullopt, stem, short_program_time_limit));
        p.probes.push_back(probe_json("probe", calls, r, stem));
        note_pinning(c, p.probes.back());
        if (!r.exited_zero()) {
            c.failures.push_back(
                {p.name, 1, "exit_status",
                 "resizebench probe of " + std::to_string(calls) + " calls " + describe_ending(r)});
            return std::nullopt;
        }
        // resizebench's own figure when it has one; the process's wall time when it printed
        // "---" (a clock that did not advance), so that the search ends either way.
        const auto printed = parse_resizebench(r.out).ms_per_call;
        const double wall_ms = r.wall_seconds * 1000.0;
        const double per_call_ms =
            printed && *printed > 0 ? *printed : wall_ms / static_cast<double>(calls);
        if (per_call_ms * static_cast<double>(calls) >= enough_ms || wall_ms >= enough_ms ||
            calls >= 100000000) {
            if (per_call_ms <= 0) return calls;
            const double wanted = std::ceil(c.settings.resizebench_target_ms / per_call_ms);
            return static_cast<long long>(std::clamp(wanted, 1.0, static_cast<double>(INT_MAX)));
        }
        calls *= 10;
    }
}

void run_resizebench(Context& c, ProgramRecord& p) {
    c.status.begin(step_text(c, "resizebench: finding the call count"));
    auto calls = search_resizebench_count(c, p);
    if (!calls) {
        c.status.end("failed");
        return;
    }
    c.status.end(std::to_string(*calls) + " calls");
    p.arguments = {"-c" + std::to_string(*calls)};
    warm_up(c, p, p.arguments, std::nullopt);
    repeat_runs(c, p, 1, [&](int i, const std::string& stem) {
        c.status.begin(step_text(
            c, "resizebench -c" + std::to_string(*calls) + repetition_text(c, p.name, i)));
        ProcessResult r = run_watched(
            c, command_for(c, p, p.arguments, std::nullopt, stem, short_program_time_limit),
            c.settings.resizebench_target_ms / 1000.0, nullptr);
        c.status.end(ending_text(r));
        return r;
    });
}

// --copies: dhrybench's and resizebench's counts are found once, pinned where the one-copy run
// goes, and every copy of every count runs with them; then the ladder.
CopiesOutcome run_with_copies(Context& c, std::vector<ProgramRecord>& records,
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
        CopiesProgram cp;
        cp.name = p.name;
        cp.executable = p.executable;
        cp.time_limit = p.name == "whetbench" ? whetbench_time_limit : short_program_time_limit;
        if (p.name == "whetbench") p.arguments = {"N"};
        if (p.name == "dhrybench") {
            c.status.begin("dhrybench: finding the run count" + where);
            auto count = search_dhrybench_count(c, p);
            if (!count) {
                c.status.end("failed");
                continue;
            }
            // The probes' estimate can miss on a busy machine: one run with the count, as in
            // an ordinary run, and more runs while it stays under the 2000 ms minimum.
            bool checked = false;
            for (int attempt = 1; attempt <= 4; ++attempt) {
                const std::string stem = "probes/dhrybench." + std::to_string(*count) + ".check";
                ProcessResult r = run_probe(c, command_for(c, p, {}, std::to_string(*count) + "\n",
                                                           stem, short_program_time_limit));
                const bool too_small = r.exited_zero() && parse_dhrybench(r.out).too_small;
                p.probes.push_back(probe_json(
                    too_small ? "under 2000 ms, retried with more runs" : "check of the count",
                    *count, r, stem));
                note_pinning(c, p.probes.back());
                if (!r.exited_zero()) {
                    c.failures.push_back({p.name, 1, "exit_status",
                                          "dhrybench check of " + std::to_string(*count) +
                                              " runs " + describe_ending(r)});
                    break;
                }
                checked = !too_small || *count >= largest_run_count || attempt == 4;
                if (checked) break;
                *count = count_after_short_run(*count, r);
            }
            if (!checked) {
                c.status.end("failed");
                continue;
            }
            p.stdin_text = std::to_string(*count) + "\n";
            cp.count_given = *count;
            cp.expected_seconds =
                std::max(c.settings.dhrybench_target_ms, dhrybench_minimum_ms) / 1000.0;
            c.status.end(std::to_string(*count) + " runs for about " +
                         StatusLine::format_seconds(*cp.expected_seconds) + " on one copy");
        }
        if (p.name == "resizebench") {
            c.status.begin("resizebench: finding the call count" + where);
            const auto calls = search_resizebench_count(c, p);
            if (!calls) {
                c.status.end("failed");
                continue;
            }
            p.arguments = {"-c" + std::to_string(*calls)};
            cp.count_given = *calls;
            cp.expected_seconds = c.settings.resizebench_target_ms / 1000.0;
            c.status.end(std::to_string(*calls) + " calls");
        }
        cp.arguments = p.arguments;
        cp.stdin_text = p.stdin_text;
        programs.push_back(std::move(cp));
    }
    c.step = 0;
    c.steps = static_cast<int>(plan.ladder.size() * programs.size());
    CopiesOutcome outcome = run_copies_ladder(plan, programs, c.folder, c.status, c.step, c.steps);
    if (interrupt_signal() != 0) {
        outcome.interrupted = true;
        if (outcome.interrupted_during.empty()) outcome.interrupted_during = "the count searches";
        outcome.not_run.insert(outcome.not_run.begin(), not_searched.begin(), not_searched.end());
    }
    return outcome;
}

json program_json(const ProgramRecord& p) {
    json runs = json::array();
    for (const auto& r : p.runs) {
        json run = {{"repetition", r.repetition},
                    {"stdout_file", r.stdout_file},
                    {"stderr_file", r.stderr_file},
                    {"parsed", r.parsed}};
        run.update(process_json(r.process, ProcessJson::run));
        runs.push_back(std::move(run));
    }
    return {{"executable", p.executable.string()},
            {"arguments", p.arguments},
            {"stdin", p.stdin_text ? json(*p.stdin_text) : json()},
            {"runs", runs},
            {"probes", p.probes},
            {"warmup", p.warmups},
            {"repetition", p.repetition.is_null() ? json::object() : p.repetition}};
}

// Processor time benchkit itself used, its children not counted: the evidence that it left the
// machine to the programs.
double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// RFC 3339, in UTC.
std::string iso_time(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
    return text;
}

std::string signal_name(int signal) { return std::string("SIG") + sigabbrev_np(signal); }

// What makes this run's figures other than a standard run's: the cache settings it was built
// with on purpose, and a whetbench aimed at other than its 100 s.
std::vector<std::string> non_standard_settings(const RunSettings& settings,
                                               const fs::path& build_dir) {
    std::vector<std::string> list = settings.defines;
    const auto cache = read_cmake_cache(build_dir / "CMakeCache.txt");
    const auto target = cache.find("WHETBENCH_TARGET_SECONDS");
    if (target != cache.end() && target->second != "100") {
        const std::string setting = "WHETBENCH_TARGET_SECONDS=" + target->second;
        if (std::find(list.begin(), list.end(), setting) == list.end()) list.push_back(setting);
    }
    return list;
}

}  // namespace

RunOutcome run_kit(const RunSettings& given) {
    RunOutcome outcome;
    RunSettings settings = given;
    if (!read_test_settings(settings, outcome.error)) return outcome;
    std::error_code ec;
    const fs::path build_dir = fs::absolute(settings.build_dir, ec);
    if (!fs::is_directory(build_dir, ec)) {
        outcome.error =
            "no build folder " + settings.build_dir.string() +
            " (build it first, e.g. cmake --preset release && cmake --build --preset release)";
        return outcome;
    }
    if (!fs::is_regular_file(build_dir / "CMakeCache.txt", ec)) {
        outcome.error = settings.build_dir.string() +
                        " is not a build folder: it has no CMakeCache.txt (give the folder "
                        "CMake built the kit in, e.g. --build build/release)";
        return outcome;
    }
    std::optional<CopiesPlan> plan;
    if (!settings.copies.empty()) {
        if (settings.repeat > 1) {
            outcome.error = "--repeat and --copies do not go together: every copy is a sample";
            return outcome;
        }
        const CpuTopology topology = read_cpu_topology();
        plan.emplace();
        if (!make_copies_plan(settings.copies, settings.cpus, topology, usable_cpus(topology),
                              *plan, outcome.error))
            return outcome;
    } else if (!settings.cpus.empty()) {
        outcome.error = "--cpus chooses the processors of --copies; give --copies too";
        return outcome;
    }
    const std::vector<std::string> programs = settings.only.empty() ? kit_programs : [&] {
        std::vector<std::string> chosen;
        for (const auto& p : kit_programs) {
            if (std::find(settings.only.begin(), settings.only.end(), p) != settings.only.end())
                chosen.push_back(p);
        }
        return chosen;
    }();

    const std::time_t started = std::time(nullptr);
    const auto wall_start = std::chrono::steady_clock::now();
    auto folder =
        make_run_folder(settings.out_dir, build_name_of(build_dir), started, outcome.error);
    if (!folder) return outcome;
    outcome.ran = true;
    outcome.folder = *folder;

    StatusLine status(stderr, settings.show_progress);
    Context c{settings, fs::absolute(*folder), status, {}, 0, static_cast<int>(programs.size()), {},
              0};
    MachineInfo machine = read_machine_info();
    BuildInfo build = read_build_info(build_dir);
    const auto busy_before = sample_busy_processors(settings.load_sample_seconds);
    const LoadAverage load_before = read_load_average();

    std::vector<ProgramRecord> records;
    std::vector<std::string> not_run;  // after an interrupt
    std::string interrupted_during;
    const auto programs_start = std::chrono::steady_clock::now();
    for (const auto& name : programs) {
        if (interrupt_signal() != 0) {
            not_run.push_back(name);
            continue;
        }
        ++c.step;
        ProgramRecord p;
        p.name = name;
        p.executable = build_dir / name / name;
        if (!fs::exists(p.executable, ec)) {
            c.failures.push_back(
                {name, 1, "exit_status",
                 name + " not found at " + p.executable.string() + " (is it built?)"});
            status.note(step_text(c, name + ": not found at " + p.executable.string()));
            records.push_back(std::move(p));
            continue;
        }
        if (plan) {
            records.push_back(std::move(p));
            continue;
        }
        if (name == "whetbench") run_whetbench(c, p);
        if (name == "dhrybench") run_dhrybench(c, p);
        if (name == "sortbench") run_sortbench(c, p);
        if (name == "resizebench") run_resizebench(c, p);
        if (interrupt_signal() != 0 && interrupted_during.empty()) interrupted_during = name;
        records.push_back(std::move(p));
    }
    std::optional<CopiesOutcome> copies;
    if (plan) copies = run_with_copies(c, records, *plan);
    if (copies && copies->interrupted) {
        interrupted_during = copies->interrupted_during;
        not_run = copies->not_run;
    }
    outcome.interrupted_by = interrupt_signal();
    if (outcome.interrupted_by != 0) {
        std::string reason = "benchkit received " + signal_name(outcome.interrupted_by);
        if (!interrupted_during.empty()) reason += " during " + interrupted_during;
        if (!not_run.empty()) reason += "; not run: " + join(not_run, ", ");
        c.failures.push_back({"benchkit", 1, "interrupted", reason});
        status.note("interrupted: " + reason);
    }
    const LoadAverage load_after = read_load_average();
    const std::time_t finished = std::time(nullptr);

    // The labels as whetbench printed them are the build's own; the cache has them otherwise.
    for (const auto& p : records) {
        if (p.name == "whetbench" && !p.runs.empty()) {
            build.compiler_label = p.runs[0].parsed.value("compiler_label", "");
            build.options_label = p.runs[0].parsed.value("options_label", "");
        }
    }
    if (copies && copies->whetbench_parsed.is_object()) {
        build.compiler_label = copies->whetbench_parsed.value("compiler_label", "");
        build.options_label = copies->whetbench_parsed.value("options_label", "");
    }
    if (build.compiler_label.empty()) build.compiler_label = build.cache_compiler_label;
    if (build.options_label.empty()) build.options_label = build.cache_options_label;

    const double programs_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - programs_start).count();
    std::vector<Warning> warnings = machine_warnings(machine.frequency_scaling, load_before,
                                                     load_after, programs_seconds, busy_before);
    if (copies) {
        // The kit's own copies are many tasks at once: only the load above them is others' work.
        std::erase_if(warnings,
                      [](const Warning& w) { return w.id == WarningId::load_average_after; });
        const double own = programs_seconds > 0 ? copies->copy_seconds / programs_seconds : 1.0;
        if (auto w = copies_load_warning(load_before, load_after, programs_seconds, own))
            warnings.push_back(*w);
    }
    for (auto& w : build_warnings(build)) warnings.push_back(w);
    if (copies) warnings.insert(warnings.end(), copies->warnings.begin(), copies->warnings.end());

    json program_entries = json::object();
    std::vector<Figure> figures;
    for (const auto& p : records) {
        program_entries[p.name] = program_json(p);
        std::vector<std::vector<Measure>> repetitions;
        for (const auto& r : p.runs) repetitions.push_back(r.measures);
        for (auto& f : gather_figures(p.name, repetitions)) figures.push_back(std::move(f));
    }
    if (copies) {
        figures.insert(figures.end(), copies->figures.begin(), copies->figures.end());
        c.failures.insert(c.failures.end(), copies->failures.begin(), copies->failures.end());
    }

    const std::vector<std::string> non_standard = non_standard_settings(settings, build_dir);
    json machine_json = to_json(machine);
    machine_json["load_average_before"] = to_json(load_before);
    machine_json["load_average_after"] = to_json(load_after);
    machine_json["busy_processors_before"] = json_number(busy_before);
    machine_json["load_during_run"] =
        json_number(load_during_run(load_before, load_after, programs_seconds));
    outcome.passed = c.failures.empty();
    outcome.results = {
        {"schema", results_schema_version},
        {"tool",
         {{"name", "benchkit"},
          {"version", BENCHKIT_VERSION},
          {"source_revision", source_revision()},
          {"source_tree_dirty", source_tree_dirty()}}},
        {"run",
         {{"folder", folder->filename().string()},
          {"started", iso_time(started)},
          {"finished", iso_time(finished)},
          {"wall_seconds",
           json_number(std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start)
                           .count())},
          {"runner_cpu_seconds", json_number(own_cpu_seconds())},
          {"settings",
           {{"build", build_dir.string()},
            {"repeat", settings.repeat},
            {"warmup", settings.warmup},
            {"target_cv", json_number(settings.target_cv)},
            {"min_runs", settings.target_cv ? json(settings.min_runs) : json()},
            {"max_runs", settings.target_cv ? json(settings.max_runs) : json()},
            {"repeat_whetbench", settings.repeat_whetbench},
            {"programs", programs},
            {"dhrybench_target_ms", settings.dhrybench_target_ms},
            {"resizebench_target_ms", settings.resizebench_target_ms},
            {"time_limit_seconds",
             settings.time_limit_seconds > 0 ? json(settings.time_limit_seconds) : json()},
            {"defines", settings.defines},
            {"load_sample_seconds", settings.load_sample_seconds},
            {"copies", plan ? json(settings.copies) : json()},
            {"cpus", plan ? json(settings.cpus) : json()}}},
          {"non_standard", non_standard},
          {"interrupted",
           outcome.interrupted_by == 0
               ? json()
               : json{{"signal", signal_name(outcome.interrupted_by)},
                      {"during", interrupted_during.empty() ? json() : json(interrupted_during)},
                      {"not_run", not_run}}}}},
        {"machine", machine_json},
        {"build", to_json(build)},
        {"programs", program_entries},
        {"figures", figures_json(figures)},
        {"spread", spread_rules_json()},
        {"validation", {{"passed", outcome.passed}, {"failures", failures_json(c.failures)}}},
        {"warnings", to_json(warnings)},
        {"copies", copies ? copies->section : json()}};

    outcome.summary = summary_markdown(outcome.results);
    // results.json last: a reader that finds it finds the other two complete as well.
    const std::pair<const char*, std::string> files[] = {
        {"results.csv", results_csv(outcome.results)},
        {"summary.md", outcome.summary},
        {"results.json",
         outcome.results.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"}};
    for (const auto& [name, text] : files) {
        if (!write_file(*folder / name, text, outcome.write_error)) break;
    }
    if (!outcome.write_error.empty()) {
        // What is shown must not claim a run whose results are not on disk.
        outcome.passed = false;
        outcome.results["validation"]["passed"] = false;
        outcome.results["validation"]["failures"].push_back({{"program", "benchkit"},
                                                             {"repetition", 1},
                                                             {"check", "results_file"},
                                                             {"reason", outcome.write_error}});
        outcome.summary = summary_markdown(outcome.results);
    }
    return outcome;
}

}  // namespace benchkit
