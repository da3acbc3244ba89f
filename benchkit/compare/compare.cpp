#include "compare/compare.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "compare/copies_comparison.h"
#include "compare/html_report.h"
#include "machine/machine.h"
#include "programs/programs.h"
#include "report/report.h"
#include "results/results.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

// ---- reading --------------------------------------------------------------------------------

bool load_run_file(const fs::path& file, LoadedRun& run, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    json results = json::parse(in, nullptr, false);
    if (results.is_discarded() || !results.is_object()) {
        error = file.string() + ": not a JSON object";
        return false;
    }
    const json schema = results.contains("schema") ? results["schema"] : json();
    if (!schema.is_number_integer() || schema.get<int>() < oldest_results_schema ||
        schema.get<int>() > results_schema_version) {
        error = file.string() + ": results.json of schema " +
                (results.contains("schema") ? results["schema"].dump() : std::string("(none)")) +
                ", this benchkit reads schema " + std::to_string(oldest_results_schema) + " to " +
                std::to_string(results_schema_version);
        return false;
    }
    for (const char* part : {"run", "programs", "figures", "validation"}) {
        const bool object = std::string(part) != "figures";
        if (!results.contains(part) ||
            (object ? !results[part].is_object() : !results[part].is_array())) {
            error = file.string() + ": not a run of benchkit: it has no \"" + part + "\" " +
                    (object ? "object" : "list");
            return false;
        }
    }
    run.file = file;
    run.results = std::move(results);
    return true;
}

namespace {

// A folder that holds a kit program's output or probes: a run folder, finished or not.
bool looks_like_run_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder / "probes", ec)) return true;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        for (const auto& program : program_names()) {
            if (name.rfind(program + ".", 0) == 0 && entry.path().extension() == ".stdout")
                return true;
        }
    }
    return false;
}

// The run folders directly below a folder, in the order their runs started.
bool load_folder_of_runs(const fs::path& folder, std::vector<LoadedRun>& runs, std::string& error,
                         std::vector<std::string>* skipped) {
    std::vector<LoadedRun> found;
    std::vector<std::string> unfinished;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::path file = entry.path() / "results.json";
        if (!entry.is_directory()) continue;
        if (!fs::is_regular_file(file)) {
            if (looks_like_run_folder(entry.path())) unfinished.push_back(entry.path().string());
            continue;
        }
        LoadedRun run;
        if (!load_run_file(file, run, error)) return false;
        found.push_back(std::move(run));
    }
    if (ec || found.empty()) {
        error = folder.string() + ": holds no results.json and no run folders with one";
        for (const auto& u : unfinished) error += "; " + u + " has no results.json";
        return false;
    }
    std::sort(unfinished.begin(), unfinished.end());
    for (const auto& u : unfinished) {
        const std::string note = "not compared: " + u +
                                 " has no results.json (a run that was stopped before it "
                                 "could write one)";
        if (skipped) {
            skipped->push_back(note);
        } else {
            error = note;
            return false;
        }
    }
    auto key = [](const LoadedRun& r) {
        const json& run = member(r.results, "run");
        return std::make_pair(text_of(run, "started"), r.file.parent_path().filename().string());
    };
    std::sort(found.begin(), found.end(),
              [&](const LoadedRun& a, const LoadedRun& b) { return key(a) < key(b); });
    for (auto& r : found) runs.push_back(std::move(r));
    return true;
}

}  // namespace

bool load_runs(const std::vector<fs::path>& inputs, std::vector<LoadedRun>& runs,
               std::string& error, std::vector<std::string>* skipped) {
    for (const auto& input : inputs) {
        std::error_code ec;
        if (fs::is_directory(input, ec)) {
            if (fs::is_regular_file(input / "results.json")) {
                LoadedRun run;
                if (!load_run_file(input / "results.json", run, error)) return false;
                runs.push_back(std::move(run));
            } else if (looks_like_run_folder(input)) {
                error = input.string() +
                        ": a run folder without results.json (a run that was stopped before it "
                        "could write one)";
                return false;
            } else if (!load_folder_of_runs(input, runs, error, skipped)) {
                return false;
            }
        } else if (fs::is_regular_file(input, ec)) {
            LoadedRun run;
            if (!load_run_file(input, run, error)) return false;
            runs.push_back(std::move(run));
        } else {
            error = input.string() + ": no such run folder or results.json";
            return false;
        }
    }
    if (runs.empty()) {
        error = "no runs to compare";
        return false;
    }
    return true;
}

