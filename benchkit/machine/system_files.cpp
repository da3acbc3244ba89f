/*
 * Small readers and parsers for system text files, which report failure through their result
 * instead of an exception. The file readers return an empty string for a file that cannot be
 * opened, and the parsers turn text without a match into an empty string or nullopt, so calls can
 * be chained without checks in between.
 */
#include "machine/system_files.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace benchkit::system_files {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    // Streaming the buffer reads to the end without asking for the size, which /proc files report
    // as 0.
    text << in.rdbuf();
    return text.str();
}

std::string first_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    return line;
}

std::string trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

std::string field(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto colon = line.find(':');
        // The key is compared whole after trimming, so the padding before the colon does not
        // matter and "model" does not match "model name".
        if (colon != std::string::npos && trim(line.substr(0, colon)) == key) {
            return trim(line.substr(colon + 1));
        }
    }
    return "";
}

std::optional<double> leading_number(const std::string& text) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        // stod stops at the first character that does not fit, so "32K" gives 32; text with no
        // number at its start throws and gives nullopt.
        if (used > 0) return v;
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<int> whole_number(const std::filesystem::path& path) {
    const std::string text = first_line(path);
    if (text.empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        // Characters left over mean the line is not a plain integer.
        if (used == text.size()) return value;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Under a root other than "/" the count starts at 0 and each cpuinfo line that begins with
// "processor" adds one, so the result describes the fake tree and not the host.
int online_processors(const std::string& root, const std::string& cpuinfo) {
    long online = root == "/" ? sysconf(_SC_NPROCESSORS_ONLN) : 0;
    if (online <= 0) {
        std::istringstream lines(cpuinfo);
        std::string line;
        while (std::getline(lines, line)) online += line.rfind("processor", 0) == 0;
    }
    return static_cast<int>(online);
}

}  // namespace benchkit::system_files
