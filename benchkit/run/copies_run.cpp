/*
 * Checks the requested copy counts and processors, then runs each program as that many copies at
 * once and works out how its figures scale. make_copies_plan must succeed first: run_copies_ladder
 * relies on its sorted ladder of distinct counts, none above the number of planned processors. For
 * each count and program, the copies are started together, judged, measured against the window
 * they share, and reduced to aggregates. Efficiencies follow only when the whole ladder has run,
 * because they need the one-copy aggregates. A last pass writes the JSON section and the flat list
 * of figures from two tables indexed by count and then by program.
 */
#include "run/copies_run.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "process/process.h"
#include "report/report.h"
#include "results/results.h"
#include "run/run_context.h"
#include "run/run_evidence.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// --cpus against the processors this run may use; empty: all of them.
bool plan_cpus(const std::string& cpus, const std::vector<int>& usable, CopiesPlan& plan,
               std::string& error) {
    if (cpus.empty()) {
        plan.cpus = usable;
        plan.cpus_from = "the online processors this run may use";
    } else {
        auto chosen = parse_cpu_list(cpus);
        if (!chosen) {
            error = "--cpus " + cpus + ": not a processor list such as 0-3,8";
            return false;
        }
        // Every chosen processor must be in the usable list, and the first one that is not gets
        // named. With 0 to 3 usable, "2,5" fails on processor 5.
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
    // An empty list has to stop here: "all" would otherwise become 0 copies and be refused with a
    // message about the copy count rather than the processors.
    if (plan.cpus.empty()) {
        error = "no processor is usable for copies";
        return false;
    }
    return true;
}

// One count of --copies: a number or "all", from 1 to the processors the run may use.
bool copy_count(const std::string& copies, const std::string& part, const std::vector<int>& cpus,
                int& n, std::string& error) {
    const int most = static_cast<int>(cpus.size());
    if (part == "all") {
        // "all" follows the --cpus choice, since it counts the planned processors and not those of
        // the whole machine.
        n = most;
    } else if (!part.empty() && part.size() <= 6 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // At most six digits reach this conversion, so it cannot overflow an int. Signs, blanks
        // and an empty part were turned away by the same condition.
        n = std::stoi(part);
    } else {
        error = "--copies " + copies + ": \"" + part + "\" is not a copy count (a number or all)";
        return false;
    }
    if (n < 1) {
        error = "--copies " + copies + ": a copy count is at least 1";
        return false;
    }
    // Each copy gets a processor of its own, so a count may not exceed the list. With 4
    // processors, 4 is accepted and 5 is refused.
    if (n > most) {
        error = "--copies " + copies + ": " + std::to_string(n) +
                " copies need as many processors, and this run may use " + std::to_string(most) +
                " (" + cpu_list_text(cpus) + ")";
        return false;
    }
    return true;
}

}  // namespace

bool make_copies_plan(const std::string& copies, const std::string& cpus, const Topology& topology,
                      const std::vector<int>& usable, CopiesPlan& plan, std::string& error) {
    // The plan is filled in as the checks proceed, so after a false return it may be partly set
    // and only the error text is meaningful.
    plan.requested = copies;
    plan.topology = topology;
    // The processors come before the ladder because copy_count needs their number, both for "all"
    // and for its upper limit.
    if (!plan_cpus(cpus, usable, plan, error)) return false;
    std::istringstream parts(copies);
    std::string part;
    plan.ladder.clear();
    while (std::getline(parts, part, ',')) {
        int n = 0;
        if (!copy_count(copies, part, plan.cpus, n, error)) return false;
        plan.ladder.push_back(n);
    }
    // getline yields no last empty part for "1,2,", so the trailing comma is tested separately. An
    // empty part in the middle, as in "1,,2", is already refused by copy_count. The call to back()
    // is reached only when the ladder has an entry, which means the text is not empty.
    if (plan.ladder.empty() || copies.back() == ',') {
        error = "--copies " + copies + ": give copy counts such as 1,2,4,all";
        return false;
    }
    // Sorting brings equal counts together so that unique can drop them. With 4 processors,
    // "4,all,1" is read as 4, 4, 1 and ends as 1, 4.
    std::sort(plan.ladder.begin(), plan.ladder.end());
    plan.ladder.erase(std::unique(plan.ladder.begin(), plan.ladder.end()), plan.ladder.end());
    return true;
}

