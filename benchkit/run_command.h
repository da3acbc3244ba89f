// The `run` subcommand: command-line options onto benchkit::run_kit.
#pragma once

#include <CLI/CLI.hpp>

namespace benchkit {

// Adds `run` to the app; when it runs, its exit status lands in `exit_status`.
void add_run_command(CLI::App& app, int& exit_status);

// Option checks that name what is wanted, shared by run and matrix: a whole number of at least 1;
// a finite number from `low` to `high`.
CLI::Validator whole_number_from_one();
CLI::Validator finite_number_from(double low, double high, const std::string& what);

}  // namespace benchkit
