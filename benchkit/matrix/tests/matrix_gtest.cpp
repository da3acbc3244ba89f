// The pieces of benchkit matrix: the kit's own CMakePresets.json read with its inheritance, and
// the check whether this machine can build with a preset's compiler and flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "matrix/matrix.h"
#include "process/process.h"
#include "scratch_folder.h"

using namespace benchkit;
namespace fs = std::filesystem;

namespace {

const fs::path kit_source = KIT_SOURCE_DIR;

// Gives a pointer into the caller's vector, valid only while that vector is left unchanged, or
// null when no preset has the name. The tests assert on the pointer before using it where a
// missing preset should be reported by name.
const ConfigurePreset* preset(const std::vector<ConfigurePreset>& presets,
                              const std::string& name) {
    for (const auto& p : presets) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

class Scratch : public ScratchFolder {
   protected:
    Scratch() : ScratchFolder("benchkit_matrix") {}
};

}  // namespace

TEST(MatrixPresets, TheKitsVariantPresetsResolveToTheirCompilerFlagsAndBuildFolder) {
    std::vector<ConfigurePreset> presets;
    std::string error;
    ASSERT_TRUE(read_configure_presets(kit_source, presets, error)) << error;
    for (const auto& name : matrix_default_presets) {
        const ConfigurePreset* p = preset(presets, name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_FALSE(p->hidden) << name;
        EXPECT_FALSE(p->display_name.empty()) << name;
        // binaryDir comes from the hidden base preset, expanded for this one.
        EXPECT_EQ(fs::path(p->binary_dir),
                  fs::absolute(kit_source).lexically_normal() / "build" / name);
    }
    const struct {
        const char* name;
        const char* compiler;
        const char* flags;
    } cases[] = {
        {"release", "g++", "-O2 -DNDEBUG"},
        {"gcc-native", "g++", "-O3 -march=native -DNDEBUG"},
        {"clang", "clang++", "-O2 -DNDEBUG"},
        {"x87-rounded", "g++", "-m32 -mfpmath=387 -ffloat-store -ffp-contract=off -O2 -DNDEBUG"},
        {"x87-extended", "g++", "-m32 -mfpmath=387 -ffp-contract=off -O2 -DNDEBUG"},
        // The variants inherit the flags of these two and add a setting of their own.
        {"x87-double-pc", "g++", "-m32 -mfpmath=387 -ffloat-store -ffp-contract=off -O2 -DNDEBUG"},
        {"x87-ms-multiply", "g++", "-m32 -mfpmath=387 -ffp-contract=off -O2 -DNDEBUG"},
        {"debug-O0", "g++", "-O0 -g"},
        // The Windows builds' compiler comes from their toolchain file, and Wine starts them.
        {"windows-x64", "x86_64-w64-mingw32-g++-posix", "-O2 -DNDEBUG"},
        {"windows-x87-double-pc", "i686-w64-mingw32-g++-posix",
         "-mfpmath=387 -ffloat-store -ffp-contract=off -O2 -DNDEBUG"},
    };
    for (const auto& c : cases) {
        const ConfigurePreset* p = preset(presets, c.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(preset_compiler(*p), c.compiler) << c.name;
        EXPECT_EQ(preset_flags(*p), c.flags) << c.name;
        EXPECT_EQ(p->launcher, std::string(c.name).starts_with("windows-") ? "wine" : "")
            << c.name;
    }
    EXPECT_EQ(preset(presets, "x87-double-pc")->cache.at("KIT_X87_DOUBLE_PC"), "ON");
    EXPECT_EQ(preset(presets, "x87-ms-multiply")->cache.at("WHETBENCH_MS_MULTIPLY"), "ON");
    EXPECT_TRUE(preset(presets, "base")->hidden);
    EXPECT_EQ(preset(presets, "ci-asan")->cache.at("KIT_SANITIZE"), "ON");  // two levels up
}

TEST_F(Scratch, InheritanceTakesOwnSettingsFirstThenTheParentsInTheirOrder) {
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is read below.
    std::ofstream(dir / "CMakePresets.json") << R"({"version": 6, "configurePresets": [
        {"name": "a", "hidden": true, "cacheVariables": {"X": "from a", "Y": "from a"}},
        {"name": "b", "hidden": true, "binaryDir": "${sourceDir}/out/${presetName}",
         "cacheVariables": {"X": "from b", "Z": {"type": "BOOL", "value": true}}},
        {"name": "c", "inherits": ["a", "b"], "cacheVariables": {"Y": "from c"}}]})";
    std::vector<ConfigurePreset> presets;
    std::string error;
    ASSERT_TRUE(read_configure_presets(dir, presets, error)) << error;
    const ConfigurePreset* c = preset(presets, "c");
    ASSERT_NE(c, nullptr);
    // X is set by both parents and "a" is listed first, so "from a" wins over "from b". Y comes
    // from "a" as well, but c's own value goes before it. Z exists only in "b", where it is a
    // typed entry whose JSON true must read as "ON".
    EXPECT_EQ(c->cache.at("X"), "from a");
    EXPECT_EQ(c->cache.at("Y"), "from c");
    EXPECT_EQ(c->cache.at("Z"), "ON");
    // The folder is written in "b" but expanded for the preset that inherits it, so ${presetName}
    // gives "c" and not "b".
    EXPECT_EQ(fs::path(c->binary_dir), fs::absolute(dir).lexically_normal() / "out" / "c");
    EXPECT_FALSE(c->hidden);  // hidden is not inherited
}

