// The kit's configure presets as CMake reads them, and the matrix's entries of those asked for.
#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "matrix/steps.h"

namespace benchkit {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One preset as written, before inheritance; `inherits` holds the parents in their listed order, a
// lone string becoming a list of one.
struct RawPreset {
    json body;
    std::vector<std::string> inherits;
};

bool read_json_file(const fs::path& file, json& out, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    // With exceptions off, a syntax error gives a discarded value instead of a throw. Arrays and
    // plain values are refused too, since the caller looks up keys.
    out = json::parse(in, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        error = file.string() + ": not a JSON object";
        return false;
    }
    return true;
}

// Gives a cacheVariables value as text for the cache: true becomes ON, and {"type": "BOOL",
// "value": true} recurses into its value and gives ON as well. Numbers keep their JSON spelling.
std::string cache_value(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "ON" : "OFF";
    if (v.is_object() && v.contains("value")) return cache_value(v["value"]);
    return v.dump();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that itself contains `from`
    // cannot loop forever.
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

std::string expand_macros(std::string s, const fs::path& source_dir, const std::string& preset) {
    const fs::path source = fs::absolute(source_dir).lexically_normal();
    std::string dir = source.string();
    // Normalising "/src/kit/." leaves "/src/kit/", whose filename() is empty and whose
    // parent_path() is "/src/kit". Without the trailing slash they give "kit" and "/src"; the size
    // check keeps the root "/" whole.
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    s = replace_all(s, "${sourceDir}", dir);
    s = replace_all(s, "${sourceParentDir}", fs::path(dir).parent_path().string());
    s = replace_all(s, "${sourceDirName}", fs::path(dir).filename().string());
    s = replace_all(s, "${presetName}", preset);
    return s;
}

// Fills `out` from the preset and its ancestors: own fields first, then the inherited presets
// in their order, each field taken from the first that sets it (CMake's rule).
bool resolve(const std::string& name, const std::map<std::string, RawPreset>& raw,
             std::set<std::string>& visiting, json& fields,
             std::map<std::string, std::string>& cache, std::string& error) {
    auto it = raw.find(name);
    if (it == raw.end()) {
        error = "a preset inherits \"" + name + "\", which CMakePresets.json does not define";
        return false;
    }
    // `visiting` holds just the chain from the preset being resolved down to here, as each name is
    // erased on the way out. So two parents may share a grandparent, while a chain a, b, a stops
    // at the second a.
    if (!visiting.insert(name).second) {
        error = "presets inherit from each other in a circle through \"" + name + "\"";
        return false;
    }
    const json& body = it->second.body;
    // Only gaps are filled, so a value set nearer the preset wins. With parents b then c, b's
    // whole ancestry is walked before c.
    for (const char* key : {"displayName", "binaryDir", "toolchainFile"}) {
        if (!fields.contains(key) && body.contains(key) && body[key].is_string())
            fields[key] = body[key];
    }
    if (body.contains("cacheVariables") && body["cacheVariables"].is_object()) {
        for (const auto& [k, v] : body["cacheVariables"].items()) {
            if (!cache.count(k) && !v.is_null()) cache[k] = cache_value(v);
        }
    }
    for (const auto& parent : it->second.inherits) {
        if (!resolve(parent, raw, visiting, fields, cache, error)) return false;
    }
    visiting.erase(name);
    return true;
}

// The compiler a toolchain file sets, into the preset's cache unless the preset names one, and
// whether its executables are Windows programs, which Wine starts here.
void read_toolchain_file(ConfigurePreset& p) {
    // A file that cannot be opened reads as empty text: no pattern matches, and the preset keeps
    // its cache and its empty launcher.
    std::ifstream in(p.toolchain_file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    // The value ends at the first space or closing parenthesis: set(CMAKE_CXX_COMPILER clang++)
    // yields clang++.
    static const std::regex compiler(R"(set\(CMAKE_CXX_COMPILER\s+([^\s)]+)\s*\))");
    static const std::regex windows(R"(set\(CMAKE_SYSTEM_NAME\s+Windows\s*\))");
    std::smatch m;
    if (std::regex_search(file, m, compiler) && !p.cache.count("CMAKE_CXX_COMPILER"))
        p.cache["CMAKE_CXX_COMPILER"] = m[1];
    if (std::regex_search(file, windows)) p.launcher = "wine";
}

}  // namespace

// Both files are collected before anything is resolved, so a preset may inherit from one defined
// later or in the user file. Hidden presets and those not asked for are resolved as well, so one
// broken inheritance fails the whole read.
bool read_configure_presets(const fs::path& source_dir, std::vector<ConfigurePreset>& presets,
                            std::string& error) {
    std::map<std::string, RawPreset> raw;
    std::vector<std::string> order;
    for (const char* file_name : {"CMakePresets.json", "CMakeUserPresets.json"}) {
        const fs::path file = source_dir / file_name;
        if (!fs::exists(file)) {
            if (std::string(file_name) == "CMakePresets.json") {
                error = file.string() + ": no such file (is " + source_dir.string() +
                        " the kit's source folder?)";
                return false;
            }
            continue;
        }
        json doc;
        if (!read_json_file(file, doc, error)) return false;
        if (!doc.contains("configurePresets")) continue;
        for (const auto& p : doc["configurePresets"]) {
            if (!p.contains("name") || !p["name"].is_string()) continue;
            RawPreset r{p, {}};
            if (p.contains("inherits")) {
                if (p["inherits"].is_string()) r.inherits.push_back(p["inherits"]);
                if (p["inherits"].is_array()) {
                    for (const auto& i : p["inherits"]) {
                        if (i.is_string()) r.inherits.push_back(i);
                    }
                }
            }
            const std::string name = p["name"];
            // A name seen again, as when the user file redefines a preset, replaces the earlier
            // definition but keeps its place in the order.
            if (!raw.count(name)) order.push_back(name);
            raw[name] = std::move(r);
        }
    }
    presets.clear();
    for (const auto& name : order) {
        json fields = json::object();
        ConfigurePreset p;
        p.name = name;
        std::set<std::string> visiting;
        if (!resolve(name, raw, visiting, fields, p.cache, error)) return false;
        const json& body = raw[name].body;
        // Read from the preset's own body, not from the resolved fields: if hidden were inherited,
        // the children of a hidden base would be hidden too.
        p.hidden = body.contains("hidden") && body["hidden"] == true;
        p.display_name = fields.value("displayName", "");
        if (fields.contains("binaryDir")) {
            p.binary_dir = expand_macros(fields["binaryDir"], source_dir, name);
        }
        if (fields.contains("toolchainFile") && fields["toolchainFile"].is_string()) {
            p.toolchain_file = expand_macros(fields["toolchainFile"], source_dir, name);
            read_toolchain_file(p);
        }
        presets.push_back(std::move(p));
    }
    return true;
}

std::string preset_compiler(const ConfigurePreset& p) {
    auto it = p.cache.find("CMAKE_CXX_COMPILER");
    return it == p.cache.end() || it->second.empty() ? "c++" : it->second;
}

std::string preset_flags(const ConfigurePreset& p) {
    auto get = [&](const std::string& key) {
        auto it = p.cache.find(key);
        return it == p.cache.end() ? std::string() : it->second;
    };
    std::string type = get("CMAKE_BUILD_TYPE");
    // CMake spells the per-type variable in capitals: with build type Release, CMAKE_CXX_FLAGS
    // -m32 and CMAKE_CXX_FLAGS_RELEASE -O3, the result is "-m32 -O3".
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char ch) { return std::toupper(ch); });
    std::string flags = get("CMAKE_CXX_FLAGS");
    if (!type.empty()) {
        const std::string typed = get("CMAKE_CXX_FLAGS_" + type);
        if (!typed.empty()) flags += (flags.empty() ? "" : " ") + typed;
    }
    return flags;
}

