// The `run` subcommand: command-line options onto benchkit::run_kit.
#pragma once

#include <CLI/CLI.hpp>

namespace benchkit {

// Adds `run` to the app; when it runs, its exit status lands in `exit_status`.
void add_run_command(CLI::App& app, int& exit_status);

}  // namespace benchkit
