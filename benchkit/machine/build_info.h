// What a build folder says about how its programs were built: its CMakeCache.txt and the
// compiler facts CMake recorded under CMakeFiles/.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace benchkit {

struct BuildInfo {
    std::filesystem::path dir;
    bool cache_found = false;
    std::string compiler, compiler_id, compiler_version;
    std::string build_type;
    std::string cxx_flags, cxx_flags_build_type;
    bool sanitize = false;
    bool optimised = false;
    std::string cache_compiler_label, cache_options_label;  // WHETBENCH_*_LABEL in the cache
    std::string compiler_label, options_label;              // as whetbench printed them
    // Where the programs were built, when not where they run: KIT_BUILD_ORIGIN, which a build
    // copied to other machines (./kit fleet --ship-build) carries in its settings file.
    std::string origin;
    // A Windows build (cross-compiled here): its target system and processor as CMake names
    // them (KIT_TARGET_SYSTEM, KIT_TARGET_PROCESSOR), what starts its programs on this machine
    // (CMAKE_CROSSCOMPILING_EMULATOR, or the run's --launcher) and the Wine it runs them with.
    std::string target_system, target_processor;
    std::string launcher, wine, launcher_version;
};

// True for a build of Windows executables (.exe), which a launcher starts here.
bool windows_build(const BuildInfo& b);

// "x86-64 Windows executable under Wine 8.0", from the target processor and the launcher's
// version; empty for a build that runs natively.
std::string executable_kind(const BuildInfo& b);

// The Wine version as `wine --version` gives it ("wine-8.0 (Debian 8.0~repack-4)" is
// "Wine 8.0"); empty when the program cannot be run.
std::string wine_version(const std::string& wine);

// The file that says how a build was made: its CMakeCache.txt, or in an installed build (which
// has none) build-settings.txt, the same NAME:TYPE=VALUE lines of the settings benchkit reads.
inline constexpr const char* installed_build_settings = "build-settings.txt";
std::filesystem::path build_settings_file(const std::filesystem::path& build_dir);

// NAME:TYPE=VALUE lines of a CMakeCache.txt; comments and blank lines skipped.
std::map<std::string, std::string> read_cmake_cache(const std::filesystem::path& file);

// True when the last -O option of the flags asks for optimisation (-O, -O1 … -O3, -Os, -Oz,
// -Ofast); -O0, -Og and no -O at all are not optimised.
bool flags_optimise(const std::string& flags);

BuildInfo read_build_info(const std::filesystem::path& build_dir);

nlohmann::json to_json(const BuildInfo& b);

}  // namespace benchkit
