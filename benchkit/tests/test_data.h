// The programs' real outputs captured in data/ (see data/capture.sh).
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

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
