/*
 * Builds one typed ResultsDocument from a run's plan and record, then derives the run folder's
 * files and the shown summary from it. The programs, the machine, the build, the copies and the
 * warnings pass through JSON and are read into typed structs with get, so a key renamed on one
 * side must be renamed on the other. Failures are complete before validation is decided, and
 * reportability is judged last, on the filled document. When a file cannot be written, the
 * document is changed first and the outcome's JSON and summary are made again from it.
 */
#include "run/run_record.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

#include "compare/compare.h"
#include "report/report.h"
#include "results/reportable.h"
#include "results/results.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Only an intermediate form: recorded_program reads it straight back into a RecordedProgram.
json program_json(const ProgramRecord& p) {
    json runs = json::array();
    for (const auto& r : p.runs) {
        // A missing round is written as an explicit null, so the key is there for runs outside
        // rounds too.
        json run = {{"repetition", r.repetition},
                    {"round", r.round ? json(*r.round) : json()},
                    {"stdout_file", r.stdout_file},
                    {"stderr_file", r.stderr_file},
                    {"parsed", r.parsed}};
        // Merges the process's keys into the same object, beside "repetition"; a key of the same
        // name would replace the one set above.
        run.update(process_json(r.process, ProcessJson::run));
        runs.push_back(std::move(run));
    }
    // The two absences differ: no stdin text gives null, no repetition data gives an empty object.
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
    // User and system time are added field by field: 1 s 700000 us and 0 s 500000 us give 1 + 1.2
    // = 2.2 s.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What makes this run's figures other than a standard run's: the cache settings it was built
// with on purpose, and a program's build setting away from its standard value (a whetbench
// aimed at other than its 100 s).
std::vector<std::string> non_standard_settings(const RunSettings& settings,
                                               const fs::path& build_dir) {
    std::vector<std::string> list = settings.defines;
    const auto cache = read_cmake_cache(build_settings_file(build_dir));
    for (const auto& p : program_registry()) {
        for (const auto& [name, standard] : p.standard_build_settings) {
            const auto found = cache.find(name);
            // A setting the cache does not hold counts as standard, as does one whose text equals
            // the standard value.
            if (found == cache.end() || found->second == standard) continue;
            const std::string setting = name + "=" + found->second;
            // Compared as whole NAME=value text, so a define spelled just so is not listed twice,
            // nor is a setting that two programs share.
            if (std::find(list.begin(), list.end(), setting) == list.end()) list.push_back(setting);
        }
    }
    return list;
}

json machine_json(const RunRecord& e) {
    json j = to_json(e.machine);
    j["load_average_before"] = to_json(e.load_before);
    j["load_average_after"] = to_json(e.load_after);
    j["busy_processors_before"] = json_number(e.busy_before);
    j["busy_processors_during"] = json_number(e.busy_during);
    j["load_during_run"] = json_number(
        load_during_run(e.load_before, e.load_after, e.programs_seconds, e.busy_during));
    // Asked with the same programs_seconds and busy_during as the load above, so that the label
    // names the source of that figure; the two calls must go on getting the same values.
    j["load_during_run_from"] =
        load_from_busy_time(e.programs_seconds, e.busy_during) ? "processor time" : "load average";
    return j;
}

// Options that did not apply stay unset, so a reader can tell them from options that were in
// force.
RecordedSettings recorded_settings(const RunPlan& s, const RunRecord& e) {
    const RunSettings& settings = s.settings;
    RecordedSettings r;
    r.build = s.build_dir.string();
    r.repeat = settings.repeat;
    r.warmup = settings.warmup;
    r.target_cv = settings.target_cv;
    // Without a target cv the run limits are left out, whatever values the settings hold.
    if (settings.target_cv) {
        r.min_runs = settings.min_runs;
        r.max_runs = settings.max_runs;
    }
    r.repeat_whetbench = settings.repeat_whetbench;
    r.programs = s.programs;
    if (settings.time_limit_seconds > 0) r.time_limit_seconds = settings.time_limit_seconds;
    r.defines = settings.defines;
    r.load_sample_seconds = settings.load_sample_seconds;
    if (s.copies) {
        r.copies = settings.copies;
        r.cpus = settings.cpus;
    }
    // The count comes from e.positions itself, so it cannot disagree with the positions stored
    // beside it.
    if (settings.rounds) {
        r.rounds = RecordedRounds{settings.rounds->group, settings.rounds->seed,
                                  static_cast<int>(e.positions.size()), e.positions, {}};
    }
    // Each program's --<program>-target-ms as <program>_target_ms.
    for (const auto& p : program_registry()) {
        // Goes through the whole registry, not s.programs: a program left out of the run still
        // gets its target recorded, one without a launch target never does.
        if (!p.launch.target) continue;
        r.target_ms[p.name] = count_target_ms(settings, p.name);
    }
    return r;
}

RecordedRun recorded_run(const RunPlan& s, const RunRecord& e, const std::string& folder) {
    RecordedRun r;
    r.folder = folder;
    r.started = iso_time(e.started);
    r.finished = iso_time(e.finished);
    // JSON has no infinity or NaN, so a wall time that is not finite stays unset.
    if (std::isfinite(e.wall_seconds)) r.wall_seconds = e.wall_seconds;
    // Taken while the document is built, so the time spent writing the files afterwards is not in
    // it.
    r.runner_cpu_seconds = own_cpu_seconds();
    r.settings = recorded_settings(s, e);
    r.non_standard = non_standard_settings(s.settings, s.build_dir);
    if (!e.counting.is_null()) r.counting = e.counting;
    // Zero stands for a run that no signal stopped; "interrupted" is then left unset.
    if (e.interrupted_by != 0) {
        RecordedInterruption stop;
        stop.signal = signal_name(e.interrupted_by);
        if (!e.interrupted_during.empty()) stop.during = e.interrupted_during;
        stop.not_run = e.not_run;
        r.interrupted = stop;
    }
    return r;
}

// Its runs' parsed output stays as the program's reader gave it (with what the run adds, such as
// output_too_large): the document writes it whole.
RecordedProgram recorded_program(const ProgramRecord& p) {
    return program_json(p).get<RecordedProgram>();
}

}  // namespace

