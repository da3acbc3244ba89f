// The programs' real outputs captured in data/ (see data/capture.sh).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef KIT_PROGRAMS
// The kit's programs as the build lists them (cmake/KitPrograms.cmake), in their order.
inline std::vector<std::string> kit_programs() {
    std::vector<std::string> list;
    std::stringstream all(KIT_PROGRAMS);
    for (std::string p; std::getline(all, p, ',');) list.push_back(p);
    return list;
}
inline std::string kit_programs_joined(const std::string& between) {
    std::string text;
    for (const auto& p : kit_programs()) text += (text.empty() ? "" : between) + p;
    return text;
}
#endif

// A summary's Markdown with the lines it wrapped to fit a terminal joined again: a list item's
// indented continuations and a paragraph's plain ones (a line after a blank one begins its own).
inline std::string unwrapped(const std::string& md) {
    const std::string items = std::regex_replace(md, std::regex("([^\n])\n +"), "$1 ");
    return std::regex_replace(items, std::regex("([^\n])\n(?=[^\n|#\\- ])"), "$1 ");
}

// The widest line of the text, in characters (a UTF-8 sequence is one).
inline std::size_t longest_line(const std::string& text) {
    std::size_t longest = 0, n = 0;
    for (unsigned char c : text) {
        n = c == '\n' ? 0 : n + ((c & 0xC0) != 0x80);
        longest = std::max(longest, n);
    }
    return longest;
}

// What makes Markdown tables of the text invalid: a row with another number of cells than its
// header, a header without its separator row ("|---|---:|"); "" when there is none.
inline std::string markdown_table_fault(const std::string& md) {
    const auto cells = [](const std::string& line) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < line.size(); ++i) n += line[i] == '|' && (i == 0 || line[i - 1] != '\\');
        return n;
    };
    std::istringstream in(md);
    std::size_t header = 0, row = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '|') {
            row = 0;
            continue;
        }
        ++row;
        if (row == 1) header = cells(line);
        if (row == 2 && !std::regex_match(line, std::regex("(\\|:?-+:?)+\\|")))
            return "no separator row under the header: " + line;
        if (cells(line) != header) return "not as many cells as its header: " + line;
    }
    return "";
}

inline std::string read_test_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string real_output(const std::string& name) {
    return read_test_file(std::string(BENCHKIT_TEST_DATA) + "/" + name);
}

// The text with its first `from` replaced by `to`; throws when `from` is not there, so a test
// never silently checks an untouched output.
inline std::string tampered(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the output: " + from);
    return text.replace(at, from.size(), to);
}

// Whether a process has ended within a few seconds: gone, or a zombie nobody has reaped yet.
inline bool process_ended(pid_t pid) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
