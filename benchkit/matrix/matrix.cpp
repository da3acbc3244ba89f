#include "matrix/matrix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "compare/compare.h"
#include "history/history.h"
#include "machine/machine.h"
#include "process/process.h"
#include "programs/programs.h"
#include "report/report.h"
#include "results/results.h"
#include "run/run.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

// ---- presets --------------------------------------------------------------------------------

namespace {

struct RawPreset {
    json body;
    std::vector<std::string> inherits;
};

bool read_json_file(const fs::path& file, json& out, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    out = json::parse(in, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        error = file.string() + ": not a JSON object";
        return false;
    }
    return true;
}

std::string cache_value(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "ON" : "OFF";
    if (v.is_object() && v.contains("value")) return cache_value(v["value"]);
    return v.dump();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

std::string expand_macros(std::string s, const fs::path& source_dir, const std::string& preset) {
    const fs::path source = fs::absolute(source_dir).lexically_normal();
    std::string dir = source.string();
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    s = replace_all(s, "${sourceDir}", dir);
    s = replace_all(s, "${sourceParentDir}", fs::path(dir).parent_path().string());
    s = replace_all(s, "${sourceDirName}", fs::path(dir).filename().string());
    s = replace_all(s, "${presetName}", preset);
    return s;
}

// Fills `out` from the preset and its ancestors: own fields first, then the inherited presets
// in their order, each field taken from the first that sets it (CMake's rule).
bool resolve(const std::string& name, const std::map<std::string, RawPreset>& raw,
             std::set<std::string>& visiting, json& fields,
             std::map<std::string, std::string>& cache, std::string& error) {
    auto it = raw.find(name);
    if (it == raw.end()) {
        error = "a preset inherits \"" + name + "\", which CMakePresets.json does not define";
        return false;
    }
    if (!visiting.insert(name).second) {
        error = "presets inherit from each other in a circle through \"" + name + "\"";
        return false;
    }
    const json& body = it->second.body;
    for (const char* key : {"displayName", "binaryDir", "toolchainFile"}) {
        if (!fields.contains(key) && body.contains(key) && body[key].is_string())
            fields[key] = body[key];
    }
    if (body.contains("cacheVariables") && body["cacheVariables"].is_object()) {
        for (const auto& [k, v] : body["cacheVariables"].items()) {
            if (!cache.count(k) && !v.is_null()) cache[k] = cache_value(v);
        }
    }
    for (const auto& parent : it->second.inherits) {
        if (!resolve(parent, raw, visiting, fields, cache, error)) return false;
    }
    visiting.erase(name);
    return true;
}

}  // namespace

namespace {

// The compiler a toolchain file sets, into the preset's cache unless the preset names one, and
// whether its executables are Windows programs, which Wine starts here.
void read_toolchain_file(ConfigurePreset& p) {
    std::ifstream in(p.toolchain_file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    static const std::regex compiler(R"(set\(CMAKE_CXX_COMPILER\s+([^\s)]+)\s*\))");
    static const std::regex windows(R"(set\(CMAKE_SYSTEM_NAME\s+Windows\s*\))");
    std::smatch m;
    if (std::regex_search(file, m, compiler) && !p.cache.count("CMAKE_CXX_COMPILER"))
        p.cache["CMAKE_CXX_COMPILER"] = m[1];
    if (std::regex_search(file, windows)) p.launcher = "wine";
}

}  // namespace

bool read_configure_presets(const fs::path& source_dir, std::vector<ConfigurePreset>& presets,
                            std::string& error) {
    std::map<std::string, RawPreset> raw;
    std::vector<std::string> order;
    for (const char* file_name : {"CMakePresets.json", "CMakeUserPresets.json"}) {
        const fs::path file = source_dir / file_name;
        if (!fs::exists(file)) {
            if (std::string(file_name) == "CMakePresets.json") {
                error = file.string() + ": no such file (is " + source_dir.string() +
                        " the kit's source folder?)";
                return false;
            }
            continue;
        }
        json doc;
        if (!read_json_file(file, doc, error)) return false;
        if (!doc.contains("configurePresets")) continue;
        for (const auto& p : doc["configurePresets"]) {
            if (!p.contains("name") || !p["name"].is_string()) continue;
            RawPreset r{p, {}};
            if (p.contains("inherits")) {
                if (p["inherits"].is_string()) r.inherits.push_back(p["inherits"]);
                if (p["inherits"].is_array()) {
                    for (const auto& i : p["inherits"]) {
                        if (i.is_string()) r.inherits.push_back(i);
                    }
                }
            }
            const std::string name = p["name"];
            if (!raw.count(name)) order.push_back(name);
            raw[name] = std::move(r);
        }
    }
    presets.clear();
    for (const auto& name : order) {
        json fields = json::object();
        ConfigurePreset p;
        p.name = name;
        std::set<std::string> visiting;
        if (!resolve(name, raw, visiting, fields, p.cache, error)) return false;
        const json& body = raw[name].body;
        p.hidden = body.contains("hidden") && body["hidden"] == true;
        p.display_name = fields.value("displayName", "");
        if (fields.contains("binaryDir")) {
            p.binary_dir = expand_macros(fields["binaryDir"], source_dir, name);
        }
        if (fields.contains("toolchainFile") && fields["toolchainFile"].is_string()) {
            p.toolchain_file = expand_macros(fields["toolchainFile"], source_dir, name);
            read_toolchain_file(p);
        }
        presets.push_back(std::move(p));
    }
    return true;
}

std::string preset_compiler(const ConfigurePreset& p) {
    auto it = p.cache.find("CMAKE_CXX_COMPILER");
    return it == p.cache.end() || it->second.empty() ? "c++" : it->second;
}

std::string preset_flags(const ConfigurePreset& p) {
    auto get = [&](const std::string& key) {
        auto it = p.cache.find(key);
        return it == p.cache.end() ? std::string() : it->second;
    };
    std::string type = get("CMAKE_BUILD_TYPE");
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char ch) { return std::toupper(ch); });
    std::string flags = get("CMAKE_CXX_FLAGS");
    if (!type.empty()) {
        const std::string typed = get("CMAKE_CXX_FLAGS_" + type);
        if (!typed.empty()) flags += (flags.empty() ? "" : " ") + typed;
    }
    return flags;
}

