/*
 * Generates roff man pages and a bash completion script from the CLI11 application, so that both
 * follow the commands and options as they are registered. write_manuals drives the work: man_page
 * once for the application and once for each of its commands, then bash_completion once. The
 * helpers return finished pieces of roff that man_page joins in page order. Environment variables,
 * files and examples cannot be read from CLI11, so sections_of holds them as text, chosen by page
 * name. Apart from those constants no state is shared, and the application is only read.
 */
#include "cli/manuals.h"

#include <sstream>

#include "cli/app.h"
#include "cli/help.h"
#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

// Text as roff prints it: a backslash and a minus written out, and no line that starts with
// what roff reads as a request.
std::string roff(const std::string& text) {
    // Give this plain words only, and add font codes such as \fB around its result: a backslash
    // passed in comes out as \e and would be printed instead of acting. For example "a-b" becomes
    // "a\-b".
    std::string out;
    bool line_start = true;
    for (char c : text) {
        // The \& prints nothing but takes the first place on the line, so ".txt" becomes "\&.txt"
        // and is no longer read as a request. The text is taken to begin a line, which does no
        // harm when it is inserted further along.
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
        line_start = c == '\n';
    }
    return out;
}

// Works on its own copy, so the caller's string is unchanged. It turns comma lists into
// blank-separated words and blank-separated names into a shell pattern.
std::string replaced(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) c = to;
    }
    return text;
}

// The NAME line's words: the description's first sentence, without its full stop.
std::string summary(const std::string& text) {
    std::string first = first_sentence(text);
    if (!first.empty() && first.back() == '.') first.pop_back();
    return first;
}

// An empty group is how CLI11 hides an option from --help, so such options stay out of the pages
// and the completion as well. Positionals are included; callers that want only named options skip
// them.
std::vector<const CLI::Option*> visible_options(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); });
}

