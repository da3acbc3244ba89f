/*
 * Collects the facts of how a build folder's programs were compiled and turns them into JSON. The
 * reader picks the settings file, loads it into a name-to-value map, adds the compiler facts CMake
 * keeps in a separate file, and derives from these whether the build is sanitized, optimised or
 * for Windows. For a Windows build it also runs Wine once to learn its version. Unreadable files
 * give empty maps and so empty fields, not errors.
 */
#include "machine/build_info.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace benchkit {
namespace fs = std::filesystem;

std::map<std::string, std::string> read_cmake_cache(const fs::path& file) {
    std::map<std::string, std::string> cache;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("//", 0) == 0) continue;
        auto colon = line.find(':');
        auto equals = line.find('=');
        // The name ends at the first colon and the value starts after the first equals sign, so
        // CMAKE_CXX_FLAGS:STRING=-O2 -DX=1 gives CMAKE_CXX_FLAGS with "-O2 -DX=1". A line without
        // both, in that order, is skipped; a repeated name keeps its last value.
        if (colon == std::string::npos || equals == std::string::npos || colon > equals) continue;
        cache[line.substr(0, colon)] = line.substr(equals + 1);
    }
    return cache;
}

fs::path build_settings_file(const fs::path& build_dir) {
    std::error_code ec;
    const fs::path cache = build_dir / "CMakeCache.txt";
    // The fallback path is returned whether or not it exists, so the caller has to check.
    return fs::exists(cache, ec) ? cache : build_dir / installed_build_settings;
}

bool flags_optimise(const std::string& flags) {
    std::istringstream words(flags);
    std::string word, level;
    // A bare -O leaves level empty, just as no option does; this flag tells the two apart.
    bool any = false;
    while (words >> word) {
        if (word.rfind("-O", 0) == 0) {
            level = word.substr(2);
            any = true;
        }
    }
    return any && level != "0" && level != "g";
}

namespace {

// set(CMAKE_CXX_COMPILER_ID "GNU") and the like, from CMakeFiles/<version>/CMakeCXXCompiler.cmake.
std::map<std::string, std::string> read_compiler_facts(const fs::path& build_dir) {
    std::map<std::string, std::string> facts;
    std::error_code ec;
    static const std::regex set_line(R"(^set\((CMAKE_CXX_COMPILER_[A-Z_]+) \"([^\"]*)\"\)$)");
    // With the error code, a missing CMakeFiles folder gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(build_dir / "CMakeFiles", ec)) {
        const fs::path file = entry.path() / "CMakeCXXCompiler.cmake";
        if (!fs::exists(file, ec)) continue;
        std::ifstream in(file);
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (std::regex_match(line, m, set_line)) facts[m[1]] = m[2];
        }
        // One folder's facts are enough; stopping here keeps those of two CMake versions from
        // mixing.
        break;
    }
    return facts;
}

std::string upper(std::string s) {
    // The unsigned char parameter matters: toupper is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

bool cmake_true(const std::string& v) {
    const std::string u = upper(v);
    return u == "ON" || u == "1" || u == "TRUE" || u == "YES" || u == "Y";
}

}  // namespace

