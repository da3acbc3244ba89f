// Colour on the terminal: what the printed summary and comparison say about a run stands out
// (FAILED, NOISY, warnings, verdicts). The files written (summary.md, comparison.md) never hold
// colour; only what goes to a terminal, or where --color always asks for it.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace benchkit {

enum class ColourChoice { automatic, always, never };

// --color auto|always|never, on the app and every command after it; the choice is kept for
// for_standard_output.
void add_colour_option(CLI::App& app);

// auto: standard output is a terminal, NO_COLOR is unset or empty and TERM is not "dumb".
bool use_colour(ColourChoice choice, int fd);

// The text with ANSI colour around its signal words: FAILED, NO (reportable), INTERRUPTED and
// "NOT A STANDARD RUN" red; NOISY, the warnings' line and ids yellow; the verdicts "faster"
// green, "slower" red. Whole words only; nothing else changes.
std::string coloured(const std::string& text);

// The text as standard output should get it: coloured when --color and the terminal say so.
std::string for_standard_output(const std::string& text);

}  // namespace benchkit
