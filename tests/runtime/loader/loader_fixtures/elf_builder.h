#pragma once
// Small ELF32 files for loader tests: a header, program headers with their data, sections with
// theirs and a section-name table, laid out back to back. Any field can be set to a wrong value
// afterwards, which is what the error cases need.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace loader_test {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void append32(Bytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    put32(bytes, bytes.size() - 4, value);
}

inline Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes bytes;
    for (std::uint32_t v : values) {
        append32(bytes, v);
    }
    return bytes;
}

// One module relocation entry.
inline Bytes relocation(std::uint32_t offset, std::uint32_t type, std::uint32_t offset_segment,
                        std::uint32_t value_segment, std::uint32_t top_byte = 0) {
    return words({offset, type | offset_segment << 8 | value_segment << 16 | top_byte << 24});
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct SegmentSpec {
    std::uint32_t type = 1;
    std::uint32_t vaddr = 0;
    std::uint32_t paddr = 0;
    std::optional<std::uint32_t> memsz;  // default: the data's size
    Bytes data;
    std::optional<std::uint32_t> offset;  // default: where the data is placed
    std::optional<std::uint32_t> filesz;  // default: the data's size
};

struct SectionSpec {
    std::string name;
    std::uint32_t type = 1;  // PROGBITS
    std::uint32_t addr = 0;
    Bytes data;
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> size;
    std::optional<std::uint32_t> name_offset;  // default: the name's place in the table
    std::uint32_t link = 0;  // a symbol table's string table, counted from the null section
};

// Header field offsets, for tests that break one.
inline constexpr std::size_t kClass = 4, kEncoding = 5, kType = 16, kMachine = 18, kEntry = 24,
                             kPhoff = 28, kShoff = 32, kPhentsize = 42, kPhnum = 44,
                             kShentsize = 46, kShnum = 48, kShstrndx = 50;

struct ElfBuilder {
    std::uint16_t type = 0xFFA0;
    std::uint32_t entry = 0;
    std::vector<SegmentSpec> segments;
    std::vector<SectionSpec> sections;  // a null section comes first, the name table last

    // File offset of program header i in the built file.
    static std::size_t program_header(std::size_t i) { return 52 + 32 * i; }

    Bytes build() const {
        Bytes out(52 + 32 * segments.size(), 0);
        std::vector<std::uint32_t> segment_offsets;
        for (const SegmentSpec& s : segments) {
            align(out);
            segment_offsets.push_back(static_cast<std::uint32_t>(out.size()));
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
        std::string names(1, '\0');
        std::vector<std::uint32_t> name_offsets, section_offsets;
        for (const SectionSpec& s : sections) {
            name_offsets.push_back(static_cast<std::uint32_t>(names.size()));
            names += s.name + '\0';
            align(out);
            section_offsets.push_back(static_cast<std::uint32_t>(out.size()));
            out.insert(out.end(), s.data.begin(), s.data.end());
        }
        const std::uint32_t shstrtab_name = static_cast<std::uint32_t>(names.size());
        names += ".shstrtab";
        names += '\0';
        const std::uint32_t names_offset = static_cast<std::uint32_t>(out.size());
        out.insert(out.end(), names.begin(), names.end());
        align(out);
        const std::uint32_t shoff = static_cast<std::uint32_t>(out.size());
        const std::size_t shnum = sections.size() + 2;
        out.resize(out.size() + 40 * shnum, 0);

        const char magic[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
        std::memcpy(out.data(), magic, sizeof magic);
        put16(out, kType, type);
        put16(out, kMachine, 8);
        put32(out, 20, 1);
        put32(out, kEntry, entry);
        put32(out, kPhoff, 52);
        put32(out, kShoff, shoff);
        put16(out, 40, 52);
        put16(out, kPhentsize, 32);
        put16(out, kPhnum, static_cast<std::uint32_t>(segments.size()));
        put16(out, kShentsize, 40);
        put16(out, kShnum, static_cast<std::uint32_t>(shnum));
        put16(out, kShstrndx, static_cast<std::uint32_t>(shnum - 1));
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const SegmentSpec& s = segments[i];
            const std::size_t at = program_header(i);
            const std::uint32_t size = static_cast<std::uint32_t>(s.data.size());
            put32(out, at, s.type);
            put32(out, at + 4, s.offset.value_or(segment_offsets[i]));
            put32(out, at + 8, s.vaddr);
            put32(out, at + 12, s.paddr);
            put32(out, at + 16, s.filesz.value_or(size));
            put32(out, at + 20, s.memsz.value_or(size));
            put32(out, at + 24, 7);
            put32(out, at + 28, 16);
        }
        for (std::size_t i = 0; i < sections.size(); ++i) {
            const SectionSpec& s = sections[i];
            const std::size_t at = shoff + 40 * (i + 1);
            put32(out, at, s.name_offset.value_or(name_offsets[i]));
            put32(out, at + 4, s.type);
            put32(out, at + 12, s.addr);
            put32(out, at + 16, s.offset.value_or(section_offsets[i]));
            put32(out, at + 20, s.size.value_or(static_cast<std::uint32_t>(s.data.size())));
            put32(out, at + 24, s.link);
            put32(out, at + 32, 4);
        }
        const std::size_t table = shoff + 40 * (shnum - 1);
        put32(out, table, shstrtab_name);
        put32(out, table + 4, 3);  // STRTAB
        put32(out, table + 16, names_offset);
        put32(out, table + 20, static_cast<std::uint32_t>(names.size()));
        return out;
    }

private:
    static void align(Bytes& out) { out.resize((out.size() + 15) & ~std::size_t{15}, 0); }
};

// A module whose one segment holds, from address 0x20, a module-info record and whatever
// follows it (import tables); a section of the given name and size marks the record.
inline ElfBuilder module_with_info(const Bytes& info_and_tables, const char* section_name,
                                   std::uint32_t info_size) {
    ElfBuilder b;
    Bytes image(0x20, 0);
    image = image + info_and_tables;
    b.segments.push_back({.vaddr = 0, .data = image});
    b.sections.push_back({.name = section_name, .addr = 0x20, .data = Bytes(info_size, 0)});
    return b;
}

// Attributes 7, version {2, 1}, name "mod", gp 0x8000, no exports.
inline Bytes module_info_record(std::uint32_t imports_start, std::uint32_t imports_end) {
    Bytes record = words({0x01020007}) + Bytes{'m', 'o', 'd'} + Bytes(25, 0);
    return record + words({0x8000, 0, 0, imports_start, imports_end});
}

}  // namespace loader_test
