#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "cli/app.h"
#include "cli/manuals.h"
#include "run_program.h"
#include "scratch_folder.h"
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
        {"benchkit ",
         "run\nmatrix\ncompare\nhistory\nimport\n-h\n--help\n-V\n--version\n--color\n"},
        {"benchkit import --bu", "--build\n--build-label\n"},
        {"benchkit compare --color a", "auto\nalways\n"},
        {"benchkit ma", "matrix\n"},
        {"benchkit run --on", "--only\n"},
        {"benchkit run --repeat 3 --repe", "--repeat\n--repeat-whetbench\n"},
        // a comma-separated list: the item after the last comma, the items before it kept
        {"benchkit run --only whetbench,d", "whetbench,dhrybench\n"},
        {"benchkit matrix --only ", kit_programs_joined("\n") + "\n"},
        {"benchkit matrix --presets release,x87-e", "release,x87-extended\n"},
        {"benchkit compare --f", "--fleet\n--fleet-run\n"},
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
         {"benchkit.1", "benchkit-run.1", "benchkit-matrix.1", "benchkit-compare.1",
          "benchkit-history.1", "benchkit-import.1"}) {
        SCOPED_TRACE(page);
        RunOptions options;
        options.args = {"-man", "-ww", "-z", (dir / page).string()};
        const RunResult r = run_program("/usr/bin/groff", options);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");  // no warning: every request and escape is one roff knows
    }
    EXPECT_TRUE(fs::exists(dir / "benchkit.bash"));
}

// What a reader of any man page looks for, in the order man pages give it.
TEST(Manuals, EveryPageHasADateAndTheSectionsReadersLookFor) {
    Cli cli;
    std::vector<const CLI::App*> pages = {nullptr};
    for (const CLI::App* c : commands_of(cli.app)) pages.push_back(c);
    for (const CLI::App* command : pages) {
        const std::string page = man_page(cli.app, command);
        SCOPED_TRACE(page.substr(0, page.find('\n')));
        // .TH NAME 1 "YYYY-MM-DD" "benchkit VERSION" "User Commands"
        EXPECT_TRUE(std::regex_search(page, std::regex("^\\.TH [A-Z-]+ 1 \"\\d{4}-\\d{2}-\\d{2}\" ")));
        std::size_t at = 0;
        for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "ENVIRONMENT",
                                    "FILES", "EXAMPLES", "SEE ALSO"}) {
            const std::size_t found = page.find("\n.SH " + std::string(section) + "\n", at);
            EXPECT_NE(found, std::string::npos) << section << " missing or out of order";
            if (found != std::string::npos) at = found;
        }
        // The statuses as tagged paragraphs, 0 first.
        const std::size_t status = page.find(".SH EXIT STATUS\n.TP\n\\fB0\\fR\n");
        EXPECT_NE(status, std::string::npos);
        // No sentence cut where a narrower help once broke its line.
        EXPECT_EQ(page.find(" on (see"), std::string::npos);
        EXPECT_EQ(page.find("Exit status:"), std::string::npos) << "left in the description";
    }
}

TEST(Manuals, HistoryPageHasItsCommandsAndNoBuildDefault) {
    Cli cli;
    const std::string page = man_page(cli.app, cli.app.get_subcommand("history"));
    for (const char* line :
         {"\\fBbenchkit history import\\fR [\\fIOPTIONS\\fR] \\fIDIR\\fR...\n",
          "\\fBbenchkit history tag\\fR [\\fIOPTIONS\\fR] \\fIRUN\\fR \\fINAME\\fR\n",
          ".SS history import\n", ".SS history tag\n",
          "\\fB\\-\\-build\\fR \\fITEXT\\fR\nOnly this build (its folder's name or id)\n"})
        EXPECT_NE(page.find(line), std::string::npos) << line << page;
    // run's --build does default to the build of this benchkit
    EXPECT_NE(man_page(cli.app, cli.app.get_subcommand("run"))
                  .find("(default: the build of this benchkit, see \\-\\-version)"),
              std::string::npos);
}

// The README names every page the build writes and the installation holds.
TEST(Manuals, ReadmeNamesEveryInstalledPage) {
    Cli cli;
    const fs::path dir = fresh_test_folder("benchkit_manuals_named");
    std::string error;
    ASSERT_TRUE(write_manuals(cli.app, dir, error)) << error;
    const std::string readme = read_test_file(std::string(KIT_SOURCE_DIR) + "/README.md");
    int pages = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".1") continue;
        ++pages;
        EXPECT_NE(readme.find("`" + entry.path().stem().string() + "(1)`"), std::string::npos)
            << entry.path().filename();
    }
    EXPECT_EQ(pages, 6);
}

}  // namespace
