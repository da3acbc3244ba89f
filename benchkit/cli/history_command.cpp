/*
 * Adds the history command with its subcommands import and tag, and looks up run names for
 * compare. The three callbacks share one HistoryOptions that CLI11 has filled; each opens the
 * store through open_or_say, does its work and sets the exit status. Tables go to standard output
 * as markdown, while messages and counts go to standard error. list_or_series picks one of four
 * outputs: a page, the figure names, the runs or the series of one figure.
 */
#include <cstring>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/options.h"
#include "history/history.h"
#include "process/process.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

std::string number(std::optional<double> v) { return format_figure(json_number(v)); }

// An interrupted run is called that whether or not it passed.
std::string validation_text(const ListedRun& r) {
    if (r.interrupted) return "interrupted";
    return r.passed ? "passed" : "FAILED";
}

// Text from the store (host names, compiler versions, folder names) is the results files' own:
// every cell escaped, so that none adds a row or reaches the terminal as a control sequence.
void print_runs(const std::vector<ListedRun>& runs) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : runs) {
        std::vector<std::string> headlines;
        for (const auto& h : r.headlines) headlines.push_back(h.title + " " + number(h.value));
        rows.push_back({std::to_string(r.id), markdown_cell(r.started), markdown_cell(r.machine),
                        markdown_cell(r.build), markdown_cell(r.revision), validation_text(r),
                        join(headlines, ", ")});
    }
    std::cout << markdown_table(
        {"id", "started", "machine", "build", "revision", "validation", "headline figures"}, rows,
        {true, false, false, false, false, false, false});
}

void print_series(const std::string& figure, const FigureSeries& s) {
    std::cout << "## " << markdown_cell(figure) << " (" << markdown_cell(s.unit) << ") on "
              << markdown_cell(s.machine) << ", build " << markdown_cell(s.build)
              << (s.apart.empty() ? "" : ", " + markdown_cell(s.apart)) << ": " << s.points.size()
              << " runs\n\n";
    std::vector<std::vector<std::string>> rows;
    // changes and set_aside refer to runs by their position in points, so the index must follow
    // that order.
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        const SeriesPoint& p = s.points[i];
        std::string interval;
        // The cell stays empty unless both bounds are there. When they are marked as a range, the
        // number of samples is added, as in "range of 5" for five samples.
        if (p.low && p.high)
            interval =
                "[" + number(p.low) + ", " + number(p.high) + "]" +
                (p.interval_is_range ? " range of " + std::to_string(p.run.samples.size()) : "");
        std::string change;
        for (const auto& c : s.changes) {
            if (c.index == i) change = "CHANGE " + change_text(c);
        }
        // Runs after the changes, so a point in both lists reads "set aside".
        for (std::size_t odd : s.set_aside) {
            if (odd == i) change = "set aside";
        }
        rows.push_back({std::to_string(p.run_id), markdown_cell(p.started),
                        markdown_cell(p.revision), markdown_cell(p.compiler_version),
                        number(p.value), interval, change});
    }
    std::cout << markdown_table(
                     {"id", "started", "revision", "compiler", "value", "interval", "change"}, rows,
                     {true, false, false, false, true, false, false})
              << "\n";
    if (s.changes.empty()) std::cout << "No change found.\n\n";
    for (const auto& c : s.changes) {
        const SeriesPoint& p = s.points[c.index];
        std::cout << "- run " << p.run_id << " (" << markdown_cell(p.started) << ", revision "
                  << markdown_cell(p.revision) << "): " << number(c.before) << " to "
                  << number(c.after) << ", " << change_text(c) << "\n";
    }
    // Ends the markdown list; the branch without changes has written its blank line already.
    if (!s.changes.empty()) std::cout << "\n";
    if (s.set_aside.empty()) return;
    std::vector<std::string> odd;
    for (std::size_t i : s.set_aside) {
        const SeriesPoint& p = s.points[i];
        odd.push_back("run " + std::to_string(p.run_id) + " (" + markdown_cell(p.started) + ", " +
                      number(p.value) + ")");
    }
    std::cout << "Set aside as odd runs, far from the runs about them and left out of the "
                 "levels: "
              << join(odd, ", ") << ".\n\n";
}

void print_figure_names(const std::vector<StoredFigureName>& names) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& n : names)
        rows.push_back({markdown_cell(n.id), markdown_cell(n.unit), markdown_cell(n.label)});
    std::cout << markdown_table({"figure", "unit", "in the run summary"}, rows,
                                {false, false, false});
}

