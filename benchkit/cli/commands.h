// benchkit's subcommands. Each adds itself to the app; when it runs, its exit status lands in
// `exit_status`. run: benchkit::run_kit; matrix: benchkit::run_matrix; compare:
// benchkit::compare_runs.
#pragma once

#include <CLI/CLI.hpp>

namespace benchkit {

void add_run_command(CLI::App& app, int& exit_status);
void add_matrix_command(CLI::App& app, int& exit_status);
void add_compare_command(CLI::App& app, int& exit_status);

}  // namespace benchkit
