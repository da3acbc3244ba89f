#include "compare/run_columns.h"

#include <algorithm>

#include "report/report.h"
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
    c.compiler_label = build.compiler_label;
    c.options_label = build.options_label;
    c.build_type = build.build_type;
    c.flags = join({build.cxx_flags, build.cxx_flags_build_type}, " ");
    add_run_state(c, r, loaded.refused);
    return c;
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
    for (const auto& fact : facts) {
        std::vector<std::pair<std::string, std::vector<std::string>>> values;
        for (const auto& r : c.runs) {
            const std::string& v = r.*fact.field;
            auto it = std::find_if(values.begin(), values.end(),
                                   [&](const auto& known) { return known.first == v; });
            if (it == values.end()) {
                values.push_back({v, {r.label}});
            } else {
                it->second.push_back(r.label);
            }
        }
        if (values.size() < 2) continue;
        std::vector<std::string> parts;
        for (const auto& [value, labels] : values) {
            parts.push_back((value.empty() ? std::string("(not recorded)") : value) + " (" +
                            join(labels, ", ") + ")");
        }
        c.differences.push_back(std::string(fact.name) + ": " + join(parts, "; "));
    }
}

void note_runs(Comparison& c) {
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