// ---- building the comparison ----------------------------------------------------------------

namespace {

std::string build_name(const json& results) {
    std::string dir = text_of(member(member(results, "run"), "settings"), "build");
    if (dir.empty()) dir = text_of(member(results, "build"), "dir");
    std::string name = fs::path(dir).filename().string();
    if (name.empty()) name = fs::path(dir).parent_path().filename().string();
    if (name.empty()) name = text_of(member(results, "run"), "folder");
    return name.empty() ? "run" : name;
}

std::string memory_text(const json& bytes) {
    if (!bytes.is_number()) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", bytes.get<double>() / (1024.0 * 1024 * 1024));
    return text;
}

// Processor, logical processors, memory, OS and, unless `with_kernel` is false, the kernel.
std::string machine_text(const json& machine, bool with_kernel = true) {
    std::string processors;
    if (member(machine, "logical_processors").is_number_integer()) {
        processors =
            std::to_string(machine["logical_processors"].get<long long>()) + " logical processors";
    }
    return join(
        {text_of(machine, "cpu_model"), processors, memory_text(member(machine, "memory_bytes")),
         text_of(machine, "os"), with_kernel ? text_of(machine, "kernel") : ""},
        ", ");
}

// The first run of a program that has parsed output, or null.
const json* first_parsed(const json& results, const std::string& program) {
    const json& runs = member(member(member(results, "programs"), program.c_str()), "runs");
    if (!runs.is_array()) return nullptr;
    for (const auto& r : runs) {
        if (r.is_object() && r.contains("parsed") && r["parsed"].is_object()) return &r["parsed"];
    }
    return nullptr;
}

RunColumn run_column(const LoadedRun& loaded) {
    const json& r = loaded.results;
    const json& run = member(r, "run");
    const json& build = member(r, "build");
    const json& machine = member(r, "machine");
    RunColumn c;
    c.label = build_name(r);
    c.source = loaded.file.string();
    c.folder = text_of(run, "folder");
    c.started = text_of(run, "started");
    c.hostname = text_of(machine, "hostname");
    c.machine = machine_text(machine);
    c.processor = text_of(machine, "cpu_model");
    c.kernel = text_of(machine, "kernel");
    c.machine_identity = join({c.hostname, machine_text(machine, false)}, ": ");
    c.compiler = join({text_of(build, "compiler_id"), text_of(build, "compiler_version")}, " ");
    if (c.compiler.empty()) c.compiler = text_of(build, "compiler");
    c.compiler_label = text_of(build, "compiler_label");
    c.options_label = text_of(build, "options_label");
    c.build_type = text_of(build, "build_type");
    c.flags = join({text_of(build, "cxx_flags"), text_of(build, "cxx_flags_build_type")}, " ");
    const json& repeat = member(member(run, "settings"), "repeat");
    c.repeat = repeat.is_number_integer() ? repeat.get<int>() : 1;
    const json& validation = member(r, "validation");
    c.validation_passed = member(validation, "passed") == true;
    for (const auto& f : member(validation, "failures")) {
        if (text_of(f, "check") == "interrupted") continue;  // said by `interrupted`
        c.failures.push_back(text_of(f, "program") + ": " + text_of(f, "reason"));
    }
    const json& interrupted = member(run, "interrupted");
    if (interrupted.is_object()) {
        c.interrupted = text_of(interrupted, "signal");
        if (!text_of(interrupted, "during").empty())
            c.interrupted += " during " + text_of(interrupted, "during");
        std::vector<std::string> not_run;
        for (const auto& p : member(interrupted, "not_run")) {
            if (p.is_string()) not_run.push_back(p.get<std::string>());
        }
        if (!not_run.empty()) c.interrupted += "; not run: " + join(not_run, ", ");
        if (c.interrupted.empty()) c.interrupted = "interrupted";
    }
    for (const auto& p : member(member(run, "settings"), "programs")) {
        if (!p.is_string()) continue;
        const json& runs =
            member(member(member(r, "programs"), p.get<std::string>().c_str()), "runs");
        if (!runs.is_array() || runs.empty()) c.not_recorded.push_back(p.get<std::string>());
    }
    for (const auto& setting : member(run, "non_standard")) {
        if (setting.is_string()) c.non_standard.push_back(setting.get<std::string>());
    }
    for (const auto& w : member(r, "warnings")) c.warnings.push_back(text_of(w, "id"));
    return c;
}

// Column headings must tell the runs apart: the build's name; where two runs share it, the
// machine's name before it, or else the run folder's name; where even that is shared (one run
// given twice), a number after it.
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

std::optional<double> finite_number(const json& j) {
    if (!j.is_number()) return std::nullopt;
    const double v = j.get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

void gather_figure_rows(Comparison& c, const std::vector<LoadedRun>& runs) {
    std::map<std::string, std::size_t> index;
    const std::size_t n = runs.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (const auto& f : member(runs[i].results, "figures")) {
            const std::string program = text_of(f, "program"), figure = text_of(f, "figure");
            auto [it, fresh] = index.try_emplace(program + "/" + figure, c.figures.size());
            if (fresh) {
                FigureRow row{program, figure, text_of(f, "unit")};
                row.values.resize(n);
                row.cv.resize(n);
                row.decimals.assign(n, -1);
                row.samples.resize(n);
                row.stats.resize(n);
                row.ratios.resize(n);
                c.figures.push_back(std::move(row));
            }
            FigureRow& row = c.figures[it->second];
            row.values[i] = finite_number(member(f, "value"));
            row.cv[i] = finite_number(member(f, "cv"));
            const json& decimals = member(f, "decimals");
            if (decimals.is_number_integer()) row.decimals[i] = decimals.get<int>();
            row.samples[i] = known_samples(f);
            // A file without samples still has its value: one sample.
            if (row.samples[i].empty() && row.values[i]) row.samples[i] = {*row.values[i]};
            row.stats[i] = summarise(row.samples[i]);
        }
    }
    for (auto& row : c.figures) {
        if (!has_ratio(row.unit) || is_result_figure(row)) continue;
        const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
        for (std::size_t i = 1; i < n; ++i) {
            row.ratios[i] = estimate_ratio(row.samples[0], row.samples[i], higher);
        }
    }
}

// The facts a reader must know differ before reading a ratio, each with the runs that have
// each value.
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

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Whether the validation of `benchkit run` rejects this Result: the same check, section alone.
bool result_rejected(const WhetSection& section) {
    WhetOutput alone;
    alone.sections.push_back(section);
    for (const auto& f : validate_whetbench(alone)) {
        if (f.check == "result") return true;
    }
    return false;
}

void compare_whet_results(Comparison& c, const std::vector<LoadedRun>& runs) {
    const std::size_t n = runs.size();
    std::vector<const json*> parsed(n);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        parsed[i] = first_parsed(runs[i].results, "whetbench");
        any = any || parsed[i];
        c.runs[i].has_whet_results = parsed[i] && !member(*parsed[i], "sections").empty();
    }
    if (!any) return;
    for (int number = 1; number <= 8; ++number) {
        ResultRow row;
        row.number = number;
        row.reference = whet_reference_results[number - 1];
        row.tolerance = whet_result_tolerance[number - 1];
        row.exact = row.tolerance == 0;
        row.cells.resize(n);
        SectionRow section{number, "", whet_section_kind(number),
                           std::vector<std::optional<double>>(n),
                           std::vector<std::optional<double>>(n)};
        for (std::size_t i = 0; i < n; ++i) {
            if (!parsed[i]) continue;
            for (const auto& s : member(*parsed[i], "sections")) {
                if (member(s, "number") != number) continue;
                if (row.title.empty()) row.title = trimmed(text_of(s, "title"));
                ResultCell& cell = row.cells[i];
                cell.present = true;
                cell.text = trimmed(text_of(s, "result_text"));
                cell.value = finite_number(member(s, "result"));
                if (cell.value) {
                    const double scale = row.reference != 0 ? std::fabs(row.reference) : 1.0;
                    cell.relative_difference = std::fabs(*cell.value - row.reference) / scale;
                }
                WhetSection ws;
                ws.number = number;
                ws.result = cell.value;
                ws.result_text = cell.text;
                cell.flagged = result_rejected(ws);
                if (cell.flagged) {
                    c.runs[i].result_flags.push_back("N" + std::to_string(number) + " Result " +
                                                     cell.text);
                }
                break;
            }
        }
        section.title = row.title;
        if (const FigureRow* f =
                find_figure(c, "whetbench", "N" + std::to_string(number) + ".rate")) {
            section.rate = f->values;
        }
        if (const FigureRow* f =
                find_figure(c, "whetbench", "N" + std::to_string(number) + ".seconds")) {
            section.seconds = f->values;
        }
        c.whet_results.push_back(std::move(row));
        c.whet_sections.push_back(std::move(section));
    }
}

