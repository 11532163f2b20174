/*
 * Decodes a 32-bit little-endian MIPS ELF into an Image that keeps the raw bytes beside the
 * decoded tables. read_image loads the file and hands its bytes to parse_image, which checks each
 * table's range before reading from it and throws Error at the first mismatch. Sections are
 * decoded before names and symbols, because both find their strings through section headers.
 */
#include "tools/disasm/guest_elf.h"

#include <fstream>
#include <iterator>

#include "runtime/base/error.h"

namespace quorvex::guest_elf {
namespace {

// Does no bounds check, here or in read32: the caller must already have shown that the bytes lie
// inside b.
std::uint32_t read16(const std::vector<std::uint8_t>& b, std::uint64_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}

std::uint32_t read32(const std::vector<std::uint8_t>& b, std::uint64_t at) {
    return read16(b, at) | (read16(b, at + 2) << 16);
}

void require(bool ok, const char* what) {
    if (!ok) throw Error(std::string("guest ELF: ") + what);
}

// Subtracting instead of adding offset and size rules out wraparound. With 100 bytes, offset 96
// and size 8 fail because 8 > 4; offset 100 with size 0 passes.
bool within(const std::vector<std::uint8_t>& b, std::uint64_t offset, std::uint64_t size) {
    return offset <= b.size() && size <= b.size() - offset;
}

// Stops at a NUL, the table's end or the file's end, so an index past the table gives an empty
// string. The file-end test matters for a NOBITS table, whose range parse_image leaves unchecked.
std::string string_at(const std::vector<std::uint8_t>& b, const Section& table,
                      std::uint32_t index) {
    std::string out;
    for (std::uint64_t at = std::uint64_t{table.offset} + index;
         at < std::uint64_t{table.offset} + table.size && at < b.size() && b[at] != 0; ++at) {
        out.push_back(static_cast<char>(b[at]));
    }
    return out;
}

}  // namespace

// The first match in table order wins when a name occurs twice.
std::optional<std::uint32_t> Image::symbol_address(std::string_view name) const {
    for (const Symbol& symbol : symbols) {
        if (symbol.name == name) return symbol.value;
    }
    return std::nullopt;
}

std::uint32_t Image::word_at(std::uint64_t offset) const { return read32(bytes, offset); }

Image parse_image(std::vector<std::uint8_t> bytes) {
    Image image;
    image.bytes = std::move(bytes);
    const auto& b = image.bytes;
    // The size test comes first because it covers the header reads below, the last of which ends
    // at byte 51.
    require(b.size() >= 52 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F',
            "not an ELF file");
    require(b[4] == 1 && b[5] == 1, "not a 32-bit little-endian ELF");
    require(read16(b, 18) == 8, "not a MIPS ELF");
    image.entry = read32(b, 24);

    const std::uint32_t phoff = read32(b, 28);
    const std::uint32_t shoff = read32(b, 32);
    const std::uint32_t phentsize = read16(b, 42), phnum = read16(b, 44);
    const std::uint32_t shentsize = read16(b, 46), shnum = read16(b, 48);
    const std::uint32_t shstrndx = read16(b, 50);
    // The minimum entry size keeps the field reads below inside the checked range; larger entries
    // are stepped over by their declared size.
    require(phnum == 0 || (phentsize >= 32 && within(b, phoff, std::uint64_t{phentsize} * phnum)),
            "program headers out of range");
    require(shnum == 0 || (shentsize >= 40 && within(b, shoff, std::uint64_t{shentsize} * shnum)),
            "section headers out of range");

    for (std::uint32_t i = 0; i < phnum; ++i) {
        const std::uint64_t at = phoff + std::uint64_t{i} * phentsize;
        if (read32(b, at) != 1) continue;  // PT_LOAD
        Segment segment{read32(b, at + 8), read32(b, at + 4), read32(b, at + 16),
                        read32(b, at + 20)};
        require(within(b, segment.offset, segment.file_size), "segment out of range");
        require(segment.file_size <= segment.memory_size, "segment larger in file than memory");
        image.loads.push_back(segment);
    }

    // Names wait until all headers are decoded, since the name table can come after sections that
    // use it.
    std::vector<std::uint32_t> name_offsets;
    for (std::uint32_t i = 0; i < shnum; ++i) {
        const std::uint64_t at = shoff + std::uint64_t{i} * shentsize;
        Section section;
        name_offsets.push_back(read32(b, at));
        section.type = read32(b, at + 4);
        section.flags = read32(b, at + 8);
        section.address = read32(b, at + 12);
        section.offset = read32(b, at + 16);
        section.size = read32(b, at + 20);
        require(section.type == 8 /* SHT_NOBITS */ || within(b, section.offset, section.size),
                "section out of range");
        image.sections.push_back(std::move(section));
    }
    // An index outside the table is no error: the section names just stay empty.
    if (shstrndx < image.sections.size()) {
        const Section names = image.sections[shstrndx];
        for (std::size_t i = 0; i < image.sections.size(); ++i) {
            image.sections[i].name = string_at(b, names, name_offsets[i]);
        }
    }

    for (std::size_t i = 0; i < image.sections.size(); ++i) {
        const Section& symtab = image.sections[i];
        if (symtab.type != 2) continue;  // SHT_SYMTAB
        // The link field is read from the raw header because Section does not keep it.
        const std::uint64_t link_at = shoff + std::uint64_t{i} * shentsize + 24;
        const std::uint32_t link = read32(b, link_at);
        require(link < image.sections.size(), "symbol table without string table");
        const Section& strtab = image.sections[link];
        // A partial last entry is ignored: a size of 40 yields two symbols.
        for (std::uint64_t at = symtab.offset; at + 16 <= std::uint64_t{symtab.offset} + symtab.size;
             at += 16) {
            Symbol symbol;
            symbol.name = string_at(b, strtab, read32(b, at));
            symbol.value = read32(b, at + 4);
            symbol.size = read32(b, at + 8);
            // The low four bits hold the type, the high four the binding: 0x12 gives 2.
            symbol.type = static_cast<std::uint8_t>(b[at + 12] & 0xF);
            // Nameless entries are dropped, so positions in image.symbols do not match symbol
            // table indices.
            if (!symbol.name.empty()) image.symbols.push_back(std::move(symbol));
        }
    }
    return image;
}

Image read_image(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("guest ELF: cannot open " + path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    try {
        return parse_image(std::move(bytes));
    } catch (const Error& e) {
        // Rethrown to add the path, which parse_image does not know.
        throw Error(std::string(e.what()) + " (" + path + ")");
    }
}

}  // namespace quorvex::guest_elf