TEST_F(Scratch, BrokenPresetFilesAreRefusedWithAReason) {
    // In order: a parent that does not exist, two presets that inherit each other, and text that
    // does not parse. Each expected text is only a part of the message, so the wording around it
    // may change.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {R"({"configurePresets": [{"name": "a", "inherits": "nowhere"}]})", "inherits \"nowhere\""},
        {R"({"configurePresets": [{"name": "a", "inherits": "b"}, {"name": "b", "inherits": "a"}]})",
         "in a circle"},
        {"{ not json", "not a JSON object"},
    };
    for (const auto& c : cases) {
        // Opening the stream truncates the file, so each case replaces the one before it. The
        // vector and the error string are new in each pass, so no message can carry over from an
        // earlier case.
        std::ofstream(dir / "CMakePresets.json") << c.text;
        std::vector<ConfigurePreset> presets;
        std::string error;
        EXPECT_FALSE(read_configure_presets(dir, presets, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    fs::remove(dir / "CMakePresets.json");
    std::vector<ConfigurePreset> presets;
    std::string error;
    EXPECT_FALSE(read_configure_presets(dir, presets, error));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
}

TEST_F(Scratch, AToolchainIsUsableWhenItBuildsAndRunsAProgramHere) {
    // g++ builds the kit itself, so it is on every machine these tests run on.
    const ToolchainCheck good = check_toolchain("g++", "-O2 -DNDEBUG", dir / "good");
    EXPECT_TRUE(good.usable) << good.reason;
    EXPECT_FALSE(good.compiler_path.empty());

    // The whole reason is compared here, while the refused flag below is checked only by the start
    // of the message and the option's name, leaving the rest of the text open.
    const ToolchainCheck absent = check_toolchain("no-such-compiler++", "-O2", dir / "absent");
    EXPECT_FALSE(absent.usable);
    EXPECT_EQ(absent.reason, "no-such-compiler++ is not on this machine (not found on PATH)");

    const ToolchainCheck refused = check_toolchain("g++", "-O2 -mno-such-option", dir / "refused");
    EXPECT_FALSE(refused.usable);
    EXPECT_NE(refused.reason.find(
                  "g++ -O2 -mno-such-option cannot build a C++ program on this machine: "),
              std::string::npos)
        << refused.reason;
    EXPECT_NE(refused.reason.find("-mno-such-option"), std::string::npos) << refused.reason;
}

TEST_F(Scratch, AWindowsToolchainIsUsableWhenItBuildsAnExeAndItsLauncherAnswers) {
    // ./kit test installs the cross compiler; `true` stands in for a launcher that answers.
    const char* compiler = "x86_64-w64-mingw32-g++-posix";
    if (find_program(compiler).empty()) GTEST_SKIP() << compiler << " is not installed here";
    const ToolchainCheck good = check_toolchain(compiler, "-O2", dir / "good", "true");
    EXPECT_TRUE(good.usable) << good.reason;
    EXPECT_TRUE(fs::exists(dir / "good" / "trial.exe"));

    const ToolchainCheck no_launcher =
        check_toolchain(compiler, "-O2", dir / "no-launcher", "no-such-wine");
    EXPECT_FALSE(no_launcher.usable);
    EXPECT_EQ(no_launcher.reason,
              "no-such-wine, which runs a Windows build's programs here, is not on this machine "
              "(Debian packages wine, wine64 and wine32; ./kit deps installs them)");
}

// Each round's order is a shuffle of the builds drawn from the seed: the same seed gives the same
// rounds on any machine, another seed others, and over many rounds every build leads some.
TEST(RoundOrders, EveryRoundIsAShuffleReproducibleFromItsSeed) {
    const auto orders = round_orders(20261221, 4, 40);
    ASSERT_EQ(orders.size(), 40u);
    std::set<std::size_t> leaders;
    for (const auto& order : orders) {
        // Sorting a copy shows that each build occurs exactly once: {2, 0, 3, 1} becomes {0, 1, 2,
        // 3}, whereas a repeat such as {2, 0, 2, 1} would become {0, 1, 2, 2}.
        std::vector<std::size_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::size_t>{0, 1, 2, 3}));
        leaders.insert(order[0]);
    }
    // With 40 fair shuffles of 4 builds, the chance that some build never leads is about 4 ×
    // 0.75^40, or 0.00004. The seed is fixed, so the result does not vary from run to run.
    EXPECT_EQ(leaders.size(), 4u);
    EXPECT_EQ(round_orders(20261221, 4, 40), orders);
    EXPECT_NE(round_orders(20261222, 4, 40), orders);
    // The smallest case: one build has only one order, which is still given once for each of the
    // three rounds.
    EXPECT_EQ(round_orders(5, 1, 3), (std::vector<std::vector<std::size_t>>{{0}, {0}, {0}}));
}

// Every build as often in every place: of 8 builds over 8000 rounds each place holds each build
// 1000 times, give or take the draw (sd 29.6); five sds allowed. A draw that favours one order
// (a rotation by one random number, say) puts the first build first in far more rounds.
TEST(RoundOrders, EveryBuildTakesEveryPlaceAsOften) {
    const std::size_t builds = 8;
    const int rounds = 8000;
    const auto orders = round_orders(20270103, builds, rounds);
    std::vector<std::vector<int>> count(builds, std::vector<int>(builds, 0));
    for (const auto& order : orders) {
        for (std::size_t place = 0; place < builds; ++place) ++count[place][order[place]];
    }
    for (std::size_t place = 0; place < builds; ++place) {
        for (std::size_t build = 0; build < builds; ++build) {
            EXPECT_NEAR(count[place][build], 1000, 150)
                << "build " << build << " in place " << place;
        }
    }
}
