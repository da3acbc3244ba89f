// benchkit: builds, runs, validates and compares the kit's benchmark programs.
// Each subcommand registers itself on the application; main only dispatches.
#include <CLI/CLI.hpp>

#include "compare_command.h"
#include "run_command.h"

int main(int argc, char** argv) {
    CLI::App app{
        "benchkit: runs the kit's benchmark programs, validates and records their results"};
    app.set_version_flag("--version", std::string("benchkit ") + BENCHKIT_VERSION);
    app.require_subcommand(1);

    int exit_status = 0;
    benchkit::add_run_command(app, exit_status);
    benchkit::add_matrix_command(app, exit_status);
    benchkit::add_compare_command(app, exit_status);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; a command line that cannot be used ends with 2, the
        // status the subcommands give when there is nothing they can run or read.
        return app.exit(e) == 0 ? 0 : 2;
    }
    return exit_status;
}
