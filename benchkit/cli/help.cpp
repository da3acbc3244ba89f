/*
 * Lays out CLI11's help within a fixed width and turns parse errors into short messages.
 * wrapping_formatter hands CLI11 a formatter whose entries and paragraphs are laid out by wrapped,
 * which joins the description's line breaks through reflowed and then breaks each paragraph anew
 * in broken. For errors, usage_error_text finds the command among the arguments, gathers the
 * options it takes, looks for a word that is none of them and asks nearest_option for a likely
 * spelling. The functions keep no state between calls.
 */
#include "cli/help.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

namespace benchkit {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One line broken at blanks into lines of at most `room` characters (a longer word alone).
std::vector<std::string> broken(const std::string& line, std::size_t room) {
    // Works in two passes: the first cuts over-long comma lists into pieces, the second fills
    // lines greedily with pieces joined by one blank, so runs of blanks in the input shrink to
    // one.
    std::vector<std::string> lines;
    std::istringstream words(line);
    std::string word, current;
    std::vector<std::string> pieces;
    while (words >> word) {
        // A list longer than a line (a default of comma-separated names) breaks after a comma.
        while (word.size() > room && word.find(',') < word.size() - 1) {
            // Takes the last comma that still fits. With room 20, alpha,beta,gamma,delta has
            // commas at 5, 10 and 16, so alpha,beta,gamma, (17 characters) is cut off and delta is
            // left.
            const std::size_t cut = word.rfind(',', room - 1);
            // With no comma within room, the first one beyond it is used and the piece is longer
            // than a line.
            const std::size_t at = cut == std::string::npos ? word.find(',') : cut;
            pieces.push_back(word.substr(0, at + 1));
            word = word.substr(at + 1);
        }
        pieces.push_back(word);
    }
    for (const std::string& piece : pieces) {
        word = piece;
        if (!current.empty() && current.size() + 1 + word.size() > room) {
            lines.push_back(current);
            current.clear();
        }
        current += (current.empty() ? "" : " ") + word;
    }
    lines.push_back(current);
    return lines;
}

class WrappingFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* o) const override {
        if (o->get_items_expected_max() == 0) return "";
        std::string type = o->get_type_name();
        // CLI11 joins the validators' descriptions after the type: keep the first word.
        type = type.substr(0, type.find(':'));
        std::string opts = " " + (type.empty() ? std::string("TEXT") : type);
        if (!o->get_default_str().empty()) opts += "=" + o->get_default_str();
        if (o->get_required()) opts += " REQUIRED";
        return opts;
    }
    // A default too long for the left column goes with the description.
    std::string make_option(const CLI::Option* o, bool positional) const override {
        const std::string name = make_option_name(o, positional) + make_option_opts(o);
        // With help_width 100 the limit is 50: a name and its value text of up to 48 characters
        // stay together, 2 being the indent that entry adds.
        if (name.size() + 2 <= help_width / 2) return entry(name, make_option_desc(o));
        std::string opts = make_option_opts(o);
        opts = opts.substr(0, opts.find('='));
        return entry(make_option_name(o, positional) + opts,
                     make_option_desc(o) + " (default: " + o->get_default_str() + ")");
    }
    // The list of commands gives the first sentence; the command's own help has the rest.
    std::string make_subcommand(const CLI::App* sub) const override {
        return entry(sub->get_display_name(true), first_sentence(sub->get_description()));
    }
    std::string make_description(const CLI::App* app) const override {
        const std::string d = app->get_description();
        return d.empty() ? "" : wrapped(d, 0, help_width) + "\n";
    }
    std::string make_footer(const CLI::App* app) const override {
        const std::string f = app->get_footer();
        return f.empty() ? "" : "\n" + wrapped(f, 0, help_width) + "\n";
    }
    std::string make_usage(const CLI::App* app, std::string name) const override {
        std::string usage = CLI::Formatter::make_usage(app, name);
        while (!usage.empty() && usage.back() == '\n') usage.pop_back();
        return wrapped(usage, 0, help_width) + "\n";
    }

private:
    // "  --name TYPE" in the left column, the description wrapped in the right one.
    std::string entry(const std::string& name, const std::string& description) const {
        const std::size_t column = get_column_width();
        std::string out = "  " + name;
        if (description.empty()) return out + "\n";
        if (out.size() >= column) {
            out += "\n" + std::string(column, ' ');
        } else {
            out += std::string(column - out.size(), ' ');
        }
        return out + wrapped(description, column, help_width) + "\n";
    }
};

// Counts the single-letter insertions, deletions and replacements that turn a into b, keeping one
// row of the table. Two swapped letters cost 2, as in --repaet against --repeat.
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Kept before it is overwritten: it is the diagonal neighbour of the next column.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The spellings of every option `app` takes, its parents' shared ones (--color) included.
std::vector<std::string> option_names(const CLI::App& app) {
    std::vector<std::string> names;
    // Goes up to the parents because fallthrough lets a command take their options too; without
    // this --color would be called unknown after a command.
    for (const CLI::App* a = &app; a != nullptr; a = a->get_parent()) {
        for (const CLI::Option* o : a->get_options()) {
            if (o->get_positional()) continue;
            for (const auto& s : o->get_snames()) names.push_back("-" + s);
            for (const auto& l : o->get_lnames()) names.push_back("--" + l);
        }
    }
    return names;
}

// The command given on the command line, or the app itself.
const CLI::App& command_of(const CLI::App& app, const std::vector<std::string>& args) {
    // The first argument that names a direct subcommand wins, so for history import the result is
    // history.
    for (const std::string& a : args) {
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->check_name(a)) return *sub;
    }
    return app;
}

std::string prefix_of(const CLI::App& command) {
    return command.get_parent() == nullptr ? "benchkit" : "benchkit " + command.get_name();
}

