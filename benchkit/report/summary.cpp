/*
 * Turns a results document into the Markdown text of the run's summary: a bullet list on build,
 * machine, wall time and verdict, then tables of figures. summary_markdown calls the write_
 * helpers in page order, and each appends to the same string stream. Two things are worked out
 * once and handed down: whether the run repeated, which picks the columns, and an index of the
 * figures by program and name, where the tables look up their values. The tables and the notes
 * below them compute CV and outliers from the samples as they go. Wrapping to the column limit
 * comes last, over the whole text.
 */
#include <cstdio>
#include <map>
#include <sstream>

#include "machine/machine.h"
#include "report/report.h"
#include "results/results.h"
#include "stats/stats.h"
#include "util/util.h"

namespace benchkit {

// The summary is read on terminals: no line wider than this.
constexpr std::size_t summary_columns = 100;

using nlohmann::json;

namespace {

// Text from results, shown in Markdown and on the terminal: never a row, raw HTML or an escape
// sequence.
std::string md(const std::string& s) { return markdown_cell(s); }

// The figures by "program/figure".
using FigureIndex = std::map<std::string, const RecordedFigure*>;

// The index points into the vector it is given, so that vector must outlive it and not grow
// meanwhile. Of two figures with the same program and name, the later one wins.
FigureIndex index_figures(const std::vector<RecordedFigure>& figures) {
    FigureIndex index;
    for (const auto& f : figures) index[f.program + "/" + f.figure] = &f;
    return index;
}

// Repeated: a fixed --repeat, or any figure with more than one sample (adaptive runs).
bool is_repeated(const ResultsDocument& results) {
    // The setting alone is not enough: an adaptive run may leave repeat at 1 and still hold
    // several samples of a figure.
    bool repeated = results.run.settings.repeat > 1;
    for (const auto& f : results.figures) repeated = repeated || known_samples(f).size() > 1;
    return repeated;
}

// The sort table's own precision: three decimals of a microsecond.
std::string fixed3(std::optional<double> value) {
    if (!value) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", *value);
    return text;
}

// "1.234 %", "5.100 % NOISY" above the threshold, "n/a" when not defined.
std::string cv_text(const Statistics& s) {
    // The CV is held as a fraction, so 0.051 is shown as 5.1 percent. It is empty where the
    // statistics could not define one.
    if (!s.cv) return "n/a";
    return format_figure(json(*s.cv * 100.0)) + " %" + (s.noisy() ? " NOISY" : "");
}

std::string load_text(const RecordedLoad& load) {
    // Both a load that was not recorded and an empty list count as unknown. Only the first entry
    // is shown, the one the caller labels as the 1 minute average.
    if (!load || load->empty()) return "unknown";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", load->front().value_or(0.0));
    return text;
}

void write_build_and_machine(std::ostream& out, const ResultsDocument& results) {
    const RecordedBuild& build = results.build;
    const RecordedMachine& machine = results.machine;
    out << "- build: " << md(build.dir) << " (" << md(build.compiler_id) << " "
        << md(build.compiler_version) << ", " << md(build.build_type) << ", flags "
        << md(build.cxx_flags) << " " << md(build.cxx_flags_build_type) << ")";
    // The labels are optional: without a compiler label the options label is left out too, as the
    // two are printed as a pair.
    if (!build.compiler_label.empty())
        out << "; " << labels_heading() << " " << md(build.compiler_label) << " / "
            << md(build.options_label);
    if (build.executable_kind) out << "; " << md(*build.executable_kind);
    out << "\n";
    out << "- machine: " << md(machine.cpu_model) << ", " << machine.logical_processors.value_or(0)
        << " logical processors, "
        << (machine.memory_bytes ? memory_text(machine.memory_bytes) : "memory unknown") << ", "
        << md(machine.os) << ", " << md(machine.kernel) << "\n";
    // An empty topology text drops the whole line, so the list shows no bullet without content.
    if (const std::string topology = topology_text(machine.topology); !topology.empty())
        out << "- processor: " << topology << "\n";
    out << "- load average (1 min) before / after: " << load_text(machine.load_average_before)
        << " / " << load_text(machine.load_average_after);
    if (machine.load_during_run) {
        char text[64];
        std::snprintf(text, sizeof text, "; about %.2f tasks during the run",
                      *machine.load_during_run);
        out << text;
    }
    out << "\n";
}

// The programs whose repetition stopped at its most runs above the target: "resizebench (CV
// 17.153 % after 8 runs)".
std::vector<std::string> target_missed(const ResultsDocument& results) {
    // The repetition record is raw JSON, unlike the typed members around it, so each member is
    // tested before it is read.
    std::vector<std::string> missed;
    for (const auto& [name, p] : results.programs) {
        const auto& r = p.repetition;
        // The object test has to come first, because value() throws on JSON that is not an object.
        // Programs that stopped for another reason than the run limit are passed over.
        if (!r.is_object() || r.value("stopped_by", "") != "max_runs") continue;
        const auto cv = r.find("headline_cv");
        const auto half = r.find("headline_half_width");
        std::string text = name + " (";
        // The half width is a fraction of the mean and is added only when recorded as a number:
        // 0.021 becomes ±2.1 percent, ahead of the CV.
        if (half != r.end() && half->is_number())
            text += "±" + format_figure(json(half->get<double>() * 100.0), "%") + " %, ";
        text += "CV ";
        // A CV that is absent or null still gives an entry, with "unknown" in its place, so the
        // program is named as having missed its target.
        text += cv != r.end() && cv->is_number()
                    ? format_figure(json(cv->get<double>() * 100.0), "%") + " %"
                    : "unknown";
        missed.push_back(text + " after " + std::to_string(p.runs.size()) + " runs)");
    }
    return missed;
}

// Writes one bullet in pieces: the time, how the programs were repeated, then the place among
// interleaved builds. The line ends only at the bottom, so an added clause must not break it.
// Without a recorded wall time the repetition and rounds are not mentioned either.
void write_wall_time(std::ostream& out, const ResultsDocument& results) {
    const RecordedRun& run = results.run;
    if (!run.wall_seconds) return;
    const double seconds = *run.wall_seconds;
    const RecordedSettings& settings = run.settings;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    out << "- wall time: " << text;
    // Minutes and seconds are cut, not rounded: 125.7 s gives "125.7 s (2 min 05 s)". The test
    // uses the unrounded value, so 59.97 prints as "60.0 s" with no minutes after it.
    if (seconds >= 60) {
        std::snprintf(text, sizeof text, " (%d min %02d s)", static_cast<int>(seconds) / 60,
                      static_cast<int>(seconds) % 60);
        out << text;
    }
    // A target CV takes precedence over a fixed repeat count, so only one of the two is described.
    // The target is a fraction, shown times 100.
    if (settings.target_cv) {
        out << ", short programs repeated until the 95 % interval of their mean was within ±"
            << format_figure(json(*settings.target_cv * 100.0)) << " % ("
            << settings.min_runs.value_or(0) << " to " << settings.max_runs.value_or(0) << " runs)";
        // Names the programs that used up their runs above the target; without this the sentence
        // before it would read as if all had reached it.
        if (const auto missed = target_missed(results); !missed.empty())
            out << "; NOT REACHED by " << md(join(missed, ", "));
    } else if (settings.repeat > 1) {
        out << ", short programs repeated " << settings.repeat << " times";
    }
    // Applies with either kind of repetition, or none. The positions give this build's place in
    // each round, in the order recorded.
    if (const auto& rounds = settings.rounds) {
        std::vector<std::string> places;
        for (int p : rounds->positions) places.push_back(std::to_string(p));
        out << ", in " << rounds->rounds << " rounds interleaved with the other builds of "
            << md(rounds->group) << " (seed " << rounds->seed << "; its place in each: "
            << join(places, ", ") << ")";
    }
    out << "\n";
}

// A run that was stopped, or that is not a standard run, says so first.
void write_run_notes(std::ostream& out, const RecordedRun& run) {
    // The three notes are independent, and a run may carry several. The program under way is named
    // only if recorded and not empty, so an interruption between programs reads without "during".
    if (const auto& stop = run.interrupted) {
        out << "- INTERRUPTED by " << md(stop->signal);
        if (!stop->during.value_or("").empty()) out << " during " << md(*stop->during);
        if (!stop->not_run.empty()) out << "; not run: " << md(join(stop->not_run, ", "));
        out << "\n";
    }
    // benchkit import: the outputs were taken elsewhere, the machine and the times not seen.
    if (const auto imported = run.kept.unknown.find("imported");
        imported != run.kept.unknown.end() && imported->is_object()) {
        out << "- imported from " << md(imported->value("from", "")) << " at "
            << md(imported->value("at", "")) << ": the programs ran elsewhere; what benchkit "
            << "could not see of the machine, the load and the runs is unknown\n";
    }
    // Any entry here marks the run, and all of them are named on the one line.
    if (!run.non_standard.empty()) {
        out << "- NOT A STANDARD RUN: built with " << md(join(run.non_standard, ", "))
            << "; its figures do not compare with a standard run's\n";
    }
}

// Fit to publish or not, and why not; the run failed on it where --reportable asked.
void write_reportable(std::ostream& out, const std::optional<RecordedReportable>& reportable) {
    // No record means no line at all, which differs from "no": fitness was not judged.
    if (!reportable) return;
    if (reportable->reportable) {
        out << "- reportable: yes\n";
        return;
    }
    // Only a run that was required to be reportable says that this fails it; otherwise the same
    // reasons are listed as information.
    out << "- reportable: "
        << (reportable->required ? "NO, which fails the run (--reportable)" : "no") << ", "
        << reportable->reasons.size() << " reason(s)\n";
    for (const auto& r : reportable->reasons)
        out << "  - " << md(r.id) << ": " << md(r.message) << "\n";
}

// The verdict comes from the recorded passed flag, not from the failure list being empty. The
// failures are listed whatever the flag says.
void write_verdict(std::ostream& out, const ResultsDocument& results, bool repeated) {
    const auto& failures = results.validation.failures;
    out << "- validation: "
        << (results.validation.passed
                ? "passed"
                : "FAILED, " + std::to_string(failures.size()) + " failure(s)")
        << "\n";
    for (const auto& f : failures) {
        out << "  - " << md(f.program);
        // The repetition is named only in a repeated run; with a single run it would tell the
        // reader nothing.
        if (repeated) out << " (run " << f.repetition << ")";
        out << ": " << md(f.reason) << "\n";
    }
    const auto& warnings = results.warnings;
    out << "- warnings: " << (warnings.empty() ? "none" : std::to_string(warnings.size())) << "\n";
    for (const auto& w : warnings) out << "  - " << md(w.id) << ": " << md(w.message) << "\n";
    write_reportable(out, results.reportable);
    // The blank line ends the bullet list, so that the table after it is not read as part of the
    // last item.
    out << "\n";
}

// The programs' main figures, a table for each program in the registry's order, headed by its
// name: narrow enough for a terminal.
void write_figure_table(std::ostream& out, const FigureIndex& figures, bool repeated) {
    // Header and alignment must keep the same number of columns as the rows built below: three for
    // a single run, seven for a repeated one. The first heading is left empty here and filled with
    // each program's name.
    std::vector<std::string> header = {"", "value", "unit"};
    std::vector<bool> right = {false, true, false};
    if (repeated) {
        header = {"", "median", "CV", "min", "max", "n", "unit"};
        right = {false, true, true, true, true, true, false};
    }
    for (const auto& described : program_registry()) {
        const std::string& program = described.name;
        std::vector<std::vector<std::string>> rows;
        // The registry decides which figures appear, their order and their labels. A figure the
        // run lacks is skipped, and a program left without rows gets no table.
        for (const auto& [name, label] : described.summary_rows) {
            auto it = figures.find(program + "/" + name);
            if (it == figures.end()) continue;
            const RecordedFigure& f = *it->second;
            // -1 stands for a figure with no recorded number of decimals.
            const int decimals = f.decimals.value_or(-1);
            const std::string value = format_figure(json_number(f.value), f.unit, decimals);
            if (!repeated) {
                rows.push_back({label, value, md(f.unit)});
                continue;
            }
            // CV and n are computed from the samples, while the median, min and max columns show
            // the values recorded with the figure.
            const Statistics s = summarise(known_samples(f));
            rows.push_back({label, value, cv_text(s),
                            format_figure(json_number(f.min), f.unit, decimals),
                            format_figure(json_number(f.max), f.unit, decimals),
                            std::to_string(s.count), md(f.unit)});
        }
        header[0] = program;
        if (!rows.empty())
            out << markdown_tables_within(header, rows, right, summary_columns) << "\n";
    }
}

// Names where a few of a program's figures are noisy; a count where most of its table is.
std::string noisy_text(const std::vector<std::pair<std::string, std::vector<std::string>>>& noisy,
                       const std::map<std::string, int>& figure_count) {
    std::vector<std::string> parts;
    for (const auto& [program, names] : noisy) {
        // Up to eight names are spelled out. With nine noisy figures of fourteen the text becomes
        // "9 of 14 figures". The lookup with at() throws for an unknown program, so the caller
        // must have counted every program it lists.
        parts.push_back(names.size() <= 8
                            ? program + " " + join(names, ", ")
                            : program + " " + std::to_string(names.size()) + " of " +
                                  std::to_string(figure_count.at(program)) + " figures");
    }
    return join(parts, "; ");
}

// Below the summary's tables: which figures vary more than the threshold, and the outliers.
void write_spread_notes(std::ostream& out, const std::vector<RecordedFigure>& figures) {
    // Both lists are vectors, not maps, to keep the order of the figures. A new entry starts when
    // the program differs from the last one, so the figures of a program must stand together;
    // otherwise it would be listed twice.
    std::vector<std::pair<std::string, int>> outliers;  // program, count
    std::vector<std::pair<std::string, std::vector<std::string>>> noisy;  // program, figures
    std::map<std::string, int> figure_count;
    for (const auto& f : figures) {
        const std::vector<double> samples = known_samples(f);
        const Statistics s = summarise(samples);
        // Counted before the noise test, since the total in "9 of 14" covers the steady figures
        // too.
        ++figure_count[f.program];
        if (s.noisy()) {
            if (noisy.empty() || noisy.back().first != f.program) noisy.push_back({f.program, {}});
            noisy.back().second.push_back(f.figure);
        }
        // A figure without outliers adds no entry, so a program is named only when its count is
        // above 0.
        if (s.outliers.empty()) continue;
        if (outliers.empty() || outliers.back().first != f.program) outliers.push_back({f.program, 0});
        outliers.back().second += static_cast<int>(s.outliers.size());
    }
    char threshold[32];
    // %g drops trailing zeros: a threshold of 0.05 would print as 5%.
    std::snprintf(threshold, sizeof threshold, "%g%%", noisy_cv * 100.0);
    if (!noisy.empty())
        out << "- NOISY, CV above " << threshold << ": " << noisy_text(noisy, figure_count) << "\n";
    std::vector<std::string> counts;
    for (const auto& [program, n] : outliers) counts.push_back(md(program) + " " + std::to_string(n));
    // This line is written even with nothing to report, so "none" shows that the samples were
    // looked at. It also closes the list with a blank line.
    out << "- outliers (" << outlier_rule_text() << "): "
        << (counts.empty() ? "none"
                           : join(counts, ", ") + "; each is listed in results.json (figures[]." +
                                 "outliers)")
        << "\n\n";
}

// A cell of the sort table: the median, with its CV where the run repeated.
std::string sort_cell(const RecordedFigure& f, bool repeated, bool& any_noisy) {
    // any_noisy is shared by all cells of a table: a cell may set it but never clears it, and the
    // caller then knows whether the star needs explaining. A noisy median of 12.3456 with a CV of
    // 0.0512 gives "12.346 (5.1%*)".
    std::string cell = fixed3(f.value);
    if (!repeated) return cell;
    // One decimal and a star keep the fourteen columns readable on a terminal.
    const Statistics st = summarise(known_samples(f));
    // Stays "n/a" when the samples define no CV.
    char cv[32] = "n/a";
    if (st.cv) std::snprintf(cv, sizeof cv, "%.1f%%", *st.cv * 100.0);
    any_noisy = any_noisy || st.noisy();
    return cell + " (" + cv + (st.noisy() ? "*" : "") + ")";
}

// A program's curves against a length as a table, series by length (sortbench's routines,
// microseconds per call, medians).
void write_curve_table(std::ostream& out, const ResultsDocument& results,
                       const FigureIndex& figures, bool repeated, const std::string& program,
                       const LengthCurves& curves) {
    // The first run's parsed output supplies only the shape of the table, its lengths and series.
    // The values come from the index, which covers all repetitions. A program that did not run, or
    // whose output was not parsed to an object, gets no table.
    const auto recorded = results.programs.find(program);
    if (recorded == results.programs.end() || recorded->second.runs.empty()) return;
    const json& parsed = recorded->second.runs[0].parsed;
    if (!parsed.is_object()) return;
    std::vector<long long> lengths;
    std::vector<SeriesAgainstLength> series;
    // Fills both vectors from the parsed output; they are the columns and rows of the table.
    curves.of_output(parsed, lengths, series);
    std::vector<std::string> header = {repeated ? curves.summary_heading_repeated
                                                : curves.summary_heading};
    std::vector<bool> right = {false};
    // Header and alignment grow together, one right-aligned column per length after the series
    // title.
    for (long long n : lengths) {
        header.push_back(std::to_string(n));
        right.push_back(true);
    }
    bool any_noisy = false;
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : series) {
        std::vector<std::string> row = {md(r.title)};
        for (long long n : lengths) {
            // The key must be composed as in index_figures: program, slash, then the name the
            // curves give this series and length. A figure not found shows as "n/a", which keeps
            // the row as wide as the header.
            auto it = figures.find(program + "/" + curves.figure(r.id, n));
            row.push_back(it == figures.end() ? "n/a"
                                              : sort_cell(*it->second, repeated, any_noisy));
        }
        rows.push_back(row);
    }
    if (!rows.empty()) out << markdown_tables_within(header, rows, right, summary_columns) << "\n";
    // The footnote appears only when some cell carries the star.
    if (any_noisy) out << "*: NOISY, a CV above " << noisy_cv * 100 << "%\n\n";
}

}  // namespace

