// `benchkit run --instructions`: each program once under callgrind, all of them at once on
// processors of their own (counts do not depend on the load, so nothing waits for a quiet
// machine), its output validated as in a timed run and its executed work recorded per unit.
#include <algorithm>
#include <fstream>

#include "counting/counting.h"
#include "machine/machine.h"
#include "run/run_budget.h"
#include "run/run_context.h"
#include "run/run_evidence.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct CountedProgram {
    ProgramRecord* record = nullptr;
    const Counting* counting = nullptr;
    int cpu = 0;
    std::string dump_file;  // relative to the run folder
    std::vector<std::string> options;
};

// The program, or the counting build that stands in for it beside it.
fs::path counted_executable(const RunContext& c, const CountedProgram& counted) {
    const Counting& counting = *counted.counting;
    const fs::path& program = counted.record->executable;
    if (counting.executable.empty() || (c.settings.cache_sim && !counting.executable_with_cache_sim))
        return program;
    return program.parent_path() / counting.executable;
}

ProcessCommand counted_command(const RunContext& c, const Valgrind& valgrind,
                               CountedProgram& counted) {
    ProgramRecord& p = *counted.record;
    // Named as the first of a program's counted runs: each runs once.
    const std::string stem = "callgrind/" + p.name + ".1";
    counted.dump_file = stem + ".out";
    counted.options = callgrind_options(*counted.counting, CacheSimulation{c.settings.cache_sim,
                                                                           c.settings.d1_cache,
                                                                           c.settings.ll_cache,
                                                                           {}},
                                        (c.folder / counted.dump_file).string(),
                                        (c.folder / (stem + ".log")).string());
    ProcessCommand command = command_for(c, p, {}, p.stdin_text, p.name);
    command.executable = valgrind.executable;
    command.arguments = counted.options;
    command.arguments.push_back(counted_executable(c, counted).string());
    command.environment = counted.counting->environment;
    // Every symbol bound at the start: a lazy binding would fall into the first timed span.
    command.environment.emplace_back("LD_BIND_NOW", "1");
    command.arguments.insert(command.arguments.end(), p.arguments.begin(), p.arguments.end());
    command.timeout_seconds *= emulated_time_limit_factor;
    return command;
}

bool asked_by_name(const RunSettings& settings, const std::string& program) {
    return std::find(settings.only.begin(), settings.only.end(), program) != settings.only.end();
}

// x87 builds evaluate in 80 bits; Valgrind emulates x87 arithmetic in 64, so their Result column
// cannot come out as on the processor.
bool evaluates_in_x87(const RunContext& c) {
    const BuildInfo build = read_build_info(c.settings.build_dir);
    const std::string flags = build.cxx_flags + " " + build.cxx_flags_build_type;
    return flags.find("-mfpmath=387") != std::string::npos;
}

// Records the run in its program's record; gives what results.json's run.counting says of it.
json record_counted(RunContext& c, CountedProgram& counted, ProcessResult result,
                    bool x87_build) {
    ProgramRecord& p = *counted.record;
    ProgramRun run;
    run.stdout_file = p.name + ".stdout";
    run.stderr_file = p.name + ".stderr";
    // The wall time under the emulator is not the program's: nothing is held against it.
    ProcessResult judged = result;
    judged.wall_seconds = 0;
    RunEvidence evidence = examine_run(p.name, 1, judged, p.count_given, run.stdout_file);
    json not_judged = json::array();
    for (const Failure& f : evidence.failures) {
        if (x87_build && counted.counting->x87_checks_not_judged && f.check == "result") {
            not_judged.push_back(f.reason);
        } else {
            c.failures.push_back(f);
        }
    }
    json facts = {{"clock_function", counted.counting->clock_function},
                  {"executable", counted_executable(c, counted).filename().string()},
                  {"unit_of_work", counted.counting->unit_of_work},
                  {"cpu", counted.cpu},
                  {"dumps", counted.dump_file}};
    if (x87_build && counted.counting->x87_checks_not_judged) {
        facts["not_judged"] = {
            {"reason", "Valgrind evaluates x87 arithmetic in 64 bits, not in this build's 80: "
                       "a Result beyond its tolerance is listed here, not failed"},
            {"differences", not_judged}};
    }
    run.parsed = std::move(evidence.parsed);
    if (result.exited_zero()) {
        const Spans spans = read_spans((c.folder / counted.dump_file).string());
        std::string problem = spans.error;
        std::vector<CountedWork> work;
        if (problem.empty()) work = counted.counting->work(result.out, spans.costs.size(), problem);
        if (!problem.empty()) {
            c.failures.push_back({p.name, 1, "counting", p.name + ": " + problem});
        } else {
            run.measures = counted_measures(work, spans);
        }
        facts["spans"] = spans.costs.size();
        facts["caches"] = spans.caches;
    }
    std::string().swap(result.out);
    std::string().swap(result.err);
    run.process = std::move(result);
    p.runs.push_back(std::move(run));
    return facts;
}

}  // namespace