// The entries of the presets asked for, each with its build folder; false with the error when
// a preset is not there.
bool plan_entries(const MatrixSettings& s, std::vector<Entry>& entries, std::string& error) {
    std::vector<ConfigurePreset> presets;
    if (!read_configure_presets(s.source_dir, presets, error)) return false;
    const auto& names = s.presets.empty() ? matrix_default_presets : s.presets;
    for (const auto& name : names) {
        auto it = std::find_if(presets.begin(), presets.end(),
                               [&](const ConfigurePreset& p) { return p.name == name; });
        // A hidden preset counts as missing, since CMake does not let one be configured by name.
        if (it == presets.end() || it->hidden) {
            error = "no configure preset named \"" + name + "\" in " +
                    (s.source_dir / "CMakePresets.json").string();
            return false;
        }
        Entry e;
        e.preset = *it;
        // With a build root, the folder is its absolute path plus the preset's name, so root "out"
        // in /work gives /work/out/clang; else it is the preset's own binaryDir; else build/NAME
        // under the source folder. configure_arguments passes -B in the first and last cases,
        // where the preset itself does not name this folder.
        e.build_dir =
            s.build_root.empty() && !it->binary_dir.empty()
                ? fs::path(it->binary_dir)
                : (s.build_root.empty() ? s.source_dir / "build" : fs::absolute(s.build_root)) /
                      name;
        entries.push_back(std::move(e));
    }
    return true;
}

}  // namespace benchkit