// Takes the latest start and the earliest end over all spans. For spans 0 to 10 and 1 to 12 the
// window is 1 to 10, and the copies ran 1 and 2 seconds outside it.
OverlapWindow overlap_window(const std::vector<CopySpan>& spans) {
    OverlapWindow window;
    if (spans.empty()) return window;
    double start = spans.front().started, end = spans.front().ended;
    for (const CopySpan& s : spans) {
        start = std::max(start, s.started);
        end = std::min(end, s.ended);
    }
    // Spans that merely touch, where the last start equals the first end, give no window, so a
    // window that is set has a length above zero.
    const bool overlap = end > start;
    if (overlap) {
        window.start = start;
        window.end = end;
    }
    // One entry is added per span in the order of the input, which measure_window relies on.
    // Without a window, a copy's whole running time counts as outside.
    for (const CopySpan& s : spans) {
        window.outside_seconds.push_back(overlap ? std::max(0.0, start - s.started) +
                                                       std::max(0.0, s.ended - end)
                                                 : s.ended - s.started);
    }
    return window;
}

namespace {

// One copy of one program at one count: where its files are, how the process ran, what its output
// showed, and how much of its run fell outside the shared window.
struct CopyRecord {
    int copy = 1;
    std::string folder;  // relative to the run folder
    CopyResult result;
    RunEvidence evidence;
    double outside_seconds = 0, outside_fraction = 0;
    bool outside = false;
};

// All copies of one program at one count. A default object, with no copies and no window, stands
// in for a combination skipped after an interrupt.
struct ProgramAtCount {
    std::vector<CopyRecord> copies;
    std::optional<double> window_start, window_end;
    double wall_seconds = 0;
    std::optional<double> busy_processors, others_busy;
};

std::string copies_text(int n) { return std::to_string(n) + (n == 1 ? " copy" : " copies"); }

std::string copy_name(const CopyRecord& r) {
    return "copy " + std::to_string(r.copy) + " (cpu " + std::to_string(r.result.cpu) + ")";
}

// The window in which every copy ran, and how far each ran outside it.
void measure_window(ProgramAtCount& p) {
    // Copies that did not start are left out, since their times would distort the window for the
    // others.
    std::vector<CopySpan> spans;
    for (const auto& c : p.copies) {
        if (c.result.process.started)
            spans.push_back({c.result.started_seconds, c.result.ended_seconds});
    }
    const OverlapWindow window = overlap_window(spans);
    p.window_start = window.start;
    p.window_end = window.end;
    // The window's entries exist only for started copies, so this index moves separately from the
    // loop over all copies. Both loops must skip by the same test, or times would go to the wrong
    // copy.
    std::size_t i = 0;
    for (auto& c : p.copies) {
        if (!c.result.process.started) continue;
        const double ran = c.result.ended_seconds - c.result.started_seconds;
        c.outside_seconds = window.outside_seconds[i++];
        // The share is of the copy's own running time: 1 second outside in a run of 10 gives 0.1.
        // A run of no length gets 0 instead of a division by zero.
        c.outside_fraction = ran > 0 ? c.outside_seconds / ran : 0;
        c.outside = c.outside_fraction > outside_window_limit;
    }
}

// Indexes one copy's figures for lookup in scale. emplace keeps the first measure when a name
// occurs twice.
std::map<std::string, Measure> measures_by_name(const std::vector<Measure>& measures) {
    std::map<std::string, Measure> by_name;
    for (const auto& m : measures) by_name.emplace(m.name, m);
    return by_name;
}

// How one figure behaves over the copies of one count. Either the aggregate, spread and copy
// numbers are set, or the reason says why not; add_efficiencies fills in the efficiency later.
struct Scaling {
    std::string figure, unit, kind, aggregate_unit;
    std::optional<double> aggregate, efficiency, spread;
    std::string reason;            // why the aggregate is unknown
    int slowest = 0, fastest = 0;  // copy numbers
};

// How a figure adds up over copies: "rate" (the sum), "time_per_call" (copies over the mean
// time, a rate per second), or "" (no aggregate: counts, totals, check values).
std::string aggregate_kind(const std::string& program, const std::string& figure,
                           const std::string& unit) {
    // A program without a description has no aggregate kind, so scale skips its figures.
    const ProgramDescription* described = program_description(program);
    return described ? aggregate_name(described->aggregate(figure, unit)) : "";
}

std::string per_second_unit(const std::string& program) {
    const ProgramDescription* described = program_description(program);
    return described ? described->per_second_unit : "calls/s";
}

// The factor that turns a time into seconds, so 250 us becomes 0.00025. Units other than ms and us
// keep the factor 1, which fits seconds.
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
    // The first copy may have failed without figures, so the names come from the first copy that
    // has some. If no copy has figures, the result is an empty list.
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
            // One missing value leaves the aggregate unknown, because a sum over fewer copies
            // would look like poor scaling. Values of zero or below count as missing too, as the
            // values are divisors in the spread and in the time aggregate.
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
            // Rates are summed: 100 and 125 give 225. For times, the number of copies is divided
            // by the mean in seconds: 2 ms and 4 ms have a mean of 3 ms, so 2 / 0.003 gives about
            // 667 per second.
            s.aggregate = s.kind == "rate" ? sum : n / (sum / n * seconds_per_unit(m.unit));
            // The spread is how far the highest value lies above the lowest, as a fraction: 100
            // and 125 give 0.25, and equal copies give 0.
            s.spread = *high / *low - 1.0;
            // Positions in values match copy numbers less one, because values is used only when
            // every copy supplied its entry, in copy order.
            const int low_copy = static_cast<int>(low - values.begin()) + 1;
            const int high_copy = static_cast<int>(high - values.begin()) + 1;
            // A low rate is slow but a low time is fast, so the roles swap with the kind. When all
            // copies tie, minmax_element picks the first as lowest and the last as highest.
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
    // update overwrites keys that are already present, so where names coincide the process fields
    // win over those set above.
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
    // All commands are prepared before the first copy starts, so making folders takes no time from
    // the measured run. Each copy gets its own working directory and output files, such as
    // copies-4/copy-2, and so cannot overwrite another's.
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
        // Progress is read from the first copy's output alone, which stands for all of them.
        // Otherwise the estimate from the count search is counted down and held at 0 when the
        // copies overrun it; with neither, no remaining time is given.
        if (program.progress_from_output && !copies.empty()) {
            watch.observe(elapsed, copies[0].process.out);
            left = watch.seconds_left(elapsed);
        } else if (program.expected_seconds) {
            left = std::max(0.0, *program.expected_seconds - elapsed);
        }
        status.update(elapsed, left, running_text(copies));
    };
    // The two readings enclose run_copies closely, so the busy figure covers the copies' run and
    // not the preparation or the evaluation.
    const std::string stat_before = read_proc_stat();
    std::vector<CopyResult> results = run_copies(commands, watcher);
    const std::string stat_after = read_proc_stat();
    double own_cpu = 0;
    for (int k = 0; k < n; ++k) {
        CopyRecord& record = p.copies[k];
        // Results are matched to records by position. The result has to be in the record before
        // examine_run, which reads the process from there.
        record.result = std::move(results[k]);
        record.evidence = examine_run(program.name, 1, record.result.process, program.count_given,
                                      record.folder + "/" + program.name + ".stdout");
        // The wall time runs to the end of the last copy, so one slow copy determines it for the
        // whole count.
        p.wall_seconds = std::max(p.wall_seconds, record.result.ended_seconds);
        own_cpu += record.result.cpu_seconds;
    }
    p.busy_processors = busy_processors(stat_before, stat_after);
    // The copies' own share is their processor time over the wall time. With 4.5 processors busy
    // and 40 CPU seconds used in 10 seconds, the others kept 0.5 busy. Small differences between
    // the two measurements could go below zero, hence the floor.
    if (p.busy_processors && p.wall_seconds > 0)
        p.others_busy = std::max(0.0, *p.busy_processors - own_cpu / p.wall_seconds);
    measure_window(p);
    return p;
}

