#pragma once
// Reading what a guest program or a child process printed, for comparison with golden files.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace varnel::testing_support {

// A whole file as text; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// How often `part` occurs in `text`, overlaps counted.
inline std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The guest's own lines ("[guest] …") of an output, without their prefix.
inline std::string guest_lines(const std::string& output) {
    std::string guest;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[guest] ", 0) == 0) guest += line.substr(8) + '\n';
    return guest;
}

}  // namespace varnel::testing_support
