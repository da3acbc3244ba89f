#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/options.h"
#include "history/history.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

std::string number(std::optional<double> v) { return format_figure(json_number(v)); }

std::string validation_text(const ListedRun& r) {
    if (r.interrupted) return "interrupted";
    return r.passed ? "passed" : "FAILED";
}

void print_runs(const std::vector<ListedRun>& runs) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : runs) {
        std::vector<std::string> headlines;
        for (const auto& h : r.headlines) headlines.push_back(h.title + " " + number(h.value));
        rows.push_back({std::to_string(r.id), r.started, r.machine, r.build, r.revision,
                        validation_text(r), join(headlines, ", ")});
    }
    std::cout << markdown_table(
        {"id", "started", "machine", "build", "revision", "validation", "headline figures"}, rows,
        {true, false, false, false, false, false, false});
}

void print_series(const std::string& figure, const FigureSeries& s) {
    std::cout << "## " << figure << " (" << s.unit << ") on " << s.machine << ", build " << s.build
              << ": " << s.points.size() << " runs\n\n";
    std::vector<std::vector<std::string>> rows;
    for (const auto& p : s.points) {
        std::string interval;
        if (p.low && p.high)
            interval =
                "[" + number(p.low) + ", " + number(p.high) + "]" +
                (p.interval_is_range ? " range of " + std::to_string(p.run.samples.size()) : "");
        std::string change;
        for (const auto& c : s.changes) {
            if (s.points[c.index].run_id == p.run_id) change = "CHANGE " + change_text(c);
        }
        rows.push_back({std::to_string(p.run_id), p.started, p.revision, p.compiler_version,
                        number(p.value), interval, change});
    }
    std::cout << markdown_table(
                     {"id", "started", "revision", "compiler", "value", "interval", "change"}, rows,
                     {true, false, false, false, true, false, false})
              << "\n";
    if (s.changes.empty()) std::cout << "No change found.\n\n";
    for (const auto& c : s.changes) {
        const SeriesPoint& p = s.points[c.index];
        std::cout << "- run " << p.run_id << " (" << p.started << ", revision " << p.revision
                  << "): " << number(c.before) << " to " << number(c.after) << ", "
                  << change_text(c) << "\n";
    }
    if (!s.changes.empty()) std::cout << "\n";
}

struct HistoryOptions {
    fs::path history;
    std::string figure;
    RunFilter filter;
    std::vector<fs::path> import_folders;
    std::string tag_run, tag_name;
    fs::path page;
};

fs::path store_path(const HistoryOptions& o) { return history_path(o.history, "results"); }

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
    if (!o.page.empty()) {
        if (!write_history_page(store, o.filter, o.page, error)) {
            std::cerr << "benchkit history: " << error << "\n";
            return 2;
        }
        std::cerr << "benchkit history: history.html in " << o.page.string() << "\n";
        return 0;
    }
    if (o.figure.empty()) {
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
        if (series.empty()) std::cout << "No run of " << o.figure << " matches.\n";
        for (const auto& s : series) print_series(o.figure, s);
    }
    std::cout << std::flush;
    if (!std::cout) {
        std::cerr << "benchkit history: cannot write to standard output\n";
        return 2;
    }
    return 0;
}

}  // namespace

void add_history_command(CLI::App& app, int& exit_status) {
    auto o = std::make_shared<HistoryOptions>();
    o->filter.limit = 50;
    CLI::App* cmd = app.add_subcommand(
        "history",
        "The runs kept in the history store, newest first; with FIGURE (e.g. dhrybench.dmips)\n"
        "its series on each machine and build with the changes of level found in it.\n"
        "Exit status: 0 shown, 2 the store cannot be read");
    cmd->add_option("FIGURE", o->figure, "A figure, PROGRAM.FIGURE, whose series to show");
    cmd->add_option("--machine", o->filter.machine, "Only this machine (host name or id)");
    cmd->add_option("--build", o->filter.build, "Only this build (its folder's name or id)");
    cmd->add_option("--since", o->filter.since, "Only runs started on or after, e.g. 2026-12-01");
    cmd->add_option("--until", o->filter.until, "Only runs started on or before, e.g. 2026-12-21");
    cmd->add_option("--limit", o->filter.limit, "The newest N runs (0: all)")
        ->transform(whole_number_in(0, 1000000000))
        ->capture_default_str();
    cmd->add_option("--page", o->page,
                    "Write DIR/history.html: a chart per headline figure and series, "
                    "self-contained")
        ->check(not_empty("a folder for history.html"));
    add_history_option(*cmd, o->history);
    cmd->callback([o, cmd, &exit_status] {
        if (cmd->get_subcommands().empty()) exit_status = list_or_series(*o);
    });

    CLI::App* import = cmd->add_subcommand(
        "import",
        "Add the runs of run folders (or folders of them, searched below) to the store;\n"
        "a run already stored is kept once. Exit status: 0 imported, 2 a folder or the store\n"
        "could not be read or written");
    import->add_option("DIR", o->import_folders, "Run folders, or folders holding them")
        ->required();
    add_history_option(*import, o->history);
    import->callback([o, &exit_status] {
        HistoryStore store;
    if (!open_or_say(*o, true, store)) {
        exit_status = 2;
        return;
    }
    int added = 0, kept = 0;
    std::vector<std::string> skipped;
    std::string error;
    const bool ok = import_runs(store, o->import_folders, added, kept, skipped, error);
    for (const auto& s : skipped) std::cerr << "benchkit history: not imported: " << s << "\n";
    if (!ok) {
        std::cerr << "benchkit history: " << error << "\n";
        exit_status = 2;
        return;
    }
    std::cerr << "benchkit history: " << added << " runs added, " << kept << " already stored, in "
              << store.path.string() << "\n";
    exit_status = 0;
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

bool resolve_run_names(std::vector<fs::path>& inputs, const fs::path& history, std::string& error) {
    HistoryStore store;
    bool opened = false;
    for (auto& input : inputs) {
        std::error_code ec;
        if (fs::exists(input, ec) || !is_run_name(input.string())) continue;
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
