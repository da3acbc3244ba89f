// benchkit run on a Windows build: a stand-in build whose settings name it one, whose .exe files
// print the real resizebench's output with CR LF line ends, and whose launcher notes what it
// starts.
#include <regex>

#include "e2e_fixture.h"

namespace {

class WindowsBuild : public BenchkitRun {
   protected:
    void SetUp() override {
        BenchkitRun::SetUp();
        // The base SetUp made this a symbolic link to the real build's cache; if it stayed,
        // settings() would write through it and overwrite that cache.
        fs::remove(build / "CMakeCache.txt");
        // Notes its arguments, then becomes the program through exec, so output and exit status
        // pass through unchanged.
        launcher = write_script("launcher", "echo \"$@\" >>'" + (dir / "launched").string() +
                                                "'\nexec \"$@\"");
        wine = write_script("wine", "echo 'wine-8.0 (Debian 8.0~repack-4)'");
        settings(launcher.string());
        // write_script() creates no folders, so this one must exist before the .exe is written.
        fs::create_directories(build / "resizebench");
        write_script("build/resizebench/resizebench.exe",
                     "'" + (kit_build / "resizebench/resizebench").string() +
                         "' \"$@\" | LC_ALL=C sed 's/$/\\r/'");
    }

    fs::path write_script(const std::string& name, const std::string& body) {
        const fs::path file = dir / name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    // This build's cache, with the Windows build's identity and the given launcher.
    void settings(const std::string& emulator) {
        // Each call rewrites the whole file, so a test can switch launchers. `wine` must be set
        // first, and an empty `emulator` leaves the entry present without a value.
        std::ofstream(build / "CMakeCache.txt")
            << read_test_file(kit_build / "CMakeCache.txt")
            << "KIT_TARGET_SYSTEM:INTERNAL=Windows\nKIT_TARGET_PROCESSOR:INTERNAL=AMD64\n"
            << "CMAKE_CROSSCOMPILING_EMULATOR:FILEPATH=" << emulator << "\n"
            << "KIT_WINE:FILEPATH=" << wine.string() << "\n";
    }

    fs::path launcher, wine;
};

}  // namespace

TEST_F(WindowsBuild, TheExeRunsThroughTheBuildsLauncherAndItsCrLfOutputIsRead) {
    const ProcessResult r = run({"--only", "resizebench"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const json res = results();
    EXPECT_EQ(res["build"]["executable_kind"], "x86-64 Windows executable under Wine 8.0");
    EXPECT_EQ(res["build"]["launcher"], launcher.string());
    // The summary names it too, wherever its lines wrap.
    const std::string summary = std::regex_replace(r.out, std::regex("\\s+"), " ");
    EXPECT_NE(summary.find("x86-64 Windows executable under Wine 8.0"), std::string::npos) << r.out;
    const json* per_call = figure(res, "resizebench", "ms_per_call");
    ASSERT_NE(per_call, nullptr) << res["figures"].dump(1);
    EXPECT_TRUE((*per_call)["value"].is_number()) << per_call->dump();
    // The launcher was given the .exe; the run folder keeps the exact bytes, CR LF and all.
    const std::string exe = (build / "resizebench/resizebench.exe").string();
    EXPECT_NE(read_test_file(dir / "launched").find(exe), std::string::npos);
    EXPECT_NE(read_test_file(run_folder() / "resizebench.stdout").find(",\r\n"), std::string::npos);
}

TEST_F(WindowsBuild, NoRunWithoutItsLauncherOrWithInstructionCounts) {
    struct Case {
        const char* what;
        std::string emulator;
        std::vector<std::string> options;
        std::string says;
    };
    const std::string install =
        ": install Wine (Debian packages wine, wine64 and wine32, which ./kit deps installs)";
    // The first two cases fail on the launcher in the settings; the third has a good one there,
    // which --launcher overrides.
    const Case cases[] = {
        {"no launcher in the settings", "", {}, " is a Windows build and has no launcher" + install},
        {"its launcher gone",
         (dir / "gone").string(),
         {},
         " is a Windows build and its launcher " + (dir / "gone").string() + " is missing" + install},
        {"--launcher naming nothing",
         launcher.string(),
         {"--launcher", (dir / "nothing").string()},
         "its launcher " + (dir / "nothing").string() + " is missing"},
        {"--instructions", launcher.string(), {"--instructions"}, ", a Windows build: under Wine"},
        {"--copies", launcher.string(), {"--copies", "1,2"}, ", a Windows build: its copies"},
    };
    for (const Case& c : cases) {
        settings(c.emulator);
        std::vector<std::string> options = {"--only", "resizebench"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const ProcessResult r = run(options);
        // Status 2 is a refusal before any run; a program that started and failed gives 1, as in
        // the next test.
        EXPECT_EQ(r.exit_status, 2) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
        // Neither path is cleared between cases, so a trace left by one case would fail the later
        // ones too.
        EXPECT_FALSE(fs::exists(dir / "launched")) << c.what;
        EXPECT_FALSE(fs::exists(dir / "results")) << c.what;
    }
}

TEST_F(WindowsBuild, AProgramWineCannotStartIsAFailedRunWithWinesReason) {
    // The shell gets doubled backslashes because some shells' echo would turn \b and \r into
    // control characters.
    const fs::path refusing = write_script(
        "refusing", "echo 'wine: Bad EXE format for Z:\\\\build\\\\resizebench.exe.' >&2; exit 53");
    const ProcessResult r = run({"--only", "resizebench", "--launcher", refusing.string()});
    EXPECT_EQ(r.exit_status, 1) << r.err;
    const std::string failures = failures_text(results());
    EXPECT_NE(failures.find("status 53"), std::string::npos) << failures;
    EXPECT_NE(failures.find("Bad EXE format"), std::string::npos) << failures;
}

TEST_F(WindowsBuild, ALauncherIsOnlyForAWindowsBuild) {
    link_all();
    // Undoes SetUp's Windows settings: the cache is again a link to the real build's, as the base
    // fixture made it.
    fs::remove(build / "CMakeCache.txt");
    fs::create_symlink(kit_build / "CMakeCache.txt", build / "CMakeCache.txt");
    // This launcher exists, so only the kind of build can be the reason for the refusal.
    const ProcessResult r = run({"--only", "resizebench", "--launcher", launcher.string()});
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("--launcher starts the .exe programs of a Windows build"),
              std::string::npos)
        << r.err;
}
