// How the results document's parts are read and written (document.cpp, copies_document.cpp):
// each part lists its members once, `members(visit, part)`, for a PartReader and a PartWriter.
// The reader takes each member from the part's object leniently (a missing or mistyped member
// leaves the default), keeps the members it did not take and notes those that were missing; the
// writer writes what was kept and every member, less those that were missing.
#pragma once

#include <algorithm>
#include <concepts>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "results/document.h"
#include "util/numbers.h"

namespace benchkit::part_io {

using nlohmann::json;

// `members` overloads are declared for a part P and its const: one listing serves both ways.
template <class P, class T>
concept part_of = std::same_as<std::remove_const_t<P>, T>;

// ---- values, leniently: false when `j` is of another type, the value then left as it was (a
// list or a map empty). A list or a map keeps its entries of the right type; a part reads from an
// object; an optional from anything, empty when it is of another type.

template <class T>
bool read_value(const json& j, std::optional<T>& v);
template <class T>
bool read_value(const json& j, std::vector<T>& v);
template <class T>
bool read_value(const json& j, std::map<std::string, T>& v);
template <class T>
bool read_value(const json& j, T& v);
template <class T>
json write_value(const std::optional<T>& v);
template <class T>
json write_value(const std::vector<T>& v);
template <class T>
json write_value(const std::map<std::string, T>& v);
template <class T>
json write_value(const T& v);

inline bool read_value(const json& j, std::string& v) {
    if (!j.is_string()) return false;
    v = j.get<std::string>();
    return true;
}
inline bool read_value(const json& j, bool& v) {
    if (!j.is_boolean()) return false;
    v = j.get<bool>();
    return true;
}
inline bool read_value(const json& j, int& v) {
    if (!j.is_number_integer()) return false;
    v = j.get<int>();
    return true;
}
inline bool read_value(const json& j, long long& v) {
    if (!j.is_number_integer()) return false;
    v = j.get<long long>();
    return true;
}
inline bool read_value(const json& j, double& v) {
    if (!j.is_number()) return false;
    v = j.get<double>();
    return true;
}
inline bool read_value(const json& j, json& v) {
    v = j;
    return true;
}
template <class T>
bool read_value(const json& j, std::optional<T>& v) {
    T value{};
    if (read_value(j, value)) {
        v = std::move(value);
    } else {
        v.reset();
    }
    return true;
}
template <class T>
bool read_value(const json& j, std::vector<T>& v) {
    v.clear();
    if (!j.is_array()) return false;
    for (const auto& e : j) {
        T value{};
        if (read_value(e, value)) v.push_back(std::move(value));
    }
    return true;
}
template <class T>
bool read_value(const json& j, std::map<std::string, T>& v) {
    v.clear();
    if (!j.is_object()) return false;
    for (const auto& [key, e] : j.items()) {
        T value{};
        if (read_value(e, value)) v.emplace(key, std::move(value));
    }
    return true;
}
// A part of the document: its own from_json.
template <class T>
bool read_value(const json& j, T& v) {
    if (!j.is_object()) return false;
    from_json(j, v);
    return true;
}

inline json write_value(const std::string& v) { return v; }
inline json write_value(bool v) { return v; }
inline json write_value(int v) { return v; }
inline json write_value(long long v) { return v; }
inline json write_value(double v) { return json_number(v); }  // never inf or nan
inline json write_value(const json& v) { return v; }
template <class T>
json write_value(const std::optional<T>& v) {
    return v ? write_value(*v) : json();
}
template <class T>
json write_value(const std::vector<T>& v) {
    json list = json::array();
    for (const auto& e : v) list.push_back(write_value(e));
    return list;
}
template <class T>
json write_value(const std::map<std::string, T>& v) {
    json object = json::object();
    for (const auto& [key, e] : v) object[key] = write_value(e);
    return object;
}
template <class T>
json write_value(const T& v) {
    json j;
    to_json(j, v);
    return j;
}

// ---- the two ways through a part's members

class PartReader {
   public:
    PartReader(const json& j, KeptMembers& kept) : j_(j), kept_(kept) { kept_ = {}; }
    template <class T>
    void operator()(const char* key, T& value) {
        if (!take(key, value)) kept_.lacking.push_back(key);
    }
    // A member written only when it is set: its absence is no lack.
    template <class T>
    void when_set(const char* key, std::optional<T>& value) {
        take(key, value);
    }
    // Keeps the members no listing took.
    void finish() {
        if (!j_.is_object()) return;
        for (const auto& [key, value] : j_.items()) {
            if (std::find(taken_.begin(), taken_.end(), key) == taken_.end())
                kept_.unknown[key] = value;
        }
    }

   private:
    template <class T>
    bool take(const char* key, T& value) {
        const auto it = j_.find(key);  // end() for anything but an object
        if (it == j_.end()) return false;
        read_value(*it, value);
        taken_.emplace_back(key);
        return true;
    }
    const json& j_;
    KeptMembers& kept_;
    std::vector<std::string> taken_;
};

class PartWriter {
   public:
    explicit PartWriter(const KeptMembers& kept)
        : j_(kept.unknown.is_object() ? kept.unknown : json::object()), kept_(kept) {}
    template <class T>
    void operator()(const char* key, const T& value) {
        j_[key] = write_value(value);
    }
    template <class T>
    void when_set(const char* key, const std::optional<T>& value) {
        if (value) j_[key] = write_value(*value);
    }
    json done() {
        for (const auto& key : kept_.lacking) j_.erase(key);
        return std::move(j_);
    }

   private:
    json j_;
    const KeptMembers& kept_;
};

template <class Part>
void read_part(const json& j, Part& part) {
    PartReader reader(j, part.kept);
    members(reader, part);
    reader.finish();
}

template <class Part>
void write_part(json& j, const Part& part) {
    PartWriter writer(part.kept);
    members(writer, part);
    j = writer.done();
}

}  // namespace benchkit::part_io

// A part's two conversions, declared in document.h: its listing, read or written.
#define BENCHKIT_PART_JSON(Part)                                                  \
    void to_json(nlohmann::json& j, const Part& p) { part_io::write_part(j, p); } \
    void from_json(const nlohmann::json& j, Part& p) { part_io::read_part(j, p); }
