#include "run/import_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "history/store_backends.h"
#include "machine/machine.h"
#include "programs/programs.h"
#include "run/repetition_warnings.h"
#include "run/run_context.h"
#include "run/run_evidence.h"
#include "run/run_history.h"
#include "run/run_record.h"
#include "run/utf8_copies.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A file's name as the contract reads it: program, repetition (0: none given) and kind.
struct SavedName {
    std::string program;
    int repetition = 0;
    std::string kind;  // "stdout", "stderr" or "status"
};

std::optional<SavedName> saved_name(const std::string& file_name) {
    const std::string name = lower(file_name);
    for (const std::string& program : program_names()) {
        if (name.rfind(program + ".", 0) != 0) continue;
        std::string rest = name.substr(program.size() + 1);
        SavedName saved{program, 0, ""};
        const std::size_t dot = rest.find('.');
        if (dot != std::string::npos) {
            const std::string number = rest.substr(0, dot);
            if (number.empty() || number.size() > 6 || number[0] == '0' ||
                !std::all_of(number.begin(), number.end(),
                             [](unsigned char c) { return std::isdigit(c); }))
                return std::nullopt;
            saved.repetition = std::stoi(number);
            rest = rest.substr(dot + 1);
        }
        if (rest == "stdout" || rest == "txt") {
            saved.kind = "stdout";
        } else if (rest == "stderr" || rest == "status") {
            saved.kind = rest;
        } else {
            return std::nullopt;
        }
        return saved;
    }
    return std::nullopt;
}

// "dhrybench.2": one saved run, as the contract names its files.
std::string run_text(const std::string& program, int repetition) {
    return repetition == 0 ? program : program + "." + std::to_string(repetition);
}

// The files of one program by repetition and kind; false, with the reason, on two files for one.
using ProgramFiles = std::map<int, std::map<std::string, fs::path>>;

bool add_file(ProgramFiles& files, const SavedName& saved, const fs::path& path,
              std::string& error) {
    fs::path& slot = files[saved.repetition][saved.kind];
    if (!slot.empty()) {
        error = "two files for " + run_text(saved.program, saved.repetition) + "'s " +
                (saved.kind == "stdout" ? "standard output" : saved.kind) + ": " +
                slot.filename().string() + " and " + path.filename().string();
        return false;
    }
    slot = path;
    return true;
}

// The runs of one program: either one without a number or repetitions 1 to n, each with its
// standard output.
bool program_runs(const std::string& program, const ProgramFiles& files,
                  std::vector<SavedRun>& runs, std::string& error) {
    if (files.count(0) && files.size() > 1) {
        error = program + " has both unnumbered files and numbered repetitions (" +
                run_text(program, files.rbegin()->first) +
                "): name one run <program>.txt, several <program>.1.txt, <program>.2.txt ...";
        return false;
    }
    int expected = files.count(0) ? 0 : 1;
    for (const auto& [repetition, kinds] : files) {
        if (repetition != expected) {
            error = program + " has repetition " + std::to_string(repetition) + " but no " +
                    std::to_string(expected);
            return false;
        }
        ++expected;
        const auto out = kinds.find("stdout");
        if (out == kinds.end()) {
            error = kinds.begin()->second.filename().string() +
                    " has no standard output beside it (" + run_text(program, repetition) +
                    ".txt or .stdout)";
            return false;
        }
        SavedRun run{program, repetition == 0 ? 1 : repetition, repetition != 0, out->second, {},
                     {}};
        if (auto e = kinds.find("stderr"); e != kinds.end()) run.stderr_file = e->second;
        if (auto s = kinds.find("status"); s != kinds.end()) run.status_file = s->second;
        runs.push_back(std::move(run));
    }
    return true;
}

bool read_whole(const fs::path& file, std::string& text, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        error = "cannot read " + file.string();
        return false;
    }
    text = bytes.str();
    return true;
}

std::time_t modified(const fs::path& file) {
    struct stat s {};
    return stat(file.c_str(), &s) == 0 ? s.st_mtime : 0;
}

}  // namespace