// ---- toolchain check ------------------------------------------------------------------------

namespace {

std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// The line of a tool's output that says what went wrong: the first error line, else the last.
std::string telling_line(const std::string& out, const std::string& err) {
    std::string last;
    for (const std::string* text : {&err, &out}) {
        std::istringstream in(*text);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("error") != std::string::npos ||
                line.find("Error") != std::string::npos ||
                line.find("FAILED") != std::string::npos) {
                return line;
            }
            if (line.find_first_not_of(" \t") != std::string::npos && last.empty()) last = line;
        }
    }
    return last;
}

const char* trial_program = R"(#include <cmath>
#include <cstdio>
#include <vector>
int main(int argc, char**)
{
    std::vector<double> v(static_cast<std::size_t>(argc) + 2, 0.5);
    double sum = 0;
    for (double x : v) sum += std::sin(x);
    std::printf("%.3f\n", sum);
    return sum > 0 ? 0 : 1;
}
)";

// Wine starting the trial .exe would first make a Wine prefix of its own (some ten seconds);
// the build makes one, and here it must only be there and answer.
ToolchainCheck check_launcher(ToolchainCheck check, const std::string& launcher) {
    const fs::path path = find_program(launcher);
    ProcessCommand version;
    version.executable = path;
    version.arguments = {"--version"};
    version.timeout_seconds = 60;
    if (path.empty() || !run_process(version).exited_zero()) {
        check.reason = launcher + ", which runs a Windows build's programs here, is not on this " +
                       "machine (Debian packages wine, wine64 and wine32; ./kit deps installs them)";
        return check;
    }
    check.usable = true;
    return check;
}

}  // namespace

