// The real fixture, built by the cross compiler twice from the same sources: as a relocatable
// module (linked at 0, converted by tools/mkprx.py) and as a fixed-address executable at the
// game's load address. Relocated at that address, the module must give the same guest bytes,
// with relocation counts that match what the linker kept, and the same module info and imports.

#include <openssl/sha.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/memory/memory.h"

namespace {

using quorvex::Elf32Image;
using quorvex::GuestMemory;
using quorvex::PspImport;

constexpr std::uint32_t kBase = 0x08804000;

std::string read_text(const char* path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Relocation type name -> count, from "readelf -rW" of the module's linked input.
std::map<std::string, std::uint32_t> readelf_relocation_counts() {
    std::map<std::string, std::uint32_t> counts;
    std::istringstream lines(read_text(LOADER_FIXTURE_RELOCS));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string offset, info, type;
        if (fields >> offset >> info >> type && type.rfind("R_MIPS_", 0) == 0) {
            ++counts[type];
        }
    }
    return counts;
}

std::uint32_t symbol_address(const std::string& name) {
    std::istringstream lines(read_text(LOADER_FIXTURE_SYMBOLS));
    std::string address, kind, symbol;
    while (lines >> address >> kind >> symbol) {
        if (symbol == name) {
            return static_cast<std::uint32_t>(std::stoul(address, nullptr, 16));
        }
    }
    ADD_FAILURE() << "no symbol " << name;
    return 0;
}

std::uint32_t nid_of(const std::string& name) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
    return digest[0] | digest[1] << 8 | digest[2] << 16 |
           static_cast<std::uint32_t>(digest[3]) << 24;
}

struct Declared {
    const char* module;
    const char* function;
    std::uint32_t nid;
};

// What module.c and io.c declare with IMPORT, in link order.
constexpr Declared kDeclaredImports[] = {
    {"ThreadManForUser", "sceKernelDelayThread", 0xCEADEB47},
    {"ThreadManForUser", "sceKernelExitThread", 0xAA73C935},
    {"SysMemUserForUser", "sceKernelMaxFreeMemSize", 0xA291F107},
    {"IoFileMgrForUser", "sceIoOpen", 0x109F50BC},
    {"IoFileMgrForUser", "sceIoRead", 0x6A638D83},
    {"IoFileMgrForUser", "sceIoClose", 0x810C4BC3},
};

class LoaderModule : public ::testing::Test {
protected:
    Elf32Image module = Elf32Image::from_file(LOADER_FIXTURE_PRX);
    Elf32Image fixed = Elf32Image::from_file(LOADER_FIXTURE_FIXED);
};

TEST_F(LoaderModule, RelocatedModuleMatchesTheFixedBuildByteForByte) {
    ASSERT_TRUE(module.is_psp_prx());
    ASSERT_FALSE(fixed.is_psp_prx());
    EXPECT_EQ(module.required_ram_size(kBase), 0x2000000u);

    GuestMemory from_module(0x2000000);
    GuestMemory from_fixed(0x2000000);
    const quorvex::RelocationStats stats = module.load_and_relocate(from_module, kBase);
    // The fixed build ignores the base and is not relocated.
    EXPECT_EQ(fixed.load_and_relocate(from_fixed, 0x08A00000), quorvex::RelocationStats{});
    ASSERT_TRUE(from_module.bytes() == from_fixed.bytes()) << "guest RAM differs after relocation";
    EXPECT_EQ(module.runtime_entry(kBase), fixed.runtime_entry(0));
    EXPECT_EQ(module.runtime_entry(kBase), symbol_address("_start"));

    std::map<std::string, std::uint32_t> counts = readelf_relocation_counts();
    EXPECT_GT(counts["R_MIPS_HI16"], 0u);
    EXPECT_EQ(stats.mips_32, counts["R_MIPS_32"]);
    EXPECT_EQ(stats.mips_26, counts["R_MIPS_26"]);
    EXPECT_EQ(stats.mips_hi16, counts["R_MIPS_HI16"]);
    EXPECT_EQ(stats.mips_lo16, counts["R_MIPS_LO16"]);
    EXPECT_EQ(stats.unsupported, 0u);
    EXPECT_EQ(stats.skipped, 0u);
    counts.erase("R_MIPS_PC16");  // position independent: the converter drops them
    std::uint32_t listed = 0;
    for (const auto& [type, count] : counts) {
        listed += count;
    }
    EXPECT_EQ(stats.total, listed);
    EXPECT_EQ(module.relocation_sites(kBase).size(), listed);
}

TEST_F(LoaderModule, RelocationSitesPointIntoTheLoadedImage) {
    const std::uint32_t end = kBase + module.segments()[0].filesz;
    for (const quorvex::PspRelocationSite& site : module.relocation_sites(kBase)) {
        EXPECT_GE(site.address, kBase);
        EXPECT_LT(site.address, end);
        EXPECT_EQ(site.offset_segment, 0u);
        EXPECT_EQ(site.value_segment, 0u);
    }
}

TEST_F(LoaderModule, ModuleInfoAndImportsAreTheDeclaredOnes) {
    std::vector<PspImport> expected;
    for (const Declared& d : kDeclaredImports) {
        EXPECT_EQ(d.nid, nid_of(d.function)) << d.function;
        expected.push_back({d.module, d.nid, symbol_address(d.function)});
    }
    for (const Elf32Image* image : {&module, &fixed}) {
        GuestMemory memory(0x2000000);
        image->load_and_relocate(memory, kBase);
        const auto info = image->find_module_info(memory, kBase);
        ASSERT_TRUE(info.has_value()) << image->source_name();
        EXPECT_EQ(info->name, "loader_fixture");
        EXPECT_EQ(info->attributes, 0x0007u);
        EXPECT_EQ(info->version[0], 3u);  // minor, then major
        EXPECT_EQ(info->version[1], 1u);
        EXPECT_EQ(info->address, symbol_address("guest_module_info"));
        EXPECT_EQ(info->gp, symbol_address("_gp"));
        EXPECT_EQ(info->exports_start, info->exports_end);
        EXPECT_EQ(image->scan_imports(memory, *info), expected) << image->source_name();
        // Every stub is "jr $ra; nop" until the runtime binds it.
        for (const PspImport& import : expected) {
            EXPECT_EQ(memory.load32(import.stub_address), 0x03E00008u);
            EXPECT_EQ(memory.load32(import.stub_address + 4), 0u);
        }
    }
    // Without section headers the module still finds its record through the segment's paddr.
    const quorvex::ElfSegment& first = module.segments()[0];
    EXPECT_EQ(first.vaddr + (first.paddr - first.offset) + kBase,
              module.module_info_address(kBase));
}

TEST_F(LoaderModule, FileWordsByLinkTimeAddress) {
    GuestMemory memory(0x2000000);
    fixed.load_into(memory, 0);
    const std::uint32_t main_address = symbol_address("main");
    EXPECT_EQ(fixed.read_word_at_vaddr(main_address), memory.load32(main_address));
    // The module's link-time addresses start at 0. _start begins with addiu $sp, $sp, -16.
    EXPECT_EQ(module.read_word_at_vaddr(symbol_address("_start") - kBase), 0x27BDFFF0u);
    EXPECT_EQ(fixed.read_word_at_vaddr(symbol_address("_start")), 0x27BDFFF0u);
    EXPECT_THROW(fixed.read_word_at_vaddr(symbol_address("_gp") + 0x100000), quorvex::Error);
}

}  // namespace
