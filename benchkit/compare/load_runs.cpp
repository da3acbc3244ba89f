// Reading the runs to compare: run folders, their results.json, folders of run folders.
#include <algorithm>
#include <fstream>

#include "compare/compare.h"
#include "programs/programs.h"

namespace benchkit {
namespace fs = std::filesystem;

// Turns input paths into LoadedRun entries: load_runs hands each path to load_input, which decides
// whether it is a results.json, one run folder or a folder of run folders, and each route ends in
// load_run_file. That function parses the JSON, checks it and strips the figures that cannot be
// true. Failure travels up as false with the reason in `error`, and the first one stops the whole
// load. Runs are appended in the order of the inputs, and those found in a folder of runs are
// sorted among themselves first.
bool load_run_file(const fs::path& file, LoadedRun& run, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    // With exceptions turned off, a syntax error gives a discarded value instead of a throw, so it
    // has to be tested before the document is looked at further.
    const nlohmann::json results = nlohmann::json::parse(in, nullptr, false);
    const std::string problem =
        results.is_discarded() ? "not a JSON object" : results_document_problem(results);
    if (!problem.empty()) {
        error = file.string() + ": " + problem;
        return false;
    }
    run.file = file;
    run.results = results.get<ResultsDocument>();
    run.refused.clear();
    // The check reads the raw JSON, and its index is a position in the figures array. The text is
    // kept even when the index lies beyond the array, and add_run_state later turns each text into
    // a validation failure.
    for (const auto& p : impossible_figures(results)) {
        run.refused.push_back(p.text);
        if (p.index < run.results.figures.size()) {
            // What it cannot hold is not compared: no value, no samples, no verdict.
            RecordedFigure& f = run.results.figures[p.index];
            f.value.reset();
            f.samples.clear();
        }
    }
    // Entries that name neither program nor figure go only after the loop above: erasing one
    // inside it would shift the later figures and make the remaining indexes point at the wrong
    // ones.
    if (!run.refused.empty())
        run.results.figures.erase(
            std::remove_if(
                run.results.figures.begin(), run.results.figures.end(),
                [](const RecordedFigure& f) { return f.program.empty() && f.figure.empty(); }),
            run.results.figures.end());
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
            // The dot belongs to the prefix, so for a program dhrybench both dhrybench.stdout and
            // dhrybench.1.stdout match, but dhrybench2.stdout does not.
            if (name.rfind(program + ".", 0) == 0 && entry.path().extension() == ".stdout")
                return true;
        }
    }
    return false;
}

// Run folders that hold no results.json are named in `skipped`; without it, the first is the
// error.
bool note_unfinished(std::vector<std::string> unfinished, std::string& error,
                     std::vector<std::string>* skipped) {
    // Directory iteration has no fixed order; sorting makes the notes, and the one reported as the
    // error, the same each time.
    std::sort(unfinished.begin(), unfinished.end());
    for (const auto& u : unfinished) {
        const std::string note = "not compared: " + u +
                                 " has no results.json (a run that was stopped before it "
                                 "could write one)";
        if (!skipped) {
            error = note;
            return false;
        }
        skipped->push_back(note);
    }
    return true;
}

// The run folders directly below a folder, in the order their runs started.
bool load_folder_of_runs(const fs::path& folder, std::vector<LoadedRun>& runs, std::string& error,
                         std::vector<std::string>* skipped) {
    std::vector<LoadedRun> found;
    std::vector<std::string> unfinished;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::path file = entry.path() / "results.json";
        // results/latest links a run that is there under its own name too.
        if (entry.is_symlink() || !entry.is_directory()) continue;
        if (!fs::is_regular_file(file)) {
            if (looks_like_run_folder(entry.path())) unfinished.push_back(entry.path().string());
            continue;
        }
        LoadedRun run;
        // One unreadable results.json fails the whole folder. Nothing has reached `runs` from this
        // folder yet, because its runs are collected in `found` first.
        if (!load_run_file(file, run, error)) return false;
        found.push_back(std::move(run));
    }
    // A folder with only unfinished runs fails here even when the caller passed `skipped`; leaving
    // runs out is accepted only if at least one remains.
    if (ec || found.empty()) {
        error = folder.string() + ": holds no results.json and no run folders with one";
        for (const auto& u : unfinished) error += "; " + u + " has no results.json";
        return false;
    }
    if (!note_unfinished(std::move(unfinished), error, skipped)) return false;
    // The start time is compared as text, and the folder name settles equal starts, so the order
    // does not depend on the directory listing.
    auto key = [](const LoadedRun& r) {
        return std::make_pair(r.results.run.started, r.file.parent_path().filename().string());
    };
    std::sort(found.begin(), found.end(),
              [&](const LoadedRun& a, const LoadedRun& b) { return key(a) < key(b); });
    for (auto& r : found) runs.push_back(std::move(r));
    return true;
}

// One input: a run folder, a folder of run folders or a results.json.
bool load_input(const fs::path& input, std::vector<LoadedRun>& runs, std::string& error,
                std::vector<std::string>* skipped) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
        // Tested before looks_like_run_folder, since a finished run folder also matches that.
        if (fs::is_regular_file(input / "results.json")) {
            LoadedRun run;
            if (!load_run_file(input / "results.json", run, error)) return false;
            runs.push_back(std::move(run));
            return true;
        }
        // An unfinished run given as the input itself is an error whether or not `skipped` is set.
        if (looks_like_run_folder(input)) {
            error = input.string() +
                    ": a run folder without results.json (a run that was stopped before it "
                    "could write one)";
            return false;
        }
        return load_folder_of_runs(input, runs, error, skipped);
    }
    if (fs::is_regular_file(input, ec)) {
        LoadedRun run;
        if (!load_run_file(input, run, error)) return false;
        runs.push_back(std::move(run));
        return true;
    }
    error = input.string() + ": no such run folder or results.json";
    return false;
}

}  // namespace

bool load_runs(const std::vector<fs::path>& inputs, std::vector<LoadedRun>& runs,
               std::string& error, std::vector<std::string>* skipped) {
    for (const auto& input : inputs) {
        if (!load_input(input, runs, error, skipped)) return false;
    }
    // Each input that loads adds at least one run, so this is reached only with no inputs and an
    // empty `runs`.
    if (runs.empty()) {
        error = "no runs to compare";
        return false;
    }
    return true;
}

}  // namespace benchkit