ToolchainCheck check_toolchain(const std::string& compiler, const std::string& flags,
                               const fs::path& scratch, const std::string& launcher) {
    ToolchainCheck check;
    check.compiler_path = find_program(compiler).string();
    if (check.compiler_path.empty()) {
        check.reason = compiler + " is not on this machine (not found on PATH)";
        return check;
    }
    std::error_code ec;
    fs::create_directories(scratch, ec);
    const fs::path source = scratch / "trial.cpp";
    const fs::path program = scratch / (launcher.empty() ? "trial" : "trial.exe");
    std::ofstream(source) << trial_program;
    ProcessCommand build;
    build.executable = check.compiler_path;
    build.arguments = split_words(flags);
    if (!launcher.empty()) build.arguments.push_back("-static");
    build.arguments.insert(build.arguments.end(), {"-o", program.string(), source.string()});
    build.timeout_seconds = 120;
    const ProcessResult built = run_process(build);
    const std::string what = compiler + (flags.empty() ? "" : " " + flags);
    if (!built.exited_zero()) {
        check.reason = what + " cannot build a C++ program on this machine: " +
                       telling_line(built.out, built.err);
        if (flags.find("-m32") != std::string::npos) {
            check.reason += " (32-bit builds need the 32-bit C++ runtime, Debian's g++-multilib)";
        }
        return check;
    }
    if (!launcher.empty()) return check_launcher(check, launcher);
    ProcessCommand run;
    run.executable = program;
    run.timeout_seconds = 60;
    const ProcessResult ran = run_process(run);
    if (!ran.exited_zero()) {
        check.reason =
            "a program built with " + what + " does not run here: it " + describe_ending(ran);
        return check;
    }
    check.usable = true;
    return check;
}

// ---- the matrix -----------------------------------------------------------------------------

fs::path default_source_dir() {
    if (fs::exists("CMakePresets.json")) return fs::current_path();
    const fs::path build = default_build_dir();
    const auto cache = read_cmake_cache(build / "CMakeCache.txt");
    auto it = cache.find("CMAKE_HOME_DIRECTORY");
    return it == cache.end() ? fs::current_path() : fs::path(it->second);
}