std::optional<SavedOutputs> find_saved_outputs(const fs::path& folder, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = fs::exists(folder, ec) ? folder.string() + " is not a folder"
                                       : "no folder " + folder.string();
        return std::nullopt;
    }
    SavedOutputs found;
    std::map<std::string, ProgramFiles> by_program;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder, ec)) entries.push_back(entry.path());
    if (ec) {
        error = "cannot read the folder " + folder.string() + ": " + ec.message();
        return std::nullopt;
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& path : entries) {
        const std::string name = path.filename().string();
        if (!fs::is_regular_file(path, ec)) continue;
        if (lower(name) == "whets.txt") {
            if (!found.whets_file.empty()) {
                error = "two results files of whetbench: " + found.whets_file.filename().string() +
                        " and " + name;
                return std::nullopt;
            }
            found.whets_file = path;
            continue;
        }
        const std::optional<SavedName> saved = saved_name(name);
        if (!saved) {
            found.ignored.push_back(name);
            continue;
        }
        if (!add_file(by_program[saved->program], *saved, path, error)) return std::nullopt;
    }
    for (const std::string& program : program_names()) {
        const auto it = by_program.find(program);
        if (it != by_program.end() && !program_runs(program, it->second, found.runs, error))
            return std::nullopt;
    }
    if (found.runs.empty()) {
        error = "no output of a program in " + folder.string() +
                ": name each program's standard output <program>.txt or <program>.stdout (e.g. "
                "dhrybench.txt), repetitions <program>.1.txt, <program>.2.txt ...";
        return std::nullopt;
    }
    return found;
}

namespace {

// The text of a status file as PowerShell may write it: UTF-16 (Windows PowerShell's >) or UTF-8
// with a byte-order mark, read as the ASCII digits it holds.
std::string without_byte_order(const std::string& text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) return text.substr(3);
    const bool little = text.rfind("\xFF\xFE", 0) == 0, big = text.rfind("\xFE\xFF", 0) == 0;
    if (!little && !big) return text;
    std::string ascii;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        const char low = little ? text[i] : text[i + 1], high = little ? text[i + 1] : text[i];
        ascii += high == '\0' ? low : '?';
    }
    return ascii;
}

}  // namespace

std::optional<int> read_exit_status(const std::string& bytes) {
    const std::string text = without_byte_order(bytes);
    std::size_t start = text.find_first_not_of(" \t\r\n");
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    if (start == std::string::npos) return std::nullopt;
    const std::string number = text.substr(start, end + 1 - start);
    std::size_t digits = number[0] == '-' ? 1 : 0;
    if (digits == number.size() || number.size() - digits > 10) return std::nullopt;
    for (std::size_t i = digits; i < number.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(number[i]))) return std::nullopt;
    }
    const long long value = std::stoll(number);
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

