// Every bad input the loader refuses, with its exact message. Each case also measures the most
// heap the loader holds at once while it runs: no header count or size may make it allocate
// more than the file it was given.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>

#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/memory/memory.h"
#include "tests/runtime/loader/loader_fixtures/elf_builder.h"

namespace {

// Live and peak heap bytes, each block carrying its size in a header.
std::size_t g_live = 0;
// Highest value g_live has reached since the test last reset it. Allocation only raises it, and
// freeing leaves it alone.
std::size_t g_peak = 0;
// The size sits in front of the memory handed out. Using the strictest ordinary alignment as the
// header's length keeps the returned pointer as well aligned as the one malloc gave.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Returns a pointer just past the size header, so it may only be released through counted_free.
// Only the requested size is counted, not the header: a 300-byte request adds 300.
void* counted_allocation(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        // operator new must not return null, so a failed malloc becomes the exception callers
        // expect.
        throw std::bad_alloc();
    }
    std::memcpy(block, &size, sizeof size);
    g_live += size;
    g_peak = std::max(g_peak, g_live);
    return block + kHeader;
}

void counted_free(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    // Steps back to the address malloc returned, which is the only one free accepts.
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    g_live -= size;
    std::free(block);
}

}  // namespace

// These replace the global operators for the whole test program, so they stand outside the unnamed
// namespace. They must stay a matched set: a block from plain malloc passed to counted_free would
// have no header to read. The sized forms ignore their argument because the header already holds
// the size.
void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using namespace loader_test;
using quorvex::Elf32Image;
using quorvex::GuestMemory;

// Load address for every case. The expected messages spell out addresses derived from it, such as
// 0x08804054 for kBase + 0x54, so changing it means changing them too.
constexpr std::uint32_t kBase = 0x08804000;
constexpr std::uint32_t kRelocationType = 0x700000A0;
// Room for the exception's message and the source name.
constexpr std::size_t kAllocationSlack = 1024;

// The loader call expected to refuse the input. Parsing comes first for every step, so any value
// other than parse also requires that the file parses.
enum class Step { parse, ram_size, load, relocate, imports, segment_index, read_word };

struct BadInput {
    const char* what;
    Bytes bytes;
    Step step;
    // Compared in full with the exception's what().
    std::string message;
};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Works on its own copy, so the file passed in stays intact and calls can be nested to break two
// fields at once.
Bytes patched16(Bytes bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, value);
    return bytes;
}

