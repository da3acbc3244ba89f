// What the real benchkit says to a command line it cannot use, and its help as a terminal of
// 100 columns shows it.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/help.h"
#include "run_program.h"
#include "test_data.h"

namespace {

// Runs the real executable and hands back its exit status and both streams. It shares its name
// with the namespace: a plain benchkit(...) in here finds this function, while lookup before ::
// skips functions, so benchkit::nearest_option still means the namespace.
RunResult benchkit(const std::vector<std::string>& args) {
    RunOptions options;
    options.args = args;
    return run_program(BENCHKIT_EXE, options);
}

// The whole of standard error is compared, so wording, line order and the last newline all count.
// An unknown option put before the command is still reported under that command: --colour before
// compare is answered as "benchkit compare".
TEST(UsageErrors, NameTheFaultAndWhatWouldBeAccepted) {
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the whole of standard error
    };
    const std::vector<Case> cases = {
        {{"run", "--repaet", "3"},
         "benchkit run: unknown option --repaet; did you mean --repeat?\n"
         "benchkit run --help lists the options\n"},
        {{"compare", "--max-increse", "instructions=1%", "a"},
         "benchkit compare: unknown option --max-increse; did you mean --max-increase?\n"
         "benchkit compare --help lists the options\n"},
        {{"matrix", "--preset", "release"},
         "benchkit matrix: unknown option --preset; did you mean --presets?\n"
         "benchkit matrix --help lists the options\n"},
        // copies are run's alone: a matrix has no rounds of them
        {{"matrix", "--copies", "1,2"},
         "benchkit matrix: unknown option --copies\nbenchkit matrix --help lists the options\n"},
        // nothing close: no guess
        {{"run", "--frobnicate"},
         "benchkit run: unknown option --frobnicate\nbenchkit run --help lists the options\n"},
        {{"--colour", "never", "compare", "a"},
         "benchkit compare: unknown option --colour; did you mean --color?\n"
         "benchkit compare --help lists the options\n"},
        {{"--color", "maybe", "run"},
         "--color: maybe is not one of: auto, always, never\n"
         "benchkit run --help lists the options\n"},
        {{"run", "--only", "whetbench,nosuchbench"},
         "--only: nosuchbench is not one of: " + kit_programs_joined(", ") +
             "\nbenchkit run --help lists the options\n"},
        {{"--color", "never"},
         "benchkit: a command is required: run, matrix, compare, history or import\n"
         "benchkit --help lists the options\n"},
    };
    for (const auto& c : cases) {
        // Reads two arguments, so a case needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const RunResult r = benchkit(c.args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(r.out, "");
    }
}

TEST(UsageErrors, ShortVersionFlagPrintsTheVersion) {
    const RunResult shortform = benchkit({"-V"});
    const RunResult longform = benchkit({"--version"});
    EXPECT_EQ(shortform.exit_status, 0) << shortform.err;
    // rfind from position 0 can match only at the very start, so 0 means the output begins with
    // the name.
    EXPECT_EQ(shortform.out.rfind("benchkit ", 0), 0u) << shortform.out;
    EXPECT_EQ(shortform.out, longform.out);
}

TEST(UsageErrors, EveryHelpFitsOneHundredColumnsAndGivesTheExitStatuses) {
    // The empty name stands for the top-level help, which is not required to carry an exit status
    // line.
    for (const std::string command : {"", "run", "matrix", "compare", "history"}) {
        SCOPED_TRACE(command);
        const RunResult r =
            benchkit(command.empty() ? std::vector<std::string>{"--help"}
                                     : std::vector<std::string>{command, "--help"});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        std::istringstream lines(r.out);
        // getline drops the newline, so the 100 covers the text alone; size() counts bytes, so a
        // character outside ASCII takes more than one.
        std::string line;
        while (std::getline(lines, line)) EXPECT_LE(line.size(), 100u) << line;
        if (!command.empty()) {
            EXPECT_NE(r.out.find("\nExit status: 0 "), std::string::npos) << r.out;
        }
    }
}

TEST(UsageErrors, NearestOptionIsATypoOfOneOrNone) {
    // --repeat is also the beginning of --repeat-whetbench, so a misspelling of the longer one
    // shows that the shared beginning does not win.
    const std::vector<std::string> known = {"--repeat", "--repeat-whetbench", "--out", "-j"};
    struct Case {
        std::string word, nearest;
    };
    for (const Case& c : std::vector<Case>{{"--repaet", "--repeat"},
                                          {"--REPEAT", "--repeat"},
                                          {"--ot", "--out"},
                                          {"--repeat-whetbnech", "--repeat-whetbench"},
                                          {"--quiet", ""},
                                          {"-x", "-j"}}) {
        EXPECT_EQ(benchkit::nearest_option(c.word, known), c.nearest) << c.word;
    }
}

TEST(UsageErrors, WrappedTextKeepsItsWordsWithinTheWidth) {
    const std::string text =
        "one two three four five six seven eight nine ten\nmore words here.\nExit status: 0 ok";
    // Indent 4, width 30. The first line gets no indent but is measured as if it had one: 4 + 23
    // up to "five" fits, and " six" would make 31. Newlines in the text are kept: "more words
    // here." ends at column 20, with room for "Exit", yet a new line starts.
    EXPECT_EQ(benchkit::wrapped(text, 4, 30),
              "one two three four five\n    six seven eight nine ten\n    more words here.\n"
              "    Exit status: 0 ok");
    EXPECT_EQ(benchkit::first_sentence("Runs it, e.g. twice. Then more"), "Runs it, e.g. twice.");
    EXPECT_EQ(benchkit::exit_status_of(text), "0 ok");
    // The break between the lines that remain becomes a single space.
    EXPECT_EQ(benchkit::without_exit_status(text),
              "one two three four five six seven eight nine ten more words here.");
}

}  // namespace