namespace {

// One saved run read as a run's outputs are: its standard output and error in memory with CR LF
// as LF (the first 16 MiB, as a run keeps them), its exit status where it was saved.
struct ReadRun {
    ProcessResult process;
    std::string out_bytes, err_bytes;  // exact, for the run folder
    std::optional<int> exit_status;
};

bool read_saved_run(const SavedRun& saved, ReadRun& read, std::string& error) {
    if (!read_whole(saved.stdout_file, read.out_bytes, error)) return false;
    // Not the program's bytes: Windows PowerShell's > decodes a program's output and writes it
    // again as UTF-16.
    if (read.out_bytes.rfind("\xFF\xFE", 0) == 0 || read.out_bytes.rfind("\xFE\xFF", 0) == 0) {
        error = saved.stdout_file.filename().string() +
                " is UTF-16 text, not the program's own bytes (Windows PowerShell's > writes "
                "that): save the output with cmd.exe's >, e.g. cmd /c \"" +
                saved.program + "\\" + saved.program + ".exe > " + saved.program + ".txt\"";
        return false;
    }
    if (!saved.stderr_file.empty() && !read_whole(saved.stderr_file, read.err_bytes, error))
        return false;
    if (!saved.status_file.empty()) {
        std::string text;
        if (!read_whole(saved.status_file, text, error)) return false;
        read.exit_status = read_exit_status(text);
        if (!read.exit_status) {
            error = saved.status_file.filename().string() +
                    " holds no exit status (a whole number, as echo %ERRORLEVEL% writes it)";
            return false;
        }
    }
    ProcessResult& r = read.process;
    r.started = true;
    // Unknown where it was not saved: judged by its output alone.
    r.exit_status = read.exit_status.value_or(0);
    r.out = read.out_bytes.substr(0, default_kept_bytes);
    r.out_bytes = read.out_bytes.size();
    drop_carriage_returns(r.out, r.out_bytes);
    r.err = read.err_bytes.substr(0, default_kept_bytes);
    r.err_bytes = read.err_bytes.size();
    drop_carriage_returns(r.err, r.err_bytes);
    return true;
}

BuildInfo import_build(const ImportSettings& s) {
    BuildInfo b;
    if (!s.build_dir.empty()) {
        b = read_build_info(s.build_dir);
        // Its programs ran where they were taken, not through this machine's launcher.
        b.launcher.clear();
        b.wine.clear();
        b.launcher_version.clear();
    }
    if (!b.cache_found) {
        b.dir = s.build_label.empty() ? "unknown" : s.build_label;
        b.compiler = b.compiler_id = b.compiler_version = b.build_type = "unknown";
    }
    return b;
}

MachineInfo import_machine(const ImportSettings& s) {
    MachineInfo m;
    m.hostname = s.machine.empty() ? "unknown" : s.machine;
    m.cpu_model = s.cpu_model.empty() ? "unknown" : s.cpu_model;
    m.os = s.os.empty() ? "unknown" : s.os;
    m.kernel = "unknown";
    m.logical_processors = s.processors;
    m.frequency_scaling.note = "unknown: imported outputs";
    return m;
}

// whetbench's labels as it printed them are the build's own, as in a run.
void label_imported_build(RunRecord& e) {
    for (const auto& p : e.records) {
        if (p.described && p.described->labels_build && !p.runs.empty() &&
            p.runs[0].parsed.is_object()) {
            e.build.compiler_label = p.runs[0].parsed.value("compiler_label", "");
            e.build.options_label = p.runs[0].parsed.value("options_label", "");
        }
    }
    if (e.build.compiler_label.empty()) e.build.compiler_label = e.build.cache_compiler_label;
    if (e.build.options_label.empty()) e.build.options_label = e.build.cache_options_label;
}

// The program's record, begun at its first saved run.
ProgramRecord& record_of(RunRecord& e, const std::string& program, const ImportSettings& s) {
    if (e.records.empty() || e.records.back().name != program) {
        ProgramRecord p;
        p.described = program_description(program);
        p.name = program;
        if (!s.build_dir.empty())
            p.executable = fs::absolute(s.build_dir) / program /
                           (windows_build(e.build) ? program + ".exe" : program);
        p.repetition = {{"mode", "fixed"}, {"runs", 0}, {"stopped_by", "imported"}};
        e.records.push_back(std::move(p));
    }
    return e.records.back();
}

// results.json's run.imported.files entry of a saved run.
json file_entry(const SavedRun& run, const ReadRun& read, const fs::path& from) {
    auto name = [&](const fs::path& file) {
        return file.empty() ? json() : json(file.lexically_relative(from).string());
    };
    return {{"program", run.program},
            {"repetition", run.repetition},
            {"stdout", name(run.stdout_file)},
            {"stderr", name(run.stderr_file)},
            {"status", name(run.status_file)},
            {"exit_status", read.exit_status ? json(*read.exit_status) : json()}};
}

// One saved run's files written into the run folder as a run writes them, and its output
// judged as a run's is; false, with the reason, when a file cannot be written.
bool record_saved_run(const SavedRun& run, ReadRun& read, const fs::path& folder, ProgramRecord& p,
                      std::vector<Failure>& failures, std::string& error) {
    const std::string stem = run_text(run.program, run.numbered ? run.repetition : 0);
    ProgramRun recorded;
    recorded.repetition = run.repetition;
    recorded.stdout_file = stem + ".stdout";
    if (!write_file(folder / recorded.stdout_file, read.out_bytes, error)) return false;
    if (!run.stderr_file.empty()) {
        recorded.stderr_file = stem + ".stderr";
        if (!write_file(folder / recorded.stderr_file, read.err_bytes, error)) return false;
    }
    // No count was given there: the one its output says it ran is what it is checked against.
    const auto printed = p.described->launch.count_printed;
    const long long count = printed ? printed(read.process.out).value_or(0) : 0;
    if (count > 0) p.count_given = count;
    RunEvidence evidence =
        examine_run(run.program, run.repetition, read.process, count, recorded.stdout_file);
    recorded.parsed = std::move(evidence.parsed);
    recorded.measures = std::move(evidence.measures);
    failures.insert(failures.end(), evidence.failures.begin(), evidence.failures.end());
    std::string().swap(read.process.out);
    std::string().swap(read.process.err);
    recorded.process = std::move(read.process);
    p.runs.push_back(std::move(recorded));
    p.repetition["runs"] = p.runs.size();
    return true;
}

// What a run measures of its machine and its programs' processes that an import cannot know:
// null in results.json, as a run writes what it could not read.
void mark_unknown(ResultsDocument& d, const std::vector<SavedRun>& saved) {
    // No run's wall time: left out, as the schema has a number there or nothing.
    d.run.wall_seconds.reset();
    d.run.kept.lacking.push_back("wall_seconds");
    // No count was aimed at and no load sampled: those settings are left out, as unknown.
    RecordedSettings& settings = d.run.settings;
    settings.kept.lacking = {"load_sample_seconds"};
    for (const auto& program : program_registry()) {
        if (program.launch.target) settings.kept.lacking.push_back(program.name + "_target_ms");
    }
    for (auto it = settings.kept.unknown.begin(); it != settings.kept.unknown.end();) {
        const std::string key = it.key();
        it = key.size() > 10 && key.ends_with("_target_ms") ? settings.kept.unknown.erase(it)
                                                            : std::next(it);
    }
    d.machine.load_during_run.reset();
    d.machine.load_during_run_from.reset();
    d.machine.kept.lacking = {"memory_bytes", "load_during_run_from"};
    for (auto& [name, program] : d.programs) {
        for (auto& run : program.runs) {
            run.wall_seconds.reset();
            run.kept.lacking.push_back("wall_seconds");
            if (run.kept.unknown.contains("cpu_seconds")) run.kept.unknown["cpu_seconds"] = nullptr;
            for (const SavedRun& s : saved) {
                if (s.program == name && s.repetition == run.repetition && s.status_file.empty())
                    run.exit_status.reset();
            }
        }
    }
}

}  // namespace

