#include "cli/manuals.h"

#include <sstream>

#include "cli/app.h"
#include "programs/programs.h"
#include "util/util.h"

namespace benchkit {
namespace fs = std::filesystem;

namespace {

// Text as roff prints it: a backslash and a minus written out, and no line that starts with
// what roff reads as a request.
std::string roff(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (char c : text) {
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

std::string replaced(std::string text, char from, char to) {
    for (char& c : text) {
        if (c == from) c = to;
    }
    return text;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::vector<const CLI::Option*> visible_options(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); });
}

std::vector<const CLI::App*> commands(const CLI::App& app) {
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// "-j, --jobs" and the kind of value it takes.
std::string option_heading(const CLI::Option* o) {
    if (o->get_positional()) return "\\fI" + roff(o->get_name(true)) + "\\fR";
    std::string heading;
    for (const auto& s : o->get_snames()) heading += (heading.empty() ? "" : ", ") + ("-" + s);
    for (const auto& l : o->get_lnames()) heading += (heading.empty() ? "" : ", ") + ("--" + l);
    heading = "\\fB" + roff(heading) + "\\fR";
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
        if (o->check_lname("build")) default_text = "the build of this benchkit, see --version";
        std::string shown;
        // A comma-separated default (matrix's presets) is shown with a space after each comma:
        // as one word it is wider than the page.
        for (const char c : roff(default_text)) {
            shown += c;
            if (c == ',' && o->get_delimiter() == ',') shown += ' ';
        }
        if (!default_text.empty()) out << " (default: " << shown << ")";
        out << "\n";
    }
    return out.str();
}

std::string page_name(const CLI::App* command) {
    return command == nullptr ? "benchkit" : "benchkit-" + command->get_name();
}

// A command's known values for one option, the items of a comma-separated list.
std::string known_values(const CLI::Option* o) {
    if (o->check_lname("only")) {
        std::string list;
        for (const auto& p : program_names()) list += (list.empty() ? "" : " ") + p;
        return list;
    }
    if (o->check_lname("presets")) return replaced(o->get_default_str(), ',', ' ');
    if (o->check_lname("color")) return "auto always never";
    return "";
}

// The app's options that its commands take too (--color): all but --help and --version.
std::vector<const CLI::Option*> shared_options(const CLI::App& app) {
    return app.get_options([](const CLI::Option* o) {
        return !o->get_group().empty() && !o->check_lname("help") && !o->check_lname("version");
    });
}

std::string option_words(const CLI::App& app, const CLI::App* parent = nullptr) {
    std::string words;
    std::vector<const CLI::Option*> options = visible_options(app);
    if (parent != nullptr) {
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

std::string man_page(const CLI::App& app, const CLI::App* command) {
    std::ostringstream out;
    std::string upper = page_name(command);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out << ".TH " << upper << " 1 \"\" \"benchkit " << BENCHKIT_VERSION
        << "\" \"User Commands\"\n.SH NAME\n"
        << roff(page_name(command)) << " \\- ";
    if (command == nullptr) {
        out << roff(app.get_description().substr(app.get_description().find(':') + 2)) << "\n"
            << ".SH SYNOPSIS\n\\fBbenchkit\\fR \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n"
            << ".br\n\\fBbenchkit\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n"
            << ".SH COMMANDS\n";
        for (const CLI::App* c : commands(app)) {
            out << ".TP\n\\fBbenchkit " << roff(c->get_name()) << "\\fR\n"
                << roff(first_line(c->get_description())) << " (see \\fBbenchkit\\-"
                << roff(c->get_name()) << "\\fR(1))\n";
        }
        out << options_section(visible_options(app));
        out << ".SH SEE ALSO\n";
        std::string see;
        for (const CLI::App* c : commands(app))
            see +=
                (see.empty() ? "" : ",\n") + ("\\fBbenchkit\\-" + roff(c->get_name()) + "\\fR(1)");
        out << see << "\n.PP\nThe READMEs in /usr/share/doc/benchkit (or the installation's "
            << "share/doc/benchkit).\n";
        return out.str();
    }
    out << roff(first_line(command->get_description())) << "\n.SH SYNOPSIS\n\\fBbenchkit "
        << roff(command->get_name()) << "\\fR [\\fIOPTIONS\\fR]";
    for (const CLI::Option* o : visible_options(*command)) {
        if (o->get_positional()) out << " \\fI" << roff(o->get_name(true)) << "\\fR...";
    }
    out << "\n.SH DESCRIPTION\n"
        << roff(command->get_description()) << "\n"
        << options_section(visible_options(*command)) << ".SH SEE ALSO\n\\fBbenchkit\\fR(1)\n";
    return out.str();
}

std::string bash_completion(const CLI::App& app) {
    std::ostringstream out;
    std::string names;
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
    for (const CLI::App* c : commands(app)) {
        out << "    " << c->get_name() << ")\n"
            << "        options=\"" << option_words(*c, &app) << "\"\n"
            << "        case $prev in\n";
        std::vector<const CLI::Option*> options = visible_options(*c);
        for (const CLI::Option* o : shared_options(app)) options.push_back(o);
        for (const CLI::Option* o : options) {
            if (o->get_positional() || o->get_items_expected_max() == 0) continue;
            std::string patterns;
            for (const auto& s : o->get_snames()) patterns += (patterns.empty() ? "-" : "|-") + s;
            for (const auto& l : o->get_lnames()) patterns += (patterns.empty() ? "--" : "|--") + l;
            const std::string values = known_values(o);
            if (values.empty()) {
                out << "        " << patterns << ") compopt -o default; COMPREPLY=(); return ;;\n";
            } else {
                out << "        " << patterns << ") values=\"" << values << "\" ;;\n";
            }
        }
        out << "        esac\n"
            << "        ;;\n";
    }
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

bool write_manuals(const CLI::App& app, const fs::path& dir, std::string& error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir.string() + ": " + ec.message();
        return false;
    }
    if (!write_file(dir / "benchkit.1", man_page(app, nullptr), error)) return false;
    for (const CLI::App* c : commands(app)) {
        if (!write_file(dir / (page_name(c) + ".1"), man_page(app, c), error)) return false;
    }
    return write_file(dir / "benchkit.bash", bash_completion(app), error);
}

}  // namespace benchkit
