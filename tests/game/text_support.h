#pragma once
// Small builders for the game-text tests: little-endian words and raw bytes into one entry, the
// string tables that tests/game/make_string_tables.py wrote, and capture of the "[tq-text] "
// lines a step prints.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "game/hooks/text_mods.h"

namespace text_test {

// The text layer's state as at start-up (it is loaded once per process otherwise).
inline void reset_text_state() {
    auto& state = varnel::tq::text::text_state();
    std::lock_guard lock(state.mutex);
    state.translations.clear();
    state.glyphs.clear();
    state.originals_by_text.clear();
    state.warned_entries.clear();
    state.reported_characters.clear();
    state.loaded = false;
}

class Entry {
public:
    Entry& words(std::initializer_list<std::uint32_t> values) {
        for (std::uint32_t v : values)
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Entry& raw(std::string_view text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Entry& zeros(std::size_t count) {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    std::vector<std::uint8_t> bytes;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> generated_table(const std::string& name) {
    return read_bytes(std::filesystem::path(STRING_TABLES) / name);
}

// The lines of the captured output that start with the tag.
inline std::vector<std::string> tagged_lines(const std::string& output,
                                             std::string_view tag = "[tq-text] ") {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(tag)) lines.push_back(line);
    return lines;
}

}  // namespace text_test
