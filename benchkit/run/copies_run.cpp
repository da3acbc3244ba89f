#include "run/copies_run.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "process/process.h"
#include "report/report.h"
#include "results/results.h"
#include "run/run_evidence.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

bool make_copies_plan(const std::string& copies, const std::string& cpus,
                      const CpuTopology& topology, const std::vector<int>& usable, CopiesPlan& plan,
                      std::string& error) {
    plan.requested = copies;
    plan.topology = topology;
    if (cpus.empty()) {
        plan.cpus = usable;
        plan.cpus_from = "the online processors this run may use";
    } else {
        auto chosen = parse_cpu_list(cpus);
        if (!chosen) {
            error = "--cpus " + cpus + ": not a processor list such as 0-3,8";
            return false;
        }
        for (int c : *chosen) {
            if (std::find(usable.begin(), usable.end(), c) == usable.end()) {
                error =
                    "--cpus " + cpus + ": processor " + std::to_string(c) +
                    " is not online or not allowed for this run (usable: " + cpu_list_text(usable) +
                    ")";
                return false;
            }
        }
        plan.cpus = *chosen;
        plan.cpus_from = "--cpus " + cpus;
    }
    if (plan.cpus.empty()) {
        error = "no processor is usable for copies";
        return false;
    }
    const int most = static_cast<int>(plan.cpus.size());
    std::istringstream parts(copies);
    std::string part;
    plan.ladder.clear();
    while (std::getline(parts, part, ',')) {
        int n = 0;
        if (part == "all") {
            n = most;
        } else if (!part.empty() && part.size() <= 6 &&
                   std::all_of(part.begin(), part.end(),
                               [](char c) { return c >= '0' && c <= '9'; })) {
            n = std::stoi(part);
        } else {
            error =
                "--copies " + copies + ": \"" + part + "\" is not a copy count (a number or all)";
            return false;
        }
        if (n < 1) {
            error = "--copies " + copies + ": a copy count is at least 1";
            return false;
        }
        if (n > most) {
            error = "--copies " + copies + ": " + std::to_string(n) +
                    " copies need as many processors, and this run may use " +
                    std::to_string(most) + " (" + cpu_list_text(plan.cpus) + ")";
            return false;
        }
        plan.ladder.push_back(n);
    }
    if (plan.ladder.empty() || copies.back() == ',') {
        error = "--copies " + copies + ": give copy counts such as 1,2,4,all";
        return false;
    }
    std::sort(plan.ladder.begin(), plan.ladder.end());
    plan.ladder.erase(std::unique(plan.ladder.begin(), plan.ladder.end()), plan.ladder.end());
    return true;
}

std::string aggregate_kind(const std::string& program, const std::string& figure,
                           const std::string& unit) {
    if (unit == "MWIPS" || unit == "MFLOPS" || unit == "MOPS" || unit == "DMIPS" || unit == "1/s")
        return "rate";
    if (program == "sortbench" || (program == "resizebench" && figure == "ms_per_call") ||
        (program == "dhrybench" && figure == "usec_per_run"))
        return "time_per_call";
    return "";
}

std::optional<Warning> copies_load_warning(const LoadAverage& before, const LoadAverage& after,
                                           double seconds, double own_tasks) {
    const auto during = load_during_run(before, after, seconds);
    if (!during || *during - own_tasks < busy_load_during - 1.0) return std::nullopt;
    char text[256];
    std::snprintf(text, sizeof text,
                  "the 1-minute load average went from %.2f to %.2f: about %.2f tasks ran during "
                  "the run, of which the kit's copies were %.2f on average; other work shared the "
                  "machine with the programs",
                  (*before)[0], (*after)[0], *during, own_tasks);
    return Warning{WarningId::load_average_after, text};
}

