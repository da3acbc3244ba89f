// The command line as a person meets it: help that fits a terminal of 100 columns, and errors
// that name the option at fault and what would have been accepted.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace benchkit {

inline constexpr std::size_t help_width = 100;

// CLI11's formatter with every description wrapped to help_width and an option's value shown
// by its type name alone (TEXT, N>=1), not by the validators' inner workings.
std::shared_ptr<CLI::Formatter> wrapping_formatter();

// The text wrapped at blanks so that no line, after `indent` blanks, passes `width` columns.
// Its line breaks are blanks too, but for the one before "Exit status:" (see reflowed).
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width);

// The descriptions break their lines where a narrower help once needed it: as one paragraph,
// "Exit status: ..." on a line of its own.
std::string reflowed(const std::string& text);

// The first sentence of a description (up to a full stop before a capital or the end).
std::string first_sentence(const std::string& text);

// A description without its exit statuses, and the exit statuses alone ("0 compared, ...").
std::string without_exit_status(const std::string& text);
std::string exit_status_of(const std::string& text);

// A validator that accepts one of `values` (any letter case, given on in the listed one) and
// otherwise names them all: "maybe is not one of: auto, always, never".
CLI::Validator one_of(const std::vector<std::string>& values);

// The known option nearest to `word` ("--repaet" -> "--repeat"), or "" when none is close.
std::string nearest_option(const std::string& word, const std::vector<std::string>& known);

// The commands as a sentence lists them, in the order --help does: "run, matrix, ... or import"
// (`last` "or"), "run, matrix, ... and import" (`last` "and").
std::string commands_listed(const CLI::App& app, const std::string& last);

// What `benchkit` says, on one or two lines, for a command line CLI11 could not use.
std::string usage_error_text(const CLI::App& app, const CLI::ParseError& e,
                             const std::vector<std::string>& args);

}  // namespace benchkit
