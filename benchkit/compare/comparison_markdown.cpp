// The comparison as Markdown: the differences, the runs, the headline figures, the copies, the
// Result column, every figure and the outliers.
#include <algorithm>
#include <cstdio>
#include <sstream>

#include "compare/compare.h"
#include "compare/copies_comparison.h"
#include "compare/fleet.h"
#include "compare/run_columns.h"
#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {

using nlohmann::json;

namespace {

// The cv is held as a fraction and shown as a percentage, so 0.05 is formatted from 5.0. The NOISY
// test uses the fraction, which means noisy_cv has to be a fraction too. A run without a cv gives
// an empty string, which cell_text leaves out together with its space.
std::string cv_words(const FigureRow& row, std::size_t run) {
    if (!row.cv[run]) return "";
    return "cv " + format_figure(json_number(*row.cv[run] * 100.0), "%") + "%" +
           (*row.cv[run] > noisy_cv ? " NOISY" : "");
}

// One cell of the headline and figure tables: the value, then " 1 copy", the cv and the bracketed
// ratio, each only if there is one. The decimals fall back to -1 when the row has none for this
// run.
std::string cell_text(const Comparison& c, const FigureRow& row, std::size_t run) {
    std::string text = format_figure(json_number(row.values[run]), row.unit,
                                     run < row.decimals.size() ? row.decimals[run] : -1);
    if (run < row.one_copy.size() && row.one_copy[run]) text += " 1 copy";
    if (const std::string cv = cv_words(row, run); !cv.empty()) text += " " + cv;
    if (const std::string ratio = ratio_words(c, row, run); !ratio.empty())
        text += " (" + markdown_cell(ratio) + ")";
    return text;
}

// Characters, not bytes: a UTF-8 sequence is one column.
std::size_t columns_of(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
    return n;
}

// The table split by columns to fit a terminal of 100 as markdown_tables_within does; a cell too
// long to fit beside the `kept` columns even alone (a verdict with its load, a long machine)
// becomes "note N", its text in a list below the table, wrapped as the prose is.
std::string tables_within_100(const std::vector<std::string>& header,
                              std::vector<std::vector<std::string>> rows,
                              const std::vector<bool>& right, std::size_t kept) {
    constexpr std::size_t columns = 100;
    std::size_t kept_width = 1;
    for (std::size_t i = 0; i < kept && i < header.size(); ++i) {
        std::size_t width = std::max<std::size_t>(3, columns_of(header[i]));
        for (const auto& row : rows)
            if (i < row.size()) width = std::max(width, columns_of(row[i]));
        kept_width += width + 3;
    }
    const std::size_t room = kept_width + 4 < columns ? columns - kept_width - 3 : 3;
    std::vector<std::string> notes;
    for (auto& row : rows) {
        for (std::size_t i = kept; i < row.size() && i < header.size(); ++i) {
            if (columns_of(row[i]) <= room) continue;
            notes.push_back("- note " + std::to_string(notes.size() + 1) + ", " + row[0] + ", " +
                            header[i] + ": " + row[i]);
            row[i] = "note " + std::to_string(notes.size());
        }
    }
    std::string out = markdown_tables_within(header, rows, right, columns, kept);
    if (!notes.empty()) out += "\n" + wrap_long_lines(join(notes, "\n") + "\n", columns);
    return out;
}

// Text from results in Markdown: one cell, no raw HTML, no control characters.
std::string md_escape(const std::string& s) { return markdown_cell(s); }

std::string relative_text(const CheckedCell& cell, bool exact) {
    if (!cell.relative_difference) return "";
    if (*cell.relative_difference == 0) return "= reference";
    if (exact) return "not exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.1e off", *cell.relative_difference);
    return text;
}

// Fixed notation with 17 decimals, so 0.5 prints as 0.50000000000000000 and small differences
// between references stay visible.
std::string reference_text(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17f", v);
    return text;
}

// The labels the build printed; the options label only where it says more than the flags.
std::string labels_text(const RunColumn& r) {
    // Without an options label, or with one that only repeats the flags column, the compiler label
    // stands alone.
    if (r.options_label.empty() || r.options_label == r.flags) return r.compiler_label;
    return join({r.compiler_label, r.options_label}, " / ");
}