// Wraps a derived value as a figure with one sample. An absent, infinite or NaN value becomes one
// missing sample with the reason, which is otherwise ignored.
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

}  // namespace

namespace {

// The status line's text of one program at one count.
std::string count_step_text(const RunContext& c, const CopiesProgram& program, int n) {
    return step_text(c, std::to_string(n) + (n == 1 ? " copy" : " copies") + ": " +
                            command_text(program.name, program.arguments, program.stdin_text,
                                         program.count_given));
}

// Runs one program as n copies at once and takes in what they show: every copy's failures named
// with its count and copy, the copies that ran outside the window, the first good copy's output.
ProgramAtCount run_at_count(RunContext& c, const CopiesPlan& plan, const CopiesProgram& program,
                            int n, CopiesOutcome& outcome) {
    ++c.step;
    c.status.begin(count_step_text(c, program, n));
    ProgramAtCount p =
        run_program_copies(program, place_copies(plan.topology, plan.cpus, n), c.folder, c.status);
    std::vector<std::string> failed, outside;
    for (auto& copy : p.copies) {
        // Each failure is taken by value, so the count and copy are added only to the outcome's
        // version. The evidence keeps the short reason, which the status line uses below.
        for (auto f : copy.evidence.failures) {
            f.copies = n;
            f.copy = copy.copy;
            f.reason = std::to_string(n) + " copies, " + copy_name(copy) + ": " + f.reason;
            outcome.failures.push_back(f);
        }
        if (!copy.evidence.failures.empty())
            failed.push_back(copy_name(copy) + ": " + copy.evidence.failures.front().reason);
        if (copy.outside)
            outside.push_back(copy_name(copy) + " " + percent_text(copy.outside_fraction));
        // Only the first copy that exited with zero is kept for each program. As the ladder
        // ascends, it comes from the smallest count that had one.
        if (!outcome.first_parsed.contains(program.name) && copy.result.process.exited_zero())
            outcome.first_parsed[program.name] = copy.evidence.parsed;
    }
    if (!outside.empty()) outcome.outside_window.push_back({n, program.name, outside});
    c.status.end("done in " + StatusLine::format_seconds(p.wall_seconds) +
                 (failed.empty() ? "" : ", FAILED: " + join(failed, "; ")));
    // Every copy is charged the full wall time: 4 copies over 10 seconds add 40.
    outcome.copy_seconds += n * p.wall_seconds;
    if (interrupt_signal() != 0 && outcome.interrupted_during.empty())
        outcome.interrupted_during = program.name + " (" + copies_text(n) + ")";
    return p;
}

// Efficiency: the aggregate at n copies over n times the one-copy aggregate.
void add_efficiencies(const CopiesPlan& plan,
                      std::vector<std::vector<std::vector<Scaling>>>& scaled) {
    // Without a one-copy run there is nothing to compare with, and every efficiency stays unset.
    // The reason is written out later through has_one_copy.
    const auto one = std::find(plan.ladder.begin(), plan.ladder.end(), 1);
    if (one == plan.ladder.end()) return;
    const std::size_t one_index = static_cast<std::size_t>(one - plan.ladder.begin());
    for (std::size_t l = 0; l < plan.ladder.size(); ++l) {
        // The same program index is used at both counts, which works because skipped programs also
        // get an entry, an empty one, in each row.
        for (std::size_t q = 0; q < scaled[l].size(); ++q) {
            for (auto& s : scaled[l][q]) {
                if (!s.aggregate) continue;
                for (const auto& base : scaled[one_index][q]) {
                    // With 100 at one copy and 360 at four, the efficiency is 360 / (4 * 100) =
                    // 0.9. The one-copy row is compared with itself and gives 1.
                    if (base.figure == s.figure && base.aggregate && *base.aggregate > 0)
                        s.efficiency = *s.aggregate / (plan.ladder[l] * *base.aggregate);
                }
            }
        }
    }
}

// The copy numbers are null without an aggregate, since their default of 0 names no copy. A
// missing efficiency gets a reason of its own because it can be absent while the aggregate is
// known.
json scaling_json(const Scaling& s, bool has_one_copy) {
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
        item["efficiency_reason"] =
            has_one_copy ? "no aggregate here or at one copy" : "the ladder has no one-copy run";
    return item;
}

// One program at one count as the copies section records it.
json program_at_count_json(const CopiesProgram& program, const ProgramAtCount& p,
                           const std::vector<Scaling>& scaled, bool has_one_copy) {
    json copies = json::array();
    for (const auto& c : p.copies) {
        json entry = copy_json(c);
        entry["stdout_file"] = c.folder + "/" + program.name + ".stdout";
        entry["stderr_file"] = c.folder + "/" + program.name + ".stderr";
        copies.push_back(entry);
    }
    json scaling = json::array();
    for (const auto& s : scaled) scaling.push_back(scaling_json(s, has_one_copy));
    // The window stays null when the copies never all ran at once. Its start and end are set
    // together, so testing the start is enough.
    json window = nullptr;
    if (p.window_start) {
        window = {{"start_seconds", json_number(*p.window_start)},
                  {"end_seconds", json_number(*p.window_end)},
                  {"seconds", json_number(*p.window_end - *p.window_start)}};
    }
    return {{"arguments", program.arguments},
            {"stdin", program.stdin_text ? json(*program.stdin_text) : json()},
            {"wall_seconds", json_number(p.wall_seconds)},
            {"window", window},
            {"busy_processors", json_number(p.busy_processors)},
            {"others_busy_processors", json_number(p.others_busy)},
            {"copies", copies},
            {"scaling", scaling}};
}

// The long form: every figure over the copies of one count, then its aggregates.
void add_count_figures(const std::string& program, int n, const ProgramAtCount& p,
                       const std::vector<Scaling>& scaled, bool has_one_copy,
                       std::vector<Figure>& figures) {
    std::vector<std::vector<Measure>> measures;
    for (const auto& c : p.copies) measures.push_back(c.evidence.measures);
    // The map holds pointers into scaled, which must stay unchanged while the map is in use.
    std::map<std::string, const Scaling*> scaling_of;
    for (const auto& s : scaled) scaling_of[s.figure] = &s;
    const std::string prefix = "copies" + std::to_string(n) + ".";
    for (auto f : gather_figures(program, measures)) {
        // The plain name is saved before the prefix is added, because the scaling entries are
        // stored under it. A figure x at 4 copies gives copies4.x, then copies4.x.aggregate,
        // copies4.x.efficiency and copies4.x.spread.
        const std::string figure = f.name;
        f.name = prefix + figure;
        figures.push_back(f);
        auto it = scaling_of.find(figure);
        if (it == scaling_of.end()) continue;
        const Scaling& s = *it->second;
        // The reason is empty when the aggregate is known, so "not known" mainly serves an
        // efficiency whose one-copy aggregate is missing.
        const std::string why = s.reason.empty() ? "not known" : s.reason;
        figures.push_back(
            single(program, f.name + ".aggregate", s.aggregate_unit, s.aggregate, why));
        figures.push_back(single(program, f.name + ".efficiency", "", s.efficiency,
                                 has_one_copy ? why : "the ladder has no one-copy run"));
        figures.push_back(single(program, f.name + ".spread", "", s.spread, why));
    }
}

}  // namespace

