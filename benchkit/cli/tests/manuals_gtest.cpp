#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "cli/app.h"
#include "cli/manuals.h"
#include "run_program.h"
#include "test_data.h"

namespace {
namespace fs = std::filesystem;
using namespace benchkit;

struct Cli {
    CLI::App app{app_description};
    int exit_status = 0;
    Cli() { add_benchkit_commands(app, exit_status); }
};

std::vector<const CLI::App*> commands_of(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// Every name a user can type for the command's options, as --name and -n.
std::set<std::string> option_names(const CLI::App& command) {
    std::set<std::string> names;
    for (const CLI::Option* o : command.get_options()) {
        for (const auto& l : o->get_lnames()) names.insert("--" + l);
        for (const auto& s : o->get_snames()) names.insert("-" + s);
    }
    return names;
}

std::string roff_name(std::string name) {
    std::string out;
    for (char c : name) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The words bash offers for the command line `line`, the word under the cursor last.
std::string completed(const std::string& script, const std::string& line) {
    const std::string program =
        script +
        "\nread -r -a COMP_WORDS <<<\"$1\"\n"
        "[[ $1 == *' ' ]] && COMP_WORDS+=('')\n"
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
        "compopt() { :; }\n"
        "_benchkit\n"
        "[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    RunOptions options;
    options.args = {"-c", program, "bash", line};
    const RunResult r = run_program("/bin/bash", options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
}

TEST(Manuals, EveryOptionOfEveryCommandIsInItsManPageAndCompletion) {
    Cli cli;
    // One option more than the real command line has: the pages follow the definition.
    std::string added;
    cli.app.get_subcommand("run")->add_option("--added-by-the-test", added, "Added by the test");
    const std::string completion = bash_completion(cli.app);
    for (const CLI::App* command : commands_of(cli.app)) {
        SCOPED_TRACE(command->get_name());
        const std::string page = man_page(cli.app, command);
        EXPECT_NE(page.find(".TH BENCHKIT-"), std::string::npos);
        for (const std::string& name : option_names(*command)) {
            // in an option's heading, where bold text or the next name follows it
            EXPECT_TRUE(page.find(roff_name(name) + "\\fR") != std::string::npos ||
                        page.find(roff_name(name) + ", ") != std::string::npos)
                << name;
        }
        const std::string options_line = "    " + command->get_name() + ")\n        options=\"";
        const auto at = completion.find(options_line);
        ASSERT_NE(at, std::string::npos);
        std::istringstream words(completion.substr(
            at + options_line.size(),
            completion.find('"', at + options_line.size()) - at - options_line.size()));
        // its own options, and those of benchkit's it takes after its name (--color)
        std::set<std::string> expected = option_names(*command);
        for (const std::string& name : option_names(cli.app)) {
            if (name != "-h" && name != "--help" && name != "-V" && name != "--version")
                expected.insert(name);
        }
        EXPECT_EQ((std::set<std::string>{std::istream_iterator<std::string>(words), {}}), expected);
    }
    const std::string main_page = man_page(cli.app, nullptr);
    for (const CLI::App* command : commands_of(cli.app))
        EXPECT_NE(main_page.find("benchkit\\-" + command->get_name() + "\\fR(1)"),
                  std::string::npos);
    EXPECT_NE(main_page.find("\\fB\\-\\-version\\fR"), std::string::npos);
}

TEST(Manuals, BashCompletesCommandsOptionsAndKnownValues) {
    Cli cli;
    const std::string script = bash_completion(cli.app);
    struct Case {
        std::string line, offered;
    };
    const std::vector<Case> cases = {
        {"benchkit ", "run\nmatrix\ncompare\nhistory\n-h\n--help\n-V\n--version\n--color\n"},
        {"benchkit compare --color a", "auto\nalways\n"},
        {"benchkit ma", "matrix\n"},
        {"benchkit run --on", "--only\n"},
        {"benchkit run --repeat 3 --repe", "--repeat\n--repeat-whetbench\n"},
        // a comma-separated list: the item after the last comma, the items before it kept
        {"benchkit run --only whetbench,d", "whetbench,dhrybench\n"},
        {"benchkit matrix --only ", "whetbench\ndhrybench\nsortbench\nresizebench\n"},
        {"benchkit matrix --presets release,x87-e", "release,x87-extended\n"},
        {"benchkit compare --f", "--fleet\n"},
        // a folder or a number: bash's own completion, nothing of benchkit's
        {"benchkit run --build ", ""},
        {"benchkit run --repeat ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(completed(script, c.line), c.offered);
    }
}

TEST(Manuals, WrittenPagesAreCleanRoff) {
    Cli cli;
    const fs::path dir = fresh_test_folder("benchkit_manuals");
    std::string error;
    ASSERT_TRUE(write_manuals(cli.app, dir, error)) << error;
    if (!fs::exists("/usr/bin/groff")) GTEST_SKIP() << "groff is not installed";
    for (const char* page :
         {"benchkit.1", "benchkit-run.1", "benchkit-matrix.1", "benchkit-compare.1"}) {
        SCOPED_TRACE(page);
        RunOptions options;
        options.args = {"-man", "-ww", "-z", (dir / page).string()};
        const RunResult r = run_program("/usr/bin/groff", options);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");  // no warning: every request and escape is one roff knows
    }
    EXPECT_TRUE(fs::exists(dir / "benchkit.bash"));
}

}  // namespace