// The runs table's column of the values checked against a reference.
std::string checked_column() {
    const ProgramDescription* p = reference_checked_program();
    return p ? p->sections.reference_check->column : "checked values";
}

bool same_machine(const Comparison& c) {
    // Hosts of a fleet are machines of their own, whatever host name they report.
    if (c.fleet && c.runs.size() > 1) return false;
    // Comparing each run with the first is enough, since equality with it makes them equal to each
    // other. Both the machine text and the host name must match.
    for (const auto& r : c.runs) {
        if (r.machine != c.runs[0].machine || r.hostname != c.runs[0].hostname) return false;
    }
    return true;
}

// Each failure with its run; the warnings with their run, or, for a fleet too large for a
// column per host, once per warning with the hosts that have it.
void write_run_problems(std::ostream& out, const Comparison& c, bool by_warning = false) {
    // Pairs of a warning and the labels of its runs, kept in a vector so that the warnings come
    // out in the order first seen. They are printed only when by_warning is set.
    std::vector<std::pair<std::string, std::vector<std::string>>> warned;
    for (const auto& r : c.runs) {
        for (const auto& f : r.failures)
            out << "- " << md_escape(r.label) << " failed: " << md_escape(f) << "\n";
        // Each warning with the numbers behind it, not only its id.
        if (!by_warning) {
            for (const auto& w : r.warning_texts)
                out << "- " << md_escape(r.label) << " warning " << md_escape(w) << "\n";
        }
        // Grouping goes by the entries of warnings, which can be equal across hosts, and not by
        // warning_texts, which carry each run's own numbers.
        for (const auto& w : r.warnings) {
            auto it = std::find_if(warned.begin(), warned.end(),
                                   [&](const auto& known) { return known.first == w; });
            // The insertion may move the vector's storage, so the iterator it returns replaces the
            // old one before the label is added.
            if (it == warned.end()) it = warned.insert(warned.end(), {w, {}});
            it->second.push_back(md_escape(r.label));
        }
    }
    if (!by_warning) return;
    for (const auto& [warning, labels] : warned) {
        out << "- warning " << md_escape(warning) << ": " << labels.size()
            << (labels.size() == 1 ? " host, " : " hosts, ") << some_names(labels, 8) << "\n";
    }
}

void write_runs_table(std::ostream& out, const Comparison& c) {
    if (c.fleet && c.runs.size() > fleet_markdown_columns) {
        out << fleet_hosts_markdown(c);
        write_run_problems(out, c, true);
        return;
    }
    const bool one_machine = same_machine(c);
    if (one_machine) {
        out << "Machine: " << md_escape(join({c.runs[0].hostname, c.runs[0].machine}, ": "))
            << "\n\n";
    }
    std::vector<std::string> header = {"#",
                                       "run",
                                       "what",
                                       "started",
                                       "compiler",
                                       "build type, flags",
                                       labels_heading(),
                                       "validation",
                                       checked_column()};
    if (!one_machine) header.insert(header.begin() + 4, "machine");
    std::vector<bool> right(header.size(), false);
    right[0] = true;
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const RunColumn& r = c.runs[i];
        std::string result = !r.has_checked_values ? "n/a"
                             : r.flagged()         ? "FLAGGED: " + join(r.result_flags, "; ")
                                                   : "within tolerance";
        std::vector<std::string> row = {
            std::to_string(i + 1),
            md_escape(r.label),
            md_escape(r.description.empty() ? r.folder : r.description + " (" + r.folder + ")"),
            md_escape(r.started),
            md_escape(r.compiler),
            md_escape(join({r.build_type, r.flags}, ", ")),
            md_escape(labels_text(r)),
            validation_text(r),
            md_escape(result)};
        if (!one_machine)
            row.insert(row.begin() + 4, md_escape(join({r.hostname, r.machine}, ": ")));
        rows.push_back(std::move(row));
    }
    // A row per run, so that every run stays beside the others however long its flags; where the
    // row is wider than a terminal of 100 its columns go on in further tables, each led by the
    // run's number and name. (A column per run would put one run per table once flags are long.)
    out << tables_within_100(header, rows, right, 2) << "\n";
    write_run_problems(out, c);
}