BuildInfo read_build_info(const fs::path& build_dir) {
    BuildInfo b;
    b.dir = build_dir;
    const fs::path cache_file = build_settings_file(build_dir);
    std::error_code ec;
    b.cache_found = fs::exists(cache_file, ec);
    // Looking up an absent name with [] yields an empty string, so a setting the file lacks
    // becomes an empty field.
    auto cache = read_cmake_cache(cache_file);
    auto facts = read_compiler_facts(build_dir);
    b.compiler = facts.count("CMAKE_CXX_COMPILER") ? facts["CMAKE_CXX_COMPILER"]
                                                   : cache["CMAKE_CXX_COMPILER"];
    // An installed build keeps the compiler's facts with its settings.
    if (facts.empty()) facts = cache;
    b.compiler_id = facts["CMAKE_CXX_COMPILER_ID"];
    b.compiler_version = facts["CMAKE_CXX_COMPILER_VERSION"];
    b.build_type = cache["CMAKE_BUILD_TYPE"];
    b.cxx_flags = cache["CMAKE_CXX_FLAGS"];
    // CMake names these flags after the upper-case build type: Release reads
    // CMAKE_CXX_FLAGS_RELEASE.
    if (!b.build_type.empty())
        b.cxx_flags_build_type = cache["CMAKE_CXX_FLAGS_" + upper(b.build_type)];
    // The build type's flags go last because the last -O wins: "-O0" joined with "-O3 -DNDEBUG"
    // counts as optimised.
    const std::string all_flags = b.cxx_flags + " " + b.cxx_flags_build_type;
    b.sanitize =
        cmake_true(cache["KIT_SANITIZE"]) || all_flags.find("-fsanitize") != std::string::npos;
    b.optimised = flags_optimise(all_flags);
    b.cache_compiler_label = cache["WHETBENCH_COMPILER_LABEL"];
    b.cache_options_label = cache["WHETBENCH_OPTIONS_LABEL"];
    b.origin = cache["KIT_BUILD_ORIGIN"];
    b.target_system = cache["KIT_TARGET_SYSTEM"];
    b.target_processor = cache["KIT_TARGET_PROCESSOR"];
    // Needs target_system to be set already. Native builds skip this, so no Wine process is
    // started for them.
    if (windows_build(b)) {
        b.launcher = cache["CMAKE_CROSSCOMPILING_EMULATOR"];
        b.wine = cache["KIT_WINE"];
        b.launcher_version = wine_version(b.wine);
    }
    return b;
}

bool windows_build(const BuildInfo& b) { return b.target_system == "Windows"; }

std::string executable_kind(const BuildInfo& b) {
    if (!windows_build(b)) return "";
    const std::string& p = b.target_processor;
    // A processor not listed here keeps its own name in the text.
    std::string kind = (p == "AMD64" || p == "x86_64") ? "x86-64" : (p == "x86" ? "32-bit x86" : p);
    kind += " Windows executable";
    if (!b.launcher_version.empty()) kind += " under " + b.launcher_version;
    return kind;
}

std::string wine_version(const std::string& wine) {
    if (wine.empty()) return "";
    const std::string command = "'" + wine + "' --version 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char line[256] = "";
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::smatch m;
    const std::string text = read ? line : "";
    // The dot does not match a newline, so the one fgets keeps is allowed for explicitly.
    // "wine-9.0-rc1" gives "Wine 9.0"; other output gives an empty string.
    static const std::regex version(R"(^wine-([0-9][0-9.]*).*\n?$)");
    return std::regex_match(text, m, version) ? "Wine " + m[1].str() : "";
}

nlohmann::json to_json(const BuildInfo& b) {
    nlohmann::json j = {{"dir", b.dir.string()},
                        {"cmake_cache_found", b.cache_found},
                        {"compiler", b.compiler},
                        {"compiler_id", b.compiler_id},
                        {"compiler_version", b.compiler_version},
                        {"build_type", b.build_type},
                        {"cxx_flags", b.cxx_flags},
                        {"cxx_flags_build_type", b.cxx_flags_build_type},
                        {"sanitize", b.sanitize},
                        {"optimised", b.optimised},
                        {"compiler_label", b.compiler_label},
                        {"options_label", b.options_label},
                        {"cache_compiler_label", b.cache_compiler_label},
                        {"cache_options_label", b.cache_options_label}};
    // Origin and the Windows keys are left out when they don't apply, so a reader must not expect
    // them.
    if (!b.origin.empty()) j["origin"] = b.origin;
    if (windows_build(b)) {
        j["target_system"] = b.target_system;
        j["target_processor"] = b.target_processor;
        j["launcher"] = b.launcher;
        j["launcher_version"] = b.launcher_version;
        j["executable_kind"] = executable_kind(b);
    }
    return j;
}

}  // namespace benchkit
