#pragma once
// A small reader for our own fixed-address guest ELF files (32-bit little-endian MIPS): the
// sections, the symbol table and the loadable segments. The disassembler and the interpreter
// tests use it; the game's executables go through the runtime's loader instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::guest_elf {

struct Section {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool executable() const { return (flags & 0x4u) != 0; }  // SHF_EXECINSTR
};

struct Symbol {
    std::string name;
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    std::uint8_t type = 0;  // STT_FUNC is 2
};

struct Segment {
    std::uint32_t address = 0;
    std::uint32_t offset = 0;
    std::uint32_t file_size = 0;
    std::uint32_t memory_size = 0;
};

struct Image {
    std::vector<std::uint8_t> bytes;
    std::uint32_t entry = 0;
    std::vector<Section> sections;
    std::vector<Symbol> symbols;
    std::vector<Segment> loads;

    std::optional<std::uint32_t> symbol_address(std::string_view name) const;
    // The little-endian word at a file offset; the caller keeps within the file.
    std::uint32_t word_at(std::uint64_t offset) const;
};

// Throws quorvex::Error naming the file for anything that is no such ELF or is cut short.
Image read_image(const std::string& path);
Image parse_image(std::vector<std::uint8_t> bytes);

}  // namespace quorvex::guest_elf
