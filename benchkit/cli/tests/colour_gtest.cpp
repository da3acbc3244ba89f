// Colour of the printed summary and comparison: the signal words alone, and only where standard
// output is a terminal, NO_COLOR is not set, or --color says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli/colour.h"
#include "run_program.h"
#include "scratch_folder.h"
#include "test_data.h"

namespace {
namespace fs = std::filesystem;
using namespace benchkit;

// Removes the colour sequences, an escape, a bracket, digits or semicolons and an m, so that
// coloured text can be compared with the file's: "\033[32mfaster\033[0m" becomes "faster".
std::string plain(const std::string& text) {
    return std::regex_replace(text, std::regex("\033\\[[0-9;]*m"), "");
}

TEST(Colour, OnlyTheSignalWordsAreColoured) {
    struct Case {
        std::string line, expected;
    };
    // Each line is paired with its exact coloured form, the reset included. Lines expected back
    // unchanged guard against colouring too much: "passed" is no signal word, and "unfaster"
    // merely contains one.
    const std::vector<Case> cases = {
        {"- validation: FAILED, 2 failure(s)",
         "- validation: \033[1;31mFAILED\033[0m, 2 failure(s)"},
        {"- validation: passed", "- validation: passed"},
        {"- NOISY, CV above 3%: dhrybench dmips",
         "- \033[33mNOISY\033[0m, CV above 3%: dhrybench dmips"},
        {"| dmips | 1.02 | faster |", "| dmips | 1.02 | \033[32mfaster\033[0m |"},
        {"| ms | 0.98 | slower |", "| ms | 0.98 | \033[1;31mslower\033[0m |"},
        // whole words only
        {"| slowest copy | FAILEDX | unfaster |", "| slowest copy | FAILEDX | unfaster |"},
        {"- NOT A STANDARD RUN: built with X",
         "- \033[1;31mNOT A STANDARD RUN\033[0m: built with X"},
        {"- INTERRUPTED by SIGTERM", "- \033[1;31mINTERRUPTED\033[0m by SIGTERM"},
        {"- reportable: NO, which fails the run (--reportable), 1 reason(s)",
         "- \033[1;31mreportable: NO\033[0m, which fails the run (--reportable), 1 reason(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(coloured(c.line), c.expected);
    }
    // A warning's id, below the warnings' line, and no other list's entries.
    EXPECT_EQ(coloured("- warnings: 1\n  - frequency_scaling: governor\n- reportable: no, 1 "
                       "reason(s)\n  - no_repetitions: once\n"),
              "- \033[33mwarnings:\033[0m 1\n  - \033[33mfrequency_scaling\033[0m: governor\n"
              "- reportable: no, 1 reason(s)\n  - no_repetitions: once\n");
}

// benchkit compare of two recorded runs, whose verdicts and failures are known.
// `before` goes before the command, `after` after it.
RunResult compare(bool terminal, std::vector<std::string> before, std::vector<std::string> after,
                  std::vector<std::string> env) {
    // A fresh parent folder keeps an earlier comparison from diverting the output to another name,
    // so comparison.md is found at a known path.
    const fs::path out = fresh_test_folder("benchkit_colour") / "cmp";
    RunOptions options;
    options.args = before;
    // The order matters: `before` is already in place, so an option there is read by benchkit
    // itself, ahead of the command's name.
    for (const std::string& a :
         {std::string("compare"), std::string(BENCHKIT_TEST_DATA) + "/compare/repeat-pair",
          std::string("--out"), out.string()})
        options.args.push_back(a);
    options.args.insert(options.args.end(), after.begin(), after.end());
    options.environment = env;
    // A case that names its own TERM keeps it; the others get a terminal type that can show
    // colour, whatever the test was started under.
    if (std::none_of(env.begin(), env.end(),
                     [](const std::string& e) { return e.starts_with("TERM="); }))
        options.environment.push_back("TERM=xterm");
    RunResult r =
        terminal ? run_in_terminal(BENCHKIT_EXE, options) : run_program(BENCHKIT_EXE, options);
    // A terminal run's output arrives in its own field; moved to `out`, it lets callers read one
    // field for both kinds.
    if (terminal) r.out = r.terminal;
    // Replaces the program's standard error, which callers of this helper therefore cannot
    // inspect. It has to be read before the folder is removed below.
    r.err = read_file((out / "comparison.md").string());  // what the file holds
    fs::remove_all(out.parent_path());
    return r;
}

TEST(Colour, OnATerminalUnlessNoColourOrAPipeOrColorSaysOtherwise) {
    struct Case {
        std::string name;
        bool terminal;
        std::vector<std::string> before, after, env;
        bool colour;
    };
    // An empty NO_COLOR counts as not set, so the first case is coloured. The last case shows that
    // --color always wins over both the pipe and NO_COLOR=1.
    const std::vector<Case> cases = {
        {"terminal", true, {}, {}, {"NO_COLOR="}, true},
        {"terminal, NO_COLOR", true, {}, {}, {"NO_COLOR=1"}, false},
        {"terminal, --color never", true, {}, {"--color", "never"}, {"NO_COLOR="}, false},
        {"terminal, TERM=dumb", true, {}, {}, {"NO_COLOR=", "TERM=dumb"}, false},
        {"pipe", false, {}, {}, {"NO_COLOR="}, false},
        {"pipe, --color always", false, {}, {"--color", "always"}, {"NO_COLOR="}, true},
        {"pipe, --color always before the command",
         false,
         {"--color", "always"},
         {},
         {"NO_COLOR=1"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = compare(c.terminal, c.before, c.after, c.env);
        EXPECT_EQ(r.exit_status, 0);
        // Compares two truth values, so a missing colour fails as surely as an unwanted one.
        EXPECT_EQ(c.colour, r.out.find("\033[") != std::string::npos) << r.out;
        // Colour adds escapes and nothing else; the file never holds any.
        std::string shown = plain(r.out);
        // A terminal turns each newline into a carriage return and newline, which the file does
        // not have.
        if (c.terminal) shown = std::regex_replace(shown, std::regex("\r\n"), "\n");
        // Searches for the file's whole text instead of asking for equality, as the output may
        // hold other messages around it.
        EXPECT_NE(shown.find(r.err), std::string::npos);
        EXPECT_EQ(r.err.find('\033'), std::string::npos);
    }
}

// The progress of a run redraws its line on a terminal that can erase one, and on TERM=dumb
// writes plain lines with no escape sequence at all. The redrawn line gives the time left of the
// step and of the whole run: two runs of 1.5 s each, the first redrawn after a second.
TEST(Colour, ProgressRedrawsOnlyWhereTheTerminalCanEraseALine) {
    for (const std::string term : {"xterm", "dumb"}) {
        SCOPED_TRACE(term);
        const fs::path dir = fresh_test_folder("benchkit_progress");
        RunOptions options;
        options.args = {"run", "--color", "never", "--build", KIT_BUILD_DIR, "--only",
                        "resizebench", "--resizebench-target-ms", term == "dumb" ? "50" : "1500",
                        "--repeat", term == "dumb" ? "1" : "2", "--out",
                        (dir / "results").string(), "--history", (dir / "h.sqlite").string()};
        options.environment = {"TERM=" + term, "BENCHKIT_TEST_LOAD_SAMPLE_SECONDS=0.05"};
        const RunResult r = run_in_terminal(BENCHKIT_EXE, options);
        EXPECT_EQ(r.exit_status, 0) << r.terminal;
        EXPECT_NE(r.terminal.find("resizebench"), std::string::npos) << r.terminal;
        EXPECT_EQ(r.terminal.find("\033[K") != std::string::npos, term != "dumb") << r.terminal;
        if (term == "dumb") {
            EXPECT_EQ(r.terminal.find('\033'), std::string::npos) << r.terminal;
        } else {
            // "(1 of 2): 1 s, about 1 s left; the run about 2 s left"
            EXPECT_TRUE(std::regex_search(
                r.terminal, std::regex("\\(1 of 2\\): 1 s, about [0-9]+ s left; the run about "
                                       "[0-9]+ s left")))
                << r.terminal;
        }
        fs::remove_all(dir);
    }
}

TEST(Colour, AWrongChoiceIsRefused) {
    RunOptions options;
    options.args = {"--color", "sometimes", "compare", "x"};
    const RunResult r = run_program(BENCHKIT_EXE, options);
    // The status alone could come from another failure, so the message must also name --color.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_NE(r.err.find("--color"), std::string::npos) << r.err;
}

}  // namespace