// The filter that accepts everything matters: without an argument, get_subcommands returns the
// commands found by a parse, and none has happened when the manuals are written. Only direct
// children are returned, not their own subcommands.
std::vector<const CLI::App*> commands(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// "-j, --jobs" and the kind of value it takes.
std::string option_heading(const CLI::Option* o) {
    if (o->get_positional()) return "\\fI" + roff(o->get_name(true)) + "\\fR";
    std::string heading;
    // CLI11 keeps the names without dashes, so they are put back here. Escaping waits until the
    // list is joined, so that one call covers all the dashes: j and jobs give "-j, --jobs" and
    // then "\-j, \-\-jobs" in bold.
    for (const auto& s : o->get_snames()) heading += (heading.empty() ? "" : ", ") + ("-" + s);
    for (const auto& l : o->get_lnames()) heading += (heading.empty() ? "" : ", ") + ("--" + l);
    heading = "\\fB" + roff(heading) + "\\fR";
    // A flag expects no items, so its heading ends after the names; other options get their type
    // name in italics.
    if (o->get_items_expected_max() > 0) heading += " \\fI" + roff(o->get_type_name()) + "\\fR";
    return heading;
}

std::string options_section(const std::vector<const CLI::Option*>& options) {
    std::ostringstream out;
    out << ".SH OPTIONS\n";
    for (const CLI::Option* o : options) {
        out << ".TP\n" << option_heading(o) << "\n" << roff(o->get_description());
        // The build folder's default is wherever this benchkit runs from, not where it was built.
        std::string default_text = o->get_default_str();
        if (o->check_lname("build") && !default_text.empty())
            default_text = "the build of this benchkit, see --version";
        std::string shown;
        // A comma-separated default (matrix's presets) is shown with a space after each comma:
        // as one word it is wider than the page.
        for (const char c : roff(default_text)) {
            shown += c;
            // The blank is added only where the option itself splits on commas, so a comma in an
            // ordinary default stays as it is. "release,clang" is shown as "release, clang".
            if (c == ',' && o->get_delimiter() == ',') shown += ' ';
        }
        // An option without a default gets no parentheses at all.
        if (!default_text.empty()) out << " (default: " << shown << ")";
        out << "\n";
    }
    return out.str();
}

// A man page's closing sections, as a person looks them up: what the environment changes, the
// files read and written, and command lines to start from.
struct PageSections {
    // Each pair is a tag and its explanation: a variable, a path or a command line first, then the
    // words about it. A section left empty gets no heading on the page.
    std::vector<std::pair<std::string, std::string>> environment, files, examples;
};

const std::pair<std::string, std::string> colour_variables[] = {
    {"NO_COLOR", "Set and not empty: no colour with --color auto."},
    {"TERM", "dumb: no colour with --color auto, and the progress lines are not redrawn."},
};
const std::pair<std::string, std::string> history_variable = {
    "BENCHKIT_HISTORY", "The history store, where --history does not name one."};
// Added, like the variable above, to the pages of the commands that use the history store; the
// matrix page has neither.
const std::pair<std::string, std::string> history_file = {
    "results/history.sqlite",
    "The history store (SQLite) in the results folder, unless --history or BENCHKIT_HISTORY "
    "names another."};

// The page argument must be a name as page_name makes it. A name without a branch here still gets
// the colour variables, but no FILES or EXAMPLES section, so a new command needs its own branch.
PageSections sections_of(const std::string& page) {
    PageSections p;
    p.environment.assign(std::begin(colour_variables), std::end(colour_variables));
    if (page == "benchkit") {
        p.environment.push_back(history_variable);
        p.files = {{"results/", "Where run, matrix and compare put their folders by default."},
                   history_file};
        p.examples = {{"benchkit run", "Run the four programs of this benchkit's build."},
                      {"benchkit compare results/*-release results/*-clang",
                       "Set two runs side by side."},
                      {"benchkit history dhrybench.dmips", "A figure's series over the runs."}};
    } else if (page == "benchkit-run") {
        p.environment.push_back(history_variable);
        p.files = {{"results/<date>-<time>-<build>/",
                    "The run folder: results.json, results.csv, summary.md, summary.html and "
                    "each program's output."},
                   {"results/latest", "A link to the newest run folder."},
                   history_file};
        p.examples = {{"benchkit run --repeat 5", "Five runs of each short program."},
                      {"benchkit run --build build/clang --only dhrybench,sortbench",
                       "Two programs of another build."},
                      {"benchkit run --instructions", "Count instructions instead of timing."},
                      {"benchkit run --copies 1,2,all", "Copies at once, the whole machine last."}};
    } else if (page == "benchkit-matrix") {
        p.environment.push_back(
            {"CMAKE_BUILD_PARALLEL_LEVEL", "Parallel build jobs, where --jobs is not given."});
        p.environment.push_back({"PATH", "Where cmake and the compilers are found."});
        p.files = {{"CMakePresets.json", "The presets, in the --source folder."},
                   {"results/matrix-<date>-<time>/",
                    "A run folder per build, build-logs/, matrix.json and the comparison files."}};
        p.examples = {{"benchkit matrix --repeat 5", "Every preset this machine can build."},
                      {"benchkit matrix --presets release,clang --only dhrybench",
                       "Two builds, one program."}};
    } else if (page == "benchkit-compare") {
        p.environment.push_back(history_variable);
        p.files = {{"results/compare-<date>-<time>/",
                    "comparison.md, comparison.csv, comparison-long.csv and comparison.html, "
                    "unless --out names another folder."},
                   history_file};
        p.examples = {{"benchkit compare results/20261221-093012-release "
                       "results/20261221-094501-clang",
                       "Two run folders."},
                      {"benchkit compare results/matrix-20261221-120000",
                       "Every build of a matrix."},
                      {"benchkit compare baseline:nightly latest --max-increase MWIPS=-3%",
                       "The newest run against a baseline, exit status 1 past the limit."},
                      {"benchkit compare --fleet fleet/", "The runs of many machines."}};
    } else if (page == "benchkit-import") {
        p.environment.push_back(history_variable);
        p.files = {{"<program>.txt, <program>.stdout",
                    "A program's saved standard output in the folder imported; <program>.1.txt, "
                    "<program>.2.txt ... for repetitions, .stderr and .status beside each."},
                   {"results/<date>-<time>-<build>/",
                    "The run folder made of them, as benchkit run writes one."},
                   history_file};
        p.examples = {{"benchkit import winbox/ --build build/windows-x64 --machine winbox",
                       "Outputs saved on Windows from the programs of build/windows-x64."},
                      {"benchkit compare results/latest results/20261221-093012-release",
                       "The imported run beside a run of this machine."}};
    } else if (page == "benchkit-history") {
        p.environment.push_back(history_variable);
        p.files = {history_file};
        p.examples = {{"benchkit history", "The newest runs."},
                      {"benchkit history dhrybench.dmips --machine h1",
                       "A figure's series on one machine, with its changes of level."},
                      {"benchkit history import results/", "Store the run folders below results/."},
                      {"benchkit history tag latest nightly",
                       "Name the newest run baseline:nightly."},
                      {"benchkit history --page /tmp/history", "Write /tmp/history/history.html."}};
    }
    return p;
}

// "0 compared, 1 a run failed ..., 2 ..." as one tagged paragraph per status.
std::string exit_status_items(const std::string& statuses) {
    // Splits at a comma and blank only when a digit follows, so commas inside an explanation stay
    // in it. "0 stored, 1 a check, or two, failed" gives two items, 0 and 1. An explanation must
    // therefore not contain a comma followed by a number, as that would start a new item. Empty
    // input gives an empty result.
    std::string out;
    std::size_t start = 0;
    while (start < statuses.size()) {
        std::size_t end = start;
        // A separator at the very end makes the index equal to the string's size, where operator[]
        // gives the null character; that is no digit, so the search goes on and ends at npos.
        while ((end = statuses.find(", ", end + 1)) != std::string::npos &&
               !std::isdigit(static_cast<unsigned char>(statuses[end + 2]))) {
        }
        const std::string item =
            statuses.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The first word is the status and the rest its meaning. An item without a blank becomes a
        // tag with an empty text.
        const std::size_t blank = item.find(' ');
        out += ".TP\n\\fB" + roff(item.substr(0, blank)) + "\\fR\n" +
               roff(blank == std::string::npos ? "" : item.substr(blank + 1)) + "\n";
        if (end == std::string::npos) break;
        // Skips the comma and the blank, so the next item starts at its digit.
        start = end + 2;
    }
    return out;
}

// Returns nothing for an empty list, so callers can join sections without checking and no bare
// heading is printed. The heading is written as it is, while tags and texts are escaped here.
std::string tagged_section(const std::string& heading,
                           const std::vector<std::pair<std::string, std::string>>& items,
                           bool bold) {
    if (items.empty()) return "";
    std::string out = ".SH " + heading + "\n";
    for (const auto& [tag, text] : items)
        out += ".TP\n" + std::string(bold ? "\\fB" : "\\fI") + roff(tag) + "\\fR\n" + roff(text) +
               "\n";
    return out;
}

std::string closing_sections(const std::string& page) {
    const PageSections p = sections_of(page);
    std::string out = tagged_section("ENVIRONMENT", p.environment, true) +
                      tagged_section("FILES", p.files, false);
    if (!p.examples.empty()) {
        out += ".SH EXAMPLES\n";
        bool first = true;
        for (const auto& [line, text] : p.examples) {
            // The explanation comes first and the command line is indented below it, the reverse
            // of the order in the pair. The first entry needs no .PP because .SH has already begun
            // a paragraph.
            out += (first ? "" : ".PP\n") + roff(text) + "\n.PP\n.RS\n\\fB" + roff(line) +
                   "\\fR\n.RE\n";
            first = false;
        }
    }
    return out;
}

// "benchkit history import [OPTIONS] DIR..." as one line of the SYNOPSIS.
std::string synopsis(const CLI::App& command, const CLI::App* parent = nullptr) {
    // The parent is given only for a command of a command, whose own name lacks the word before
    // it: history and import make "benchkit history import". Named options are summed up as
    // [OPTIONS], and only positionals are spelled out.
    std::string out = "\\fBbenchkit " +
                      roff((parent ? parent->get_name() + " " : std::string()) +
                           command.get_name()) +
                      "\\fR [\\fIOPTIONS\\fR]";
    for (const CLI::Option* o : visible_options(command)) {
        if (o->get_positional())
            out += " \\fI" + roff(o->get_name(true)) + "\\fR" +
                   (o->get_items_expected_max() > 1 ? "..." : "");
    }
    return out + "\n";
}

// A null command stands for the application itself. The result serves as page title, as file name
// and as the key of sections_of, so a change here must be made there too.
std::string page_name(const CLI::App* command) {
    return command == nullptr ? "benchkit" : "benchkit-" + command->get_name();
}

// A command's known values for one option, the items of a comma-separated list.
std::string known_values(const CLI::Option* o) {
    // Values are separated by blanks because compgen -W splits its words there. An empty result
    // means the values are not known, and bash_completion then offers file names.
    if (o->check_lname("only")) {
        std::string list;
        for (const auto& p : program_names()) list += (list.empty() ? "" : " ") + p;
        return list;
    }
    // The choices are taken from the option's default, so a preset that is not in the default is
    // not offered.
    if (o->check_lname("presets")) return replaced(o->get_default_str(), ',', ' ');
    if (o->check_lname("color")) return "auto always never";
    return "";
}

// The app's options that its commands take too (--color): all but --help and --version.
std::vector<const CLI::Option*> shared_options(const CLI::App& app) {
    // Hidden options are left out here too. --help and --version are dropped so that they are not
    // added to a command's words from the application.
    return app.get_options([](const CLI::Option* o) {
        return !o->get_group().empty() && !o->check_lname("help") && !o->check_lname("version");
    });
}

std::string option_words(const CLI::App& app, const CLI::App* parent = nullptr) {
    std::string words;
    std::vector<const CLI::Option*> options = visible_options(app);
    if (parent != nullptr) {
        // The application's shared options go after the command's own, since they are accepted
        // after the command as well.
        for (const CLI::Option* o : shared_options(*parent)) options.push_back(o);
    }
    for (const CLI::Option* o : options) {
        if (o->get_positional()) continue;
        for (const auto& s : o->get_snames()) words += (words.empty() ? "-" : " -") + s;
        for (const auto& l : o->get_lnames()) words += (words.empty() ? "--" : " --") + l;
    }
    return words;
}

}  // namespace

