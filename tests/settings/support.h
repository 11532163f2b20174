#pragma once
// A clean environment for settings tests: no SKRQ_ variable from outside, and a fresh data
// folder named by SKRQ_DATA_DIR.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

extern char** environ;

namespace settings_test {

inline void clear_game_environment() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.starts_with("SKRQ_")) names.push_back(text.substr(0, text.find('=')));
    }
    for (const std::string& name : names) ::unsetenv(name.c_str());
}

// The temporary name under which this process replaces `file` ("settings.ini.<pid>.part").
inline std::filesystem::path own_part(const std::filesystem::path& file) {
    std::filesystem::path temporary = file;
    temporary += "." + std::to_string(::getpid()) + ".part";
    return temporary;
}

// The file name of another process's temporary file for `file`.
inline std::string part_of(const std::filesystem::path& file, pid_t pid) {
    return file.filename().string() + "." + std::to_string(pid) + ".part";
}

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Neither SKRQ_DATA_DIR nor any home for the preference folder, until the end of the scope.
class ScopedNoHome {
public:
    ScopedNoHome() {
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(
                name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        ::unsetenv("SKRQ_DATA_DIR");
    }
    ~ScopedNoHome() {
        for (const auto& [name, value] : saved_)
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
    }
    ScopedNoHome(const ScopedNoHome&) = delete;
    ScopedNoHome& operator=(const ScopedNoHome&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class DataFolderTest : public testing::Test {
protected:
    void SetUp() override {
        clear_game_environment();
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    }
    void TearDown() override { clear_game_environment(); }

    std::filesystem::path settings_file() const { return data / "settings.ini"; }
    void write_settings(std::string_view text) const { data.write("settings.ini", text); }

    skrq_test::TempFolder data{"skrq-settings"};
};

}  // namespace settings_test