Bytes patched8(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

// File offset of a section header, with index 0 being the null section; in small_module, 1 is
// .text and 2 the name table. Only the low three bytes of the table's offset are read, which
// covers files below 16 MiB.
std::size_t section_header(const Bytes& bytes, std::size_t index) {
    const std::size_t shoff = bytes[kShoff] | bytes[kShoff + 1] << 8 | bytes[kShoff + 2] << 16;
    return shoff + 40 * index;
}

// The valid starting point: one 16-byte segment at address 0 and a .text section. Built, it takes
// 264 bytes, and the broken variants change one thing in it.
ElfBuilder small_module() {
    ElfBuilder b;
    b.segments.push_back({.vaddr = 0, .data = words({0x3C041234, 0x24848000, 0, 0})});
    b.sections.push_back({.name = ".text", .data = words({0})});
    return b;
}

// The default type makes a relocatable module, placed relative to the load base. Type 2 is a fixed
// executable, which stays at its own addresses.
Bytes with_segment(SegmentSpec segment, std::uint16_t type = 0xFFA0) {
    ElfBuilder b;
    b.type = type;
    b.segments.push_back(std::move(segment));
    return b.build();
}

// The size goes into the section header separately from the data, so a header can claim more than
// is there: 0x100000 bytes against one 8-byte entry.
Bytes with_relocations(Bytes relocations, std::uint32_t size) {
    ElfBuilder b = small_module();
    b.sections.push_back({.name = ".rel.text",
                          .type = kRelocationType,
                          .data = std::move(relocations),
                          .size = size});
    return b.build();
}

// Two relocation sections that claim the same 1 KiB of entries: together they pass the file's
// size.
Bytes shared_relocations() {
    // The 128 entries of 8 bytes make 1024 bytes in a file of 1384. Each section fits on its own,
    // but the two together claim 2048, so the refusal names the second one, .rel.b.
    ElfBuilder b = small_module();
    Bytes entries;
    for (int i = 0; i < 128; ++i) {
        entries = entries + relocation(0, 2, 0, 0);
    }
    b.sections.push_back({.name = ".rel.a", .type = kRelocationType, .data = entries});
    b.sections.push_back({.name = ".rel.b", .type = kRelocationType});
    Bytes bytes = b.build();
    // 16 and 20 are the offset and size fields within a section header. Index 2 is .rel.a and 3 is
    // .rel.b, after the null section and .text.
    for (std::size_t field : {16u, 20u}) {  // .rel.b gets the offset and size of .rel.a
        for (std::size_t k = 0; k < 4; ++k) {
            bytes[section_header(bytes, 3) + field + k] =
                bytes[section_header(bytes, 2) + field + k];
        }
    }
    return bytes;
}

// Module info at 0x20, one import entry at 0x54 described by its five words, and 128 bytes of
// data from 0x68 (names, NIDs) that the entry may point at.
Bytes with_import(std::uint32_t name, std::uint32_t length_and_count, std::uint32_t nids,
                  std::uint32_t stubs, std::uint32_t imports_end = kBase + 0x68,
                  std::uint32_t imports_start = kBase + 0x54, Bytes data = Bytes(128, 0)) {
    // The record is 52 bytes, so from 0x20 it ends at 0x54, where the import entry begins; five
    // words later the data starts at 0x68. Changing the record's length would shift both
    // addresses.
    Bytes tables = module_info_record(imports_start, imports_end);
    tables = tables + words({name, 0, length_and_count, nids, stubs}) + data;
    return module_with_info(tables, ".rodata.sceModuleInfo", 52).build();
}

std::vector<BadInput> bad_inputs() {
    const Bytes good = small_module().build();
    const std::string truncated = "Truncated ELF structure in bad.bin";
    const std::string not_elf32le = "Quorvex requires ELF32 little-endian input";
    const std::string encrypted =
        "Encrypted/compressed ~PSP executable detected. Provide a decrypted ELF/PRX dump.";
    Bytes no_name_table = good;
    // Moves the name table's offset to the end of the file, so even its first byte lies outside.
    put32(no_name_table, section_header(good, 2) + 16, static_cast<std::uint32_t>(good.size()));
    Bytes section_past_end = good;
    put32(section_past_end, section_header(good, 1) + 20, 0x10000);
    // Some values sit just over a limit. RAM in the test ends at 0x0A000000: four 4-byte NIDs from
    // 0x09FFFFF8 end at 0x0A000008, and four 8-byte stubs from 0x09FFFFF0 end at 0x0A000010. The
    // segment with memsz 0x01800000 ends at 0x0A004000, yet the message names 0x08804010, the
    // address right after its 16 bytes of file data. The last two rows use the good file, because
    // there the argument passed by run_step is what is wrong.
    return {
        {"encrypted executable", text("~PSP") + Bytes(300, 0x5A), Step::parse, encrypted},
        {"encrypted executable of 4 bytes", text("~PSP"), Step::parse, encrypted},
        {"PBP package", Bytes{0, 'P', 'B', 'P'} + Bytes(40, 0), Step::parse,
         "PBP container detected. Extract DATA.PSP or provide BOOT.BIN/decrypted EBOOT.BIN."},
        {"3-byte file", text("~PS"), Step::parse, truncated},
        {"header cut at 51 bytes", Bytes(good.begin(), good.begin() + 51), Step::parse, truncated},
        {"no ELF magic", text("MZ") + Bytes(100, 0), Step::parse, "Not an ELF file: bad.bin"},
        {"ELF64", patched8(good, kClass, 2), Step::parse, not_elf32le},
        {"big-endian", patched8(good, kEncoding, 2), Step::parse, not_elf32le},
        {"no data encoding", patched8(good, kEncoding, 0), Step::parse, not_elf32le},
        {"machine 40", patched16(good, kMachine, 40), Step::parse,
         "ELF machine is not MIPS/Allegrex"},
        {"program header size 16", patched16(good, kPhentsize, 16), Step::parse,
         "Invalid ELF program header size"},
        {"65535 program headers of size 0",
         patched16(patched16(good, kPhentsize, 0), kPhnum, 0xFFFF), Step::parse,
         "Invalid ELF program header size"},
        {"section header size 20", patched16(good, kShentsize, 20), Step::parse,
         "Invalid ELF section header size"},
        {"65535 section headers of size 0",
         patched16(patched16(good, kShentsize, 0), kShnum, 0xFFFF), Step::parse,
         "Invalid ELF section header size"},
        {"more program headers than the file holds", patched16(good, kPhnum, 0xFFFF), Step::parse,
         truncated},
        {"more section headers than the file holds", patched16(good, kShnum, 0xFFFF), Step::parse,
         truncated},
        {"segment past the end of the file", with_segment({.data = words({1}), .filesz = 0x1000}),
         Step::parse, truncated},
        {"segment offset that wraps",
         with_segment({.data = words({1}), .offset = 0xFFFFFFF0, .filesz = 0x20}), Step::parse,
         truncated},
        {"section past the end of the file", section_past_end, Step::parse, truncated},
        {"name table past the end of the file", no_name_table, Step::parse, truncated},
        {"memsz below filesz", with_segment({.memsz = 4, .data = words({1, 2})}), Step::load,
         "ELF PT_LOAD memsz is smaller than filesz"},
        {"no loadable segment", with_segment({.type = 0x700000A1, .data = words({1})}), Step::load,
         "ELF contains no PT_LOAD segment"},
        {"relocation section of 12 bytes",
         with_relocations(relocation(0, 2, 0, 0) + words({0}), 12), Step::relocate,
         "Malformed PSP relocation section .rel.text"},
        {"relocation section past the end of the file",
         with_relocations(relocation(0, 2, 0, 0), 0x100000), Step::parse, truncated},
        {"relocation sections sharing their entries", shared_relocations(), Step::relocate,
         "Malformed PSP relocation section .rel.b"},
        {"image beyond 64 MiB of RAM", with_segment({.memsz = 0x04000000, .data = words({1})}),
         Step::ram_size, "ELF load image does not fit in 64 MiB PSP RAM"},
        {"image beyond the RAM it is loaded into",
         with_segment({.memsz = 0x01800000, .data = words({1, 2, 3, 4})}), Step::load,
         "Guest memory access outside PSP RAM/EDRAM at 0x08804010"},
        {"executable at an unmapped address",
         with_segment({.vaddr = 0x00004000, .data = words({1})}, 2), Step::load,
         "Guest memory access outside PSP RAM/EDRAM at 0x00004000"},
        {"import table length past its end",
         with_import(kBase + 0x68, 0x00010006, kBase + 0x70, kBase + 0x70), Step::imports,
         "Corrupt PSP import table length at 0x08804054"},
        {"import table outside RAM", with_import(0, 0, 0, 0, 0x0A000100, 0x0A000000), Step::imports,
         "Invalid PSP import stub table at 0x0A000000"},
        {"import NID table outside RAM",
         with_import(kBase + 0x68, 0x00040005, 0x09FFFFF8, kBase + 0x70), Step::imports,
         "PSP import NID table outside RAM"},
        {"import stub table outside RAM",
         with_import(kBase + 0x68, 0x00040005, kBase + 0x70, 0x09FFFFF0), Step::imports,
         "PSP import stub table outside RAM"},
        {"import count beyond what the file holds",
         with_import(kBase + 0x68, 0xFFFF0005, kBase + 0x100, kBase + 0x100), Step::imports,
         "PSP import table lists more functions than the executable holds at 0x08804054"},
        {"unterminated import module name",
         with_import(kBase + 0x68, 0x00010005, kBase + 0x70, kBase + 0x70, kBase + 0x68,
                     kBase + 0x54, Bytes(128, 'A')),
         Step::imports, "Unterminated guest string at 0x08804068"},
        {"segment index past the table", good, Step::segment_index,
         "PSP segment index outside program header table"},
        {"word outside every segment", good, Step::read_word,
         "No file-backed instruction at 0x00001000"},
    };
}

// Takes the bytes by value and moves them on, so handing the file over adds no second copy to the
// heap count. The image is destroyed on leaving, also when a step throws.
void run_step(const BadInput& input, Bytes bytes, GuestMemory& memory) {
    const Elf32Image image = Elf32Image::from_bytes(std::move(bytes), "bad.bin");
    switch (input.step) {
    // Constructing the image above was the whole step.
    case Step::parse: break;
    case Step::ram_size: image.required_ram_size(kBase); break;
    case Step::load: image.load_into(memory, kBase); break;
    case Step::relocate: image.load_and_relocate(memory, kBase); break;
    case Step::imports: {
        // The module info and import tables are read from guest memory, so the image has to be
        // loaded there first.
        image.load_and_relocate(memory, kBase);
        const auto info = image.find_module_info(memory, kBase);
        if (!info) {
            // Not a quorvex::Error, so the test's handler does not catch it and a broken fixture
            // cannot pass for a refusal.
            throw std::logic_error("fixture has no module info");
        }
        image.scan_imports(memory, *info);
        break;
    }
    // The file has a single segment, index 0, so 1 is the first index past the table.
    case Step::segment_index: image.segment_runtime_address(1, kBase); break;
    // The only segment covers addresses 0 to 0x0F.
    case Step::read_word: image.read_word_at_vaddr(0x1000); break;
    }
}

TEST(LoaderErrors, EveryBadInputIsRefusedWithItsMessage) {
    // 32 MiB of guest RAM, created once before any measurement so that it never counts towards a
    // case's peak.
    GuestMemory memory(0x2000000);
    for (const BadInput& input : bad_inputs()) {
        SCOPED_TRACE(input.what);
        // Stays in place when the loader accepts the input, so the comparison below fails with a
        // readable text.
        std::string message = "(nothing thrown)";
        Bytes bytes = input.bytes;  // the file, handed over to the image
        // Taken after the copy of the file is made, so the difference below shows only what the
        // loader needs beyond the file itself. The peak restarts from the same value and can't
        // fall below it, which keeps the unsigned subtraction from wrapping.
        const std::size_t before = g_live;
        g_peak = g_live;
        try {
            run_step(input, std::move(bytes), memory);
        } catch (const quorvex::Error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, input.message);
        // For the 264-byte good file with a patched header the limit is 1288 bytes, far less than
        // a table sized from a claimed 65535 headers would take.
        EXPECT_LE(g_peak - before, input.bytes.size() + kAllocationSlack);
    }
}

TEST(LoaderErrors, UnreadableFiles) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("loader_errors_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path missing = folder / "missing.prx";
    const std::filesystem::path empty = folder / "empty.prx";
    // Opening the stream for writing creates the file, and closing it at once leaves it at zero
    // bytes.
    std::ofstream(empty).close();
    struct Case {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {missing, "Cannot open PSP executable: " + missing.string()},
        {empty, "PSP executable is empty: " + empty.string()},
        {folder, "Cannot open PSP executable: " + folder.string()},
    };
    // A directory must give the same message as a missing file, although its path exists.
    for (const Case& c : cases) {
        try {
            Elf32Image::from_file(c.path);
            ADD_FAILURE() << "nothing thrown for " << c.path;
        } catch (const quorvex::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // The checks above are non-fatal, so a failed case still reaches this cleanup.
    std::filesystem::remove_all(folder);
}

}  // namespace