// Each run gives one list of measures, in run order, so three runs hand gather_figures three lists
// and a figure's samples can be set side by side.
std::vector<Figure> program_figures(const std::vector<ProgramRecord>& records) {
    std::vector<Figure> figures;
    for (const auto& p : records) {
        std::vector<std::vector<Measure>> repetitions;
        for (const auto& r : p.runs) repetitions.push_back(r.measures);
        for (auto& f : gather_figures(p.name, repetitions)) figures.push_back(std::move(f));
    }
    return figures;
}

ResultsDocument results_document(const RunPlan& s, const RunRecord& e,
                                 const std::vector<Warning>& warnings,
                                 std::vector<Failure> failures, const fs::path& folder_name) {
    ResultsDocument d;
    d.tool = {"benchkit", BENCHKIT_VERSION, source_revision(), source_tree_dirty(), {}};
    d.run = recorded_run(s, e, folder_name.string());
    d.machine = machine_json(e).get<RecordedMachine>();
    d.build = to_json(e.build).get<RecordedBuild>();
    // Keyed by name: a second record of the same name would replace the first.
    for (const auto& p : e.records) d.programs[p.name] = recorded_program(p);
    std::vector<Figure> figures = program_figures(e.records);
    // The copies' failures must join before validation is decided below, or a run whose copies
    // alone failed would be recorded as passed.
    if (e.copies) {
        figures.insert(figures.end(), e.copies->figures.begin(), e.copies->figures.end());
        failures.insert(failures.end(), e.copies->failures.begin(), e.copies->failures.end());
        d.copies = e.copies->section.get<RecordedCopies>();
    }
    d.figures = recorded_figures(figures);
    d.spread = spread_rules();
    d.validation.passed = failures.empty();
    d.validation.failures = recorded_failures(failures);
    d.warnings = to_json(warnings).get<std::vector<RecordedWarning>>();
    d.reportable = judge_reportable(d, s.settings.reportable);
    return d;
}

namespace {

// The summary of the document as a reader of results.json reads it, the programs' parsed
// output typed where the summary reads it.
std::string summary_of(const json& results) {
    return summary_markdown(results.get<ResultsDocument>());
}

}  // namespace

void write_run_files(RunOutcome& outcome, ResultsDocument& document) {
    outcome.results = to_json(document);
    // An unfit run fails only when fitness was required: with required true and reportable false
    // the outcome fails although validation.passed stays true.
    outcome.passed =
        document.validation.passed &&
        !(document.reportable && document.reportable->required && !document.reportable->reportable);
    const RunOutputs run = run_outputs(outcome.results, outcome.folder / "results.json");
    outcome.summary = summary_markdown(run.document);
    // results.json last: a reader that finds it finds the others complete as well.
    static const std::vector<OutputWriter<RunOutputs>> writers = {
        {"results.csv", write_results_csv},
        {"summary.md", write_summary_markdown},
        {"summary.html", write_run_page},
        {"results.json", write_results_json},
    };
    if (write_outputs(writers, run, outcome.folder, outcome.write_error)) return;
    // What is shown must not claim a run whose results are not on disk.
    document.validation.passed = false;
    document.validation.failures.push_back(
        RecordedFailure{"benchkit", 1, "results_file", outcome.write_error, {}, {}, {}});
    outcome.passed = false;
    // Both were made before the write failed and still say what the checks said, so they are made
    // again from the changed document; the files already written are not.
    outcome.results = to_json(document);
    outcome.summary = summary_of(outcome.results);
}

}  // namespace benchkit