// Appends one label per run, in the order of c.runs, to the fixed leading columns. Callers must
// add their cells in that same order, after as many leading cells as they pass here.
std::vector<std::string> run_header(const Comparison& c, std::vector<std::string> first) {
    for (const auto& r : c.runs) first.push_back(md_escape(r.label));
    return first;
}

void write_headline_table(std::ostream& out, const Comparison& c) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& p : program_registry()) {
        if (!p.headline) continue;
        const FigureRow* f = find_figure(c, p.name, p.headline->figure);
        if (!f) continue;
        std::vector<std::string> row = {p.headline->title, md_escape(f->unit)};
        for (std::size_t i = 0; i < c.runs.size(); ++i) row.push_back(cell_text(c, *f, i));
        rows.push_back(std::move(row));
    }
    if (rows.empty()) return;
    auto header = run_header(c, {"figure", "unit"});
    std::vector<bool> right(header.size(), true);
    right[0] = right[1] = false;
    out << "## Headline figures\n\n" << tables_within_100(header, rows, right, 2) << "\n";
}

void write_result_table(std::ostream& out, const Comparison& c) {
    if (c.checked_rows.empty()) return;
    const ReferenceCheck& check = *c.checked.hook;
    out << "## " << check.heading << "\n\n" << check.markdown_intro << "\n\n";
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : c.checked_rows) {
        std::vector<std::string> cells = {
            row.title.empty() ? check.part_name(row.number) : row.title,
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
    // Only the section leads every part: the reference and tolerance once, so that two runs'
    // results fit side by side.
    out << tables_within_100(header, rows, right, 1) << "\n";
}

// A program's value, with what says how steady it is, without its ratio.
std::string value_text(const FigureRow& row, std::size_t run) {
    std::string text = format_figure(json_number(row.values[run]), row.unit,
                                     run < row.decimals.size() ? row.decimals[run] : -1);
    if (run < row.one_copy.size() && row.one_copy[run]) text += " 1 copy";
    if (const std::string cv = cv_words(row, run); !cv.empty()) text += " " + cv;
    return text;
}

// Per program the runs side by side: a table of the values, then one of the ratios to the first
// run, each split by columns where it is wider than a terminal of 100 (the figure and its unit
// begin every part), so that a run's values sit beside the others' however many there are.
void write_all_figures(std::ostream& out, const Comparison& c) {
    std::vector<std::string> programs;  // in the order first seen
    for (const auto& f : c.figures) {
        if (!is_checked_figure(f) &&
            std::find(programs.begin(), programs.end(), f.program) == programs.end())
            programs.push_back(f.program);
    }
    if (programs.empty()) return;
    out << "## All figures\n\n";
    for (const auto& program : programs) {
        std::vector<std::vector<std::string>> values, ratios;
        bool any_ratio = false;
        for (const auto& f : c.figures) {
            if (is_checked_figure(f) || f.program != program) continue;
            std::vector<std::string> value = {md_escape(f.figure), md_escape(f.unit)};
            std::vector<std::string> ratio = value;
            for (std::size_t i = 0; i < c.runs.size(); ++i) value.push_back(value_text(f, i));
            for (std::size_t i = 1; i < c.runs.size(); ++i) {
                ratio.push_back(markdown_cell(ratio_words(c, f, i)));
                any_ratio = any_ratio || !ratio.back().empty();
            }
            values.push_back(std::move(value));
            ratios.push_back(std::move(ratio));
        }
        auto header = run_header(c, {md_escape(program), "unit"});
        std::vector<bool> right(header.size(), true);
        right[0] = right[1] = false;
        out << tables_within_100(header, values, right, 2) << "\n";
        if (!any_ratio) continue;
        std::vector<std::string> ratio_header = {md_escape(program), "unit"};
        for (std::size_t i = 1; i < c.runs.size(); ++i)
            ratio_header.push_back(md_escape(c.runs[i].label + " / " + c.runs[0].label));
        out << tables_within_100(ratio_header, ratios,
                                 std::vector<bool>(ratio_header.size(), false), 2)
            << "\n";
    }
}

void write_outliers(std::ostream& out, const Comparison& c) {
    // Collected before anything is written, so that "None." can be printed when no run has an
    // outlier.
    std::vector<std::string> lines;
    for (const auto& f : c.figures) {
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            const Statistics& s = f.stats[i];
            // Outliers are zero-based positions in this run's samples, and the text counts from
            // one: k = 2 with 10 samples reads "sample 3 of 10". The samples must therefore still
            // be in the order the positions were taken from.
            for (std::size_t k : s.outliers) {
                lines.push_back(md_escape(c.runs[i].label) + ", " + md_escape(f.program) + " " +
                                md_escape(f.figure) + ": sample " + std::to_string(k + 1) + " of " +
                                std::to_string(s.count) + ", " +
                                format_figure(json(f.samples[i][k]), f.unit) + " (median " +
                                format_figure(json_number(s.median), f.unit) + ")");
            }
        }
    }
    out << "## Outliers\n\nSamples " << outlier_rule_text() << ".\n\n";
    if (lines.empty()) out << "None.\n";
    for (const auto& l : lines) out << "- " << l << "\n";
    out << "\n";
}

