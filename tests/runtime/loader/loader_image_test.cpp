// Elf32Image on small built files: header edge cases, RAM sizing, loading, the relocation
// arithmetic and pairing, module-info lookup and the import walk.

#include <gtest/gtest.h>

#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/memory/memory.h"
#include "tests/runtime/loader/loader_fixtures/elf_builder.h"

namespace {

using namespace loader_test;
using quorvex::Elf32Image;
using quorvex::GuestMemory;
using quorvex::RelocationStats;

// Load address passed to each test that loads or resolves an image. Modules linked at 0 end up
// here, so a link-time address of 0x40 becomes 0x08804040.
constexpr std::uint32_t kBase = 0x08804000;
// Section type that marks a table of module relocation entries. The tests build their entries with
// relocation(offset, type, offset segment, value segment), and some add a fifth argument for the
// top byte.
constexpr std::uint32_t kRelocationType = 0x700000A0;

// Round trip through bytes, so each test exercises the parser as well as the method it names. The
// source name given here is what source_name() returns later.
Elf32Image image_of(const ElfBuilder& builder) {
    return Elf32Image::from_bytes(builder.build(), "test.prx");
}

// A module with one loadable segment holding `code` at address 0 and one relocation section.
ElfBuilder module_with(Bytes code, Bytes relocations, std::size_t extra_segments = 0) {
    ElfBuilder b;
    b.segments.push_back({.vaddr = 0, .data = std::move(code)});
    for (std::size_t i = 0; i < extra_segments; ++i) {
        // Extra segments hold one zero word each and sit 0x1000 apart, so segment n starts at base
        // + 0x1000 * n. A relocation that names segment 1 instead of 0 therefore gives a result
        // that differs by exactly 0x1000.
        b.segments.push_back(
            {.vaddr = 0x1000 * static_cast<std::uint32_t>(i + 1), .data = words({0})});
    }
    b.sections.push_back({.name = ".rel.text", .type = kRelocationType, .data = relocations});
    return b;
}

// What relocating a builder's module produced: the counts reported by the loader and the leading
// words of guest memory as they stand afterwards.
struct Relocated {
    RelocationStats stats;
    std::vector<std::uint32_t> words;
};

// Loads the built module into fresh guest memory of 32 MiB at kBase and reads back the first
// word_count words. New memory for each call keeps the cases of a table-driven test from seeing
// each other's writes. Only use it for modules, because an executable would load at its own
// address and the words read here would not be its own.
Relocated relocate(const ElfBuilder& builder, std::size_t word_count) {
    GuestMemory memory(0x2000000);
    const Elf32Image image = image_of(builder);
    // The load has to run before the loop below, which reads the relocated words out of the same
    // memory.
    Relocated result{image.load_and_relocate(memory, kBase), {}};
    for (std::uint32_t i = 0; i < word_count; ++i) {
        result.words.push_back(memory.load32(kBase + 4 * i));
    }
    return result;
}

// Three sections are added but five are expected: the builder puts an empty one at index 0 and the
// name table at the end, so added sections start at index 1. The type is not set either, and the
// 0xFFA0 checked here is the builder's default.
TEST(LoaderImage, ParsesHeadersSectionNamesAndAddresses) {
    ElfBuilder b;
    b.entry = 0x40;
    b.segments.push_back({.vaddr = 0, .paddr = 0, .memsz = 0x100, .data = words({1, 2, 3})});
    b.segments.push_back({.type = 0x700000A1, .vaddr = 0x200, .data = {}});
    b.sections.push_back({.name = ".text", .addr = 0x10, .data = words({0})});
    b.sections.push_back(
        {.name = ".bss", .type = 8, .addr = 0x80, .offset = 0x7FFFFFF0, .size = 0x1000});
    b.sections.push_back({.name = "unnamed", .name_offset = 0xFFFF});
    const Elf32Image image = image_of(b);

    EXPECT_TRUE(image.is_psp_prx());
    EXPECT_EQ(image.type(), 0xFFA0);
    EXPECT_EQ(image.source_name(), "test.prx");
    ASSERT_EQ(image.segments().size(), 2u);
    EXPECT_EQ(image.segments()[0].memsz, 0x100u);
    EXPECT_EQ(image.segments()[1].type, 0x700000A1u);
    ASSERT_EQ(image.sections().size(), 5u);
    EXPECT_EQ(image.sections()[0].name, "");
    EXPECT_EQ(image.sections()[1].name, ".text");
    EXPECT_EQ(image.sections()[2].name, ".bss");  // NOBITS may point anywhere
    EXPECT_EQ(image.sections()[3].name, "");      // name offset past the table
    EXPECT_EQ(image.sections()[4].name, ".shstrtab");

    EXPECT_EQ(image.runtime_entry(kBase), kBase + 0x40);
    EXPECT_EQ(image.segment_runtime_address(1, kBase), kBase + 0x200);
    EXPECT_EQ(image.section_runtime_address(image.sections()[2], kBase), kBase + 0x80);
    // Link-time address 8 is the third word of the first segment, which holds 1, 2, 3.
    EXPECT_EQ(image.read_word_at_vaddr(8), 3u);
    // Two segments exist, so index 2 is the first one out of range and must throw rather than read
    // past the table.
    EXPECT_THROW(image.segment_runtime_address(2, kBase), quorvex::Error);
}

TEST(LoaderImage, AcceptsEmptyTablesAndDatalessSegments) {
    ElfBuilder b;
    b.type = 2;
    // A segment with filesz 0 may name any offset.
    b.segments.push_back({.vaddr = 0x08900000, .memsz = 0x40, .data = {}, .offset = 0xFFFFFF00});
    Bytes bytes = b.build();
    EXPECT_NO_THROW(Elf32Image::from_bytes(bytes, "x"));

    // Entry sizes are cleared along with the counts: an entry size of 0 has to be accepted when
    // the table has no entries.
    Bytes no_tables = bytes;
    put16(no_tables, kPhentsize, 0);
    put16(no_tables, kPhnum, 0);
    put16(no_tables, kShentsize, 0);
    put16(no_tables, kShnum, 0);
    const Elf32Image image = Elf32Image::from_bytes(no_tables, "x");
    EXPECT_TRUE(image.segments().empty());
    EXPECT_TRUE(image.sections().empty());
    // With no segments nothing extends the image, so the smaller RAM size is the answer. An
    // address of 0 on the next line means that no module info was found.
    EXPECT_EQ(image.required_ram_size(kBase), 0x2000000u);
    EXPECT_EQ(image.module_info_address(kBase), 0u);
}

TEST(LoaderImage, SectionNameWithoutTerminatorIsEmpty) {
    ElfBuilder b;
    b.sections.push_back({.name = ".text"});
    Bytes bytes = b.build();
    // Cut the name table just before the NUL after ".shstrtab".
    const std::size_t table_header = bytes.size() - 40;
    // The name table's header is the last 40 bytes of the file, and its size field is 20 bytes in.
    // Reading the two low bytes is enough because the table is far shorter than 64 KiB.
    const std::uint32_t size = bytes[table_header + 20] | bytes[table_header + 21] << 8;
    put32(bytes, table_header + 20, size - 1);
    const Elf32Image image = Elf32Image::from_bytes(bytes, "x");
    EXPECT_EQ(image.sections()[1].name, ".text");
    EXPECT_EQ(image.sections()[2].name, "");
}

// The end of the loadable image picks the RAM size: up to 0x0A000000 fits 0x2000000 bytes, up to
// 0x0C000000 needs 0x4000000, and one byte more is refused. Type 0xFFA0 adds kBase to the segment
// address, while type 2 uses it as it stands.
TEST(LoaderImage, RequiredRamSizeByImageEnd) {
    struct Case {
        std::uint16_t type;
        std::uint32_t vaddr;
        std::uint32_t memsz;
        std::uint32_t expected;  // 0: refused
    } cases[] = {
        {0xFFA0, 0, 0x01800000, 0x4000000},          // ends at 0x0A004000
        {0xFFA0, 0, 0x0A000000 - kBase, 0x2000000},  // ends exactly at 0x0A000000
        {2, 0x89FFF000, 0x1000, 0x2000000},          // cached alias, masked to 29 bits
        {2, 0x08000000, 0x04000000, 0x4000000},      // ends exactly at 0x0C000000
        {2, 0x08000000, 0x04000001, 0},              // ends at 0x0C000001
        {2, 0x1FFFFFFF, 0xFFFFFFFF, 0},              // no 32-bit wrap back into range
    };
    for (const Case& c : cases) {
        ElfBuilder b;
        b.type = c.type;
        b.segments.push_back({.vaddr = c.vaddr, .memsz = c.memsz, .data = {}});
        // A segment that is not loadable takes no guest RAM. If its huge memsz were counted, every
        // case in the table would be refused.
        b.segments.push_back({.type = 0x700000A1, .vaddr = 0, .memsz = 0xF0000000, .data = {}});
        const Elf32Image image = image_of(b);
        if (c.expected == 0) {
            EXPECT_THROW(image.required_ram_size(kBase), quorvex::Error) << c.memsz;
        } else {
            EXPECT_EQ(image.required_ram_size(kBase), c.expected) << std::hex << c.memsz;
        }
    }
}

// The file carries a relocation entry that would change its first word if it were a module. For
// type 2 the loader must report zero counts, list no sites and leave the word at 0x11111111.
TEST(LoaderImage, ExecutableLoadsAtItsOwnAddressAndIsNeverRelocated) {
    ElfBuilder b = module_with(words({0x11111111, 0x22222222}), relocation(0, 2, 0, 0));
    b.type = 2;
    b.segments[0].vaddr = 0x08900000;
    b.segments[0].memsz = 16;
    GuestMemory memory(0x2000000);
    // Both markers are written before loading. The segment has 8 file bytes and a memsz of 16, so
    // it covers 0x08900000 to 0x0890000F: the first marker lies in the zero-filled tail, the
    // second is the first word after it.
    memory.store32(0x0890000C, 0xDEADBEEF);
    memory.store32(0x08900010, 0xCAFEF00D);
    const Elf32Image image = image_of(b);
    EXPECT_EQ(image.load_and_relocate(memory, kBase), RelocationStats{});
    EXPECT_EQ(memory.load32(0x08900000), 0x11111111u);
    EXPECT_EQ(memory.load32(0x08900004), 0x22222222u);
    EXPECT_EQ(memory.load32(0x0890000C), 0u);           // memsz past filesz is zeroed
    EXPECT_EQ(memory.load32(0x08900010), 0xCAFEF00Du);  // and nothing past memsz is touched
    EXPECT_EQ(memory.load32(kBase), 0u);
    EXPECT_TRUE(image.relocation_sites(kBase).empty());
    // The builder's entry was left at 0, and an executable's entry does not get the base added.
    EXPECT_EQ(image.runtime_entry(kBase), 0u);
}

TEST(LoaderImage, HiLoPairCarriesTheSignOfTheLowHalf) {
    // lui with 0x1234, then addiu with 0x8000 (negative): the address is 0x12338000 + A.
    const Relocated r = relocate(module_with(words({0x3C041234, 0x24848000}),
                                             relocation(0, 5, 0, 0) + relocation(4, 6, 0, 0)),
                                 2);
    // 0x12338000 + 0x08804000 is 0x1AB3C000. Its low half 0xC000 is negative once addiu
    // sign-extends it, so the high half must be 0x1AB4, one more than 0x1AB3, for the pair to give
    // the address back.
    EXPECT_EQ(r.words[0], 0x3C041AB4u);
    EXPECT_EQ(r.words[1], 0x2484C000u);
    EXPECT_EQ(r.stats, (RelocationStats{.total = 2, .mips_hi16 = 1, .mips_lo16 = 1}));
}

TEST(LoaderImage, OneWordPerTypeAndUnrelocatedOperands) {
    const Relocated r = relocate(
        module_with(
            words({0x00000100, 0x0C000010, 0x3C050000, 0x3C060001, 0x24C6FFF0, 0x34A54000,
                   0xAAAA0000}),
            relocation(0, 2, 0, 0) +       // data pointer
                relocation(4, 4, 0, 0) +   // jal 0x40
                relocation(8, 5, 0, 0) +   // both HI16s pair with the first later LO16 (at 16),
                relocation(12, 5, 0, 0) +  // not with the one at 20, which would carry
                relocation(16, 6, 0, 0) + relocation(20, 6, 0, 0) +
                relocation(24, 7, 0, 0) +  // GPREL16: not applied
                relocation(0, 2, 0, 0)),   // the same word again
        7);
    EXPECT_EQ(r.words[0], kBase + 0x100);  // the second write uses the unrelocated word too
    // The jump field counts words, so the base is added shifted right by 2. The sum stays inside
    // the 26-bit field and leaves the opcode bits alone.
    EXPECT_EQ(r.words[1], 0x0C000010u + (kBase >> 2));
    EXPECT_EQ(r.words[2], 0x3C050880u);  // -0x10 + A = 0x08803FF0
    EXPECT_EQ(r.words[3], 0x3C060881u);  // 0x0000FFF0 + A = 0x08813FF0
    EXPECT_EQ(r.words[4], 0x24C63FF0u);
    // 0x4000 plus the base's low half 0x4000. Pairing a HI16 with this word would carry and give
    // 0x0881 where 0x0880 is expected at word 2.
    EXPECT_EQ(r.words[5], 0x34A58000u);
    EXPECT_EQ(r.words[6], 0xAAAA0000u);
    EXPECT_EQ(r.stats, (RelocationStats{.total = 8,
                                        .mips_32 = 2,
                                        .mips_26 = 1,
                                        .mips_hi16 = 2,
                                        .mips_lo16 = 2,
                                        .unsupported = 1}));
}

// An entry that cannot be applied counts as skipped, and loading goes on without an error. A LO16
// needs no partner, so it is still applied when its HI16 is skipped: 0x8000 + 0x4000 gives 0xC000,
// and with value segment 1, which starts at 0x1000, it gives 0xD000.
TEST(LoaderImage, EntriesThatCannotBeAppliedAreCountedAndLeftAlone) {
    // word0 and word1 are the first two words expected after loading. The original lui and addiu
    // words there mean that nothing was written.
    struct Case {
        const char* what;
        Bytes relocations;
        RelocationStats expected;
        std::uint32_t word0;
        std::uint32_t word1;
    } cases[] = {
        {"HI16 as the last entry",
         relocation(0, 5, 0, 0),
         {.total = 1, .skipped = 1},
         0x3C041234,
         0x24848000},
        {"HI16 whose only LO16 has other segments",
         relocation(0, 5, 0, 0) + relocation(4, 6, 0, 1),
         {.total = 2, .mips_lo16 = 1, .skipped = 1},
         0x3C041234,
         0x2484D000},
        {"HI16 whose only LO16 has another top byte",
         relocation(0, 5, 0, 0) + relocation(4, 6, 0, 0, 0x80),
         {.total = 2, .mips_lo16 = 1, .skipped = 1},
         0x3C041234,
         0x2484C000},
        {"HI16 whose LO16 comes first",
         relocation(4, 6, 0, 0) + relocation(0, 5, 0, 0),
         {.total = 2, .mips_lo16 = 1, .skipped = 1},
         0x3C041234,
         0x2484C000},
        {"offset segment 200",
         relocation(0, 2, 200, 0),
         {.total = 1, .skipped = 1},
         0x3C041234,
         0x24848000},
        {"value segment 200",
         relocation(0, 2, 0, 200),
         {.total = 1, .skipped = 1},
         0x3C041234,
         0x24848000},
        {"target past RAM",
         relocation(0x01800000, 2, 0, 0),
         {.total = 1, .skipped = 1},
         0x3C041234,
         0x24848000},
        {"unaligned R_MIPS_26",
         relocation(1, 4, 0, 0),
         {.total = 1, .skipped = 1},
         0x3C041234,
         0x24848000},
    };
    for (const Case& c : cases) {
        const Relocated r =
            relocate(module_with(words({0x3C041234, 0x24848000, 0}), c.relocations, 2), 2);
        EXPECT_EQ(r.stats, c.expected) << c.what;
        EXPECT_EQ(r.words[0], c.word0) << c.what;
        EXPECT_EQ(r.words[1], c.word1) << c.what;
    }
}

TEST(LoaderImage, UnalignedWordPointerIsRelocated) {
    const Relocated r =
        relocate(module_with(words({0x00000000, 0x00001000}), relocation(2, 2, 0, 0)), 2);
    // The word at byte 2 is 0x10000000 (bytes 00 00 00 10): + A.
    EXPECT_EQ(r.stats, (RelocationStats{.total = 1, .mips_32 = 1}));
    // The relocated word straddles the two loaded ones, so it is put together from the upper half
    // of the first and the lower half of the second: 0x4000 and 0x1880 give 0x18804000.
    EXPECT_EQ(r.words[0] >> 16 | (r.words[1] & 0xFFFF) << 16, 0x10000000u + kBase);
}

// The third entry names value segment 9, which does not exist, and is left out of the list. The
// GPREL16 entry stays in although relocation does not apply it, and so does offset 0x10, which
// lies past the 12 bytes of segment 0: listing depends on the segments alone.
TEST(LoaderImage, RelocationSitesListEntriesWithBothSegments) {
    const ElfBuilder b = module_with(words({0, 0, 0}),
                                     relocation(0, 2, 0, 0) + relocation(4, 7, 1, 0) +
                                         relocation(8, 2, 0, 9) + relocation(0x10, 6, 0, 1),
                                     1);
    const auto sites = image_of(b).relocation_sites(kBase);
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].address, kBase);
    EXPECT_EQ(sites[1].address, kBase + 0x1004);
    // Offset 4 in segment 1 resolves against that segment's start at 0x1000, not against the base
    // alone.
    EXPECT_EQ(sites[1].type, 7u);
    EXPECT_EQ(sites[1].offset_segment, 1u);
    EXPECT_EQ(sites[2].address, kBase + 0x10);
    EXPECT_EQ(sites[2].value_segment, 1u);
}

