#include "run/run_record.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include "report/report.h"
#include "results/results.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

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

json settings_json(const RunSummary& s) {
    const RunSettings& settings = s.settings;
    json j = {{"build", s.build_dir.string()},
              {"repeat", settings.repeat},
              {"warmup", settings.warmup},
              {"target_cv", json_number(settings.target_cv)},
              {"min_runs", settings.target_cv ? json(settings.min_runs) : json()},
              {"max_runs", settings.target_cv ? json(settings.max_runs) : json()},
              {"repeat_whetbench", settings.repeat_whetbench},
              {"programs", s.programs},
              {"time_limit_seconds",
               settings.time_limit_seconds > 0 ? json(settings.time_limit_seconds) : json()},
              {"defines", settings.defines},
              {"load_sample_seconds", settings.load_sample_seconds},
              {"copies", s.copies ? json(settings.copies) : json()},
              {"cpus", s.copies ? json(settings.cpus) : json()}};
    for (const auto& p : program_registry()) {
        if (p.launch.target) j[p.name + "_target_ms"] = count_target_ms(settings, p.name);
    }
    return j;
}

json run_json(const RunSummary& s, const RunExecution& e, const std::string& folder) {
    return {
        {"folder", folder},
        {"started", iso_time(e.started)},
        {"finished", iso_time(e.finished)},
        {"wall_seconds", json_number(e.wall_seconds)},
        {"runner_cpu_seconds", json_number(own_cpu_seconds())},
        {"settings", settings_json(s)},
        {"non_standard", non_standard_settings(s.settings, s.build_dir)},
        {"interrupted",
         e.interrupted_by == 0
             ? json()
             : json{{"signal", signal_name(e.interrupted_by)},
                    {"during", e.interrupted_during.empty() ? json() : json(e.interrupted_during)},
                    {"not_run", e.not_run}}}};
}

json machine_json(const RunExecution& e) {
    json j = to_json(e.machine);
    j["load_average_before"] = to_json(e.load_before);
    j["load_average_after"] = to_json(e.load_after);
    j["busy_processors_before"] = json_number(e.busy_before);
    j["busy_processors_during"] = json_number(e.busy_during);
    j["load_during_run"] = json_number(
        load_during_run(e.load_before, e.load_after, e.programs_seconds, e.busy_during));
    j["load_during_run_from"] =
        load_from_busy_time(e.programs_seconds, e.busy_during) ? "processor time" : "load average";
    return j;
}

}  // namespace

json results_document(const RunSummary& s, const RunExecution& e,
                      const std::vector<Warning>& warnings, std::vector<Failure> failures,
                      const fs::path& folder_name) {
    json program_entries = json::object();
    std::vector<Figure> figures;
    for (const auto& p : e.records) {
        program_entries[p.name] = program_json(p);
        std::vector<std::vector<Measure>> repetitions;
        for (const auto& r : p.runs) repetitions.push_back(r.measures);
        for (auto& f : gather_figures(p.name, repetitions)) figures.push_back(std::move(f));
    }
    if (e.copies) {
        figures.insert(figures.end(), e.copies->figures.begin(), e.copies->figures.end());
        failures.insert(failures.end(), e.copies->failures.begin(), e.copies->failures.end());
    }
    return {{"schema", results_schema_version},
            {"tool",
             {{"name", "benchkit"},
              {"version", BENCHKIT_VERSION},
              {"source_revision", source_revision()},
              {"source_tree_dirty", source_tree_dirty()}}},
            {"run", run_json(s, e, folder_name.string())},
            {"machine", machine_json(e)},
            {"build", to_json(e.build)},
            {"programs", program_entries},
            {"figures", figures_json(figures)},
            {"spread", spread_rules_json()},
            {"validation", {{"passed", failures.empty()}, {"failures", failures_json(failures)}}},
            {"warnings", to_json(warnings)},
            {"copies", e.copies ? e.copies->section : json()}};
}

void write_run_files(RunOutcome& outcome) {
    outcome.passed = outcome.results["validation"]["passed"].get<bool>();
    outcome.summary = summary_markdown(outcome.results);
    // results.json last: a reader that finds it finds the other two complete as well.
    const std::pair<const char*, std::string> files[] = {
        {"results.csv", results_csv(outcome.results)},
        {"summary.md", outcome.summary},
        {"results.json",
         outcome.results.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n"}};
    for (const auto& [name, text] : files) {
        if (!write_file(outcome.folder / name, text, outcome.write_error)) break;
    }
    if (outcome.write_error.empty()) return;
    // What is shown must not claim a run whose results are not on disk.
    outcome.passed = false;
    outcome.results["validation"]["passed"] = false;
    outcome.results["validation"]["failures"].push_back({{"program", "benchkit"},
                                                         {"repetition", 1},
                                                         {"check", "results_file"},
                                                         {"reason", outcome.write_error}});
    outcome.summary = summary_markdown(outcome.results);
}

}  // namespace benchkit
