/*
 * Puts the command line together: the version text, the colour option shared by the commands, then
 * one command after another, each handed the same exit_status.
 */
#include "cli/app.h"

#include "cli/colour.h"
#include "cli/commands.h"
#include "run/run.h"

namespace benchkit {

std::string version_text() {
    std::error_code ec;
    const std::filesystem::path programs = std::filesystem::absolute(default_build_dir(), ec);
    return std::string("benchkit ") + BENCHKIT_VERSION +
           "\nprograms: " + (ec ? default_build_dir() : programs).string();
}

void add_benchkit_commands(CLI::App& app, int& exit_status) {
    app.set_version_flag("-V,--version", version_text(),
                         "Show the version and the build folder whose programs run by default");
    app.require_subcommand(1);
    // Goes before the commands: a CLI11 subcommand copies its parent's fallthrough setting when it
    // is created.
    add_colour_option(app);
    add_run_command(app, exit_status);
    add_matrix_command(app, exit_status);
    add_compare_command(app, exit_status);
    add_history_command(app, exit_status);
    add_import_command(app, exit_status);
}

}  // namespace benchkit
