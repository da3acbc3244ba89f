#include "compare/run_columns.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "programs/registry.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

std::string build_name(const ResultsDocument& results) {
    std::string dir = results.run.settings.build;
    if (dir.empty()) dir = results.build.dir;
    std::string name = fs::path(dir).filename().string();
    if (name.empty()) name = fs::path(dir).parent_path().filename().string();
    if (name.empty()) name = results.run.folder;
    return name.empty() ? "run" : name;
}

namespace {

// Processor, logical processors, memory, OS and, unless `with_kernel` is false, the kernel.
std::string machine_text(const RecordedMachine& machine, bool with_kernel = true) {
    std::string processors;
    if (machine.logical_processors)
        processors = std::to_string(*machine.logical_processors) + " logical processors";
    return join({machine.cpu_model, processors, memory_text(machine.memory_bytes), machine.os,
                 with_kernel ? machine.kernel : ""},
                ", ");
}

// "SIGTERM during dhrybench; not run: sortbench"; "" for a run that was not interrupted.
std::string interruption_text(const std::optional<RecordedInterruption>& interrupted) {
    if (!interrupted) return "";
    std::string text = interrupted->signal;
    if (!interrupted->during.value_or("").empty()) text += " during " + *interrupted->during;
    if (!interrupted->not_run.empty()) text += "; not run: " + join(interrupted->not_run, ", ");
    return text.empty() ? "interrupted" : text;
}

// What the run's own record says of it: its checks, warnings, and what it did not run.
void add_run_state(RunColumn& c, const ResultsDocument& r,
                   const std::vector<std::string>& refused) {
    c.repeat = r.run.settings.repeat;
    c.validation_passed = r.validation.passed;
    for (const auto& f : r.validation.failures) {
        if (f.check == "interrupted") continue;  // said by `interrupted`
        c.failures.push_back(f.program + ": " + f.reason);
    }
    c.interrupted = interruption_text(r.run.interrupted);
    // A file that holds figures it cannot hold does not pass, whatever it says of itself.
    for (const auto& problem : refused) {
        c.validation_passed = false;
        c.failures.push_back("results.json: " + problem);
    }
    for (const auto& p : r.run.settings.programs) {
        const auto it = r.programs.find(p);
        if (it != r.programs.end() && !it->second.runs.empty()) continue;
        // A run of copies records its programs' runs per count.
        const bool as_copies = r.copies && std::any_of(r.copies->counts.begin(),
                                                       r.copies->counts.end(),
                                                       [&](const RecordedCount& count) {
                                                           return count.programs.count(p) > 0;
                                                       });
        if (!as_copies) c.not_recorded.push_back(p);
    }
    c.non_standard = r.run.non_standard;
    for (const auto& w : r.warnings) {
        c.warnings.push_back(w.id);
        c.warning_texts.push_back(w.id + ": " + w.message);
        if (w.id == "load_average_before" || w.id == "load_average_after") {
            c.load_tasks = r.machine.load_during_run ? r.machine.load_during_run
                                                     : r.machine.busy_processors_before;
        }
    }
}

std::string setting_number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A program's own setting in a run that did not run the program: it measured nothing.
const char* const not_run = "(not run)";

// The settings that change what is measured; the build, the programs asked for and the
// processor sample are told elsewhere or change no figure.
std::vector<std::pair<std::string, std::string>> settings_of(
    const RecordedSettings& s, const std::map<std::string, RecordedProgram>& programs) {
    auto of_program = [&](const std::string& program, double v) {
        if (programs.count(program) == 0) return std::string(not_run);
        // None recorded (benchkit import: no count was aimed at); a run's is above 0.
        return v > 0 ? setting_number(v) : std::string("(none)");
    };
    auto optional_number = [](const std::optional<double>& v) {
        return v ? setting_number(*v) : std::string("(default)");
    };
    auto optional_count = [](const std::optional<int>& v) {
        return v ? std::to_string(*v) : std::string("(default)");
    };
    auto target = [&](const std::string& program) {
        const auto it = s.target_ms.find(program);
        return it == s.target_ms.end() ? 0.0 : it->second;
    };
    std::vector<std::pair<std::string, std::string>> list = {
        {"repeat", std::to_string(s.repeat)},
        {"repeat_whetbench", s.repeat_whetbench ? "yes" : "no"},
        {"warmup", std::to_string(s.warmup)},
        {"target_cv", s.target_cv ? setting_number(*s.target_cv * 100) + " %" : "(none)"},
        {"min_runs", optional_count(s.min_runs)},
        {"max_runs", optional_count(s.max_runs)},
    };
    for (const auto& p : program_registry()) {
        if (p.launch.target)
            list.push_back({p.name + "_target_ms", of_program(p.name, target(p.name))});
    }
    list.push_back({"time_limit_seconds", optional_number(s.time_limit_seconds)});
    list.push_back({"copies", s.copies.value_or("(none)")});
    list.push_back({"cpus", s.cpus.value_or("(all)")});
    return list;
}

}  // namespace