void gather_sort_rows(Comparison& c, const std::vector<LoadedRun>& runs) {
    std::set<long long> lengths;
    std::vector<std::pair<std::string, std::string>> routines;  // id, title
    for (const auto& r : runs) {
        const json* parsed = first_parsed(r.results, "sortbench");
        if (!parsed) continue;
        for (const auto& n : member(*parsed, "lengths")) {
            if (n.is_number_integer()) lengths.insert(n.get<long long>());
        }
        for (const auto& routine : member(*parsed, "routines")) {
            const std::string id = text_of(routine, "id");
            if (std::none_of(routines.begin(), routines.end(),
                             [&](const auto& known) { return known.first == id; })) {
                routines.emplace_back(id, text_of(routine, "title"));
            }
        }
    }
    c.sort_lengths.assign(lengths.begin(), lengths.end());
    for (const auto& [id, title] : routines) {
        SortRoutineRows rows{id, title, {}};
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::vector<std::optional<double>> times;
            for (long long n : c.sort_lengths) {
                const FigureRow* f = find_figure(c, "sortbench", id + "." + std::to_string(n));
                times.push_back(f ? f->values[i] : std::nullopt);
            }
            rows.us_per_call.push_back(std::move(times));
        }
        c.sort_routines.push_back(std::move(rows));
    }
}

}  // namespace

