// The programs' real outputs captured in data/ (see data/capture.sh).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

// A summary's Markdown with the lines it wrapped to fit a terminal joined again: a list item's
// indented continuations and a paragraph's plain ones.
inline std::string unwrapped(const std::string& md) {
    const std::string items = std::regex_replace(md, std::regex("\n +"), " ");
    return std::regex_replace(items, std::regex("\n(?=[^\n|#\\- ])"), " ");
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

// An empty folder of the running test's own: <temp>/<prefix>_<process>_<test name>.
inline std::filesystem::path fresh_test_folder(const std::string& prefix) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (prefix + "_" + std::to_string(::getpid()) + "_" +
         testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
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