namespace {

struct Entry {
    ConfigurePreset preset;
    fs::path build_dir;
    std::string status = "pending";  // skipped, failed, built, ran
    std::string reason;
    fs::path results_file;
    bool passed = false;
    std::string history_error;  // why its run is not in the history store
};

bool make_matrix_folder(const fs::path& out_dir, fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    if (ec) {
        error = "cannot create " + out_dir.string() + ": " + ec.message();
        return false;
    }
    const std::string base = "matrix-" + local_time(std::time(nullptr), "%Y%m%d-%H%M%S");
    folder = fresh_folder(out_dir / base, "too many matrix folders named " + base, error);
    return !folder.empty();
}

// Runs a build tool with the status line following it; its output goes to the log files.
ProcessResult run_step(StatusLine& status, const fs::path& tool,
                       const std::vector<std::string>& args, const fs::path& cwd,
                       const fs::path& log_stem) {
    ProcessCommand command;
    command.executable = tool;
    command.arguments = args;
    command.working_directory = cwd;
    command.stdout_file = log_stem.string() + ".stdout";
    command.stderr_file = log_stem.string() + ".stderr";
    command.timeout_seconds = 3600;
    return run_process(
        command, [&](double elapsed, const std::string&) { status.update(elapsed, std::nullopt); });
}

std::string step_label(std::size_t index, std::size_t count, const std::string& what) {
    return "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] " + what;
}

void configure_and_build(const MatrixSettings& s, const fs::path& cmake, const fs::path& logs,
                         StatusLine& status, Entry& e, std::size_t index, std::size_t count) {
    status.begin(
        step_label(index, count, e.preset.name + ": checking " + preset_compiler(e.preset)));
    const ToolchainCheck check = check_toolchain(preset_compiler(e.preset), preset_flags(e.preset),
                                                 logs / ("trial-" + e.preset.name),
                                                 e.preset.launcher);
    if (!check.usable) {
        e.status = "skipped";
        e.reason = check.reason;
        status.end("skipped: " + check.reason);
        return;
    }
    status.end("usable");

    std::vector<std::string> configure = {"-S", s.source_dir.string(), "--preset", e.preset.name};
    if (!s.build_root.empty() || e.preset.binary_dir.empty())
        configure.insert(configure.end(), {"-B", e.build_dir.string()});
    for (const auto& d : s.defines) configure.push_back("-D" + d);
    status.begin(step_label(index, count, e.preset.name + ": configure"));
    ProcessResult r =
        run_step(status, cmake, configure, s.source_dir, logs / (e.preset.name + ".configure"));
    if (!r.exited_zero()) {
        e.status = "failed";
        e.reason = "configure " + describe_ending(r) + ": " + telling_line(r.out, r.err) +
                   " (log: " + (logs / (e.preset.name + ".configure.stderr")).string() + ")";
        status.end("FAILED");
        return;
    }
    status.end("done in " + StatusLine::format_seconds(r.wall_seconds));

    std::vector<std::string> build = {"--build", e.build_dir.string(), "--target"};
    const auto& programs = s.run.only.empty() ? program_names() : s.run.only;
    build.insert(build.end(), programs.begin(), programs.end());
    if (s.run.instructions) {
        // The counting builds that stand in for the programs under callgrind.
        for (const std::string& name : programs) {
            const ProgramDescription* d = program_description(name);
            if (d && d->counting && !d->counting->executable.empty())
                build.push_back(d->counting->executable);
        }
    }
    if (s.jobs > 0) build.insert(build.end(), {"-j", std::to_string(s.jobs)});
    status.begin(step_label(index, count, e.preset.name + ": build " + e.build_dir.string()));
    r = run_step(status, cmake, build, s.source_dir, logs / (e.preset.name + ".build"));
    if (!r.exited_zero()) {
        e.status = "failed";
        e.reason = "build " + describe_ending(r) + ": " + telling_line(r.out, r.err) +
                   " (log: " + (logs / (e.preset.name + ".build.stdout")).string() + ")";
        status.end("FAILED");
        return;
    }
    status.end("done in " + StatusLine::format_seconds(r.wall_seconds));
    e.status = "built";
}

// The builds' order in each round, by preset, as matrix.json records it; with --until-decided
// the plan of looks, what each look left undecided, and why the rounds stopped.
struct RoundsRecord {
    long long seed = 0;
    std::vector<std::vector<std::string>> order;
    json looks = json::array();    // {"round", "look", "undecided": ["PRESET PROGRAM FIGURE"]}
    json decided = json::array();  // the first look that decided each figure
    std::string stopped;           // decided, max rounds, budget, interrupted
};

json matrix_json(const std::vector<Entry>& entries, const MatrixSettings& s,
                 const std::optional<RoundsRecord>& rounds) {
    json list = json::array();
    for (const auto& e : entries) {
        list.push_back(
            {{"preset", e.preset.name},
             {"display_name", e.preset.display_name},
             {"build_dir", e.build_dir.string()},
             {"status", e.status},
             {"reason", e.reason},
             {"results", e.results_file.empty() ? json() : json(e.results_file.string())},
             {"passed", e.passed}});
    }
    json j = {{"schema", 1}, {"defines", s.defines}, {"presets", list}};
    j["rounds"] = rounds ? json{{"seed", rounds->seed}, {"order", rounds->order}} : json();
    if (rounds && s.until_decided) {
        const LookPlan& plan = *s.until_decided;
        j["until_decided"] = {
            {"first_look", plan.first_round},
            {"max_rounds", plan.max_rounds},
            {"looks_planned", plan.looks()},
            {"level_per_look", plan.level()},
            {"budget_seconds", s.budget_seconds ? json(*s.budget_seconds) : json()},
            {"rounds_run", rounds->order.size()},
            {"looks", rounds->looks},
            {"decided", rounds->decided},
            {"stopped", rounds->stopped}};
    }
    return j;
}

// The entries of the presets asked for, each with its build folder; false with the error when
// a preset is not there.
bool plan_entries(const MatrixSettings& s, std::vector<Entry>& entries, std::string& error) {
    std::vector<ConfigurePreset> presets;
    if (!read_configure_presets(s.source_dir, presets, error)) return false;
    const auto& names = s.presets.empty() ? matrix_default_presets : s.presets;
    for (const auto& name : names) {
        auto it = std::find_if(presets.begin(), presets.end(),
                               [&](const ConfigurePreset& p) { return p.name == name; });
        if (it == presets.end() || it->hidden) {
            error = "no configure preset named \"" + name + "\" in " +
                    (s.source_dir / "CMakePresets.json").string();
            return false;
        }
        Entry e;
        e.preset = *it;
        e.build_dir =
            s.build_root.empty() && !it->binary_dir.empty()
                ? fs::path(it->binary_dir)
                : (s.build_root.empty() ? s.source_dir / "build" : fs::absolute(s.build_root)) /
                      name;
        entries.push_back(std::move(e));
    }
    return true;
}

// What benchkit run gave for one build; false when it could not be run or its results are not
// whole.
bool note_run_outcome(StatusLine& status, Entry& e, const RunOutcome& r) {
    if (!r.history_error.empty()) status.note(e.preset.name + ": " + r.history_error);
    e.history_error = r.history_error;
    e.status = r.ran ? "ran" : "failed";
    e.passed = r.passed;
    if (!r.ran) e.reason = "benchkit run: " + r.error;
    if (r.ran && !r.write_error.empty()) {
        e.status = "failed";
        e.reason = r.write_error;
    }
    if (e.status == "failed") {
        status.note(e.preset.name + ": " + e.reason);
        return false;
    }
    e.results_file = r.folder / "results.json";
    status.note(e.preset.name + ": " + (r.passed ? "validation passed" : "validation FAILED") +
                ", results in " + r.folder.string());
    return r.passed;
}

RunSettings run_settings_for(const MatrixSettings& s, const fs::path& folder, const Entry& e) {
    RunSettings run = s.run;
    if (s.until_decided) {
        // Every round up to the last look may be run; the looks end them sooner.
        run.repeat = s.until_decided->max_rounds;
        run.target_cv.reset();
    }
    run.build_dir = e.build_dir;
    // The matrix's runs join the history of the results folder it was made in.
    run.history_file = history_path(s.run.history_file, fs::absolute(s.run.out_dir));
    run.out_dir = folder;
    run.defines = s.defines;
    return run;
}

// benchkit run on one build, all its repetitions at once (runs of copies).
bool run_build(const MatrixSettings& s, const fs::path& folder, StatusLine& status, Entry& e,
               std::size_t index, std::size_t count) {
    status.note(
        step_label(index, count, e.preset.name + ": benchkit run --build " + e.build_dir.string()));
    return note_run_outcome(status, e, run_kit(run_settings_for(s, folder, e)));
}

// Whether the build is left to run; a build not reached after an interrupt is failed.
bool runnable(Entry& e, bool& trouble) {
    if (interrupt_signal() != 0 && (e.status == "built" || e.status == "pending")) {
        e.status = "failed";
        e.reason = "not run: benchkit was interrupted";
        trouble = true;
        return false;
    }
    if (e.status != "built") {
        trouble = trouble || e.status == "failed";
        return false;
    }
    return true;
}

// Runs every build that was built, one after another; true when any build failed, did not pass
// or did not run.
bool run_builds_in_turn(const MatrixSettings& s, const fs::path& folder, StatusLine& status,
                        std::vector<Entry>& entries) {
    bool trouble = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (runnable(entries[i], trouble))
            trouble = !run_build(s, folder, status, entries[i], i, entries.size()) || trouble;
    }
    return trouble;
}