bool Comparison::any_flagged() const {
    return std::any_of(runs.begin(), runs.end(), [](const RunColumn& r) { return r.flagged(); });
}

bool Comparison::all_passed() const {
    return std::all_of(runs.begin(), runs.end(),
                       [](const RunColumn& r) { return r.validation_passed; });
}

Comparison compare_runs(const std::vector<LoadedRun>& runs, ColumnNames names) {
    Comparison c;
    for (const auto& r : runs) c.runs.push_back(run_column(r));
    make_labels_unique(c.runs);
    if (names == ColumnNames::by_host) label_columns_by_host(c, runs);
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
    gather_figure_rows(c, runs);
    find_differences(c);
    compare_whet_results(c, runs);
    gather_sort_rows(c, runs);
    c.copies = gather_copies(runs);
    return c;
}

const FigureRow* find_figure(const Comparison& c, const std::string& program,
                             const std::string& figure) {
    for (const auto& f : c.figures) {
        if (f.program == program && f.figure == figure) return &f;
    }
    return nullptr;
}

std::optional<double> ratio_to_first(const FigureRow& row, std::size_t run) {
    if (row.values.empty() || run >= row.values.size()) return std::nullopt;
    const auto& first = row.values[0];
    const auto& value = row.values[run];
    if (!first || !value || *first == 0) return std::nullopt;
    return *value / *first;
}

bool is_result_figure(const FigureRow& row) {
    const std::string suffix = ".result";
    return row.program == "whetbench" && row.figure.size() > suffix.size() &&
           row.figure.compare(row.figure.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string format_tolerance(double tolerance) {
    if (tolerance == 0) return "exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.0e", tolerance);
    return text;
}

std::string format_ratio(std::optional<double> ratio) {
    if (!ratio) return "n/a";
    char text[32];
    if (*ratio >= 0.995 && *ratio < 10) {
        std::snprintf(text, sizeof text, "%.2fx", *ratio);
    } else {
        std::snprintf(text, sizeof text, "%.3gx", *ratio);
    }
    return text;
}

namespace {

// A ratio's bound: the precision of format_ratio, without its "x".
std::string bound_text(double bound) {
    std::string text = format_ratio(bound);
    return text.substr(0, text.size() - 1);
}

std::string p_text(double p) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", p);
    return text;
}

}  // namespace

std::string ratio_words(const FigureRow& row, std::size_t run) {
    if (run == 0 || run >= row.ratios.size() || !has_ratio(row.unit) || is_result_figure(row))
        return "";
    const RatioEstimate& e = row.ratios[run];
    if (!e.ratio) return row.values[run] ? "n/a" : "";
    const bool higher = figure_direction(row.unit) == Direction::higher_is_better;
    std::string text = format_ratio(e.ratio);
    if (e.one_sample) {
        const char* way = *e.ratio == 1.0              ? "same"
                          : (*e.ratio > 1.0) == higher ? "faster"
                                                       : "slower";
        return text + " " + way + ", one sample";
    }
    if (e.low && e.high) text += " [" + bound_text(*e.low) + ", " + bound_text(*e.high) + "]";
    if (e.p_value) text += " p " + p_text(*e.p_value);
    return text + ": " + verdict_text(e.verdict);
}