// Two ways to find the record are covered: a section with the right name and size first, then the
// first segment's paddr. The helper places the record at 0x20 in the segment, hence kBase + 0x20
// in both.
TEST(LoaderImage, ModuleInfoFromSectionOrFirstSegmentPhysicalAddress) {
    GuestMemory memory(0x2000000);
    {
        const ElfBuilder b =
            module_with_info(module_info_record(0, 0), ".rodata.sceModuleInfo", 52);
        const Elf32Image image = image_of(b);
        image.load_into(memory, kBase);
        const auto info = image.find_module_info(memory, kBase);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->address, kBase + 0x20);
        EXPECT_EQ(info->attributes, 7u);
        EXPECT_EQ(info->version[0], 2u);
        EXPECT_EQ(info->version[1], 1u);
        EXPECT_EQ(info->name, "mod");
        EXPECT_EQ(info->gp, 0x8000u);
    }
    {
        // A 40-byte ".sceModuleInfo" is ignored; the first segment's paddr (a file offset,
        // kernel bit set) points at the record.
        ElfBuilder b = module_with_info(module_info_record(0, 0), ".sceModuleInfo", 40);
        // The file offset of the segment data is known only once the file is laid out, so the
        // builder runs once just to read it. Byte 56 is the offset field of the first program
        // header, which follows the 52-byte ELF header. Changing paddr afterwards keeps the layout
        // the same.
        const Bytes probe = b.build();
        const std::uint32_t data_offset = probe[56] | probe[57] << 8;
        b.segments[0].paddr = 0x80000000 | (data_offset + 0x20);
        const Elf32Image image = image_of(b);
        EXPECT_EQ(image.module_info_address(kBase), kBase + 0x20);
        b.segments[0].paddr = data_offset + 0x20 + 4;  // the record would pass filesz
        EXPECT_EQ(image_of(b).module_info_address(kBase), 0u);
    }
    {
        // 28 name bytes without a NUL are the whole name.
        Bytes record = module_info_record(0, 0);
        // The name field follows 4 bytes of attributes and version and fills bytes 4 to 31 of the
        // record.
        std::fill(record.begin() + 4, record.begin() + 32, 'n');
        const Elf32Image image = image_of(module_with_info(record, ".rodata.sceModuleInfo", 52));
        image.load_into(memory, kBase);
        EXPECT_EQ(image.find_module_info(memory, kBase)->name, std::string(28, 'n'));
    }
}

