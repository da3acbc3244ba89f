// benchkit run against the real programs of this build. A folder of links stands in for the
// build: whetbench is its short test build (real clock, tiny calibration target), the others are
// the real programs or scripts around them, and the cache and compiler facts are this build's.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "process/process.h"
#include "programs/programs.h"
#include "run_benchkit.h"
#include "test_data.h"

using namespace benchkit;
using nlohmann::json;
namespace fs = std::filesystem;

inline const fs::path kit_build = KIT_BUILD_DIR;

class BenchkitRun : public BenchkitInFolder {
   protected:
    BenchkitRun() : BenchkitInFolder("benchkit_e2e") {}
    void SetUp() override {
        // A twentieth of a second of load sample before the first program, not a second.
        setenv("BENCHKIT_TEST_LOAD_SAMPLE_SECONDS", "0.05", 1);
        unsetenv("BENCHKIT_TEST_SCRIPTED_CLOCKS");
        build = dir / "build";
        fs::create_directories(build);
        fs::create_symlink(kit_build / "CMakeCache.txt", build / "CMakeCache.txt");
        fs::create_directory_symlink(kit_build / "CMakeFiles", build / "CMakeFiles");
    }
    // <build>/<program>/<program> -> the given real executable of this build.
    void link_program(const std::string& program, const std::string& real) {
        fs::create_directories(build / program);
        fs::create_symlink(kit_build / program / real, build / program / program);
    }
    // Every program of the build; a long one (whetbench) as its short test build.
    void link_all() {
        for (const auto& p : program_registry())
            link_program(p.name, p.launch.long_run ? p.name + "_short" : p.name);
    }
    // The stand-ins print times of their own making (a scripted clock, edited figures): benchkit
    // does not hold them against the wall time they ran.
    void scripted_clocks() { setenv("BENCHKIT_TEST_SCRIPTED_CLOCKS", "1", 1); }
    // <build>/<program>/<program> -> a shell script (it may run the real program).
    void script_program(const std::string& program, const std::string& body) {
        fs::create_directories(build / program);
        const fs::path file = build / program / program;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }

    ProcessResult run(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"run",
                                         "--build",
                                         build.string(),
                                         "--out",
                                         (dir / "results").string(),
                                         "--dhrybench-target-ms",
                                         dhrybench_target_ms,
                                         "--resizebench-target-ms",
                                         "150"};
        args.insert(args.end(), extra.begin(), extra.end());
        return benchkit(args);
    }
    // The one run folder below results/.
    fs::path run_folder() {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(dir / "results")) {
            // Beside the run folders: the history store and the link results/latest.
            if (e.is_directory() && !e.is_symlink()) found.push_back(e.path());
        }
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? fs::path() : found.front();
    }
    json results() { return json::parse(read_test_file(run_folder() / "results.json")); }

    fs::path build;
    std::string dhrybench_target_ms = "3000";
};

inline const json* figure(const json& results, const std::string& program,
                          const std::string& name) {
    for (const auto& f : results["figures"]) {
        if (f["program"] == program && f["figure"] == name) return &f;
    }
    return nullptr;
}

inline std::string failures_text(const json& results) {
    return results["validation"]["failures"].dump(1);
}