// --since and --until: refused at once with the forms they take.
CLI::Validator time_bound_text(bool until) {
    // The parsed bound is thrown away: this only refuses unreadable text, and the filter keeps the
    // words as typed. CLI11 takes an empty return as accepted.
    return CLI::Validator(
        [until](std::string& text) -> std::string {
            TimeBound bound;
            std::string error;
            return time_bound(text, until, bound, error) ? "" : error;
        },
        "DATE");
}

// One object serves history, import and tag. The store's path option is added to each of them and
// writes the same field.
struct HistoryOptions {
    fs::path history;
    bool figures = false;
    std::string figure;
    RunFilter filter;
    std::vector<fs::path> import_folders;
    std::string tag_run, tag_name;
    fs::path page;
};

// resolve_run_names makes the same call, so compare and history look in the same place when given
// the same option.
fs::path store_path(const HistoryOptions& o) { return history_path(o.history, "results"); }

// create is true only for import; listing and tagging do not ask for a new store. The reason for a
// failure is printed here, so callers just set their status.
bool open_or_say(const HistoryOptions& o, bool create, HistoryStore& store) {
    std::string error;
    if (open_history(store_path(o), create, store, error)) return true;
    std::cerr << "benchkit history: " << error << "\n";
    return false;
}

int list_or_series(const HistoryOptions& o) {
    HistoryStore store;
    if (!open_or_say(o, false, store)) return 2;
    std::string error;
    // A page comes before the other outputs: with --page nothing goes to standard output, and
    // --figures or FIGURE has no effect.
    if (!o.page.empty()) {
        if (!write_history_page(store, o.filter, o.page, error)) {
            std::cerr << "benchkit history: " << error << "\n";
            return 2;
        }
        std::cerr << "benchkit history: history.html in " << o.page.string() << "\n";
        return 0;
    }
    // --figures and FIGURE exclude each other at parsing, so the order of these branches decides
    // nothing between them.
    if (o.figures) {
        std::vector<StoredFigureName> names;
        if (!stored_figure_names(store, names, error)) {
            std::cerr << "benchkit history: " << error << "\n";
            return 2;
        }
        print_figure_names(names);
    } else if (o.figure.empty()) {
        std::vector<ListedRun> runs;
        if (!list_runs(store, o.filter, runs, error)) {
            std::cerr << "benchkit history: " << error << "\n";
            return 2;
        }
        print_runs(runs);
    } else {
        std::vector<FigureSeries> series;
        if (!figure_series(store, o.figure, o.filter, series, error)) {
            std::cerr << "benchkit history: " << error << "\n";
            return 2;
        }
        // No match is an answer, not an error: the status stays 0.
        if (series.empty()) std::cout << "No run of " << o.figure << " matches.\n";
        for (const auto& s : series) print_series(o.figure, s);
    }
    // Output may wait in the buffer; the flush brings a failed write out before the test.
    std::cout << std::flush;
    if (!std::cout) {
        std::cerr << "benchkit history: cannot write to standard output\n";
        return 2;
    }
    return 0;
}

int import_folders(const HistoryOptions& o) {
    HistoryStore store;
    if (!open_or_say(o, true, store)) return 2;
    int added = 0, kept = 0;
    std::vector<std::string> skipped;
    std::string error;
    // The callback lets import_runs ask whether a signal has come; what was done until then is
    // counted in added, kept and skipped.
    const bool ok = import_runs(store, o.import_folders, added, kept, skipped, error,
                                [] { return interrupt_signal() != 0; });
    // Said before ok is looked at, so the reasons come out even when the import failed.
    for (const auto& s : skipped) std::cerr << "benchkit history: not imported: " << s << "\n";
    if (!ok) {
        std::cerr << "benchkit history: " << error << "\n";
        return 2;
    }
    std::cerr << "benchkit history: " << added << " runs added, " << kept << " already stored, in "
              << store.path.string() << "\n";
    // A signal outranks skipped folders in the status. SIGINT, number 2, gives 130 and SIGTERM,
    // number 15, gives 143.
    if (const int signal = interrupt_signal(); signal != 0) {
        std::cerr << "benchkit history: interrupted by SIG" << sigabbrev_np(signal)
                  << "; the runs not counted above are not imported\n";
        return 128 + signal;
    }
    return skipped.empty() ? 0 : 1;
}

}  // namespace