RunColumn run_column(const LoadedRun& loaded) {
    const ResultsDocument& r = loaded.results;
    const RecordedMachine& machine = r.machine;
    const RecordedBuild& build = r.build;
    RunColumn c;
    c.label = build_name(r);
    c.source = loaded.file.string();
    c.folder = r.run.folder;
    c.started = r.run.started;
    c.hostname = machine.hostname;
    c.machine = machine_text(machine);
    c.processor = machine.cpu_model;
    c.kernel = machine.kernel;
    c.machine_identity = join({c.hostname, machine_text(machine, false)}, ": ");
    c.compiler = join({build.compiler_id, build.compiler_version}, " ");
    if (c.compiler.empty()) c.compiler = build.compiler;
    if (build.executable_kind) c.compiler += " (" + *build.executable_kind + ")";
    c.compiler_label = build.compiler_label;
    c.options_label = build.options_label;
    c.build_type = build.build_type;
    c.flags = join({build.cxx_flags, build.cxx_flags_build_type}, " ");
    c.build_origin = build.origin.value_or("");
    add_run_state(c, r, loaded.refused);
    c.settings = settings_of(r.run.settings, r.programs);
    return c;
}

std::string some_names(const std::vector<std::string>& names, std::size_t most,
                       const std::string& separator) {
    if (names.size() <= most) return join(names, separator);
    std::vector<std::string> shown(names.begin(), names.begin() + (most - 1));
    return join(shown, separator) + " and " + std::to_string(names.size() - shown.size()) + " more";
}

std::string validation_text(const RunColumn& r) {
    std::string text =
        r.validation_passed ? "passed" : "FAILED (" + std::to_string(r.failures.size()) + ")";
    if (!r.interrupted.empty()) text = "INTERRUPTED, " + text;
    if (!r.not_recorded.empty()) text += ", partial";
    return text;
}

void make_labels_unique(std::vector<RunColumn>& runs) {
    auto widen = [&](auto differ, auto relabel) {
        std::vector<std::string> labels;
        for (const auto& r : runs) labels.push_back(r.label);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            for (std::size_t j = 0; j < runs.size(); ++j) {
                if (i != j && labels[i] == labels[j] && differ(runs[i], runs[j])) {
                    runs[i].label = relabel(runs[i]);
                    break;
                }
            }
        }
    };
    widen([](const RunColumn& a, const RunColumn& b) { return a.hostname != b.hostname; },
          [](const RunColumn& r) { return r.hostname + ":" + r.label; });
    widen([](const RunColumn& a, const RunColumn& b) { return a.folder != b.folder; },
          [](const RunColumn& r) { return r.label.substr(0, r.label.find(':') + 1) + r.folder; });
    for (std::size_t i = 0; i < runs.size(); ++i) {
        int seen = 0;
        for (std::size_t j = 0; j < i; ++j) seen += runs[j].label == runs[i].label;
        if (seen > 0) runs[i].label += " (" + std::to_string(seen + 1) + ")";
    }
}

namespace {

// "value (a, b); other (c)": each value with the runs that have it. Many runs or many values
// (a fleet) are cut short, so that the line stays one a reader can take in.
std::string who_has_what(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& values) {
    constexpr std::size_t most = 8;
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < values.size() && i < most; ++i) {
        const auto& [value, labels] = values[i];
        parts.push_back((value.empty() ? std::string("(not recorded)") : value) + " (" +
                        some_names(labels, most) + ")");
    }
    std::string text = join(parts, "; ");
    if (values.size() > most)
        text += "; and " + std::to_string(values.size() - most) + " other values";
    return text;
}

}  // namespace

std::string programs_origin(const RunColumn& r) {
    return r.build_origin.empty() ? "built where they ran" : r.build_origin;
}

