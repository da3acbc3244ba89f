/*
 * Converts results.json to and from its typed structures. Each part has one members() list that
 * pairs JSON names with fields, and the same list serves both directions: it is instantiated with
 * a const part for writing and a mutable one for reading, so the two cannot drift apart. Reading
 * the whole document needs a second step, because a run's parsed output takes its typed form from
 * the program's name, which is the key two levels above it. Reading refuses nothing by itself;
 * results_document_problem is the separate check of whether a JSON value is a run this code reads.
 */
#include "results/document.h"

#include "programs/registry.h"
#include "results/part_io.h"

namespace benchkit {

using nlohmann::json;

namespace part_io {

// Each part's members, as README.md lists them.

template <class V, part_of<RecordedTool> P>
void members(V& v, P& p) {
    // The strings here and in the lists below are the file format. If one is renamed, files
    // already written have their value under a name no list knows, and the field reads as its
    // default.
    v("name", p.name);
    v("version", p.version);
    v("source_revision", p.source_revision);
    v("source_tree_dirty", p.source_tree_dirty);
}

template <class V, part_of<RecordedRounds> P>
void members(V& v, P& p) {
    v("group", p.group);
    v("seed", p.seed);
    v("rounds", p.rounds);
    v("positions", p.positions);
}

template <class V, part_of<RecordedSettings> P>
void members(V& v, P& p) {
    v("build", p.build);
    v("repeat", p.repeat);
    v("programs", p.programs);
    // The member names follow the registry: a program dhrybench with a count target gives
    // dhrybench_target_ms, and a program without one gives no member. key lives for one pass only,
    // so v must copy the name if it keeps it.
    for (const auto& program : program_registry()) {
        if (!program.launch.target) continue;
        const std::string key = program.name + "_target_ms";
        // A const map has no operator[], so writing looks the program up and gives 0 for one that
        // has no entry.
        if constexpr (std::is_const_v<P>) {
            const auto it = p.target_ms.find(program.name);
            v(key.c_str(), it == p.target_ms.end() ? 0.0 : it->second);
        } else {
            // operator[] creates the entry at 0 and hands v a reference to fill, so after reading,
            // every program with a target has an entry even if the file named none.
            v(key.c_str(), p.target_ms[program.name]);
        }
    }
    v("time_limit_seconds", p.time_limit_seconds);
    v("defines", p.defines);
    v("load_sample_seconds", p.load_sample_seconds);
    v("warmup", p.warmup);
    v("target_cv", p.target_cv);
    v("min_runs", p.min_runs);
    v("max_runs", p.max_runs);
    v("repeat_whetbench", p.repeat_whetbench);
    v("copies", p.copies);
    v("cpus", p.cpus);
    v("rounds", p.rounds);
}

template <class V, part_of<RecordedInterruption> P>
void members(V& v, P& p) {
    v("signal", p.signal);
    v("during", p.during);
    v("not_run", p.not_run);
}

template <class V, part_of<RecordedRun> P>
void members(V& v, P& p) {
    v("id", p.id);
    v("folder", p.folder);
    v("started", p.started);
    v("finished", p.finished);
    v("wall_seconds", p.wall_seconds);
    v("runner_cpu_seconds", p.runner_cpu_seconds);
    v("settings", p.settings);
    v("non_standard", p.non_standard);
    v("interrupted", p.interrupted);
    // An empty optional given to when_set leaves its member out of the file, while one given to
    // plain v, such as interrupted above, is written as null.
    v.when_set("counting", p.counting);
}

template <class V, part_of<RecordedMachine> P>
void members(V& v, P& p) {
    v("cpu_model", p.cpu_model);
    v("logical_processors", p.logical_processors);
    v("memory_bytes", p.memory_bytes);
    v("os", p.os);
    v("kernel", p.kernel);
    v("hostname", p.hostname);
    v("load_average_before", p.load_average_before);
    v("load_average_after", p.load_average_after);
    v("busy_processors_before", p.busy_processors_before);
    v("load_during_run", p.load_during_run);
    v("busy_processors_during", p.busy_processors_during);
    v("load_during_run_from", p.load_during_run_from);
    v("frequency_scaling", p.frequency_scaling);
    v("topology", p.topology);
}

template <class V, part_of<RecordedBuild> P>
void members(V& v, P& p) {
    v("dir", p.dir);
    v("cmake_cache_found", p.cmake_cache_found);
    v("compiler", p.compiler);
    v("compiler_id", p.compiler_id);
    v("compiler_version", p.compiler_version);
    v("build_type", p.build_type);
    v("cxx_flags", p.cxx_flags);
    v("cxx_flags_build_type", p.cxx_flags_build_type);
    v("sanitize", p.sanitize);
    v("optimised", p.optimised);
    v("compiler_label", p.compiler_label);
    v("options_label", p.options_label);
    v("cache_compiler_label", p.cache_compiler_label);
    v("cache_options_label", p.cache_options_label);
    v.when_set("origin", p.origin);
    v.when_set("executable_kind", p.executable_kind);
}

template <class V, part_of<RecordedProgramRun> P>
void members(V& v, P& p) {
    v("repetition", p.repetition);
    v("round", p.round);
    v("started", p.started);
    v("start_error", p.start_error);
    v("exit_status", p.exit_status);
    v("signal", p.signal);
    v("timed_out", p.timed_out);
    v("wall_seconds", p.wall_seconds);
    v("stdout_file", p.stdout_file);
    v("stderr_file", p.stderr_file);
    // Taken as plain JSON here, since a run does not know its program; from_json of the whole
    // document converts it afterwards.
    v("parsed", p.parsed);
}

template <class V, part_of<RecordedProgram> P>
void members(V& v, P& p) {
    v("executable", p.executable);
    v("arguments", p.arguments);
    // The names differ because stdin is a macro of <cstdio> and cannot serve as a field name.
    v("stdin", p.stdin_text);
    v("runs", p.runs);
    v("probes", p.probes);
    v("warmup", p.warmup);
    v("repetition", p.repetition);
}

template <class V, part_of<RecordedOutlier> P>
void members(V& v, P& p) {
    v("repetition", p.repetition);
    v("value", p.value);
}

template <class V, part_of<RecordedFigure> P>
void members(V& v, P& p) {
    v("program", p.program);
    v("figure", p.figure);
    v("unit", p.unit);
    v("value", p.value);
    v("samples", p.samples);
    v("missing", p.missing);
    v("min", p.min);
    v("max", p.max);
    v("cv", p.cv);
    // Explains a null cv, for instance when only one repetition gave a value and there is no
    // spread to compute.
    v.when_set("cv_reason", p.cv_reason);
    v.when_set("decimals", p.decimals);
    v.when_set("reason", p.reason);
    v("n", p.n);
    v("mean", p.mean);
    v("sd", p.sd);
    v("mad", p.mad);
    v("noisy", p.noisy);
    v("outliers", p.outliers);
}

template <class V, part_of<RecordedSpreadRules> P>
void members(V& v, P& p) {
    v("noisy_cv", p.noisy_cv);
    v("outlier_mads", p.outlier_mads);
    v("outlier_rule", p.outlier_rule);
}

template <class V, part_of<RecordedFailure> P>
void members(V& v, P& p) {
    v("program", p.program);
    v("repetition", p.repetition);
    v("check", p.check);
    v("reason", p.reason);
    v.when_set("copies", p.copies);
    v.when_set("copy", p.copy);
}

template <class V, part_of<RecordedValidation> P>
void members(V& v, P& p) {
    v("passed", p.passed);
    v("failures", p.failures);
}

template <class V, part_of<RecordedWarning> P>
void members(V& v, P& p) {
    v("id", p.id);
    v("message", p.message);
}

template <class V, part_of<RecordedReportable> P>
void members(V& v, P& p) {
    v("required", p.required);
    v("reportable", p.reportable);
    v("reasons", p.reasons);
}

template <class V, part_of<ResultsDocument> P>
void members(V& v, P& p) {
    // Written as it was read: a schema 1 document goes back out as 1, and only a newly made one
    // carries results_schema_version.
    v("schema", p.schema);
    v("tool", p.tool);
    v("run", p.run);
    v("machine", p.machine);
    v("build", p.build);
    v("programs", p.programs);
    v("figures", p.figures);
    v("spread", p.spread);
    v("validation", p.validation);
    v("warnings", p.warnings);
    v("copies", p.copies);
    v("reportable", p.reportable);
}

}  // namespace part_io

// Supplies the conversions declared in document.h for each part named. ResultsDocument is not
// among them because its from_json has work to do after the members are read.
BENCHKIT_PART_JSON(RecordedTool)
BENCHKIT_PART_JSON(RecordedRounds)
BENCHKIT_PART_JSON(RecordedSettings)
BENCHKIT_PART_JSON(RecordedInterruption)
BENCHKIT_PART_JSON(RecordedRun)
BENCHKIT_PART_JSON(RecordedMachine)
BENCHKIT_PART_JSON(RecordedBuild)
BENCHKIT_PART_JSON(RecordedProgramRun)
BENCHKIT_PART_JSON(RecordedProgram)
BENCHKIT_PART_JSON(RecordedOutlier)
BENCHKIT_PART_JSON(RecordedFigure)
BENCHKIT_PART_JSON(RecordedSpreadRules)
BENCHKIT_PART_JSON(RecordedFailure)
BENCHKIT_PART_JSON(RecordedValidation)
BENCHKIT_PART_JSON(RecordedWarning)
BENCHKIT_PART_JSON(RecordedReportable)

void to_json(json& j, const ResultsDocument& p) { part_io::write_part(j, p); }

void from_json(const json& j, ResultsDocument& p) {
    part_io::read_part(j, p);
    // Only here is each run's program known: its key.
    for (auto& [name, program] : p.programs) {
        // Must follow read_part, which fills the runs. Each parsed value is replaced in place.
        for (auto& run : program.runs) run.parsed = parsed_output(name, run.parsed);
    }
}

json to_json(const ResultsDocument& document) {
    json j;
    to_json(j, document);
    return j;
}

json parsed_output(const std::string& program, const json& parsed) {
    const ProgramDescription* described = program_description(program);
    // Anything else comes back unchanged: the null of a run without parsed output, a program the
    // registry does not know, or one that has no typed form to read back through.
    if (parsed.is_object() && described && described->parsed_read_back)
        return described->parsed_read_back(parsed);
    return parsed;
}

// Reports the first problem found and looks only at the top level. from_json does not call it, so
// a caller that must refuse foreign files has to ask here first; otherwise they read as a document
// of defaults.
std::string results_document_problem(const json& results) {
    if (!results.is_object()) return "not a JSON object";
    const auto schema = results.find("schema");
    // The order matters: the iterator is tested before use and the type before get, which throws
    // on a string. Schema 3 fails as above 2, and 2.0 or "2" fails as not an integer.
    if (schema == results.end() || !schema->is_number_integer() ||
        schema->get<long long>() < oldest_results_schema ||
        schema->get<long long>() > results_schema_version) {
        // dump() shows the value as JSON, so a schema given as the string "2" appears with its
        // quotes.
        return "results.json of schema " +
               (schema == results.end() ? std::string("(none)") : schema->dump()) +
               ", this benchkit reads schema " + std::to_string(oldest_results_schema) + " to " +
               std::to_string(results_schema_version);
    }
    for (const char* part : {"run", "programs", "figures", "validation"}) {
        // figures is the one list among the four. The std::string makes this a comparison of text,
        // not of pointers.
        const bool object = std::string(part) != "figures";
        const auto it = results.find(part);
        // A part of the wrong type gets the same message as an absent one: figures given as an
        // object is reported as no "figures" list.
        if (it == results.end() || (object ? !it->is_object() : !it->is_array())) {
            return std::string("not a run of benchkit: it has no \"") + part + "\" " +
                   (object ? "object" : "list");
        }
    }
    return "";
}

}  // namespace benchkit
