// benchkit: builds, runs, validates and compares the kit's benchmark programs.
// Each subcommand registers itself on the application; main only dispatches.
#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/app.h"
#include "cli/help.h"
#include "cli/manuals.h"
#include "process/process.h"

int main(int argc, char** argv) {
    CLI::App app{benchkit::app_description, "benchkit"};
    app.formatter(benchkit::wrapping_formatter());
    int exit_status = 0;
    benchkit::add_benchkit_commands(app, exit_status);

    // The build writes the man pages and the completion from the definition above; no user
    // option, so it stays out of --help.
    if (argc == 3 && std::string(argv[1]) == "--write-manuals") {
        std::string error;
        if (benchkit::write_manuals(app, argv[2], error)) return 0;
        std::cerr << "benchkit: " << error << "\n";
        return 2;
    }

    if (argc == 1) {
        std::cerr << "benchkit: a command is required: " << benchkit::commands_listed(app, "or")
                  << " (benchkit --help)\n";
        return 2;
    }
    // A first word that is no option and no command is a mistyped command: say which.
    if (argv[1][0] != '-') {
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands({})) known |= sub->check_name(argv[1]);
        if (!known) {
            std::cerr << "benchkit: unknown command \"" << argv[1] << "\"; the commands are "
                      << benchkit::commands_listed(app, "and") << " (benchkit --help)\n";
            return 2;
        }
    }
    // A CI cancel or Ctrl-C stops the program under way, and the run records what finished.
    benchkit::catch_interrupts();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version end with 0; a command line that cannot be used ends with 2, the
        // status the subcommands give when there is nothing they can run or read.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::cerr << benchkit::usage_error_text(app, e, std::vector<std::string>(argv + 1, argv + argc));
        return 2;
    }
    return exit_status;
}
