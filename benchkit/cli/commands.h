// benchkit's subcommands. Each adds itself to the app; when it runs, its exit status lands in
// `exit_status`. run: benchkit::run_kit; matrix: benchkit::run_matrix; compare:
// benchkit::compare_runs.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace benchkit {

void add_run_command(CLI::App& app, int& exit_status);
void add_matrix_command(CLI::App& app, int& exit_status);
void add_compare_command(CLI::App& app, int& exit_status);
void add_history_command(CLI::App& app, int& exit_status);
void add_import_command(CLI::App& app, int& exit_status);

// How run and import end a recorded run: its summary on standard output, then on standard error
// what went wrong (as `who`), `recorded` (where the run folder is) and the headline moves; the
// exit status is the most serious of them.
struct RunOutcome;
void report_recorded_run(const RunOutcome& outcome, const std::string& who,
                         const std::string& recorded, int& exit_status);

// The inputs of compare that are no path but a run's name in the history store (latest,
// previous, an id, baseline:NAME) replaced by its run folder; false with the reason.
bool resolve_run_names(std::vector<std::filesystem::path>& inputs,
                       const std::filesystem::path& history, std::string& error);

}  // namespace benchkit
