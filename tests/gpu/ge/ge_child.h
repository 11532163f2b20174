#pragma once
// Runs a piece of a test in a forked child with environment variables set, for the switches
// that are read once per process, and answers what the child printed on standard output.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>

namespace ge_test {

using EnvList = std::initializer_list<std::pair<const char*, const char*>>;

inline std::string child_output(const std::string& name, EnvList variables,
                                const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = std::string(SKRQ_BINARY_DIR) + "/ge-child-" + name + ".out";
    EXPECT_EXIT(
        {
            for (const auto& [variable, value] : variables) ::setenv(variable, value, 1);
            std::fflush(stdout);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            body();
            std::fflush(stdout);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + 1))
        ++n;
    return n;
}

}  // namespace ge_test