json run_counted(RunContext& c, std::vector<ProgramRecord>& records, const Valgrind& valgrind) {
    std::error_code ec;
    fs::create_directories(c.folder / "callgrind", ec);
    std::vector<int> cpus = usable_cpus(read_topology());
    if (cpus.empty()) cpus = {0};
    const bool x87_build = evaluates_in_x87(c);

    std::vector<CountedProgram> counted;
    json facts = json::object();
    json not_counted = json::object();
    for (ProgramRecord& p : records) {
        if (!p.runs.empty()) continue;
        if (!fs::exists(p.executable, ec)) {
            not_counted[p.name] = "not found at " + p.executable.string();
            continue;
        }
        if (!p.described || !p.described->counting) {
            not_counted[p.name] = "its description gives no way to count it";
            // Asked for by name, a program left uncounted leaves the run without what it was
            // for; among all the kit's programs it is only named.
            if (asked_by_name(c.settings, p.name)) {
                c.failures.push_back(
                    {p.name, 1, "counting",
                     p.name + " is not counted: " + not_counted[p.name].get<std::string>()});
            }
            continue;
        }
        CountedProgram one;
        one.record = &p;
        one.counting = &*p.described->counting;
        const fs::path stand_in = counted_executable(c, one);
        if (!fs::exists(stand_in, ec)) {
            c.failures.push_back({p.name, 1, "counting",
                                  p.name + ": " + stand_in.string() +
                                      " is missing: the build has no counting build of it"});
            not_counted[p.name] = stand_in.string() + " is missing";
            continue;
        }
        counted.push_back(one);
    }
    // As many at once as there are processors, each on its own.
    for (std::size_t first = 0; first < counted.size() && interrupt_signal() == 0;
         first += cpus.size()) {
        const std::size_t end = std::min(counted.size(), first + cpus.size());
        std::vector<CopyCommand> commands;
        std::vector<std::string> names;
        for (std::size_t i = first; i < end; ++i) {
            CountedProgram& one = counted[i];
            ProgramRecord& p = *one.record;
            give_count(p, one.counting->count);
            if (p.described->launch.count == CountSearch::none) p.count_given = 0;
            one.cpu = cpus[i - first];
            commands.push_back({counted_command(c, valgrind, one), one.cpu});
            names.push_back(p.name);
        }
        c.status.begin("counting instructions under callgrind: " + join(names, ", "));
        std::vector<CopyResult> results =
            run_copies(commands, [&](double elapsed, const std::vector<CopyResult>&) {
                c.status.update(elapsed, std::nullopt, "");
            });
        c.status.end("done");
        for (std::size_t i = first; i < end; ++i) {
            facts[counted[i].record->name] =
                record_counted(c, counted[i], std::move(results[i - first].process), x87_build);
        }
    }

    for (const auto& one : counted) {
        if (!facts.contains(one.record->name))
            not_counted[one.record->name] = "benchkit was stopped before it counted it";
    }
    std::vector<std::string> named;
    for (const auto& [name, why] : not_counted.items())
        named.push_back(name + " (" + why.get<std::string>() + ")");
    if (!named.empty()) c.status.note("not counted: " + join(named, "; "));

    json options = json::array();
    if (!counted.empty()) {
        for (const auto& o : counted.front().options) {
            // The per-program options (files, clock function) are with each program.
            if (o.rfind("--callgrind-out-file=", 0) != 0 && o.rfind("--log-file=", 0) != 0 &&
                o.rfind("--dump-before=", 0) != 0 && o.rfind("--dump-after=", 0) != 0 &&
                o != "--tool=callgrind")
                options.push_back(o);
        }
    }
    std::vector<std::string> option_text;
    for (const auto& o : options) option_text.push_back(o.get<std::string>());
    option_text.push_back("dumps before and after each program's clock function");
    options.push_back("--dump-before=CLOCK_FUNCTION");
    options.push_back("--dump-after=CLOCK_FUNCTION");
    json counting = {
        {"counting", "valgrind " + valgrind.version + ", callgrind, " + join(option_text, ", ")},
        {"valgrind", valgrind.version},
        {"tool", "callgrind"},
        {"options", options},
        {"cache_simulation", c.settings.cache_sim},
        {"programs", facts}};
    if (!not_counted.empty()) counting["not_counted"] = not_counted;
    // The simulated caches are the same for every program: the host's, or as set.
    if (c.settings.cache_sim) {
        counting["caches"] = json::array();
        for (const auto& [name, one] : facts.items()) {
            if (one.contains("caches") && !one["caches"].empty()) {
                counting["caches"] = one["caches"];
                break;
            }
        }
    }
    return counting;
}

}  // namespace benchkit
