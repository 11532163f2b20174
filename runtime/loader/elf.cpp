/*
 * Turns the raw bytes of an ELF32 file into segment, section and symbol tables, then answers
 * address questions from them. Both factories end in parse(), which checks the header first, then
 * reads program headers, section headers and section names, and last the symbols, because these
 * look up their string table by section index. File ranges are bounds-checked by checked_span
 * before they are read, and it throws when one does not fit. The address queries work on the
 * parsed tables and add the load base only when the image is a module.
 */
#include "runtime/loader/elf.h"

#include <algorithm>
#include <fstream>

#include "platform/byte_order.h"
#include "runtime/base/error.h"

namespace quorvex {

namespace {

// Drops the top three address bits, so a start such as 0x88804000 is measured as 0x08804000 and
// can be compared with the two RAM ends below.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr std::uint64_t kEnd32MiB = 0x0A000000;
constexpr std::uint64_t kEnd64MiB = 0x0C000000;

// The magic is taken as a five-element array, four characters plus the terminator, so one that
// begins with a zero byte still compares in full; a C string would end at that byte.
bool starts_with(const std::vector<std::uint8_t>& bytes, const char (&magic)[5]) {
    return bytes.size() >= 4 &&
           std::equal(magic, magic + 4, bytes.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

}  // namespace

Elf32Image::Elf32Image(std::vector<std::uint8_t> bytes, std::string source_name)
    : bytes_(std::move(bytes)), source_name_(std::move(source_name)) {}

Elf32Image Elf32Image::from_file(const std::filesystem::path& path) {
    const std::string text = path.string();
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // A folder opens as a stream on Linux and then reports a meaningless size.
    std::error_code ignored;
    if (!file || std::filesystem::is_directory(path, ignored)) {
        throw Error("Cannot open PSP executable: " + text);
    }
    // The stream was opened at its end, so the position is the file size. A failed tellg gives -1,
    // which the test below refuses together with an empty file.
    const std::streamoff size = file.tellg();
    if (size < 1) {
        throw Error("PSP executable is empty: " + text);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        throw Error("Failed reading PSP executable: " + text);
    }
    return from_bytes(std::move(bytes), text);
}

// The constructor only stores the bytes. Parsing before the return means a caller gets either a
// fully checked image or an exception.
Elf32Image Elf32Image::from_bytes(std::vector<std::uint8_t> bytes, std::string source_name) {
    Elf32Image image(std::move(bytes), std::move(source_name));
    image.parse();
    return image;
}

void Elf32Image::throw_truncated() const {
    throw Error("Truncated ELF structure in " + source_name_);
}

// Comparing the offset first keeps the subtraction from wrapping. With 100 bytes, offset 96 and
// length 4 pass, length 5 throws, and offset 100 with length 0 gives an empty span. The result is
// a view into bytes_, not a copy, so it must not outlive that buffer.
std::span<const std::uint8_t> Elf32Image::checked_span(std::uint64_t offset,
                                                       std::uint64_t length) const {
    // Both are at most 2^32 here, so the sum cannot wrap.
    if (offset > bytes_.size() || length > bytes_.size() - offset) {
        throw_truncated();
    }
    return {bytes_.data() + offset, static_cast<std::size_t>(length)};
}

void Elf32Image::parse() {
    using varnel::platform::load_le16;
    using varnel::platform::load_le32;

    // The two container checks come before the size check, so even a file shorter than an ELF
    // header gets the message that says what to supply instead.
    if (starts_with(bytes_, "~PSP")) {
        throw Error(
            "Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump.");
    }
    if (starts_with(bytes_, "\0PBP")) {
        throw Error(
            "PBP container detected. Extract DATA.PSP or provide BOOT.BIN/decrypted EBOOT.BIN.");
    }
    if (bytes_.size() < kElfHeaderSize) {
        throw_truncated();
    }
    const std::uint8_t* header = bytes_.data();
    // The magic is split into two literals because a hex escape takes every hex digit that
    // follows, and the E of ELF would be read as part of it.
    if (!starts_with(bytes_,
                     "\x7F"
                     "ELF")) {
        throw Error("Not an ELF file: " + source_name_);
    }
    if (header[4] != kElfClass32 || header[5] != kElfDataLittle) {
        throw Error("Quorvex requires ELF32 little-endian input");
    }
    if (load_le16(header + 18) != kElfMachineMips) {
        throw Error("ELF machine is not MIPS/Allegrex");
    }
    const std::uint16_t phentsize = load_le16(header + 42);
    const std::uint16_t phnum = load_le16(header + 44);
    const std::uint16_t shentsize = load_le16(header + 46);
    const std::uint16_t shnum = load_le16(header + 48);
    // An entry size of 0 is only meaningful for an empty table: with entries, every header
    // would alias the same bytes and a tiny file could promise 65535 of them.
    if ((phentsize != 0 && phentsize < kElfProgramHeaderSize) || (phentsize == 0 && phnum != 0)) {
        throw Error("Invalid ELF program header size");
    }
    if ((shentsize != 0 && shentsize < kElfSectionHeaderSize) || (shentsize == 0 && shnum != 0)) {
        throw Error("Invalid ELF section header size");
    }
    type_ = load_le16(header + 16);
    entry_ = load_le32(header + 24);

    const std::uint64_t phoff = load_le32(header + 28);
    if (phnum != 0) {
        // The last header in the file bounds the table, so the reserve below is no larger than
        // the header bytes actually present.
        checked_span(phoff + std::uint64_t{phnum - 1u} * phentsize, kElfProgramHeaderSize);
        segments_.reserve(phnum);
    }
    for (std::uint64_t i = 0; i < phnum; ++i) {
        // The stride is the entry size from the header, which may exceed the 32 bytes read here:
        // with 40, the third header lies at phoff + 80.
        const std::uint8_t* p = checked_span(phoff + i * phentsize, kElfProgramHeaderSize).data();
        // The words are passed in file order, which must stay the member order of ElfSegment.
        ElfSegment segment{load_le32(p),      load_le32(p + 4),  load_le32(p + 8),
                           load_le32(p + 12), load_le32(p + 16), load_le32(p + 20),
                           load_le32(p + 24), load_le32(p + 28)};
        if (segment.filesz != 0) {
            checked_span(segment.offset, segment.filesz);
        }
        segments_.push_back(segment);
    }

    const std::uint64_t shoff = load_le32(header + 32);
    // Names are resolved after the loop, since the section that holds them can come later in the
    // table. This list stays index for index with sections_.
    std::vector<std::uint32_t> name_offsets;
    if (shnum != 0) {
        checked_span(shoff + std::uint64_t{shnum - 1u} * shentsize, kElfSectionHeaderSize);
        sections_.reserve(shnum);
        name_offsets.reserve(shnum);
    }
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint8_t* p = checked_span(shoff + i * shentsize, kElfSectionHeaderSize).data();
        ElfSection section;
        section.type = load_le32(p + 4);
        section.flags = load_le32(p + 8);
        section.addr = load_le32(p + 12);
        section.offset = load_le32(p + 16);
        section.size = load_le32(p + 20);
        section.link = load_le32(p + 24);
        section.info = load_le32(p + 28);
        section.addralign = load_le32(p + 32);
        section.entsize = load_le32(p + 36);
        // A NOBITS section occupies no file bytes, so its offset and size do not describe a range
        // that could be checked.
        if (section.type != kElfSectionNobits && section.size != 0) {
            checked_span(section.offset, section.size);
        }
        name_offsets.push_back(load_le32(p));
        sections_.push_back(std::move(section));
    }

    const std::uint16_t shstrndx = load_le16(header + 50);
    // An index outside the table leaves every section name empty, and the image is still accepted.
    if (shstrndx < shnum) {
        const ElfSection& table_header = sections_[shstrndx];
        // Checked again here because the loop above lets a NOBITS section through unchecked, and
        // this index may select one.
        const std::span<const std::uint8_t> table =
            checked_span(table_header.offset, table_header.size);
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            const std::uint32_t start = name_offsets[i];
            if (start >= table.size()) {
                continue;
            }
            const auto first = table.begin() + start;
            const auto nul = std::find(first, table.end(), std::uint8_t{0});
            // A name with no terminator inside the table stays empty instead of running past its
            // end.
            if (nul != table.end()) {
                sections_[i].name.assign(first, nul);
            }
        }
    }
    parse_symbols();
}

void Elf32Image::parse_symbols() {
    for (const ElfSection& table : sections_) {
        // A table whose string table is missing or holds no file bytes names nothing; the
        // image is still loadable, so it is passed over rather than refused.
        if (table.type != kElfSectionSymtab || table.size == 0 || table.link >= sections_.size())
            continue;
        const ElfSection& strings = sections_[table.link];
        if (strings.type == kElfSectionNobits || strings.size == 0) continue;
        const std::span<const std::uint8_t> names = checked_span(strings.offset, strings.size);
        const std::span<const std::uint8_t> entries = checked_span(table.offset, table.size);
        // A partial entry at the end is ignored: 40 bytes yield two symbols of 16 bytes each.
        for (std::size_t at = 0; at + kElfSymbolSize <= entries.size(); at += kElfSymbolSize) {
            const std::uint8_t* p = entries.data() + at;
            const std::uint32_t name_offset = varnel::platform::load_le32(p);
            if (name_offset >= names.size()) continue;
            const auto first = names.begin() + name_offset;
            const auto nul = std::find(first, names.end(), std::uint8_t{0});
            // Unnamed symbols are dropped, so positions in symbols_ do not match indices in the
            // file's symbol table. Unlike a section name, a name cut off by the end of the string
            // table is kept.
            if (first == nul) continue;
            ElfSymbol symbol;
            symbol.name.assign(first, nul);
            symbol.value = varnel::platform::load_le32(p + 4);
            symbol.size = varnel::platform::load_le32(p + 8);
            // The high four bits hold the binding: 0x12 is a global symbol of type 2, a function.
            symbol.type = static_cast<std::uint8_t>(p[12] & 0xF);
            symbols_.push_back(std::move(symbol));
        }
    }
}

// The value is returned as stored in the file, without a load base, even for a module.
std::optional<std::uint32_t> Elf32Image::symbol_address(std::string_view name) const {
    for (const ElfSymbol& symbol : symbols_) {
        if (symbol.name == name) return symbol.value;
    }
    return std::nullopt;
}

std::span<const std::uint8_t> Elf32Image::file_bytes(std::uint64_t offset,
                                                     std::uint64_t length) const {
    return checked_span(offset, length);
}

std::uint32_t Elf32Image::file_word(std::uint64_t offset) const {
    return varnel::platform::load_le32(checked_span(offset, 4).data());
}

// Module addresses are relative to the load base: entry 0x100 at base 0x08804000 gives 0x08804100.
std::uint32_t Elf32Image::runtime_entry(std::uint32_t load_base) const noexcept {
    return is_psp_prx() ? entry_ + load_base : entry_;
}

std::uint32_t Elf32Image::segment_runtime_address(std::uint64_t index,
                                                  std::uint32_t load_base) const {
    if (index >= segments_.size()) {
        throw Error("PSP segment index outside program header table");
    }
    const std::uint32_t vaddr = segments_[static_cast<std::size_t>(index)].vaddr;
    return is_psp_prx() ? vaddr + load_base : vaddr;
}

std::uint32_t Elf32Image::section_runtime_address(const ElfSection& section,
                                                  std::uint32_t load_base) const noexcept {
    return is_psp_prx() ? section.addr + load_base : section.addr;
}

// Covers every program header, not only loadable ones, so that a segment index from the file can
// be used directly as an index here.
std::vector<std::uint32_t> Elf32Image::segment_runtime_addresses(std::uint32_t load_base) const {
    std::vector<std::uint32_t> addresses;
    addresses.reserve(segments_.size());
    for (const ElfSegment& segment : segments_) {
        addresses.push_back(is_psp_prx() ? segment.vaddr + load_base : segment.vaddr);
    }
    return addresses;
}

std::uint32_t Elf32Image::required_ram_size(std::uint32_t load_base) const {
    std::uint64_t highest_end = 0;
    for (const ElfSegment& segment : segments_) {
        if (segment.type != kElfSegmentLoad) {
            continue;
        }
        const std::uint32_t start = is_psp_prx() ? segment.vaddr + load_base : segment.vaddr;
        // Uses memsz so the zero-filled tail counts, and adds in 64 bits so the end cannot wrap. A
        // start of 0x08804000 with 0x01800000 bytes ends at 0x0A004000, past the 32 MiB end, and
        // selects 64 MiB. An end of exactly 0x0A000000 still fits in 32 MiB.
        highest_end = std::max(highest_end, std::uint64_t{start & kPhysicalMask} + segment.memsz);
    }
    if (highest_end > kEnd32MiB) {
        if (highest_end > kEnd64MiB) {
            throw Error("ELF load image does not fit in 64 MiB PSP RAM");
        }
        return 0x4000000;
    }
    return 0x2000000;
}

std::uint32_t Elf32Image::module_info_address(std::uint32_t load_base) const {
    const std::uint32_t base = is_psp_prx() ? load_base : 0;
    const auto section = std::find_if(sections_.begin(), sections_.end(), [](const ElfSection& s) {
        return s.name == ".rodata.sceModuleInfo" || s.name == ".sceModuleInfo";
    });
    // Only the first section with a matching name is considered; if it is too small for a record,
    // the segment lookup below takes over.
    if (section != sections_.end() && section->size >= kModuleInfoSize) {
        return section->addr + base;
    }
    // Modules without section headers say where the record is through the first loadable
    // segment's physical address: its file offset.
    const auto segment = std::find_if(segments_.begin(), segments_.end(), [](const ElfSegment& s) {
        return s.type == kElfSegmentLoad;
    });
    if (segment == segments_.end()) {
        return 0;
    }
    // The top bit of the physical address is not part of the file offset and is masked off.
    const std::uint64_t record = segment->paddr & 0x7FFFFFFF;
    const std::uint64_t offset = segment->offset;
    // The whole record must lie in the segment's file bytes. With offset 0x80, paddr 0x80001080
    // and vaddr 0, the record is 0x1000 into the segment, so the result is 0x1000 plus the base.
    // Otherwise 0 is returned, which find_module_info reports as no record.
    if (record >= offset && record + kModuleInfoSize <= offset + segment->filesz) {
        return segment->vaddr + static_cast<std::uint32_t>(record - offset) + base;
    }
    return 0;
}

std::uint32_t Elf32Image::read_word_at_vaddr(std::uint32_t address) const {
    for (const ElfSegment& segment : segments_) {
        if (segment.type != kElfSegmentLoad || address < segment.vaddr) {
            continue;
        }
        // The test above ensures the address is not below vaddr, so this cannot wrap, and the
        // 64-bit type keeps delta + 4 from overflowing.
        const std::uint64_t delta = address - segment.vaddr;
        // Bounded by filesz, not memsz: an address in the zero-filled tail has no file word, so
        // the search goes on and ends in the throw if no other segment holds it.
        if (delta + 4 <= segment.filesz) {
            return varnel::platform::load_le32(checked_span(segment.offset + delta, 4).data());
        }
    }
    throw Error("No file-backed instruction at " + hex32(address));
}

}  // namespace quorvex
