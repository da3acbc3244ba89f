// benchkit's command line, defined once: the executable parses with it, and the man pages and
// the bash completion are written from it at build time (cli/manuals.h), so none can drift.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace benchkit {

inline constexpr const char* app_description =
    "benchkit: runs the kit's benchmark programs, validates and records their results";

// "benchkit 0.1.0" and the build folder whose programs run by default.
std::string version_text();

// --version and the commands run, matrix and compare; a command's exit status lands in
// `exit_status`.
void add_benchkit_commands(CLI::App& app, int& exit_status);

}  // namespace benchkit