// An entry's length is the low byte of its third word, counted in words, and the upper half holds
// the number of functions. Length 7 steps over 28 bytes; with a fixed step of 20 the walk would
// take the 0xEEEEEEEE filler for an entry. Length 0 has to count as 20 bytes, or the walk would
// stay on the same entry.
TEST(LoaderImage, ImportEntriesAdvanceByTheirLength) {
    // Record at 0x20 (52 bytes), entries from 0x54: one of length 0 (20 bytes), one of length 7
    // (28 bytes), then one of length 5; names, NIDs and stubs after them.
    constexpr std::uint32_t e0 = 0x54, e1 = e0 + 20, e2 = e1 + 28, end = e2 + 20;
    constexpr std::uint32_t names = end, nids = names + 16, stubs = nids + 16;
    Bytes tables = module_info_record(kBase + e0, kBase + end);
    tables = tables + words({kBase + names, 0, 0x00010000, kBase + nids, kBase + stubs});
    tables = tables + words({kBase + names + 4, 0, 0x00020007, kBase + nids + 4, kBase + stubs + 8,
                             0xEEEEEEEE, 0xEEEEEEEE});
    tables = tables + words({kBase + names + 8, 0, 0x00000005, kBase + nids, kBase + stubs});
    tables = tables + Bytes{'A', 0, 0, 0, 'B', 0, 0, 0, 'C', 0, 0, 0, 0, 0, 0, 0};
    tables = tables + words({0x11111111, 0x22222222, 0x33333333, 0});
    const Elf32Image image = image_of(module_with_info(tables, ".rodata.sceModuleInfo", 52));
    GuestMemory memory(0x2000000);
    image.load_and_relocate(memory, kBase);
    const auto info = image.find_module_info(memory, kBase);
    ASSERT_TRUE(info.has_value());
    // Each stub takes 8 bytes, so the second function of "B" is at stubs + 16. "C" declares no
    // functions and adds nothing to the list.
    const std::vector<quorvex::PspImport> expected = {
        {"A", 0x11111111, kBase + stubs},
        {"B", 0x22222222, kBase + stubs + 8},
        {"B", 0x33333333, kBase + stubs + 16},
    };
    EXPECT_EQ(image.scan_imports(memory, *info), expected);

    // A copy of the record with start equal to end stands for a module without imports, which must
    // give an empty list and no error.
    quorvex::PspModuleInfo empty = *info;
    empty.imports_start = empty.imports_end;
    EXPECT_TRUE(image.scan_imports(memory, empty).empty());
}

