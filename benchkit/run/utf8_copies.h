// UTF-8 copies of the programs' outputs that are not UTF-8 (sortbench's and resizebench's code
// page 932), beside the exact bytes, which stay as they are: a reader of the run folder that
// expects UTF-8 (a spreadsheet, pandas) reads the copy.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

// Whether the bytes are well-formed UTF-8.
bool is_utf8(const std::string& bytes);

// The text converted to UTF-8 from `encoding` (iconv's name); a byte that does not convert
// becomes U+FFFD. Empty when the converter is missing.
std::optional<std::string> to_utf8(const std::string& bytes, const char* encoding);

// For each <program>.*stdout and .stderr below the folder that is not UTF-8 and whose program
// writes another character set: <file>.utf8 beside it. The files that could not be written, with
// the reason, in `errors`.
void write_utf8_copies(const std::filesystem::path& folder, std::vector<std::string>& errors);

}  // namespace benchkit
