#pragma once
// The game's executable: an ELF32 file for the guest processor, either a fixed-address
// executable or a relocatable module (type 0xFFA0). Parsed once and read-only afterwards; its
// guest-memory operations load it, apply the module relocations and find the module-info
// record and the import table that the HLE binding needs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/loader/elf_format.h"

namespace quorvex {

class GuestMemory;

// One program header.
struct ElfSegment {
    std::uint32_t type = 0;
    std::uint32_t offset = 0;
    std::uint32_t vaddr = 0;
    std::uint32_t paddr = 0;
    std::uint32_t filesz = 0;
    std::uint32_t memsz = 0;
    std::uint32_t flags = 0;
    std::uint32_t align = 0;
};

// One section header, with its name resolved from the name table.
struct ElfSection {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t addr = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    std::uint32_t addralign = 0;
    std::uint32_t entsize = 0;
};

// One named entry of a symbol table (type: the low four bits of st_info, 2 for a function).
struct ElfSymbol {
    std::string name;
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    std::uint8_t type = 0;
};

// The module-info record as read from guest memory.
struct PspModuleInfo {
    std::uint16_t attributes = 0;
    std::array<std::uint8_t, 2> version{};  // in stored order
    std::string name;
    std::uint32_t gp = 0;
    std::uint32_t exports_start = 0;
    std::uint32_t exports_end = 0;
    std::uint32_t imports_start = 0;
    std::uint32_t imports_end = 0;
    std::uint32_t address = 0;  // where the record was found
};

// One imported function and the guest address of its 8-byte stub.
struct PspImport {
    std::string module;
    std::uint32_t nid = 0;
    std::uint32_t stub_address = 0;

    friend bool operator==(const PspImport&, const PspImport&) = default;
};

// One module relocation entry as the location it patches.
struct PspRelocationSite {
    std::uint32_t address = 0;
    std::uint32_t type = 0;  // 0 to 15
    std::uint32_t offset_segment = 0;
    std::uint32_t value_segment = 0;
};

struct RelocationStats {
    std::uint32_t total = 0;    // entries seen
    std::uint32_t mips_32 = 0;  // entries applied, by type
    std::uint32_t mips_26 = 0;
    std::uint32_t mips_hi16 = 0;
    std::uint32_t mips_lo16 = 0;
    std::uint32_t unsupported = 0;  // valid entries of another type
    std::uint32_t skipped = 0;      // missing index, target or partner

    friend bool operator==(const RelocationStats&, const RelocationStats&) = default;
};

class Elf32Image {
public:
    // Throws quorvex::Error for a file that cannot be read or is not a usable executable.
    static Elf32Image from_file(const std::filesystem::path& path);
    static Elf32Image from_bytes(std::vector<std::uint8_t> bytes, std::string source_name);

    std::uint16_t type() const noexcept { return type_; }
    std::uint32_t entry() const noexcept { return entry_; }
    bool is_psp_prx() const noexcept { return type_ == kElfTypePrx; }
    const std::string& source_name() const noexcept { return source_name_; }
    const std::vector<ElfSegment>& segments() const noexcept { return segments_; }
    const std::vector<ElfSection>& sections() const noexcept { return sections_; }
    // The named symbols of every symbol table, in file order; empty for a stripped file.
    const std::vector<ElfSymbol>& symbols() const noexcept { return symbols_; }
    // The value of the first symbol of that name.
    std::optional<std::uint32_t> symbol_address(std::string_view name) const;

    // Every operation taking a load base ignores it unless the image is a module; the same
    // base must be passed to every operation on one image.
    std::uint32_t runtime_entry(std::uint32_t load_base) const noexcept;
    std::uint32_t segment_runtime_address(std::uint64_t index, std::uint32_t load_base) const;
    std::uint32_t section_runtime_address(const ElfSection& section,
                                          std::uint32_t load_base) const noexcept;

    // 32 MiB or 64 MiB: the guest RAM the loadable segments need at this base.
    std::uint32_t required_ram_size(std::uint32_t load_base) const;

    void load_into(GuestMemory& memory, std::uint32_t load_base) const;
    RelocationStats apply_relocations(GuestMemory& memory, std::uint32_t load_base) const;
    RelocationStats load_and_relocate(GuestMemory& memory, std::uint32_t load_base) const;
    std::vector<PspRelocationSite> relocation_sites(std::uint32_t load_base) const;

    // Guest address of the module-info record, or 0.
    std::uint32_t module_info_address(std::uint32_t load_base) const;
    std::optional<PspModuleInfo> find_module_info(const GuestMemory& memory,
                                                  std::uint32_t load_base) const;
    std::vector<PspImport> scan_imports(const GuestMemory& memory,
                                        const PspModuleInfo& module_info) const;

    // The file word at a link-time address.
    std::uint32_t read_word_at_vaddr(std::uint32_t address) const;
    // File bytes and the little-endian word at a file offset; a range beyond the file throws.
    std::span<const std::uint8_t> file_bytes(std::uint64_t offset, std::uint64_t length) const;
    std::uint32_t file_word(std::uint64_t offset) const;

private:
    Elf32Image(std::vector<std::uint8_t> bytes, std::string source_name);

    void parse();
    void parse_symbols();
    std::span<const std::uint8_t> checked_span(std::uint64_t offset, std::uint64_t length) const;
    std::vector<std::uint32_t> segment_runtime_addresses(std::uint32_t load_base) const;
    // The entries of one module relocation section, checked for shape and file bounds;
    // bytes_seen adds up the sections walked so far.
    std::span<const std::uint8_t> relocation_entries(const ElfSection& section,
                                                     std::uint64_t& bytes_seen) const;
    // Calls visit(entries, runtime address of every program header) for each module relocation
    // section in section order; nothing for an image that is not a module.
    template <typename Visit>
    void for_each_relocation_section(std::uint32_t load_base, Visit&& visit) const;
    [[noreturn]] void throw_truncated() const;

    std::vector<std::uint8_t> bytes_;
    std::string source_name_;
    std::uint16_t type_ = 0;
    std::uint32_t entry_ = 0;
    std::vector<ElfSegment> segments_;
    std::vector<ElfSection> sections_;
    std::vector<ElfSymbol> symbols_;
};

}  // namespace quorvex