// A null command gives the page of the application, which lists the commands and returns early;
// otherwise the page describes one command together with its subcommands. The order of the output
// statements is the order of the sections.
std::string man_page(const CLI::App& app, const CLI::App* command) {
    std::ostringstream out;
    std::string upper = page_name(command);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out << ".TH " << upper << " 1 \"" << BENCHKIT_MANUAL_DATE << "\" \"benchkit " << BENCHKIT_VERSION
        << "\" \"User Commands\"\n.SH NAME\n"
        << roff(page_name(command)) << " \\- ";
    if (command == nullptr) {
        // The application's description must have the form "name: words", with one blank after the
        // colon; only the words go on the NAME line.
        out << roff(app.get_description().substr(app.get_description().find(':') + 2)) << "\n"
            << ".SH SYNOPSIS\n\\fBbenchkit\\fR \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n"
            << ".br\n\\fBbenchkit\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n"
            << ".SH COMMANDS\n";
        for (const CLI::App* c : commands(app)) {
            out << ".TP\n\\fBbenchkit " << roff(c->get_name()) << "\\fR\n"
                << roff(summary(c->get_description())) << " (see \\fBbenchkit\\-"
                << roff(c->get_name()) << "\\fR(1))\n";
        }
        out << options_section(visible_options(app));
        out << ".SH EXIT STATUS\n"
            << ".TP\n\\fB0\\fR\nThe command did what it was asked.\n"
            << ".TP\n\\fB2\\fR\nThe command line cannot be used (an unknown option or command, "
               "a value that is none of the allowed ones); each command's page gives its other "
               "statuses.\n"
            << closing_sections("benchkit");
        out << ".SH SEE ALSO\n";
        std::string see;
        // Each reference is put on a source line of its own; roff fills them into running text, so
        // the line breaks are not seen on the page.
        for (const CLI::App* c : commands(app))
            see +=
                (see.empty() ? "" : ",\n") + ("\\fBbenchkit\\-" + roff(c->get_name()) + "\\fR(1)");
        out << see << "\n.PP\nThe READMEs in /usr/share/doc/benchkit (or the installation's "
            << "share/doc/benchkit).\n";
        return out.str();
    }
    out << roff(summary(command->get_description())) << "\n.SH SYNOPSIS\n"
        << synopsis(*command);
    // The .br keeps each subcommand's synopsis on its own line, where roff would otherwise run
    // them together.
    for (const CLI::App* sub : commands(*command)) out << ".br\n" << synopsis(*sub, command);
    out << ".SH DESCRIPTION\n"
        << roff(without_exit_status(command->get_description())) << "\n"
        << options_section(visible_options(*command));
    // Commands of the command (history import, history tag): each with its own options.
    for (const CLI::App* sub : commands(*command)) {
        out << ".SS " << roff(command->get_name() + " " + sub->get_name()) << "\n"
            << roff(without_exit_status(sub->get_description())) << "\n";
        for (const CLI::Option* o : visible_options(*sub)) {
            // The help option would otherwise be repeated under every subcommand. Unlike
            // options_section, this loop prints no defaults.
            if (o->check_lname("help")) continue;
            out << ".TP\n" << option_heading(o) << "\n" << roff(o->get_description()) << "\n";
        }
    }
    out << ".SH EXIT STATUS\n" << exit_status_items(exit_status_of(command->get_description()));
    for (const CLI::App* sub : commands(*command)) {
        const std::string statuses = exit_status_of(sub->get_description());
        // A subcommand whose description yields no statuses gets no paragraph, so no name is left
        // standing without a list.
        if (statuses.empty()) continue;
        out << ".PP\n" << roff(command->get_name() + " " + sub->get_name()) << ":\n"
            << exit_status_items(statuses);
    }
    out << closing_sections(page_name(command)) << ".SH SEE ALSO\n\\fBbenchkit\\fR(1)\n";
    return out.str();
}