namespace {

// The fact's values in the order first seen, each with the runs that have it; a difference
// when there are two or more.
template <typename Value>
void add_difference(Comparison& c, const std::string& name, Value value_of) {
    std::vector<std::pair<std::string, std::vector<std::string>>> values;
    for (const auto& r : c.runs) {
        const std::string v = value_of(r);
        // Only the runs a program's setting applies to can differ in it.
        if (v == not_run) continue;
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& known) { return known.first == v; });
        if (it == values.end()) {
            values.push_back({v, {r.label}});
        } else {
            it->second.push_back(r.label);
        }
    }
    if (values.size() >= 2) c.differences.push_back(name + ": " + who_has_what(values));
}

}  // namespace

void find_differences(Comparison& c) {
    const struct {
        const char* name;
        std::string RunColumn::*field;
    } facts[] = {
        {"machine", &RunColumn::machine_identity},
        {"compiler", &RunColumn::compiler},
        {"flags", &RunColumn::flags},
        {"kernel", &RunColumn::kernel},
    };
    for (const auto& fact : facts)
        add_difference(c, fact.name, [&](const RunColumn& r) { return r.*fact.field; });
    // A build copied from elsewhere holds the code fixed; builds of their own may differ in it.
    add_difference(c, "programs", [](const RunColumn& r) { return programs_origin(r); });
    // Settings of benchkit run: a run aimed at 40 s of dhrybench measures other than one of 5 s.
    if (c.runs.empty()) return;
    for (std::size_t k = 0; k < c.runs[0].settings.size(); ++k) {
        add_difference(c, c.runs[0].settings[k].first, [&](const RunColumn& r) {
            return k < r.settings.size() ? r.settings[k].second : std::string();
        });
    }
}

namespace {

// Seconds since 1970 of an RFC 3339 time as results.json writes it ("2026-12-21T09:47:42+00:00",
// older files "+0000"); empty when it is not one.
std::optional<long long> epoch_seconds(const std::string& t) {
    int y, mo, d, h, mi, sec, oh = 0, om = 0;
    char sign = 'Z';
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &sec) != 6)
        return std::nullopt;
    const std::size_t zone = t.find_first_of("+-Z", 19);
    if (zone != std::string::npos && t[zone] != 'Z') {
        sign = t[zone];
        if (std::sscanf(t.c_str() + zone + 1, "%2d:%2d", &oh, &om) != 2 &&
            std::sscanf(t.c_str() + zone + 1, "%2d%2d", &oh, &om) != 2)
            return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = sec;
    const long long offset = (oh * 3600LL + om * 60LL) * (sign == '-' ? -1 : 1);
    return static_cast<long long>(timegm(&tm)) - offset;
}

std::string hours_text(long long seconds) {
    char text[32];
    if (seconds < 48 * 3600) {
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600.0);
    } else {
        std::snprintf(text, sizeof text, "%.1f days", seconds / 86400.0);
    }
    return text;
}

// Results kept from an earlier run beside new ones (a rerun of some hosts of a fleet): each run
// that started more than an hour before the newest is named with its run folder and start.
void note_older_runs(Comparison& c) {
    constexpr long long apart = 3600;
    std::optional<long long> newest;
    std::size_t newest_run = 0;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const auto t = epoch_seconds(c.runs[i].started);
        if (t && (!newest || *t > *newest)) {
            newest = t;
            newest_run = i;
        }
    }
    if (!newest) return;
    std::vector<std::string> older;
    for (const auto& r : c.runs) {
        const auto t = epoch_seconds(r.started);
        if (!t || *newest - *t <= apart) continue;
        older.push_back(r.label + " (run " + r.folder + ", started " + r.started + ", " +
                        hours_text(*newest - *t) + " earlier)");
    }
    if (older.empty()) return;
    c.notes.push_back("older results: " + some_names(older, 8, "; ") +
                      " started more than an hour before the newest run, " +
                      c.runs[newest_run].label + " (run " + c.runs[newest_run].folder +
                      ", started " + c.runs[newest_run].started +
                      "); each run's start is in the Runs table");
}

}  // namespace

void note_runs(Comparison& c) {
    note_older_runs(c);
    for (const auto& r : c.runs) {
        if (!r.interrupted.empty())
            c.notes.push_back(r.label + " was interrupted (" + r.interrupted + ")");
        if (!r.not_recorded.empty())
            c.notes.push_back(r.label + " is partial: no run of " + join(r.not_recorded, ", "));
        if (!r.non_standard.empty()) {
            c.notes.push_back(r.label + " is not a standard run: built with " +
                              join(r.non_standard, ", ") +
                              "; its figures do not compare with a standard run's");
        }
    }
}

}  // namespace benchkit