namespace {

struct CopyRecord {
    int copy = 1;
    std::string folder;  // relative to the run folder
    CopyResult result;
    RunEvidence evidence;
    double outside_seconds = 0, outside_fraction = 0;
    bool outside = false;
};

struct ProgramAtCount {
    std::vector<CopyRecord> copies;
    std::optional<double> window_start, window_end;
    double wall_seconds = 0;
    std::optional<double> busy_processors, others_busy;
};

std::string read_proc_stat() {
    std::ifstream in("/proc/stat");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string copies_text(int n) { return std::to_string(n) + (n == 1 ? " copy" : " copies"); }

std::string copy_name(const CopyRecord& r) {
    return "copy " + std::to_string(r.copy) + " (cpu " + std::to_string(r.result.cpu) + ")";
}

// The window in which every copy ran, and how far each ran outside it.
void measure_window(ProgramAtCount& p) {
    double start = 0, end = 0;
    bool any = false;
    for (const auto& c : p.copies) {
        if (!c.result.process.started) continue;
        start = any ? std::max(start, c.result.started_seconds) : c.result.started_seconds;
        end = any ? std::min(end, c.result.ended_seconds) : c.result.ended_seconds;
        any = true;
    }
    if (!any) return;
    const bool overlap = end > start;
    if (overlap) {
        p.window_start = start;
        p.window_end = end;
    }
    for (auto& c : p.copies) {
        if (!c.result.process.started) continue;
        const double ran = c.result.ended_seconds - c.result.started_seconds;
        c.outside_seconds = overlap ? std::max(0.0, start - c.result.started_seconds) +
                                          std::max(0.0, c.result.ended_seconds - end)
                                    : ran;
        c.outside_fraction = ran > 0 ? c.outside_seconds / ran : 0;
        c.outside = c.outside_fraction > outside_window_limit;
    }
}

std::map<std::string, Measure> measures_by_name(const std::vector<Measure>& measures) {
    std::map<std::string, Measure> by_name;
    for (const auto& m : measures) by_name.emplace(m.name, m);
    return by_name;
}

struct Scaling {
    std::string figure, unit, kind, aggregate_unit;
    std::optional<double> aggregate, efficiency, spread;
    std::string reason;            // why the aggregate is unknown
    int slowest = 0, fastest = 0;  // copy numbers
};

std::string per_second_unit(const std::string& program) {
    return program == "dhrybench" ? "runs/s" : "calls/s";
}

double seconds_per_unit(const std::string& unit) {
    if (unit == "ms") return 1e-3;
    if (unit == "us") return 1e-6;
    return 1.0;
}

// The aggregate of every figure that adds up over copies, and the spread of its copies.
std::vector<Scaling> scale(const std::string& program, const ProgramAtCount& p) {
    std::vector<Scaling> list;
    if (p.copies.empty()) return list;
    std::vector<std::map<std::string, Measure>> per_copy;
    for (const auto& c : p.copies) per_copy.push_back(measures_by_name(c.evidence.measures));
    // The names in the first copy that has figures, in its order.
    const std::vector<Measure>* names = nullptr;
    for (const auto& c : p.copies) {
        if (!c.evidence.measures.empty()) {
            names = &c.evidence.measures;
            break;
        }
    }
    if (!names) return list;
    for (const auto& m : *names) {
        Scaling s;
        s.figure = m.name;
        s.unit = m.unit;
        s.kind = aggregate_kind(program, m.name, m.unit);
        if (s.kind.empty()) continue;
        s.aggregate_unit = s.kind == "rate" ? m.unit : per_second_unit(program);
        std::vector<double> values;
        for (std::size_t k = 0; k < per_copy.size(); ++k) {
            auto it = per_copy[k].find(m.name);
            if (it == per_copy[k].end() || !it->second.value || *it->second.value <= 0) {
                s.reason = "copy " + std::to_string(k + 1) + " has no value";
                break;
            }
            values.push_back(*it->second.value);
        }
        if (s.reason.empty()) {
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            double sum = 0;
            for (double v : values) sum += v;
            const double n = static_cast<double>(values.size());
            s.aggregate = s.kind == "rate" ? sum : n / (sum / n * seconds_per_unit(m.unit));
            s.spread = *high / *low - 1.0;
            const int low_copy = static_cast<int>(low - values.begin()) + 1;
            const int high_copy = static_cast<int>(high - values.begin()) + 1;
            s.slowest = s.kind == "rate" ? low_copy : high_copy;
            s.fastest = s.kind == "rate" ? high_copy : low_copy;
        }
        list.push_back(s);
    }
    return list;
}

json copy_json(const CopyRecord& c) {
    json figures = json::object();
    for (const auto& m : c.evidence.measures) figures[m.name] = json_number(m.value);
    json copy = {{"copy", c.copy},
                 {"folder", c.folder},
                 {"outside_window_seconds", json_number(c.outside_seconds)},
                 {"outside_window_fraction", json_number(c.outside_fraction)},
                 {"outside_window", c.outside},
                 {"passed", c.evidence.failures.empty()},
                 {"figures", figures},
                 {"parsed", c.evidence.parsed}};
    copy.update(process_json(c.result));
    return copy;
}

std::string running_text(const std::vector<CopyResult>& copies) {
    std::vector<int> cpus;
    for (const auto& c : copies) {
        if (c.running) cpus.push_back(c.cpu);
    }
    if (cpus.empty()) return "all " + std::to_string(copies.size()) + " ended";
    return std::to_string(cpus.size()) + " of " + std::to_string(copies.size()) + " running (cpu " +
           cpu_list_text(cpus) + ")";
}

// Runs one program as `placement.size()` copies at once and judges every copy.
ProgramAtCount run_program_copies(const CopiesProgram& program, const std::vector<int>& placement,
                                  const fs::path& folder, StatusLine& status) {
    const int n = static_cast<int>(placement.size());
    std::vector<CopyCommand> commands;
    ProgramAtCount p;
    for (int k = 1; k <= n; ++k) {
        CopyRecord record;
        record.copy = k;
        record.folder = "copies-" + std::to_string(n) + "/copy-" + std::to_string(k);
        const fs::path dir = folder / record.folder;
        std::error_code ec;
        fs::create_directories(dir, ec);
        CopyCommand c;
        c.cpu = placement[k - 1];
        c.command.executable = program.executable;
        c.command.arguments = program.arguments;
        c.command.stdin_text = program.stdin_text;
        c.command.working_directory = dir;
        c.command.stdout_file = dir / (program.name + ".stdout");
        c.command.stderr_file = dir / (program.name + ".stderr");
        c.command.timeout_seconds = program.time_limit;
        commands.push_back(std::move(c));
        p.copies.push_back(std::move(record));
    }
    WhetbenchWatch watch;
    auto watcher = [&](double elapsed, const std::vector<CopyResult>& copies) {
        std::optional<double> left;
        if (program.name == "whetbench" && !copies.empty()) {
            watch.observe(elapsed, copies[0].process.out);
            left = watch.seconds_left(elapsed);
        } else if (program.expected_seconds) {
            left = std::max(0.0, *program.expected_seconds - elapsed);
        }
        status.update(elapsed, left, running_text(copies));
    };
    const std::string stat_before = read_proc_stat();
    std::vector<CopyResult> results = run_copies(commands, watcher);
    const std::string stat_after = read_proc_stat();
    double own_cpu = 0;
    for (int k = 0; k < n; ++k) {
        CopyRecord& record = p.copies[k];
        record.result = std::move(results[k]);
        record.evidence = examine_run(program.name, 1, record.result.process, program.count_given,
                                      record.folder + "/" + program.name + ".stdout");
        p.wall_seconds = std::max(p.wall_seconds, record.result.ended_seconds);
        own_cpu += record.result.cpu_seconds;
    }
    p.busy_processors = busy_processors(stat_before, stat_after);
    if (p.busy_processors && p.wall_seconds > 0)
        p.others_busy = std::max(0.0, *p.busy_processors - own_cpu / p.wall_seconds);
    measure_window(p);
    return p;
}

Figure single(const std::string& program, const std::string& name, const std::string& unit,
              std::optional<double> value, const std::string& reason) {
    Figure f;
    f.program = program;
    f.name = name;
    f.unit = unit;
    if (value && std::isfinite(*value)) {
        f.samples.push_back(*value);
    } else {
        f.missing = 1;
        f.reason = reason;
    }
    return f;
}

std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", share * 100.0);
    return text;
}

}  // namespace

