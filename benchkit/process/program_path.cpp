/*
 * Finds a program the way a shell does, by trying each PATH entry in order and taking the first
 * executable that is not a folder. A name with a slash skips the search.
 */
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "process/process.h"

namespace benchkit {
namespace fs = std::filesystem;

fs::path find_program(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) {
        return access(name.c_str(), X_OK) == 0 ? fs::path(name) : fs::path();
    }
    const char* path = std::getenv("PATH");
    // Only an unset PATH gets the default; an empty one gives no entries.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry is the current folder.
        const fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / name;
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    }
    return {};
}

}  // namespace benchkit