void write_context_table(std::ostream& out, const Comparison& c) {
    if (c.context.empty()) return;
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : c.context) {
        std::vector<std::string> cells = {row.title};
        for (const auto& cell : row.cells) cells.push_back(md_escape(cell));
        rows.push_back(std::move(cells));
    }
    auto header = run_header(c, {""});
    out << "## Machines\n\n"
        << tables_within_100(header, rows, std::vector<bool>(header.size(), false), 1) << "\n";
}

}  // namespace

std::string comparison_markdown(const Comparison& c) {
    std::ostringstream out;
    out << "# " << comparison_title(c) << "\n\n";
    // A fleet's answer first: which hosts are off, and by how much against their peers.
    out << fleet_markdown(c);
    const bool wide = !c.fleet || c.runs.size() <= fleet_markdown_columns;
    if (!c.differences.empty()) {
        std::vector<std::string> facts;
        for (const auto& d : c.differences) facts.push_back(d.substr(0, d.find(':')));
        out << wrap_long_lines("**The runs differ in " + join(facts, ", ") +
                                   "**: the ratios measure those differences too.",
                               100)
            << "\n\n";
        for (const auto& d : c.differences) out << "- " << md_escape(d) << "\n";
        out << "\n";
    }
    for (const auto& note : c.notes) out << "- " << md_escape(note) << "\n";
    if (!c.notes.empty()) out << "\n";
    if (!c.runs.empty()) {
        // The two paragraphs that say how to read the figures, wrapped to 100 columns.
        std::ostringstream reading;
        reading << "Values are medians where a run repeated its programs (cv: the coefficient of "
                   "variation). In brackets: the ratio to the first run (below), "
                << md_escape(c.runs[0].label)
                << ", with the direction it means: above 1 is faster for rates (MWIPS, DMIPS, "
                   "MFLOPS, MOPS, 1/s) and slower for times (s, ms, us); control counts (runs, "
                   "calls, passes) get no ratio.\n\n"
                << verdict_rule(c, md_escape) << "\n\n";
        out << wrap_long_lines(reading.str(), 100);
    }
    out << "## Runs\n\n";
    write_runs_table(out, c);
    out << "\n";
    if (wide) {
        write_context_table(out, c);
        write_headline_table(out, c);
        out << copies_comparison_markdown(c);
        write_result_table(out, c);
        write_all_figures(out, c);
    }
    write_outliers(out, c);
    // Lists and paragraphs (a run's warning, the flags each run has) wrapped as the prose is.
    return wrap_long_lines(out.str(), 100);
}

bool write_comparison_markdown(const Comparison& c, std::ostream& out, std::string&) {
    out << comparison_markdown(c);
    return true;
}

}  // namespace benchkit