// The most rounds the settings can ask for: every repetition of the short programs, or the
// plan's last look.
int most_rounds(const MatrixSettings& s) {
    if (s.until_decided) return s.until_decided->max_rounds;
    return s.run.target_cv ? s.run.max_runs : s.run.repeat;
}

// One look at the rounds so far: every build's headline figures against the first build's,
// paired by round, adjusted in the headline family (held to its share of half the rate, as
// beside other families) and tested at the plan's level per look. Appends the look to the
// record; true when no figure is left undecided.
bool look_at_rounds(const MatrixSettings& s, const std::vector<Entry>& entries,
                    const std::vector<std::size_t>& active,
                    const std::vector<KitSessionHandle>& sessions, int round, int look,
                    RoundsRecord& record, StatusLine& status) {
    const LookPlan& plan = *s.until_decided;
    json undecided = json::array();
    const auto base = kit_session_headlines(*sessions[active[0]]);
    for (std::size_t k = 1; k < active.size(); ++k) {
        const std::size_t b = active[k];
        const auto other = kit_session_headlines(*sessions[b]);
        std::vector<RatioEstimate> estimates;
        std::vector<std::string> names;
        std::vector<bool> higher;
        for (const HeadlineSamples& h : base) {
            auto it = std::find_if(other.begin(), other.end(), [&](const HeadlineSamples& o) {
                return o.program == h.program && o.figure == h.figure;
            });
            if (it == other.end()) continue;
            std::vector<double> x, y;
            for (const auto& [r, value] : h.by_round) {
                auto at = it->by_round.find(r);
                if (at == it->by_round.end()) continue;
                x.push_back(value);
                y.push_back(at->second);
            }
            if (x.size() < 2) continue;  // a program that does not repeat gets no verdict
            const bool up = figure_direction(h.unit) != Direction::lower_is_better;
            estimates.push_back(estimate_paired_ratio(x, y, up, s.equivalence_percent));
            names.push_back(entries[b].preset.name + " " + h.program + " " + h.figure);
            higher.push_back(up);
        }
        std::vector<std::optional<double>> p, same;
        for (const auto& e : estimates) {
            p.push_back(e.p_value);
            same.push_back(e.equivalence_p);
        }
        const auto q = benjamini_hochberg(p), q_same = benjamini_hochberg(same);
        for (std::size_t f = 0; f < estimates.size(); ++f) {
            RatioEstimate& e = estimates[f];
            const auto half = [](std::optional<double> v) {
                return v ? std::optional<double>(std::min(1.0, *v * 2)) : v;
            };
            e.p_adjusted = half(q[f]);
            e.equivalence_adjusted = half(q_same[f]);
            decide_at_look(e, higher[f], plan.looks());
            const bool decided = e.verdict == Verdict::faster || e.verdict == Verdict::slower ||
                                 e.verdict == Verdict::equivalent;
            if (!decided) {
                undecided.push_back(names[f]);
                continue;
            }
            const bool known = std::any_of(record.decided.begin(), record.decided.end(),
                                           [&](const json& d) { return d["figure"] == names[f]; });
            if (!known)
                record.decided.push_back({{"figure", names[f]},
                                          {"verdict", verdict_text(e.verdict)},
                                          {"ratio", e.ratio ? json(*e.ratio) : json()},
                                          {"round", round},
                                          {"look", look}});
        }
    }
    record.looks.push_back({{"round", round}, {"look", look}, {"undecided", undecided}});
    std::string left;
    for (const auto& u : undecided) left += (left.empty() ? "" : ", ") + u.get<std::string>();
    status.note("look " + std::to_string(look) + " of " + std::to_string(plan.looks()) +
                " (round " + std::to_string(round) + "): " +
                (left.empty() ? "every headline figure decided" : "undecided: " + left));
    return undecided.empty();
}