void add_history_command(CLI::App& app, int& exit_status) {
    // The callbacks each hold the pointer, as they run after this function has returned.
    auto o = std::make_shared<HistoryOptions>();
    // Set before --limit is added, because capture_default_str copies the field's value into the
    // help at that moment.
    o->filter.limit = 50;
    CLI::App* cmd = app.add_subcommand(
        "history",
        "The runs kept in the history store, newest first; with FIGURE (e.g. dhrybench.dmips)\n"
        "its series on each machine and build with the changes of level found in it;\n"
        "--figures lists the figure ids it takes.\n"
        "Exit status: 0 shown, 2 the store cannot be read or an option cannot be used");
    // Kept so that --figures below can exclude it.
    CLI::Option* figure =
        cmd->add_option("FIGURE", o->figure,
                        "A figure, PROGRAM.FIGURE, whose series to show (benchkit history "
                        "--figures lists them)");
    cmd->add_flag("--figures", o->figures,
                  "List the figure ids the store holds (e.g. resizebench.ms_per_call), with the "
                  "run summary's name for each")
        ->excludes(figure);
    cmd->add_option("--machine", o->filter.machine, "Only this machine (host name or id)");
    cmd->add_option("--build", o->filter.build, "Only this build (its folder's name or id)");
    cmd->add_option("--since", o->filter.since,
                    "Only runs started on or after: 2026-12-01, 2026-12-01T14:30[:05][Z|+01:00], "
                    "7d (days ago), today, yesterday")
        ->check(time_bound_text(false));
    cmd->add_option("--until", o->filter.until,
                    "Only runs started on or before (the whole day, minute or second given), "
                    "as --since")
        ->check(time_bound_text(true));
    cmd->add_option("--limit", o->filter.limit, "The newest N runs (0: all)")
        ->transform(whole_number_in(0, 1000000000))
        ->capture_default_str();
    cmd->add_option("--page", o->page,
                    "Write DIR/history.html: a chart per headline figure and series, "
                    "self-contained")
        ->check(not_empty("a folder for history.html"));
    add_history_option(*cmd, o->history);
    cmd->callback([o, cmd, &exit_status] {
        // CLI11 runs this callback for import and tag as well, after theirs. Without the test the
        // list would be printed too and its status would replace theirs.
        if (cmd->get_subcommands().empty()) exit_status = list_or_series(*o);
    });

    CLI::App* import = cmd->add_subcommand(
        "import",
        "Add the runs of run folders (or folders of them, searched below) to the store;\n"
        "a run already stored is kept once. SIGINT or SIGTERM stops it between two runs.\n"
        "Exit status: 0 imported, 1 a results.json was no run (each named with its reason;\n"
        "the others were imported), 2 a folder or the store could not be read or written,\n"
        "128+N stopped by signal N (the runs before it stored whole, none after)");
    import->add_option("DIR", o->import_folders, "Run folders, or folders holding them")
        ->required();
    add_history_option(*import, o->history);
    import->callback([o, &exit_status] { exit_status = import_folders(*o);
});

CLI::App* tag = cmd->add_subcommand(
    "tag",
    "Name a run as a baseline: benchkit compare baseline:NAME then means it.\n"
    "Exit status: 0 named, 2 the store cannot be read or written or has no such run");
tag->add_option("RUN", o->tag_run, "latest, previous or a run's id")->required();
tag->add_option("NAME", o->tag_name, "The baseline's name")->required();
add_history_option(*tag, o->history);
tag->callback([o, &exit_status] {
    HistoryStore store;
    std::string error;
    // Opened without create, since a baseline can only name a run already stored.
    if (!open_or_say(*o, false, store)) {
        exit_status = 2;
        return;
    }
    if (!tag_run(store, o->tag_run, o->tag_name, error)) {
        std::cerr << "benchkit history: " << error << "\n";
        exit_status = 2;
        return;
    }
    exit_status = 0;
});
}  // namespace benchkit

// Rewrites inputs in place and leaves paths as they are. On false some names may already be
// replaced, so the caller must give up the list.
bool resolve_run_names(std::vector<fs::path>& inputs, const fs::path& history, std::string& error) {
    HistoryStore store;
    bool opened = false;
    for (auto& input : inputs) {
        std::error_code ec;
        // An existing path wins over a name: a folder called latest in the working folder is taken
        // as that folder. The form of exists with ec does not throw on a file system error, and
        // such an error counts as not existing.
        if (fs::exists(input, ec) || !is_run_name(input.string())) continue;
        // Opened at the first name and then reused, so comparing plain folders never needs a
        // store.
        if (!opened && !open_history(history_path(history, "results"), false, store, error))
            return false;
        opened = true;
        fs::path folder;
        if (!resolve_run_name(store, input.string(), folder, error)) return false;
        input = folder;
    }
    return true;
}

}  // namespace benchkit
