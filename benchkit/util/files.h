// Files written whole or not at all.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace benchkit {

// Writes the text as the file's whole content: into a temporary file beside it, flushed to
// disk and renamed into place, so that a reader sees the old file or the complete new one, never
// half of one. False with "cannot write <file>: <reason>" in `error` when any step fails.
bool write_file(const std::filesystem::path& file, const std::string& text, std::string& error);

// A folder of its own: `first`, else the first of first-2, first-3 … that mkdir makes (so two
// runs started in one second never share one), or one that is there and `reusable` accepts.
// Empty with the reason in `error` when none can be made, `exhausted` when 999 are taken.
std::filesystem::path fresh_folder(const std::filesystem::path& first,
                                   const std::string& exhausted, std::string& error,
                                   bool (*reusable)(const std::filesystem::path&) = nullptr);

// The local time `t` in a strftime format: "%Y%m%d-%H%M%S" gives "20261221-093012".
std::string local_time(std::time_t t, const char* format);

// `t` in RFC 3339, in UTC, as a run's times are written: "2026-12-21T09:30:12+00:00".
std::string iso_time(std::time_t t);

}  // namespace benchkit
