// A test's own scratch folder, the one maker of them for every benchkit test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// An empty folder of the running test's own: <temp>/<prefix>_<process>_<test name>.
inline std::filesystem::path fresh_test_folder(const std::string& prefix) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (prefix + "_" + std::to_string(::getpid()) + "_" +
         testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A fixture whose test has `dir`, made empty before SetUp and removed after the test unless it
// failed: what a failed test left stays there to be looked at.
class ScratchFolder : public testing::Test {
   protected:
    explicit ScratchFolder(const std::string& prefix) : dir(fresh_test_folder(prefix)) {}
    void TearDown() override {
        if (!HasFailure()) std::filesystem::remove_all(dir);
    }
    // `text` as the file `name` below the folder, its folders made; the file's path.
    std::filesystem::path write_file(const std::string& name, const std::string& text) {
        const std::filesystem::path file = dir / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    std::filesystem::path dir;
};