// One symbol table entry: name offset, value, size, info (binding and type), other, section.
Bytes symbol(std::uint32_t name, std::uint32_t value, std::uint32_t size, std::uint8_t info) {
    // The last word holds info in its low byte, which leaves the other and section fields 0. An
    // entry is 16 bytes.
    return words({name, value, size, info});
}

TEST(Elf32Image, SymbolsAreReadWithNameValueSizeAndType) {
    ElfBuilder b;
    b.type = 2;
    b.segments.push_back({.vaddr = 0x08804000, .data = words({0})});
    const Bytes table = symbol(0, 0, 0, 0) + symbol(1, 0x08804000, 0x40, 0x12) +
                        symbol(6, 0x08900000, 4, 0x11) + symbol(0x1000, 1, 1, 0x12);
    // The link is a section index: with the empty section at 0 and this table at 1, the string
    // table added next is 2. In the entries above, name offsets 1 and 6 point at "main" and
    // "data", and the low four bits of info are the type, so 0x12 is a function and 0x11 has type
    // 1.
    b.sections.push_back({.name = ".symtab", .type = 2, .data = table, .link = 2});
    b.sections.push_back({.name = ".strtab",
                          .type = 3,
                          .data = Bytes{0, 'm', 'a', 'i', 'n', 0, 'd', 'a', 't', 'a', 0}});
    const Elf32Image image = image_of(b);

    // The unnamed entry and the one whose name lies beyond the string table are left out.
    ASSERT_EQ(image.symbols().size(), 2u);
    EXPECT_EQ(image.symbols()[0].name, "main");
    EXPECT_EQ(image.symbols()[0].value, 0x08804000u);
    EXPECT_EQ(image.symbols()[0].size, 0x40u);
    EXPECT_EQ(image.symbols()[0].type, quorvex::kElfSymbolFunction);
    EXPECT_EQ(image.symbols()[1].name, "data");
    EXPECT_EQ(image.symbols()[1].type, 1);
    EXPECT_EQ(image.symbol_address("data"), 0x08900000u);
    // A name that is not in the table gives an empty optional, so it cannot be confused with a
    // symbol whose value is 0.
    EXPECT_EQ(image.symbol_address("missing"), std::nullopt);
}