// A build whose run a signal stopped before its last round is not one that ran: its status
// says so, and its reason which rounds it ran and which it did not.
void note_stopped_rounds(Entry& e, const RoundsRecord& record, int rounds) {
    const int signal = interrupt_signal();
    if (signal == 0 || e.status != "ran") return;
    int ran = 0;
    for (const auto& order : record.order)
        ran += std::count(order.begin(), order.end(), e.preset.name) > 0;
    if (ran >= rounds) return;
    e.status = "interrupted";
    e.reason = "benchkit received " + signal_name(signal) + " after " +
               std::to_string(ran) + " of " + std::to_string(rounds) + " rounds; not run: " +
               (ran + 1 == rounds ? "round " + std::to_string(rounds)
                                  : "rounds " + std::to_string(ran + 1) + "-" +
                                        std::to_string(rounds));
}

// Runs every build that was built in interleaved rounds: each round runs every build's
// programs once, in an order shuffled per round, so that a machine whose speed drifts slows
// every build alike and each round's samples can be compared side by side.
bool run_builds_in_rounds(const MatrixSettings& s, const fs::path& folder, StatusLine& status,
                          std::vector<Entry>& entries, RoundsRecord& record) {
    bool trouble = false;
    std::vector<std::size_t> active;  // entries with a session
    std::vector<KitSessionHandle> sessions(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!runnable(entries[i], trouble)) continue;
        RunSettings run = run_settings_for(s, folder, entries[i]);
        run.rounds = RoundsSetting{folder.filename().string(), record.seed, 0, {},
                                   most_rounds(s)};
        RunOutcome outcome;
        status.note(step_label(i, entries.size(),
                               entries[i].preset.name + ": preparing the run of " +
                                   entries[i].build_dir.string()));
        sessions[i] = start_kit_session(run, outcome);
        if (!sessions[i]) {
            trouble = !note_run_outcome(status, entries[i], outcome) || trouble;
            continue;
        }
        prepare_kit_session(*sessions[i]);
        active.push_back(i);
    }
    const int rounds = most_rounds(s);
    const auto orders = round_orders(record.seed, active.size(), rounds);
    const auto rounds_start = std::chrono::steady_clock::now();
    double last_round_seconds = 0;
    for (int round = 1; round <= rounds && interrupt_signal() == 0; ++round) {
        const auto round_start = std::chrono::steady_clock::now();
        if (s.budget_seconds && round > 1 &&
            std::chrono::duration<double>(round_start - rounds_start).count() +
                    last_round_seconds > *s.budget_seconds) {
            record.stopped = "budget";
            status.note("the budget of " + StatusLine::format_seconds(*s.budget_seconds) +
                        " leaves no time for round " + std::to_string(round));
            break;
        }
        bool ran = false;
        std::vector<std::string> order;
        for (std::size_t place = 0; place < active.size() && interrupt_signal() == 0; ++place) {
            const std::size_t i = active[orders[static_cast<std::size_t>(round - 1)][place]];
            status.note("round " + std::to_string(round) + " of at most " +
                        std::to_string(rounds) + ": " + entries[i].preset.name);
            if (run_kit_round(*sessions[i], round, static_cast<int>(place) + 1)) {
                ran = true;
                order.push_back(entries[i].preset.name);
            }
        }
        if (!ran) break;
        record.order.push_back(std::move(order));
        last_round_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - round_start).count();
        if (s.until_decided && interrupt_signal() == 0 && round >= s.until_decided->first_round &&
            look_at_rounds(s, entries, active, sessions, round,
                           round - s.until_decided->first_round + 1, record, status)) {
            record.stopped = "decided";
            break;
        }
    }
    if (s.until_decided) {
        if (interrupt_signal() != 0) record.stopped = "interrupted";
        else if (record.stopped.empty()) record.stopped = "max rounds";
        if (record.stopped != "max rounds" && record.stopped != "interrupted")
            for (std::size_t i : active) end_kit_session_rounds(*sessions[i], record.stopped);
    }
    for (std::size_t i : active) {
        const RunOutcome outcome = finish_kit_session(*sessions[i]);
        trouble = !note_run_outcome(status, entries[i], outcome) || trouble;
        note_stopped_rounds(entries[i], record, rounds);
    }
    return trouble;
}

