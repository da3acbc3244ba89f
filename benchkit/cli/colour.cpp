/*
 * Puts ANSI colour around signal words in text meant for standard output. for_standard_output asks
 * use_colour whether colour is wanted; coloured then splits the text into lines, and coloured_line
 * scans each for the words in signals(). The --color callback and for_standard_output share one
 * stored choice, so parsing must come before printing. Only escape sequences are added; the text's
 * own characters keep their order.
 */
#include "cli/colour.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "cli/help.h"

namespace benchkit {

namespace {

const char* const red = "\033[1;31m";
const char* const yellow = "\033[33m";
const char* const green = "\033[32m";
const char* const reset = "\033[0m";

struct Signal {
    std::string word;
    const char* colour;
};

// The first entry that matches at a position wins, so a word that begins with another listed word
// must stand before it.
const std::vector<Signal>& signals() {
    static const std::vector<Signal> list = {
        {"NOT A STANDARD RUN", red},
        {"INTERRUPTED", red},
        {"FAILED", red},
        {"reportable: NO", red},
        {"NOISY", yellow},
        {"warnings:", yellow},
        {"slower", red},
        {"faster", green},
    };
    return list;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A warning's line below "- warnings: N": "  - load_average_before: ...", its id in colour.
bool warning_entry(const std::string& line, std::size_t& id_end) {
    if (line.rfind("  - ", 0) != 0) return false;
    // Index 4 is the first character after the bullet. For "  - noisy: x" the scan stops at the
    // colon, index 9.
    std::size_t i = 4;
    while (i < line.size() && (std::islower(static_cast<unsigned char>(line[i])) || line[i] == '_'))
        ++i;
    if (i == 4 || i >= line.size() || line[i] != ':') return false;
    id_end = i;
    return true;
}

std::string coloured_line(const std::string& line, bool in_warnings) {
    std::string out;
    std::size_t start = 0;
    std::size_t id_end = 0;
    if (in_warnings && warning_entry(line, id_end)) {
        out = "  - " + std::string(yellow) + line.substr(4, id_end - 4) + reset;
        // The scan goes on from the colon, so signal words in the warning's own text are coloured
        // too.
        start = id_end;
    }
    for (std::size_t i = start; i < line.size();) {
        const Signal* found = nullptr;
        for (const Signal& s : signals()) {
            if (line.compare(i, s.word.size(), s.word) != 0) continue;
            const bool starts = i == 0 || !word_char(line[i - 1]);
            const std::size_t end = i + s.word.size();
            // A word that ends in a colon, such as warnings:, may have anything after it; FAILED
            // followed by a letter or an underscore is no match.
            const bool ends =
                end >= line.size() || !word_char(line[end]) || !word_char(s.word.back());
            if (starts && ends) {
                found = &s;
                break;
            }
        }
        if (found) {
            out += found->colour + found->word + reset;
            i += found->word.size();
        } else {
            out += line[i++];
        }
    }
    return out;
}

ColourChoice& colour_choice() {
    static ColourChoice choice = ColourChoice::automatic;
    return choice;
}

}  // namespace

void add_colour_option(CLI::App& app) {
    app.add_option_function<std::string>(
           "--color",
           [](const std::string& when) {
               // The transform below has already put ALWAYS into the listed form, so exact
               // comparison is enough; what is left is auto.
               colour_choice() = when == "always"   ? ColourChoice::always
                                 : when == "never" ? ColourChoice::never
                                                   : ColourChoice::automatic;
           },
           "Colour on standard output: auto (on a terminal, unless NO_COLOR is set), "
           "always or never")
        ->type_name("WHEN")
        ->transform(one_of({"auto", "always", "never"}))
        ->default_str("auto");
    // Lets an option that a command does not know go up to the app, so --color also works after
    // the command's name.
    app.fallthrough();
}

bool use_colour(ColourChoice choice, int fd) {
    if (choice != ColourChoice::automatic) return choice == ColourChoice::always;
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour != nullptr && *no_colour != '\0') return false;
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string(term) == "dumb") return false;
    return isatty(fd) == 1;
}

std::string coloured(const std::string& text) {
    std::string out;
    bool in_warnings = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        // Only a line starting with "- " can change the state; the indented entries below the
        // warnings line keep it on until the next such bullet.
        if (line.rfind("- ", 0) == 0) in_warnings = line.rfind("- warnings: ", 0) == 0;
        out += coloured_line(line, in_warnings);
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

std::string for_standard_output(const std::string& text) {
    return use_colour(colour_choice(), STDOUT_FILENO) ? coloured(text) : text;
}

}  // namespace benchkit
