// Reading the small text files of /proc and /sys the machine's readers share; internal to
// machine/. A file that cannot be read reads as empty: the readers then leave the fact unknown.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace benchkit::system_files {

std::string read_file(const std::filesystem::path& path);
// The first line of a file, blanks at its end removed.
std::string first_line(const std::filesystem::path& path);
std::string trim(std::string s);

// The value of the first "key : value" line of /proc/cpuinfo or /proc/meminfo with that key.
std::string field(const std::string& text, const std::string& key);

// The number a text starts with ("2596.146", "32K"); nothing when it does not start with one.
std::optional<double> leading_number(const std::string& text);
// The whole first line of a file as an integer ("1", not "1x"); nothing otherwise.
std::optional<int> whole_number(const std::filesystem::path& path);

// The online processors: the system's count on the real system, /proc/cpuinfo's "processor"
// lines in a fake tree (and where the system does not say).
int online_processors(const std::string& root, const std::string& cpuinfo);

}  // namespace benchkit::system_files