std::string verdict_rule() {
    char text[1024];
    std::snprintf(
        text, sizeof text,
        "With at least two samples on each side, a ratio carries its %.0f%% interval in "
        "brackets (a bootstrap of the medians, %d resamples, fixed seed) and p, the two-sided "
        "Mann-Whitney U test; the verdict is faster or slower where the interval excludes 1 and "
        "p < %g, otherwise no clear difference (three samples a side cannot reach p < %g: use "
        "--repeat 4 or more). With one sample on a side the ratio stands alone, marked one "
        "sample, with no verdict. NOISY: a coefficient of variation above %g%%.",
        interval_level * 100, bootstrap_resamples, significance_level, significance_level,
        noisy_cv * 100);
    return text;
}

// ---- Markdown and CSV -----------------------------------------------------------------------

namespace {

std::string cv_words(const FigureRow& row, std::size_t run) {
    if (!row.cv[run]) return "";
    return "cv " + format_figure(json_number(*row.cv[run] * 100.0), "%") + "%" +
           (*row.cv[run] > noisy_cv ? " NOISY" : "");
}

std::string cell_text(const FigureRow& row, std::size_t run) {
    std::string text = format_figure(json_number(row.values[run]), row.unit,
                                     run < row.decimals.size() ? row.decimals[run] : -1);
    if (const std::string cv = cv_words(row, run); !cv.empty()) text += " " + cv;
    if (const std::string ratio = ratio_words(row, run); !ratio.empty()) text += " (" + ratio + ")";
    return text;
}

std::string md_escape(const std::string& s) {
    std::string out;
    for (char ch : s) {
        if (ch == '|')
            out += "\\|";
        else if (ch == '\n')
            out += ' ';
        else
            out += ch;
    }
    return out;
}

std::string relative_text(const ResultCell& cell, bool exact) {
    if (!cell.relative_difference) return "";
    if (*cell.relative_difference == 0) return "= reference";
    if (exact) return "not exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.1e off", *cell.relative_difference);
    return text;
}

std::string reference_text(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17f", v);
    return text;
}

// whetbench's labels; the options label only where it says more than the flags.
std::string labels_text(const RunColumn& r) {
    if (r.options_label.empty() || r.options_label == r.flags) return r.compiler_label;
    return join({r.compiler_label, r.options_label}, " / ");
}

bool same_machine(const Comparison& c) {
    for (const auto& r : c.runs) {
        if (r.machine != c.runs[0].machine || r.hostname != c.runs[0].hostname) return false;
    }
    return true;
}

void write_runs_table(std::ostringstream& out, const Comparison& c) {
    const bool one_machine = same_machine(c);
    if (one_machine) {
        out << "Machine: " << md_escape(join({c.runs[0].hostname, c.runs[0].machine}, ": "))
            << "\n\n";
    }
    std::vector<std::string> header = {"#",
                                       "run",
                                       "what",
                                       "compiler",
                                       "build type, flags",
                                       "whetbench labels",
                                       "validation",
                                       "whetbench Result"};
    if (!one_machine) header.insert(header.begin() + 3, "machine");
    std::vector<bool> right(header.size(), false);
    right[0] = true;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const RunColumn& r = c.runs[i];
        std::string validation =
            r.validation_passed ? "passed" : "FAILED (" + std::to_string(r.failures.size()) + ")";
        if (!r.interrupted.empty()) validation = "INTERRUPTED, " + validation;
        if (!r.not_recorded.empty()) validation += ", partial";
        std::string result = !r.has_whet_results ? "n/a"
                             : r.flagged()       ? "FLAGGED: " + join(r.result_flags, "; ")
                                                 : "within tolerance";
        std::vector<std::string> row = {std::to_string(i + 1),
                                        md_escape(r.label),
                                        md_escape(r.description.empty() ? r.folder : r.description),
                                        md_escape(r.compiler),
                                        md_escape(join({r.build_type, r.flags}, ", ")),
                                        md_escape(labels_text(r)),
                                        validation,
                                        md_escape(result)};
        if (!one_machine)
            row.insert(row.begin() + 3, md_escape(join({r.hostname, r.machine}, ": ")));
        rows.push_back(std::move(row));
    }
    out << markdown_table(header, rows, right) << "\n";
    for (const auto& r : c.runs) {
        for (const auto& f : r.failures)
            out << "- " << md_escape(r.label) << " failed: " << md_escape(f) << "\n";
        if (!r.warnings.empty()) {
            out << "- " << md_escape(r.label) << " warnings: " << md_escape(join(r.warnings, ", "))
                << "\n";
        }
    }
}

