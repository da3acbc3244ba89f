// The results document: results.json as typed structures, read and written in this one place
// (README.md, "results.json, schema 2", documents each member). Reading is lenient, as every
// reader of results.json has been: a member that is missing or of another type reads as its
// default (empty, null, 0 or false, or the default stated beside it), so that files of older
// benchkits and damaged files are shown rather than refused. Writing a document read from a file
// gives that file back: each part keeps the members it does not know and notes the ones its file
// lacked (see KeptMembers). Parts no reader needs typed are kept as JSON.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>


namespace benchkit {

// 2 added "copies" (runs of several copies at once); a schema-1 file reads as one without them.
inline constexpr int results_schema_version = 2;
inline constexpr int oldest_results_schema = 1;

// What a part of results.json holds besides its typed members, so that a file reads and writes
// back unchanged: the members this benchkit does not know (another benchkit's), kept as they are,
// and the typed members the file lacked (files of older benchkits), left out again when it is
// written. A document made to be written leaves it empty, and every member is written.
struct KeptMembers {
    nlohmann::json unknown = nlohmann::json::object();
    std::vector<std::string> lacking;
};

// ---- "tool" and "run" -------------------------------------------------------------------------

struct RecordedTool {
    std::string name, version;
    std::string source_revision;     // the commit benchkit was built from, "unknown"
    bool source_tree_dirty = false;  // tracked files differed from it at build time
    KeptMembers kept;
};

// Runs of `benchkit matrix` measured in interleaved rounds: every build's short programs once per
// round, the builds' order shuffled per round from the seed. Two runs of one group shared their
// rounds: repetition k of each ran in round k.
struct RecordedRounds {
    std::string group;       // the matrix folder's name
    long long seed = 0;      // the builds' order in every round follows from it
    int rounds = 0;
    std::vector<int> positions;  // [round - 1]: this build's place in that round, from 1
    KeptMembers kept;
};

struct RecordedSettings {
    std::string build;
    int repeat = 1;
    std::vector<std::string> programs;  // the programs asked for
    // Each program's --<program>-target-ms, by program, as <program>_target_ms; every program
    // whose description has a count target has its member.
    std::map<std::string, double> target_ms;
    std::optional<double> time_limit_seconds;  // --time-limit; null for the defaults
    std::vector<std::string> defines;          // -D settings of benchkit matrix
    double load_sample_seconds = 0;
    int warmup = 0;
    std::optional<double> target_cv;        // a fraction; null without --target-cv
    std::optional<int> min_runs, max_runs;  // null without --target-cv
    bool repeat_whetbench = false;
    std::optional<std::string> copies, cpus;  // --copies and --cpus as given; null without
    std::optional<RecordedRounds> rounds;     // null unless measured in interleaved rounds
    KeptMembers kept;
};

struct RecordedInterruption {
    std::string signal;                 // e.g. "SIGTERM"
    std::optional<std::string> during;  // the program under way
    std::vector<std::string> not_run;
    KeptMembers kept;
};

struct RecordedRun {
    // The run's own identity, drawn at random when it starts; empty in files of older benchkits.
    std::string id;
    std::string folder;
    std::string started, finished;  // RFC 3339, UTC
    std::optional<double> wall_seconds, runner_cpu_seconds;
    RecordedSettings settings;
    std::vector<std::string> non_standard;  // what makes its figures other than a standard run's
    std::optional<RecordedInterruption> interrupted;  // null when it ran to its end
    // Written only for a run of instruction counts: {"counting": "valgrind 3.19.0, callgrind,
    // <options>", "valgrind", "tool", "options", "cache_simulation", "caches", "programs"}.
    std::optional<nlohmann::json> counting;
    KeptMembers kept;
};

// ---- "machine" and "build" --------------------------------------------------------------------

// 1, 5 and 15 minutes; null when unknown.
using RecordedLoad = std::optional<std::vector<std::optional<double>>>;

struct RecordedMachine {
    std::string cpu_model;
    std::optional<long long> logical_processors, memory_bytes;
    std::string os, kernel, hostname;
    nlohmann::json frequency_scaling;  // {shown, governors, note}, as the machine layer writes it
    nlohmann::json topology;           // as the machine layer writes it; its topology_text says it
    RecordedLoad load_average_before, load_average_after;
    std::optional<double> busy_processors_before, load_during_run;
    // The busy processors over the whole run, and what load_during_run came from ("load
    // average", or "processor time" over a short run).
    std::optional<double> busy_processors_during;
    std::optional<std::string> load_during_run_from;
    KeptMembers kept;
};

struct RecordedBuild {
    std::string dir;
    bool cmake_cache_found = false;
    std::string compiler, compiler_id, compiler_version, build_type;
    std::string cxx_flags, cxx_flags_build_type;  // CMAKE_CXX_FLAGS, CMAKE_CXX_FLAGS_<TYPE>
    bool sanitize = false, optimised = false;
    std::string compiler_label, options_label;              // as whetbench printed them
    std::string cache_compiler_label, cache_options_label;  // WHETBENCH_*_LABEL in CMakeCache.txt
    std::optional<std::string> origin;  // where a copied build was built; absent: built in place
    // A Windows build's programs: "x86-64 Windows executable under Wine 8.0"; absent: native.
    std::optional<std::string> executable_kind;
    KeptMembers kept;
};

// ---- "programs" -------------------------------------------------------------------------------

// A run's "parsed" object as read back from a document, where the program's name is its key:
// through the program's own typed form where its description reads it back so (an object only),
// else as the file has it.
nlohmann::json parsed_output(const std::string& program, const nlohmann::json& parsed);

struct RecordedProgramRun {
    int repetition = 1;
    std::optional<int> round;  // the interleaved round it ran in; null outside rounds
    bool started = false;
    std::string start_error;
    std::optional<int> exit_status;  // null when it did not start or a signal ended it
    std::optional<int> signal;
    bool timed_out = false;
    std::optional<double> wall_seconds;
    std::string stdout_file, stderr_file;
    nlohmann::json parsed;
    KeptMembers kept;
};

struct RecordedProgram {
    std::string executable;
    std::vector<std::string> arguments;
    std::optional<std::string> stdin_text;  // "stdin"
    std::vector<RecordedProgramRun> runs;
    // As the run driver records them: the run-count search, the warm-up runs and what stopped
    // the repetition.
    nlohmann::json probes = nlohmann::json::array();
    nlohmann::json warmup = nlohmann::json::array();
    nlohmann::json repetition = nlohmann::json::object();
    KeptMembers kept;
};

// The first run of the program whose parsed output is an object, read as a T (WhetOutput,
// SortOutput), or nothing.
template <class T>
std::optional<T> first_parsed(const std::map<std::string, RecordedProgram>& programs,
                              const std::string& program) {
    const auto it = programs.find(program);
    if (it == programs.end()) return std::nullopt;
    for (const auto& run : it->second.runs) {
        if (run.parsed.is_object()) return run.parsed.get<T>();
    }
    return std::nullopt;
}

// ---- "figures", "spread", "validation", "warnings" --------------------------------------------

struct RecordedOutlier {
    std::optional<int> repetition;
    std::optional<double> value;
    KeptMembers kept;
};

struct RecordedFigure {
    std::string program, figure, unit;
    std::optional<double> value;  // the median of the known samples
    std::vector<std::optional<double>> samples;
    int missing = 0;
    std::optional<double> min, max, cv;
    std::optional<std::string> cv_reason;  // written only when set: when cv is null
    std::optional<int> decimals;           // written only when known
    std::optional<std::string> reason;     // written only when a sample is missing
    int n = 0;
    std::optional<double> mean, sd, mad;
    bool noisy = false;
    std::vector<RecordedOutlier> outliers;
    KeptMembers kept;
};

struct RecordedSpreadRules {
    double noisy_cv = 0, outlier_mads = 0;
    std::string outlier_rule;
    KeptMembers kept;
};

struct RecordedFailure {
    std::string program;
    int repetition = 1;
    std::string check, reason;
    std::optional<int> copies, copy;  // written only with --copies: the count and the copy
    KeptMembers kept;
};

struct RecordedValidation {
    bool passed = false;
    std::vector<RecordedFailure> failures;
    KeptMembers kept;
};

struct RecordedWarning {
    std::string id, message;
    KeptMembers kept;
};

// Added: whether the run is fit to publish (results/reportable.h). required: --reportable was
// given, and the run fails when it is not reportable; reasons as {id, message}.
struct RecordedReportable {
    bool required = false, reportable = false;
    std::vector<RecordedWarning> reasons;
    KeptMembers kept;
};

// ---- "copies" ---------------------------------------------------------------------------------

struct RecordedCpu {
    int cpu = 0;
    std::optional<int> package, node;
    std::vector<int> core_cpus;
    KeptMembers kept;
};

struct RecordedSharedCache {
    int level = 0;
    std::string type, size;  // size as the system says it, e.g. "32768K"
    std::vector<int> cpus;
    KeptMembers kept;
};

struct RecordedNode {
    int node = 0;
    std::vector<int> cpus;
    KeptMembers kept;
};

struct RecordedCopiesTopology {
    std::string source;
    std::vector<RecordedCpu> cpus;
    std::vector<std::vector<int>> cores;
    bool smt_siblings = false;
    std::vector<RecordedSharedCache> caches;
    std::vector<RecordedNode> nodes;
    KeptMembers kept;
};

struct RecordedWindow {
    std::optional<double> start_seconds, end_seconds, seconds;
    KeptMembers kept;
};

struct RecordedCopy {
    int copy = 0;
    std::optional<int> cpu;
    std::string folder, stdout_file, stderr_file;
    bool started = false;
    std::string start_error;
    std::optional<int> exit_status, signal;
    bool timed_out = false;
    std::string file_error;
    std::optional<int> interrupted_by;
    std::optional<double> started_seconds, ended_seconds, wall_seconds, cpu_seconds;
    std::optional<double> outside_window_seconds, outside_window_fraction;
    bool outside_window = false, passed = false;
    std::map<std::string, std::optional<double>> figures;
    nlohmann::json parsed;
    KeptMembers kept;
};

struct RecordedScaling {
    std::string figure, unit, kind;  // kind: "rate" or "time_per_call"
    std::optional<double> aggregate;
    std::string aggregate_unit;
    std::optional<double> efficiency, spread;
    std::optional<int> slowest_copy, fastest_copy;
    std::optional<std::string> reason, efficiency_reason;  // written only when not known
    KeptMembers kept;
};

struct RecordedCountProgram {
    std::vector<std::string> arguments;
    std::optional<std::string> stdin_text;  // "stdin"
    std::optional<double> wall_seconds;
    std::optional<RecordedWindow> window;  // null: the copies never all ran at once
    std::optional<double> busy_processors, others_busy_processors;
    std::vector<RecordedCopy> copies;
    std::vector<RecordedScaling> scaling;
    KeptMembers kept;
};

struct RecordedCount {
    int copies = 0;
    std::vector<int> cpus;
    std::map<std::string, RecordedCountProgram> programs;
    KeptMembers kept;
};

struct RecordedCopies {
    std::string requested;
    std::vector<int> ladder, cpus;
    std::string cpus_from, placement;
    double outside_window_limit = 0;
    RecordedCopiesTopology topology;
    std::vector<RecordedCount> counts;
    KeptMembers kept;
};

// ---- the document -----------------------------------------------------------------------------

struct ResultsDocument {
    int schema = results_schema_version;
    RecordedTool tool;
    RecordedRun run;
    RecordedMachine machine;
    RecordedBuild build;
    std::map<std::string, RecordedProgram> programs;  // only the programs that were asked for
    std::vector<RecordedFigure> figures;
    RecordedSpreadRules spread;
    RecordedValidation validation;
    std::vector<RecordedWarning> warnings;
    std::optional<RecordedCopies> copies;          // null without --copies
    std::optional<RecordedReportable> reportable;  // added; null in files of older benchkits
    KeptMembers kept;
};

// Why a JSON value is not a results document this benchkit reads ("results.json of schema 3,
// ..." or "not a run of benchkit: ..."); empty when it is one.
std::string results_document_problem(const nlohmann::json& results);

nlohmann::json to_json(const ResultsDocument& document);

// nlohmann-json's conversions, found by argument-dependent lookup: j.get<ResultsDocument>(),
// nlohmann::json(document). Each reads leniently, as above.
void to_json(nlohmann::json& j, const ResultsDocument& p);
void from_json(const nlohmann::json& j, ResultsDocument& p);
void to_json(nlohmann::json& j, const RecordedTool& p);
void from_json(const nlohmann::json& j, RecordedTool& p);
void to_json(nlohmann::json& j, const RecordedRounds& p);
void from_json(const nlohmann::json& j, RecordedRounds& p);
void to_json(nlohmann::json& j, const RecordedSettings& p);
void from_json(const nlohmann::json& j, RecordedSettings& p);
void to_json(nlohmann::json& j, const RecordedInterruption& p);
void from_json(const nlohmann::json& j, RecordedInterruption& p);
void to_json(nlohmann::json& j, const RecordedRun& p);
void from_json(const nlohmann::json& j, RecordedRun& p);
void to_json(nlohmann::json& j, const RecordedMachine& p);
void from_json(const nlohmann::json& j, RecordedMachine& p);
void to_json(nlohmann::json& j, const RecordedBuild& p);
void from_json(const nlohmann::json& j, RecordedBuild& p);
void to_json(nlohmann::json& j, const RecordedProgramRun& p);
void from_json(const nlohmann::json& j, RecordedProgramRun& p);
void to_json(nlohmann::json& j, const RecordedProgram& p);
void from_json(const nlohmann::json& j, RecordedProgram& p);
void to_json(nlohmann::json& j, const RecordedOutlier& p);
void from_json(const nlohmann::json& j, RecordedOutlier& p);
void to_json(nlohmann::json& j, const RecordedFigure& p);
void from_json(const nlohmann::json& j, RecordedFigure& p);
void to_json(nlohmann::json& j, const RecordedSpreadRules& p);
void from_json(const nlohmann::json& j, RecordedSpreadRules& p);
void to_json(nlohmann::json& j, const RecordedFailure& p);
void from_json(const nlohmann::json& j, RecordedFailure& p);
void to_json(nlohmann::json& j, const RecordedValidation& p);
void from_json(const nlohmann::json& j, RecordedValidation& p);
void to_json(nlohmann::json& j, const RecordedWarning& p);
void from_json(const nlohmann::json& j, RecordedWarning& p);
void to_json(nlohmann::json& j, const RecordedReportable& p);
void from_json(const nlohmann::json& j, RecordedReportable& p);
void to_json(nlohmann::json& j, const RecordedCpu& p);
void from_json(const nlohmann::json& j, RecordedCpu& p);
void to_json(nlohmann::json& j, const RecordedSharedCache& p);
void from_json(const nlohmann::json& j, RecordedSharedCache& p);
void to_json(nlohmann::json& j, const RecordedNode& p);
void from_json(const nlohmann::json& j, RecordedNode& p);
void to_json(nlohmann::json& j, const RecordedCopiesTopology& p);
void from_json(const nlohmann::json& j, RecordedCopiesTopology& p);
void to_json(nlohmann::json& j, const RecordedWindow& p);
void from_json(const nlohmann::json& j, RecordedWindow& p);
void to_json(nlohmann::json& j, const RecordedCopy& p);
void from_json(const nlohmann::json& j, RecordedCopy& p);
void to_json(nlohmann::json& j, const RecordedScaling& p);
void from_json(const nlohmann::json& j, RecordedScaling& p);
void to_json(nlohmann::json& j, const RecordedCountProgram& p);
void from_json(const nlohmann::json& j, RecordedCountProgram& p);
void to_json(nlohmann::json& j, const RecordedCount& p);
void from_json(const nlohmann::json& j, RecordedCount& p);
void to_json(nlohmann::json& j, const RecordedCopies& p);
void from_json(const nlohmann::json& j, RecordedCopies& p);

}  // namespace benchkit
