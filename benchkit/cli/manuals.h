// The man pages and the bash completion, written from the command line's own definition.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace benchkit {

// benchkit(1) for the app, benchkit-<command>(1) for one of its commands.
std::string man_page(const CLI::App& app, const CLI::App* command);

// A bash completion of the commands, each command's options and the values that are known:
// the presets of matrix's --presets and the programs of --only.
std::string bash_completion(const CLI::App& app);

// benchkit.1, benchkit-<command>.1 for every command and benchkit.bash into `dir`; false, with
// the reason, when one cannot be written.
bool write_manuals(const CLI::App& app, const std::filesystem::path& dir, std::string& error);

}  // namespace benchkit
