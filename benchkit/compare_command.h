// The `compare` and `matrix` subcommands: command-line options onto benchkit::compare_runs and
// benchkit::run_matrix.
#pragma once

#include <CLI/CLI.hpp>

namespace benchkit {

// Each adds its subcommand to the app; when it runs, its exit status lands in `exit_status`.
void add_compare_command(CLI::App& app, int& exit_status);
void add_matrix_command(CLI::App& app, int& exit_status);

}  // namespace benchkit
