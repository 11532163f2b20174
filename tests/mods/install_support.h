#pragma once
// What the install tests share: a data folder of each test process's own, named by
// SKRQ_DATA_DIR before anything reads it (CTest runs every case in a process of its own), and
// a whole-file reader.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_folder.h"

namespace mods_test {

inline const skrq_test::TempFolder& data_folder() {
    static const skrq_test::TempFolder folder("mods-install");
    return folder;
}

inline const bool data_folder_set = [] {
    ::setenv("SKRQ_DATA_DIR", data_folder().path().c_str(), 1);
    return true;
}();

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace mods_test