// The script written here works in three steps: it finds the command among the words typed, sets
// the options and perhaps the values that fit it, and then completes the current word. Quotes,
// dollars and backslashes are for bash, so any change must be valid in both languages.
std::string bash_completion(const CLI::App& app) {
    std::ostringstream out;
    std::string names;
    // Joined with blanks for compgen; the case pattern below needs bars instead, so "run matrix"
    // becomes "run|matrix". The script stops at the first command it meets, so in "benchkit
    // history import" the command stays history.
    for (const CLI::App* c : commands(app)) names += (names.empty() ? "" : " ") + c->get_name();
    out << "# bash completion of benchkit, written from its command line by the build.\n"
        << "_benchkit() {\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        << "    local command=\"\" options=\"\" values=\"\" i\n"
        << "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "        case ${COMP_WORDS[i]} in\n"
        << "        " << replaced(names, ' ', '|') << ") command=${COMP_WORDS[i]}; break ;;\n"
        << "        esac\n"
        << "    done\n"
        << "    case $command in\n"
        << "    \"\")\n"
        << "        COMPREPLY=($(compgen -W \"" << names << " " << option_words(app)
        << "\" -- \"$cur\"))\n"
        << "        return ;;\n";
    // One branch for each command: it sets the option words, then looks at the previous word to
    // see whether a value is being typed.
    for (const CLI::App* c : commands(app)) {
        out << "    " << c->get_name() << ")\n"
            << "        options=\"" << option_words(*c, &app) << "\"\n"
            << "        case $prev in\n";
        std::vector<const CLI::Option*> options = visible_options(*c);
        for (const CLI::Option* o : shared_options(app)) options.push_back(o);
        for (const CLI::Option* o : options) {
            // A positional has no name to match in the previous word, and a flag takes no value,
            // so the word after a flag is completed like any other.
            if (o->get_positional() || o->get_items_expected_max() == 0) continue;
            std::string patterns;
            for (const auto& s : o->get_snames()) patterns += (patterns.empty() ? "-" : "|-") + s;
            for (const auto& l : o->get_lnames()) patterns += (patterns.empty() ? "--" : "|--") + l;
            const std::string values = known_values(o);
            if (values.empty()) {
                // With unknown values the reply is left empty, which under "-o default" makes bash
                // complete file names, and the function returns at once.
                out << "        " << patterns << ") compopt -o default; COMPREPLY=(); return ;;\n";
            } else {
                // Known values do not return here: the shared code at the end of the script
                // completes them.
                out << "        " << patterns << ") values=\"" << values << "\" ;;\n";
            }
        }
        out << "        esac\n"
            << "        ;;\n";
    }
    // Typing "dhrybench,so" after --only leaves "dhrybench," in done_items and "so" to match, and
    // the -P prefix turns the match into "dhrybench,sortbench". A word without a comma has an
    // empty prefix, so single values such as those of --color use the same lines.
    out << "    esac\n"
        << "    if [ -n \"$values\" ]; then\n"
        << "        # a comma-separated list: the item after the last comma\n"
        << "        local done_items=${cur%\"${cur##*,}\"}\n"
        << "        COMPREPLY=($(compgen -P \"$done_items\" -W \"$values\" -- \"${cur##*,}\"))\n"
        << "    elif [[ $cur == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        << "    else\n"
        << "        compopt -o default; COMPREPLY=()\n"
        << "    fi\n"
        << "}\n"
        << "complete -F _benchkit benchkit\n";
    return out.str();
}

// Stops at the first failure with the reason in error; files written before it stay in the folder.
// A folder that exists already is no failure, and existing parents are kept.
bool write_manuals(const CLI::App& app, const fs::path& dir, std::string& error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    if (!write_file(dir / "benchkit.1", man_page(app, nullptr), error)) return false;
    // Only direct commands get a page of their own; a subcommand such as history import is
    // described on its parent's page.
    for (const CLI::App* c : commands(app)) {
        if (!write_file(dir / (page_name(c) + ".1"), man_page(app, c), error)) return false;
    }
    return write_file(dir / "benchkit.bash", bash_completion(app), error);
}

}  // namespace benchkit