std::vector<std::string> run_header(const Comparison& c, std::vector<std::string> first) {
    for (const auto& r : c.runs) first.push_back(md_escape(r.label));
    return first;
}

void write_headline_table(std::ostringstream& out, const Comparison& c) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& p : program_registry()) {
        if (!p.headline) continue;
        const FigureRow* f = find_figure(c, p.name, p.headline->figure);
        if (!f) continue;
        std::vector<std::string> row = {p.headline->title, f->unit};
        for (std::size_t i = 0; i < c.runs.size(); ++i) row.push_back(cell_text(*f, i));
        rows.push_back(std::move(row));
    }
    if (rows.empty()) return;
    auto header = run_header(c, {"figure", "unit"});
    std::vector<bool> right(header.size(), true);
    right[0] = right[1] = false;
    out << "## Headline figures\n\n" << markdown_table(header, rows, right) << "\n";
}

void write_result_table(std::ostringstream& out, const Comparison& c) {
    if (c.whet_results.empty()) return;
    out << "## whetbench Result column\n\n"
        << "The reference is the reference arithmetic (single precision throughout). Each section "
           "may differ from it by its relative tolerance at most, the trailing digits in which the "
           "evaluation variants differ; FLAGGED marks a value beyond it.\n\n";
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : c.whet_results) {
        std::vector<std::string> cells = {
            row.title.empty() ? "N" + std::to_string(row.number) : row.title,
            reference_text(row.reference), format_tolerance(row.tolerance)};
        for (const auto& cell : row.cells) {
            if (!cell.present) {
                cells.push_back("n/a");
                continue;
            }
            std::string text = cell.text;
            const std::string relative = relative_text(cell, row.exact);
            if (!relative.empty()) text += " (" + relative + ")";
            if (cell.flagged) text += " FLAGGED";
            cells.push_back(text);
        }
        rows.push_back(std::move(cells));
    }
    auto header = run_header(c, {"section", "reference", "tolerance"});
    std::vector<bool> right(header.size(), true);
    right[0] = false;
    out << markdown_table(header, rows, right) << "\n";
}

void write_all_figures(std::ostringstream& out, const Comparison& c) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& f : c.figures) {
        if (is_result_figure(f)) continue;
        std::vector<std::string> row = {f.program, f.figure, f.unit};
        for (std::size_t i = 0; i < c.runs.size(); ++i) row.push_back(cell_text(f, i));
        rows.push_back(std::move(row));
    }
    if (rows.empty()) return;
    auto header = run_header(c, {"program", "figure", "unit"});
    std::vector<bool> right(header.size(), true);
    right[0] = right[1] = right[2] = false;
    out << "## All figures\n\n" << markdown_table(header, rows, right) << "\n";
}

void write_outliers(std::ostringstream& out, const Comparison& c) {
    std::vector<std::string> lines;
    for (const auto& f : c.figures) {
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const Statistics& s = f.stats[i];
            for (std::size_t k : s.outliers) {
                lines.push_back(md_escape(c.runs[i].label) + ", " + f.program + " " + f.figure +
                                ": sample " + std::to_string(k + 1) + " of " +
                                std::to_string(s.count) + ", " +
                                format_figure(json(f.samples[i][k]), f.unit) + " (median " +
                                format_figure(json_number(s.median), f.unit) + ")");
            }
        }
    }
    out << "## Outliers\n\nSamples more than " << outlier_mads
        << " median absolute deviations (scaled by 1.4826) from their run's median; they stay in "
           "every statistic.\n\n";
    if (lines.empty()) out << "None.\n";
    for (const auto& l : lines) out << "- " << l << "\n";
    out << "\n";
}

std::string csv_field(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char ch : s) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return q + "\"";
}