CopiesOutcome run_copies_ladder(const CopiesPlan& plan, const std::vector<CopiesProgram>& programs,
                                RunContext& c) {
    CopiesOutcome outcome;
    // [count][program]
    std::vector<std::vector<ProgramAtCount>> ran(plan.ladder.size());
    std::vector<std::vector<std::vector<Scaling>>> scaled(plan.ladder.size());
    for (std::size_t l = 0; l < plan.ladder.size(); ++l) {
        const int n = plan.ladder[l];
        for (const auto& program : programs) {
            // After an interrupt the remaining combinations are listed as not run, yet still get
            // empty entries. Without these, later programs would shift in the rows and be matched
            // with the wrong results.
            if (interrupt_signal() != 0) {
                outcome.not_run.push_back(program.name + " (" + copies_text(n) + ")");
                scaled[l].emplace_back();
                ran[l].emplace_back();
                continue;
            }
            ProgramAtCount p = run_at_count(c, plan, program, n, outcome);
            // The scaling is computed before p is moved into the table, as it reads the copies'
            // measures.
            scaled[l].push_back(scale(program.name, p));
            ran[l].push_back(std::move(p));
        }
    }
    outcome.interrupted = interrupt_signal() != 0;
    // This has to come before the output pass below, which copies the efficiencies into both the
    // JSON and the figures.
    add_efficiencies(plan, scaled);

    const bool has_one_copy =
        std::find(plan.ladder.begin(), plan.ladder.end(), 1) != plan.ladder.end();
    json counts = json::array();
    for (std::size_t l = 0; l < plan.ladder.size(); ++l) {
        const int n = plan.ladder[l];
        json per_program = json::object();
        for (std::size_t q = 0; q < programs.size(); ++q) {
            per_program[programs[q].name] =
                program_at_count_json(programs[q], ran[l][q], scaled[l][q], has_one_copy);
            add_count_figures(programs[q].name, n, ran[l][q], scaled[l][q], has_one_copy,
                              outcome.figures);
        }
        // The placement is worked out again from the same plan and count that run_at_count used,
        // so the copies' processors are listed even for a count that was skipped.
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
                       {"topology", layout_json(plan.topology)},
                       {"counts", counts}};
    return outcome;
}

}  // namespace benchkit
