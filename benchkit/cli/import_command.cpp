/*
 * Defines the import subcommand on a CLI11 application and connects it to the code that makes the
 * run. Parsing fills one ImportSettings object. The callback then gives it to import_run, prints
 * an error or passes the outcome on to be reported, and leaves the result in the caller's exit
 * status.
 */
#include <iostream>
#include <memory>

#include "cli/colour.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "run/import_run.h"

namespace benchkit {

// Call this before the application parses. The options are bound to fields of the settings object
// and are filled only during the parse, after this function has returned, so the callback's copy
// of the shared_ptr keeps that object alive. The status is captured by reference, so the caller's
// integer must outlive the parse too.
void add_import_command(CLI::App& app, int& exit_status) {
    auto settings = std::make_shared<ImportSettings>();
    CLI::App* import = app.add_subcommand(
        "import",
        "Record a folder of the programs' saved outputs, taken elsewhere (on Windows, say), as a "
        "run: each output validated as a run's is. Files: <program>.txt or <program>.stdout, "
        "repetitions <program>.1.txt, <program>.2.txt ...; beside each, .stderr and .status (the "
        "exit status) where saved; Whets.txt.\n"
        "Exit status: 0 passed and stored, 1 a check failed (the run folder is written), 2 "
        "nothing could be imported or its files are incomplete, 3 the files are written but the "
        "history store or <out>/latest is not updated");
    import->add_option("FOLDER", settings->from, "Folder of the saved outputs")->required();
    import->add_option("--out", settings->out_dir, "Folder under which the run folder is made")
        ->capture_default_str();
    import->add_option("--build", settings->build_dir,
                       "Build folder the programs came from (e.g. build/windows-x64): its "
                       "compiler and flags are recorded");
    import
        ->add_option("--build-label", settings->build_label,
                     "Name of the build (default: the --build folder's name, else imported)")
        ->check(not_empty("a build name"));
    import
        ->add_option("--machine", settings->machine,
                     "Host name of the machine the outputs were taken on (default: unknown)")
        ->check(not_empty("a host name"));
    import->add_option("--cpu-model", settings->cpu_model, "Its processor (default: unknown)")
        ->check(not_empty("a processor model"));
    import
        ->add_option("--processors", settings->processors,
                     "Its logical processors (default: unknown)")
        ->check(whole_number_from_one());
    import->add_option("--os", settings->os, "Its operating system (default: unknown)")
        ->check(not_empty("an operating system"));
    add_history_option(*import, settings->history_file);
    import->callback([settings, &exit_status] {
        RunOutcome outcome = import_run(*settings);
    // Nothing was recorded in this case, so there is no folder to report: the reason goes to
    // standard error and the callback ends with 2.
    if (!outcome.ran) {
        std::cerr << "benchkit import: " << outcome.error << "\n";
        exit_status = 2;
        return;
    }
    // A failed check still comes this way, since its run folder exists; the message only gains a
    // suffix.
    report_recorded_run(outcome, "benchkit import",
                        settings->from.string() + " recorded in " + outcome.folder.string() +
                            (outcome.passed ? "" : " (a check failed)"),
                        exit_status);
    });
}

}  // namespace benchkit