void write_context_table(std::ostringstream& out, const Comparison& c) {
    if (c.context.empty()) return;
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : c.context) {
        std::vector<std::string> cells = {row.title};
        for (const auto& cell : row.cells) cells.push_back(md_escape(cell));
        rows.push_back(std::move(cells));
    }
    auto header = run_header(c, {""});
    out << "## Machines\n\n"
        << markdown_table(header, rows, std::vector<bool>(header.size(), false)) << "\n";
}

}  // namespace

std::string comparison_markdown(const Comparison& c) {
    std::ostringstream out;
    out << "# benchkit compare: " << c.runs.size() << (c.runs.size() == 1 ? " run" : " runs")
        << "\n\n";
    if (!c.differences.empty()) {
        std::vector<std::string> facts;
        for (const auto& d : c.differences) facts.push_back(d.substr(0, d.find(':')));
        out << "**The runs differ in " << join(facts, ", ")
            << "**: the ratios measure those differences too.\n\n";
        for (const auto& d : c.differences) out << "- " << md_escape(d) << "\n";
        out << "\n";
    }
    for (const auto& note : c.notes) out << "- " << md_escape(note) << "\n";
    if (!c.notes.empty()) out << "\n";
    if (!c.runs.empty()) {
        out << "Values are medians where a run repeated its programs (cv: the coefficient of "
               "variation). In brackets: the ratio of the medians to the first run, "
            << md_escape(c.runs[0].label)
            << ", with the direction it means: above 1 is faster for rates (MWIPS, DMIPS, "
               "MFLOPS, MOPS, 1/s) and slower for times (s, ms, us); control counts (runs, "
               "calls, passes) get no ratio. "
            << verdict_rule() << "\n\n";
    }
    out << "## Runs\n\n";
    write_runs_table(out, c);
    out << "\n";
    write_context_table(out, c);
    write_headline_table(out, c);
    out << copies_comparison_markdown(c);
    write_result_table(out, c);
    write_all_figures(out, c);
    write_outliers(out, c);
    return out.str();
}

namespace {

std::string csv_optional(std::optional<double> v) {
    if (!v || !std::isfinite(*v)) return "";
    return json(*v).dump();
}

std::string csv_ratio(std::optional<double> v) {
    char text[32] = "";
    if (v) std::snprintf(text, sizeof text, "%.6g", *v);
    return text;
}

}  // namespace

std::string comparison_csv(const Comparison& c) {
    std::ostringstream out;
    out << "program,figure,unit";
    for (const auto& r : c.runs) out << "," << csv_field(r.label);
    for (std::size_t i = 1; i < c.runs.size(); ++i) {
        out << "," << csv_field(c.runs[i].label + "/" + c.runs[0].label);
    }
    // The spread of each run, then the interval, p and verdict of each ratio.
    for (const auto& r : c.runs) {
        for (const char* what : {"n", "mean", "sd", "min", "max", "cv"})
            out << "," << csv_field(r.label + " " + what);
    }
    for (std::size_t i = 1; i < c.runs.size(); ++i) {
        const std::string ratio = c.runs[i].label + "/" + c.runs[0].label;
        for (const char* what : {"low", "high", "p", "verdict"})
            out << "," << csv_field(ratio + " " + what);
    }
    out << "\n";
    for (const auto& f : c.figures) {
        out << csv_field(f.program) << "," << csv_field(f.figure) << "," << csv_field(f.unit);
        for (std::size_t i = 0; i < f.values.size(); ++i) {
            out << ","
                << csv_number(json_number(f.values[i]), i < f.decimals.size() ? f.decimals[i] : -1);
        }
        const bool ratio = has_ratio(f.unit) && !is_result_figure(f);
        for (std::size_t i = 1; i < c.runs.size(); ++i) {
            out << "," << (ratio ? csv_ratio(ratio_to_first(f, i)) : "");
        }
        // Mean, min and max with the decimals the program printed; sd and cv as computed.
        for (std::size_t i = 0; i < f.stats.size(); ++i) {
            const Statistics& s = f.stats[i];
            const int decimals = i < f.decimals.size() ? f.decimals[i] : -1;
            out << "," << s.count << "," << csv_number(json_number(s.mean), decimals) << ","
                << csv_optional(s.sd) << "," << csv_number(json_number(s.minimum), decimals) << ","
                << csv_number(json_number(s.maximum), decimals) << "," << csv_optional(s.cv);
        }
        for (std::size_t i = 1; i < c.runs.size(); ++i) {
            const RatioEstimate& e = f.ratios[i];
            out << "," << csv_ratio(e.low) << "," << csv_ratio(e.high) << ","
                << csv_ratio(e.p_value) << ","
                << (e.one_sample ? "one sample" : verdict_text(e.verdict));
        }
        out << "\n";
    }
    return out.str();
}