namespace {

// Every saved run read before anything is written: a folder that cannot be read whole makes no
// run folder.
bool read_saved_runs(const SavedOutputs& saved, std::vector<ReadRun>& reads, std::string& whets,
                     std::string& error) {
    for (const SavedRun& run : saved.runs) {
        if (!read_saved_run(run, reads.emplace_back(), error)) return false;
    }
    return saved.whets_file.empty() || read_whole(saved.whets_file, whets, error);
}

// The saved outputs' own mark: the SHA-256 of every file's name in the contract and its bytes.
std::string outputs_digest(const SavedOutputs& saved, const std::vector<ReadRun>& reads,
                           const std::string& whets) {
    std::string all;
    auto add = [&all](const std::string& name, const std::string& bytes) {
        all += name + "\n" + std::to_string(bytes.size()) + "\n" + bytes;
    };
    for (std::size_t i = 0; i < saved.runs.size(); ++i) {
        const std::string stem = run_text(saved.runs[i].program, saved.runs[i].repetition);
        add(stem + ".stdout", reads[i].out_bytes);
        add(stem + ".stderr", reads[i].err_bytes);
        add(stem + ".status", reads[i].exit_status ? std::to_string(*reads[i].exit_status) : "");
    }
    if (!saved.whets_file.empty()) add("Whets.txt", whets);
    return sha256_hex(all);
}

// A run folder below out_dir that was imported from the same outputs, or empty: imported twice,
// one measurement would count as two in every series.
fs::path imported_before(const fs::path& out_dir, const std::string& digest) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(out_dir, ec)) {
        if (entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
        std::ifstream in(entry.path() / "results.json", std::ios::binary);
        if (!in) continue;
        const json results = json::parse(in, nullptr, false);
        if (results.is_discarded() || !results.is_object()) continue;
        const json imported = results.value("run", json::object()).value("imported", json());
        if (imported.is_object() && imported.value("sha256", "") == digest) return entry.path();
    }
    return {};
}

// The run folder named by the outputs' time and the build; empty, with the reason, when none
// can be made.
std::optional<fs::path> imported_run_folder(const ImportSettings& s, std::time_t started,
                                            std::string& error) {
    const std::string build_name = !s.build_label.empty() ? build_name_of(s.build_label)
                                   : !s.build_dir.empty() ? build_name_of(s.build_dir)
                                                          : "imported";
    return make_run_folder(s.out_dir, build_name, started, error);
}

// The settings a run of these programs would have recorded: the repetitions found, no targets.
RunSettings imported_settings(const ImportSettings& s, const RunRecord& e,
                              std::vector<std::string>& programs) {
    RunSettings settings;
    settings.build_dir = s.build_dir;
    settings.out_dir = s.out_dir;
    settings.history_file = s.history_file;
    settings.load_sample_seconds = 0;
    for (const ProgramRecord& p : e.records) {
        programs.push_back(p.name);
        if (!p.described->launch.long_run)
            settings.repeat = std::max(settings.repeat, static_cast<int>(p.runs.size()));
    }
    return settings;
}

