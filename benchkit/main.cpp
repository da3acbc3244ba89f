// benchkit: builds, runs, validates and compares the kit's benchmark programs.
// Each subcommand registers itself on the application; main only dispatches.
#include <CLI/CLI.hpp>

#include "run_command.h"

int main(int argc, char** argv) {
    CLI::App app{
        "benchkit: runs the kit's benchmark programs, validates and records their results"};
    app.set_version_flag("--version", std::string("benchkit ") + BENCHKIT_VERSION);
    app.require_subcommand(1);

    int exit_status = 0;
    benchkit::add_run_command(app, exit_status);
    // benchkit matrix (builds the variant presets and runs each) and benchkit compare (sets run
    // folders side by side) register here the same way.

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return exit_status;
}