// The comparison of every build that ran, with the skipped and failed ones as notes; false
// with the error when none ran or the files cannot be written.
bool compare_builds(const std::vector<Entry>& entries, MatrixOutcome& outcome, bool& trouble,
                    double equivalence_percent, int looks) {
    std::vector<LoadedRun> runs;
    std::vector<std::string> descriptions, notes;
    for (const auto& e : entries) {
        if (e.status == "skipped") notes.push_back("skipped " + e.preset.name + ": " + e.reason);
        if (e.status == "failed") notes.push_back("FAILED " + e.preset.name + ": " + e.reason);
        if (e.status == "interrupted")
            notes.push_back("INTERRUPTED " + e.preset.name + ": " + e.reason);
        if (e.results_file.empty()) continue;
        LoadedRun run;
        std::string error;
        if (!load_run_file(e.results_file, run, error)) {
            notes.push_back("FAILED " + e.preset.name + ": " + error);
            trouble = true;
            continue;
        }
        runs.push_back(std::move(run));
        descriptions.push_back(e.preset.display_name);
    }
    if (runs.empty()) {
        outcome.error = "no build could be run; see " + (outcome.folder / "matrix.json").string();
        for (const auto& n : notes) outcome.error += "\n  " + n;
        return false;
    }
    Comparison c = compare_runs(runs, ColumnNames::by_build, equivalence_percent, looks);
    if (looks > 1)
        notes.push_back("the rounds went on until the headline figures were decided, looking " +
                        std::string("at most ") + std::to_string(looks) +
                        " times: every verdict is held to the rate over that many looks (see "
                        "matrix.json's until_decided)");
    for (std::size_t i = 0; i < c.runs.size(); ++i) c.runs[i].description = descriptions[i];
    c.notes.insert(c.notes.begin(), notes.begin(), notes.end());
    if (!write_comparison_files(c, outcome.folder, outcome.error)) return false;
    outcome.markdown = comparison_markdown(c);
    trouble = trouble || c.any_flagged();
    return true;
}