TEST(Elf32Image, SymbolTableWithoutStringTableNamesNothingButLoads) {
    // Link 0 is the empty section and 7 is past the end of the section table. Either way the
    // symbols are dropped while the rest of the image still parses.
    for (const std::uint32_t link : {0u, 7u}) {
        ElfBuilder b;
        b.segments.push_back({.vaddr = 0, .data = words({0})});
        b.sections.push_back(
            {.name = ".symtab", .type = 2, .data = symbol(1, 4, 4, 0x12), .link = link});
        const Elf32Image image = image_of(b);
        EXPECT_TRUE(image.symbols().empty()) << link;
        EXPECT_EQ(image.segments().size(), 1u) << link;
    }
}

TEST(Elf32Image, FileWordsAreCheckedAgainstTheFile) {
    ElfBuilder b;
    b.segments.push_back({.vaddr = 0, .data = words({0xDEADBEEF})});
    const Elf32Image image = image_of(b);
    const std::uint32_t offset = image.segments()[0].offset;
    EXPECT_EQ(image.file_word(offset), 0xDEADBEEFu);
    EXPECT_EQ(image.file_bytes(offset, 4).size(), 4u);
    // Only 2 bytes are left at this offset, so a 4-byte read starts inside the file but runs past
    // its end. Checking just the start would let it through.
    EXPECT_THROW(image.file_word(b.build().size() - 2), quorvex::Error);
}

}  // namespace
