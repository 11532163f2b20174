#pragma once
// A data folder of the test's own for the overlays' options in "launcher.ini", and a way to make
// their writes fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace skrq_test {

class OptionsData : public ::testing::Test {
protected:
    explicit OptionsData(const char* name) : data{name} {}
    void SetUp() override { ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("SKRQ_DATA_DIR"); }
    // The data folder's place holds a file, so nothing can be written under it.
    void block_writes() {
        const auto blocked = data / "not-a-folder";
        std::ofstream(blocked) << "x";
        ::setenv("SKRQ_DATA_DIR", blocked.c_str(), 1);
    }
    TempFolder data;
};

}  // namespace skrq_test