// A seed from the system, within the integers a JSON reader keeps exactly.
long long drawn_seed() {
    std::random_device device;
    const unsigned long long bits = (static_cast<unsigned long long>(device()) << 32) ^ device();
    return static_cast<long long>(bits & ((1ULL << 53) - 1));
}

}  // namespace

std::vector<std::vector<std::size_t>> round_orders(long long seed, std::size_t builds,
                                                   int rounds) {
    std::mt19937_64 random(static_cast<unsigned long long>(seed));
    std::vector<std::vector<std::size_t>> orders;
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::size_t> order(builds);
        for (std::size_t k = 0; k < builds; ++k) order[k] = k;
        // Fisher-Yates with the modulo: std::shuffle's draws differ between standard libraries.
        for (std::size_t k = builds; k > 1; --k) std::swap(order[k - 1], order[random() % k]);
        orders.push_back(std::move(order));
    }
    return orders;
}

MatrixOutcome run_matrix(const MatrixSettings& s) {
    MatrixOutcome outcome;
    std::vector<Entry> entries;
    if (!plan_entries(s, entries, outcome.error)) return outcome;
    const fs::path cmake = find_program("cmake");
    if (cmake.empty()) {
        outcome.error = "cmake is not on PATH";
        return outcome;
    }
    if (!make_matrix_folder(fs::absolute(s.run.out_dir), outcome.folder, outcome.error))
        return outcome;
    const fs::path logs = outcome.folder / "build-logs";
    fs::create_directories(logs);

    StatusLine status(stderr, s.run.show_progress);
    // Every build first, so that no compiler runs between or beside the measurements.
    for (std::size_t i = 0; i < entries.size() && interrupt_signal() == 0; ++i) {
        configure_and_build(s, cmake, logs, status, entries[i], i, entries.size());
    }
    std::optional<RoundsRecord> rounds;
    bool trouble = false;
    if (s.run.copies.empty()) {
        rounds.emplace();
        rounds->seed = s.round_seed ? *s.round_seed : drawn_seed();
        trouble = run_builds_in_rounds(s, outcome.folder, status, entries, *rounds);
    } else {
        trouble = run_builds_in_turn(s, outcome.folder, status, entries);
    }
    outcome.interrupted_by = interrupt_signal();
    if (!write_file(outcome.folder / "matrix.json",
                    matrix_json(entries, s, rounds).dump(2, ' ', false,
                                                         json::error_handler_t::replace) +
                        "\n",
            outcome.error)) {
        return outcome;
    }
    if (!compare_builds(entries, outcome, trouble, s.equivalence_percent,
                        s.until_decided ? s.until_decided->looks() : 1))
        return outcome;
    for (const auto& e : entries) {
        if (!e.history_error.empty())
            outcome.not_stored.push_back(e.preset.name + ": " + e.history_error);
    }
    outcome.exit_status = trouble ? 1 : outcome.not_stored.empty() ? 0 : 3;
    if (outcome.interrupted_by != 0) outcome.exit_status = 128 + outcome.interrupted_by;
    return outcome;
}

}  // namespace benchkit