CopiesOutcome run_copies_ladder(const CopiesPlan& plan, const std::vector<CopiesProgram>& programs,
                                const fs::path& folder, StatusLine& status, int& step, int steps) {
    CopiesOutcome outcome;
    // [count][program]
    std::vector<std::vector<ProgramAtCount>> ran(plan.ladder.size());
    std::vector<std::vector<std::vector<Scaling>>> scaled(plan.ladder.size());
    for (std::size_t l = 0; l < plan.ladder.size(); ++l) {
        const int n = plan.ladder[l];
        const std::vector<int> placement = place_copies(plan.topology, plan.cpus, n);
        for (const auto& program : programs) {
            if (interrupt_signal() != 0) {
                outcome.not_run.push_back(program.name + " (" + copies_text(n) + ")");
                scaled[l].emplace_back();
                ran[l].emplace_back();
                continue;
            }
            ++step;
            std::string what = "[" + std::to_string(step) + "/" + std::to_string(steps) + "] " +
                               std::to_string(n) + (n == 1 ? " copy" : " copies") + ": " +
                               program.name;
            for (const auto& a : program.arguments) what += " " + a;
            if (program.stdin_text) what += " " + std::to_string(program.count_given) + " runs";
            status.begin(what);
            ProgramAtCount p = run_program_copies(program, placement, folder, status);
            std::vector<std::string> failed, outside;
            for (auto& c : p.copies) {
                for (auto f : c.evidence.failures) {
                    f.copies = n;
                    f.copy = c.copy;
                    f.reason = std::to_string(n) + " copies, " + copy_name(c) + ": " + f.reason;
                    outcome.failures.push_back(f);
                }
                if (!c.evidence.failures.empty())
                    failed.push_back(copy_name(c) + ": " + c.evidence.failures.front().reason);
                if (program.name == "whetbench" && outcome.whetbench_parsed.is_null() &&
                    c.result.process.exited_zero())
                    outcome.whetbench_parsed = c.evidence.parsed;
            }
            if (!outside.empty()) {
                outcome.warnings.push_back(
                    {WarningId::copies_outside_window,
                     std::to_string(n) + " copies of " + program.name + ": " +
                         std::to_string(outside.size()) + " ran more than " +
                         percent(outside_window_limit) +
                         " of their time outside the window in which all copies ran: " +
                         join(outside, ", ")});
            }
            status.end("done in " + StatusLine::format_seconds(p.wall_seconds) +
                       (failed.empty() ? "" : ", FAILED: " + join(failed, "; ")));
            outcome.copy_seconds += n * p.wall_seconds;
            if (interrupt_signal() != 0 && outcome.interrupted_during.empty())
                outcome.interrupted_during = program.name + " (" + copies_text(n) + ")";
            scaled[l].push_back(scale(program.name, p));
            ran[l].push_back(std::move(p));
        }
    }

    outcome.interrupted = interrupt_signal() != 0;
    // Efficiency: the aggregate at n copies over n times the one-copy aggregate.
    const auto one = std::find(plan.ladder.begin(), plan.ladder.end(), 1);
    const std::size_t one_index = static_cast<std::size_t>(one - plan.ladder.begin());
    for (std::size_t l = 0; l < plan.ladder.size(); ++l) {
        for (std::size_t q = 0; q < programs.size(); ++q) {
            for (auto& s : scaled[l][q]) {
                if (one == plan.ladder.end() || !s.aggregate) continue;
                for (const auto& base : scaled[one_index][q]) {
                    if (base.figure == s.figure && base.aggregate && *base.aggregate > 0)
                        s.efficiency = *s.aggregate / (plan.ladder[l] * *base.aggregate);
                }
            }
        }
    }

    json counts = json::array();
    for (std::size_t l = 0; l < plan.ladder.size(); ++l) {
        const int n = plan.ladder[l];
        const std::string prefix = "copies" + std::to_string(n) + ".";
        json per_program = json::object();
        for (std::size_t q = 0; q < programs.size(); ++q) {
            const std::string& name = programs[q].name;
            const ProgramAtCount& p = ran[l][q];
            json copies = json::array();
            std::vector<std::vector<Measure>> measures;
            for (const auto& c : p.copies) {
                json entry = copy_json(c);
                entry["stdout_file"] = c.folder + "/" + name + ".stdout";
                entry["stderr_file"] = c.folder + "/" + name + ".stderr";
                copies.push_back(entry);
                measures.push_back(c.evidence.measures);
            }
            json scaling = json::array();
            std::map<std::string, const Scaling*> scaling_of;
            for (const auto& s : scaled[l][q]) {
                scaling_of[s.figure] = &s;
                json item = {{"figure", s.figure},
                             {"unit", s.unit},
                             {"kind", s.kind},
                             {"aggregate", json_number(s.aggregate)},
                             {"aggregate_unit", s.aggregate_unit},
                             {"efficiency", json_number(s.efficiency)},
                             {"spread", json_number(s.spread)},
                             {"slowest_copy", s.aggregate ? json(s.slowest) : json()},
                             {"fastest_copy", s.aggregate ? json(s.fastest) : json()}};
                if (!s.reason.empty()) item["reason"] = s.reason;
                if (!s.efficiency)
                    item["efficiency_reason"] = one == plan.ladder.end()
                                                    ? "the ladder has no one-copy run"
                                                    : "no aggregate here or at one copy";
                scaling.push_back(item);
            }
            json window = nullptr;
            if (p.window_start) {
                window = {{"start_seconds", json_number(*p.window_start)},
                          {"end_seconds", json_number(*p.window_end)},
                          {"seconds", json_number(*p.window_end - *p.window_start)}};
            }
            per_program[name] = {
                {"arguments", programs[q].arguments},
                {"stdin", programs[q].stdin_text ? json(*programs[q].stdin_text) : json()},
                {"wall_seconds", json_number(p.wall_seconds)},
                {"window", window},
                {"busy_processors", json_number(p.busy_processors)},
                {"others_busy_processors", json_number(p.others_busy)},
                {"copies", copies},
                {"scaling", scaling}};

            // The long form: every figure over the copies, then the aggregates.
            for (auto f : gather_figures(name, measures)) {
                const std::string figure = f.name;
                f.name = prefix + figure;
                outcome.figures.push_back(f);
                auto it = scaling_of.find(figure);
                if (it == scaling_of.end()) continue;
                const Scaling& s = *it->second;
                const std::string why = s.reason.empty() ? "not known" : s.reason;
                outcome.figures.push_back(
                    single(name, f.name + ".aggregate", s.aggregate_unit, s.aggregate, why));
                outcome.figures.push_back(
                    single(name, f.name + ".efficiency", "", s.efficiency,
                           one == plan.ladder.end() ? "the ladder has no one-copy run" : why));
                outcome.figures.push_back(single(name, f.name + ".spread", "", s.spread, why));
            }
        }
        counts.push_back({{"copies", n},
                          {"cpus", place_copies(plan.topology, plan.cpus, n)},
                          {"programs", per_program}});
    }
    outcome.section = {{"requested", plan.requested},
                       {"ladder", plan.ladder},
                       {"cpus", plan.cpus},
                       {"cpus_from", plan.cpus_from},
                       {"placement",
                        "one copy per core first, in the order of the cores; then "
                        "the cores' SMT siblings"},
                       {"outside_window_limit", outside_window_limit},
                       {"topology", to_json(plan.topology)},
                       {"counts", counts}};
    return outcome;
}

}  // namespace benchkit