// The document of the run as a run's, what the import cannot know marked so, and where it came
// from.
ResultsDocument imported_document(const ImportSettings& s, const SavedOutputs& saved,
                                  const RunRecord& e, const RunSettings& settings,
                                  const std::vector<std::string>& programs,
                                  const std::vector<Failure>& failures, const json& files,
                                  const fs::path& folder) {
    const RunPlan plan{settings, s.build_dir, std::nullopt, programs, std::nullopt};
    ResultsDocument document = results_document(
        plan, e, drift_warnings(program_figures(e.records)), failures, folder.filename());
    mark_unknown(document, saved.runs);
    // Fit to publish only where the load it ran under is known, which no import can say.
    if (document.reportable) {
        document.reportable->reportable = false;
        document.reportable->reasons.push_back(
            {"imported",
             "the outputs were taken elsewhere: the machine's load while they ran is unknown",
             {}});
    }
    document.run.kept.unknown["imported"] = {
        {"from", fs::absolute(s.from).lexically_normal().string()},
        {"at", iso_time(std::time(nullptr))},
        {"times_from", "the files' modification times"},
        {"whets_file", saved.whets_file.empty()
                           ? json()
                           : json(saved.whets_file.lexically_relative(s.from).string())},
        {"files", files},
        {"ignored", saved.ignored}};
    return document;
}

// Each saved run recorded in the run folder, and whetbench's results file; false, with the
// reason, when a file cannot be written.
bool record_saved_runs(const ImportSettings& s, const SavedOutputs& saved,
                       std::vector<ReadRun>& reads, const std::string& whets,
                       const fs::path& folder, RunRecord& e, std::vector<Failure>& failures,
                       json& files, std::string& error) {
    for (std::size_t i = 0; i < saved.runs.size(); ++i) {
        const SavedRun& run = saved.runs[i];
        files.push_back(file_entry(run, reads[i], s.from));
        if (!record_saved_run(run, reads[i], folder, record_of(e, run.program, s), failures, error))
            return false;
    }
    return saved.whets_file.empty() || write_file(folder / "Whets.txt", whets, error);
}

}  // namespace

RunOutcome import_run(const ImportSettings& s) {
    RunOutcome outcome;
    std::string error;
    const std::optional<SavedOutputs> saved = find_saved_outputs(s.from, outcome.error);
    if (!saved) return outcome;
    std::error_code ec;
    if (!s.build_dir.empty() && !fs::is_regular_file(build_settings_file(s.build_dir), ec)) {
        outcome.error = "--build " + s.build_dir.string() +
                        " is not a build folder: it has no CMakeCache.txt (give the folder the "
                        "programs were built in, e.g. build/windows-x64, or --build-label NAME)";
        return outcome;
    }
    std::vector<ReadRun> reads;
    std::string whets;
    if (!read_saved_runs(*saved, reads, whets, outcome.error)) return outcome;
    const std::string digest = outputs_digest(*saved, reads, whets);
    if (const fs::path before = imported_before(s.out_dir, digest); !before.empty()) {
        outcome.error = "these outputs are imported already, as " + before.string() +
                        " (each is recorded once; remove that folder to import them again)";
        return outcome;
    }
    RunRecord e;
    for (const SavedRun& run : saved->runs) {
        const std::time_t t = modified(run.stdout_file);
        if (e.started == 0 || t < e.started) e.started = t;
        e.finished = std::max(e.finished, t);
    }
    const auto folder = imported_run_folder(s, e.started, outcome.error);
    if (!folder) return outcome;
    outcome.ran = true;
    outcome.folder = *folder;
    outcome.identity = new_run_identity();
    e.machine = import_machine(s);
    e.build = import_build(s);
    e.wall_seconds = NAN;
    std::vector<Failure> failures;
    json files = json::array();
    if (!record_saved_runs(s, *saved, reads, whets, *folder, e, failures, files, error)) {
        // A run folder not written whole fails the import, as a run's result files do.
        outcome.write_error = error;
        return outcome;
    }
    std::vector<std::string> copy_errors;
    write_utf8_copies(*folder, copy_errors);
    for (const auto& copy_error : copy_errors)
        failures.push_back({"benchkit", 1, "results_file", copy_error});
    label_imported_build(e);
    std::vector<std::string> programs;
    const RunSettings settings = imported_settings(s, e, programs);
    ResultsDocument document =
        imported_document(s, *saved, e, settings, programs, failures, files, *folder);
    document.run.kept.unknown["imported"]["sha256"] = digest;
    document.run.id = outcome.identity;
    write_run_files(outcome, document);
    if (outcome.write_error.empty()) record_in_history(outcome, document, settings);
    return outcome;
}

}  // namespace benchkit
