// Fuzz target: any file as a guest executable, through every step start-up takes with it:
// parsing, RAM sizing, loading, relocation, the relocation listing, module info and imports.
// Refusals are quorvex::Error; anything else (a crash, a sanitizer report, another exception,
// a huge allocation) is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/memory/memory.h"

namespace {

using quorvex::Elf32Image;
using quorvex::GuestMemory;

constexpr std::uint32_t kBase = 0x08804000;

// The length of [address, address + size) that lies in address's region.
std::uint64_t mapped_length(const GuestMemory& memory, std::uint32_t address, std::uint64_t size) {
    const std::uint64_t a = GuestMemory::canonical(address);
    std::uint64_t end = 0;
    if (a >= GuestMemory::kRamBase && a < GuestMemory::kRamBase + memory.size()) {
        end = GuestMemory::kRamBase + memory.size();
    } else if (a >= GuestMemory::kVramBase && a < GuestMemory::kVramWindowEnd) {
        end = GuestMemory::kVramWindowEnd;
    } else if (a >= GuestMemory::kScratchpadBase &&
               a < GuestMemory::kScratchpadBase + GuestMemory::kScratchpadSize) {
        end = GuestMemory::kScratchpadBase + GuestMemory::kScratchpadSize;
    } else {
        return 0;
    }
    return std::min(size, end - a);
}

void zero_mapped(GuestMemory& memory, std::uint32_t address, std::uint64_t size) {
    const std::uint64_t length = mapped_length(memory, address, size);
    if (length != 0) {
        memory.zero(address, length);
    }
}

// Puts back the zeros the last input may have overwritten, so that every input starts from the
// same memory without clearing 32 MiB each time.
void scrub(GuestMemory& memory, const Elf32Image& image) {
    for (std::size_t i = 0; i < image.segments().size(); ++i) {
        const quorvex::ElfSegment& segment = image.segments()[i];
        if (segment.type == quorvex::kElfSegmentLoad) {
            zero_mapped(memory, image.segment_runtime_address(i, kBase), segment.memsz);
        }
    }
    try {
        for (const quorvex::PspRelocationSite& site : image.relocation_sites(kBase)) {
            zero_mapped(memory, site.address, 4);
        }
    } catch (const quorvex::Error&) {
        // A section the relocation pass stopped at: earlier sections may have written anywhere.
        zero_mapped(memory, GuestMemory::kRamBase, memory.size());
        zero_mapped(memory, GuestMemory::kVramBase, GuestMemory::kVramSize);
        zero_mapped(memory, GuestMemory::kScratchpadBase, GuestMemory::kScratchpadSize);
    }
}

void exercise(const Elf32Image& image, GuestMemory& memory) {
    try {
        image.load_and_relocate(memory, kBase);
    } catch (const quorvex::Error&) {}
    try {
        image.relocation_sites(kBase);
    } catch (const quorvex::Error&) {}
    try {
        if (const auto info = image.find_module_info(memory, kBase)) {
            image.scan_imports(memory, *info);
        }
    } catch (const quorvex::Error&) {}
    try {
        image.read_word_at_vaddr(image.entry());
    } catch (const quorvex::Error&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static GuestMemory* const memory32 = new GuestMemory(0x2000000);
    static GuestMemory* const memory64 = new GuestMemory(0x4000000);
    try {
        const Elf32Image image =
            Elf32Image::from_bytes(std::vector<std::uint8_t>(data, data + size), "fuzz.prx");
        std::uint32_t ram_size = 0x2000000;
        try {
            ram_size = image.required_ram_size(kBase);
        } catch (const quorvex::Error&) {
            // Too large for any RAM: loading fails, the rest still runs.
        }
        GuestMemory& memory = ram_size == 0x4000000 ? *memory64 : *memory32;
        exercise(image, memory);
        scrub(memory, image);
    } catch (const quorvex::Error&) {}
    return 0;
}
