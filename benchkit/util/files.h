// Files written whole or not at all.
#pragma once

#include <filesystem>
#include <string>

namespace benchkit {

// Writes the text as the file's whole content: into a temporary file beside it, flushed to
// disk and renamed into place, so that a reader sees the old file or the complete new one, never
// half of one. False with "cannot write <file>: <reason>" in `error` when any step fails.
bool write_file(const std::filesystem::path& file, const std::string& text, std::string& error);

}  // namespace benchkit
