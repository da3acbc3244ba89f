// Lenient reads of a results.json: a member that is missing or of another type reads as empty,
// so that files of older benchkits and damaged files are shown rather than refused.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

// The member, or null when `j` is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& j, const char* key);
// The member's text, or "" when it is no string.
std::string text_of(const nlohmann::json& j, const char* key);
int int_of(const nlohmann::json& j);
std::optional<double> number_of(const nlohmann::json& j);
std::vector<int> int_list(const nlohmann::json& j);

}  // namespace benchkit