bool write_comparison_files(const Comparison& c, const fs::path& folder, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    const std::pair<const char*, std::string> files[] = {
        {"comparison.md", comparison_markdown(c)},
        {"comparison.csv", comparison_csv(c)},
        {"comparison.html", comparison_html(c)},
    };
    for (const auto& [name, text] : files) {
        if (!write_file(folder / name, text, error)) return false;
    }
    return true;
}

fs::path fresh_comparison_folder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    if (!folder.parent_path().empty()) fs::create_directories(folder.parent_path(), ec);
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate =
            n == 1 ? folder : fs::path(folder.string() + "-" + std::to_string(n));
        if (mkdir(candidate.c_str(), 0777) == 0) return candidate;
        if (errno != EEXIST) {
            error = "cannot create " + candidate.string() + ": " + std::strerror(errno);
            return {};
        }
        // A folder made for it beforehand is fine, as long as it holds no comparison yet.
        bool used = false;
        for (const char* name : {"comparison.md", "comparison.csv", "comparison.html"})
            used = used || fs::exists(candidate / name, ec);
        if (!used && fs::is_directory(candidate, ec)) return candidate;
    }
    error = "too many comparison folders named " + folder.string();
    return {};
}

// ---- many machines ----------------------------------------------------------------------------

void group_runs_by_build(std::vector<LoadedRun>& runs) {
    std::vector<std::string> builds;
    for (const auto& r : runs) {
        const std::string b = build_name(r.results);
        if (std::find(builds.begin(), builds.end(), b) == builds.end()) builds.push_back(b);
    }
    auto rank = [&](const LoadedRun& r) {
        return std::find(builds.begin(), builds.end(), build_name(r.results)) - builds.begin();
    };
    std::stable_sort(runs.begin(), runs.end(),
                     [&](const LoadedRun& a, const LoadedRun& b) { return rank(a) < rank(b); });
}

namespace {

// <host>/<run folder>/results.json: the host's name.
std::string host_folder_of(const LoadedRun& run) {
    return run.file.parent_path().parent_path().filename().string();
}

std::vector<ContextRow> machine_context(const std::vector<LoadedRun>& runs,
                                        const std::vector<RunColumn>& columns) {
    std::vector<ContextRow> rows = {{"build", {}},
                                    {"processor", {}},
                                    {"memory", {}},
                                    {"operating system", {}},
                                    {"compiler", {}}};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const json& machine = member(runs[i].results, "machine");
        std::string processors;
        if (member(machine, "logical_processors").is_number_integer()) {
            processors =
                std::to_string(machine["logical_processors"].get<long long>()) + " logical";
        }
        rows[0].cells.push_back(build_name(runs[i].results));
        rows[1].cells.push_back(join({text_of(machine, "cpu_model"), processors}, ", "));
        rows[2].cells.push_back(memory_text(member(machine, "memory_bytes")));
        rows[3].cells.push_back(join({text_of(machine, "os"), text_of(machine, "kernel")}, ", "));
        rows[4].cells.push_back(columns[i].compiler);
    }
    return rows;
}

}  // namespace

void label_columns_by_host(Comparison& c, const std::vector<LoadedRun>& runs) {
    std::set<std::string> builds;
    for (const auto& r : runs) builds.insert(build_name(r.results));
    for (std::size_t i = 0; i < runs.size() && i < c.runs.size(); ++i) {
        const std::string host = host_folder_of(runs[i]);
        c.runs[i].label = builds.size() > 1 ? host + ":" + build_name(runs[i].results) : host;
    }
    // One host's build given twice: the run folder tells them apart.
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        for (std::size_t j = 0; j < c.runs.size(); ++j) {
            if (i != j && c.runs[i].label == c.runs[j].label) {
                c.runs[i].label = host_folder_of(runs[i]) + ":" + c.runs[i].folder;
                break;
            }
        }
    }
    c.context = machine_context(runs, c.runs);
}

}  // namespace benchkit