// The order of the calls is the order of the page. Run notes come before the verdict, so a reader
// learns that a run was interrupted or not standard before seeing whether it passed.
std::string summary_markdown(const ResultsDocument& results) {
    std::ostringstream out;
    const bool repeated = is_repeated(results);
    out << "# benchkit run " << md(results.run.folder) << "\n\n";
    write_build_and_machine(out, results);
    write_wall_time(out, results);
    write_run_notes(out, results.run);
    write_verdict(out, results, repeated);
    // Built once for both kinds of table. It points into results.figures, which stays unchanged
    // for the whole call.
    const FigureIndex figures = index_figures(results.figures);
    write_figure_table(out, figures, repeated);
    if (repeated) write_spread_notes(out, results.figures);
    // A run of counts has no times to set out by length.
    if (!results.run.counting) {
        // Takes the programs in registry order; only those that describe curves against a length
        // get this second table.
        for (const auto& p : program_registry()) {
            if (p.sections.length_curves)
                write_curve_table(out, results, figures, repeated, p.name,
                                  *p.sections.length_curves);
        }
    }
    // Both sections are added without a test here, because each returns an empty text when the run
    // has nothing for it.
    out << copies_summary_markdown(results);
    out << counts_summary_markdown(results);
    // Wrapping has to wait until everything is in the stream, so that the sections made elsewhere
    // keep to the same width.
    return wrap_long_lines(out.str(), summary_columns);
}

// The reason parameter stays unnamed because this writer reports no failure of its own: it returns
// true, whatever the state of the stream.
bool write_summary_markdown(const RunOutputs& run, std::ostream& out, std::string&) {
    out << summary_markdown(run.document);
    return true;
}

// Converts the JSON to a document first, so both overloads give the same text for the same
// results.
std::string summary_markdown(const json& results) {
    return summary_markdown(results.get<ResultsDocument>());
}

}  // namespace benchkit
