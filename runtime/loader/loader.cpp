// Putting an executable into guest memory and reading its module info and imports back.

#include <algorithm>

#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/memory/memory.h"

namespace quorvex {

namespace {

constexpr std::uint32_t kImportEntryMinimumSize = 20;
constexpr std::uint64_t kModuleNameLimit = 128;
constexpr std::size_t kModuleInfoNameSize = 28;

}  // namespace

void Elf32Image::load_into(GuestMemory& memory, std::uint32_t load_base) const {
    bool loaded_any = false;
    for (const ElfSegment& segment : segments_) {
        if (segment.type != kElfSegmentLoad) {
            continue;
        }
        loaded_any = true;
        if (segment.memsz < segment.filesz) {
            throw Error("ELF PT_LOAD memsz is smaller than filesz");
        }
        const std::span<const std::uint8_t> data = checked_span(segment.offset, segment.filesz);
        const std::uint32_t address = is_psp_prx() ? segment.vaddr + load_base : segment.vaddr;
        // Both calls check their whole range first and throw without writing when it does not
        // fit, so a segment outside guest memory is refused before any byte of it is written.
        memory.copy_in(address, data);
        memory.zero(address + segment.filesz, segment.memsz - segment.filesz);
    }
    if (!loaded_any) {
        throw Error("ELF contains no PT_LOAD segment");
    }
}

RelocationStats Elf32Image::load_and_relocate(GuestMemory& memory, std::uint32_t load_base) const {
    load_into(memory, load_base);
    return apply_relocations(memory, load_base);
}

std::optional<PspModuleInfo> Elf32Image::find_module_info(const GuestMemory& memory,
                                                          std::uint32_t load_base) const {
    const std::uint32_t address = module_info_address(load_base);
    if (address == 0 || !memory.contains(address, kModuleInfoSize)) {
        return std::nullopt;
    }
    PspModuleInfo info;
    info.address = address;
    info.attributes = memory.load16(address);
    info.version = {memory.load8(address + 2), memory.load8(address + 3)};
    std::array<std::uint8_t, kModuleInfoNameSize> name{};
    memory.copy_out(address + 4, name);
    const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
    info.name.assign(name.begin(), end);
    info.gp = memory.load32(address + 32);
    info.exports_start = memory.load32(address + 36);
    info.exports_end = memory.load32(address + 40);
    info.imports_start = memory.load32(address + 44);
    info.imports_end = memory.load32(address + 48);
    return info;
}

std::vector<PspImport> Elf32Image::scan_imports(const GuestMemory& memory,
                                                const PspModuleInfo& module_info) const {
    std::vector<PspImport> imports;
    // Every import has its own 4-byte NID in the executable, so a table that lists more than the
    // file can hold is corrupt (for example entries sharing one huge NID table); refusing it
    // keeps the list, like everything else the loader builds, bounded by the file's size.
    const std::uint64_t import_limit = bytes_.size() / 4;
    std::uint32_t address = module_info.imports_start;
    while (address < module_info.imports_end) {
        if (!memory.contains(address, kImportEntryMinimumSize)) {
            throw Error("Invalid PSP import stub table at " + hex32(address));
        }
        const std::uint32_t name_address = memory.load32(address);
        const std::uint8_t length = memory.load8(address + 8);
        const std::uint16_t count = memory.load16(address + 10);
        const std::uint32_t nid_table = memory.load32(address + 12);
        const std::uint32_t stub_table = memory.load32(address + 16);
        const std::uint32_t next = address + (length < 6 ? kImportEntryMinimumSize : 4u * length);
        if (next < address || next > module_info.imports_end) {
            throw Error("Corrupt PSP import table length at " + hex32(address));
        }
        std::string module = memory.read_c_string(name_address, kModuleNameLimit);
        if (!memory.contains(nid_table, 4ull * count)) {
            throw Error("PSP import NID table outside RAM");
        }
        if (!memory.contains(stub_table, 8ull * count)) {
            throw Error("PSP import stub table outside RAM");
        }
        if (imports.size() + count > import_limit) {
            throw Error("PSP import table lists more functions than the executable holds at " +
                        hex32(address));
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            imports.push_back({module, memory.load32(nid_table + 4 * i), stub_table + 8 * i});
        }
        address = next;
    }
    return imports;
}

}  // namespace quorvex