// The first word that reads as an option and is none of the command's.
std::string unknown_option(const std::vector<std::string>& args,
                           const std::vector<std::string>& known) {
    for (const std::string& a : args) {
        if (a == "--") break;
        // A lone dash and a negative number such as -3 are values, not options.
        if (a.size() < 2 || a[0] != '-' || std::isdigit(static_cast<unsigned char>(a[1]))) continue;
        const std::string name = a.substr(0, a.find('='));
        // -abc: the first letter names the option.
        const std::string flag = a[1] != '-' ? a.substr(0, 2) : name;
        if (std::find(known.begin(), known.end(), flag) == known.end()) return name;
    }
    return "";
}

}  // namespace

std::shared_ptr<CLI::Formatter> wrapping_formatter() {
    auto f = std::make_shared<WrappingFormatter>();
    f->column_width(30);
    return f;
}

const char* const exit_status_heading = "Exit status:";

std::string reflowed(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A break survives only when the heading follows it at once. Reflowing a second time
        // changes nothing, so callers may pass text that has been through here.
        const bool soft =
            text[i] == '\n' && text.compare(i + 1, std::strlen(exit_status_heading),
                                            exit_status_heading) != 0;
        out += soft ? ' ' : text[i];
    }
    return out;
}

std::string first_sentence(const std::string& text) {
    const std::string t = reflowed(text);
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '.' && t[i] != '\n') continue;
        // The remaining break stands before the exit statuses, so it ends the sentence even
        // without a full stop.
        if (t[i] == '\n') return t.substr(0, i);
        if (i + 1 == t.size()) return t;
        // A full stop counts only before a blank and a capital: "e.g. dhrybench" goes on, while
        // "kept once. SIGINT" ends the sentence after once.
        if (i + 2 < t.size() && (t[i + 1] == ' ' || t[i + 1] == '\n') &&
            std::isupper(static_cast<unsigned char>(t[i + 2])))
            return t.substr(0, i + 1);
    }
    return t;
}

std::string without_exit_status(const std::string& text) {
    const std::string t = reflowed(text);
    std::size_t at = t.find(exit_status_heading);
    if (at == std::string::npos) return t;
    while (at > 0 && (t[at - 1] == '\n' || t[at - 1] == ' ')) --at;
    return t.substr(0, at);
}

std::string exit_status_of(const std::string& text) {
    const std::string t = reflowed(text);
    const std::size_t at = t.find(exit_status_heading);
    if (at == std::string::npos) return "";
    std::size_t from = at + std::strlen(exit_status_heading);
    while (from < t.size() && t[from] == ' ') ++from;
    return t.substr(from);
}

std::string wrapped(const std::string& raw, std::size_t indent, std::size_t width) {
    const std::string text = reflowed(raw);
    // The comparison comes before the subtraction, which would wrap round for an indent beyond
    // width. Width 100 and indent 30 give 70; indent 85 gives the floor of 20.
    const std::size_t room = width > indent + 20 ? width - indent : 20;
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        for (const std::string& line : broken(text.substr(start, end - start), room)) {
            // The first line gets no indent, as the caller has already written up to that column.
            out += (first ? "" : "\n" + std::string(indent, ' ')) + line;
            first = false;
        }
        start = end + 1;
    }
    return out;
}

CLI::Validator one_of(const std::vector<std::string>& values) {
    std::string list;
    for (const auto& v : values) list += (list.empty() ? "" : ", ") + v;
    // The returned text is the error, and an empty one means accepted. The lists are captured by
    // value because the validator outlives this call.
    return CLI::Validator(
        [values, list](std::string& text) -> std::string {
            for (const auto& v : values) {
                if (lower(text) == lower(v)) {
                    // Reaches the option only when the validator is attached with transform; CLI11
                    // lets a check change just a copy.
                    text = v;
                    return "";
                }
            }
            return (text.empty() ? std::string("an empty value") : text) + " is not one of: " +
                   list;
        },
        "");
}

std::string nearest_option(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    std::size_t best_distance = 0;
    for (const auto& k : known) {
        const std::size_t d = distance(lower(word), lower(k));
        // A tie keeps the option listed first.
        if (best.empty() || d < best_distance) {
            best = k;
            best_distance = d;
        }
    }
    // A name that shares little with any option is no typo of one; a longer one may hold more.
    const std::size_t close = std::max<std::size_t>(2, word.size() / 4);
    return !best.empty() && best_distance <= close ? best : "";
}

std::string commands_listed(const CLI::App& app, const std::string& last) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Three names give a comma after the first and the word in last before the third, as in
        // "run, matrix or compare". Two names have no comma.
        if (i > 0) text += i + 1 == names.size() ? " " + last + " " : ", ";
        text += names[i];
    }
    return text;
}

std::string usage_error_text(const CLI::App& app, const CLI::ParseError& e,
                             const std::vector<std::string>& args) {
    const CLI::App& command = command_of(app, args);
    const std::string who = prefix_of(command);
    const std::string help = who + " --help lists the options\n";
    const std::vector<std::string> known = option_names(command);
    const std::string unknown = unknown_option(args, known);
    // Only these two errors are put down to an unknown option; others, such as a refused value, go
    // on to the messages below even if such a word is present.
    if (!unknown.empty() && (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr ||
                             dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr)) {
        const std::string near = nearest_option(unknown, known);
        return who + ": unknown option " + unknown +
               (near.empty() ? "" : "; did you mean " + near + "?") + "\n" + help;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr && &command == &app) {
        return who + ": a command is required: " + commands_listed(app, "or") + "\n" + help;
    }
    // The option's own message first ("--repeat: a whole number of at least 1").
    return std::string(e.what()) + "\n" + help;
}

}  // namespace benchkit
