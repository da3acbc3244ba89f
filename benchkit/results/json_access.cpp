/*
 * Reads single JSON values without throwing on a missing or mistyped one; text_of builds on
 * member, while the others take the value itself.
 */
#include "results/json_access.h"

namespace benchkit {

using json = nlohmann::json;

const json& member(const json& j, const char* key) {
    // Static because a reference to it is returned and must outlive the call.
    static const json none;
    return j.is_object() && j.contains(key) ? j[key] : none;
}

std::string text_of(const json& j, const char* key) {
    const json& v = member(j, key);
    return v.is_string() ? v.get<std::string>() : "";
}

int int_of(const json& j) { return j.is_number_integer() ? j.get<int>() : 0; }

std::optional<double> number_of(const json& j) {
    if (!j.is_number()) return std::nullopt;
    return j.get<double>();
}

std::vector<int> int_list(const json& j) {
    std::vector<int> list;
    if (!j.is_array()) return list;
    for (const auto& v : j) {
        if (v.is_number_integer()) list.push_back(v.get<int>());
    }
    return list;
}

}  // namespace benchkit
