// Overlay file names, guest overlay headers and the hashes that match them: the parts of
// overlay support that read outside input (folder listings and guest memory).

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "overlay/support/overlay_image.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace {

using varnel::OverlayFileName;

// The module name may itself hold underscores, as in "show_select_task", so a parser has to find
// the hash from the end of the name: the last 16 hex digits before the suffix. Either case of hex
// digit gives the same value, which the first two cases show with one address and hash.
TEST(OverlayFileNames, ParseOnlyTheSchemeAndKeepAddressAndHash) {
    struct Case {
        const char* name;
        std::optional<std::pair<std::uint32_t, std::uint64_t>> parsed;
    };
    const Case cases[] = {
        {"ovl09A5F300_show_select_task_0123456789ABCDEF.dll", {{0x09A5F300, 0x0123456789ABCDEF}}},
        {"libovl09a5f300_x_0123456789abcdef.so", {{0x09A5F300, 0x0123456789ABCDEF}}},
        {"ovl09D63100_stage_001_FEDCBA9876543210.dylib", {{0x09D63100, 0xFEDCBA9876543210}}},
        {"ovl09D63100_a_FEDCBA9876543210.txt", {{0x09D63100, 0xFEDCBA9876543210}}},  // any suffix
        {"ovl09D63100__FEDCBA9876543210.so", std::nullopt},    // empty module name
        {"ovl09D63100_a_FEDCBA987654321.so", std::nullopt},    // 15 hash digits
        {"ovl09D63100_a_FEDCBA98765432100.so", std::nullopt},  // 17 hash digits
        {"ovl09D6310G_a_FEDCBA9876543210.so", std::nullopt},   // not hex
        {"ovl09D63100_a_FEDCBA987654321X.so", std::nullopt},
        {"ovl09D63100xa_FEDCBA9876543210.so", std::nullopt},  // no "_" after the address
        {"ovl9D63100_ab_FEDCBA9876543210.so", std::nullopt},  // 7 address digits
        {"xovl09D63100_a_FEDCBA9876543210.so", std::nullopt},
        {"Ovl09D63100_a_FEDCBA9876543210.so", std::nullopt},
        {"ovl.so", std::nullopt},
        {"libovl.so", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<OverlayFileName> parsed = varnel::parse_overlay_file_name(c.name);
        // Asserting that both sides agree on presence comes first, so skipping on parsed alone
        // below also keeps c.parsed from being dereferenced while empty.
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->load_address, c.parsed->first) << c.name;
        EXPECT_EQ(parsed->hash, c.parsed->second) << c.name;
    }
}

TEST(OverlayFileNames, LibrariesAreTheThreeSuffixesInTheirExactCase) {
    // "dir.d/ovl_x.so" passes although it breaks the naming scheme: this check looks at the suffix
    // alone, and a dot in a folder name does not disturb it.
    for (const char* yes : {"a.so", "a.dylib", "a.dll", "dir.d/ovl_x.so"})
        EXPECT_TRUE(varnel::is_library_file(yes)) << yes;
    for (const char* no : {"a.SO", "a.Dll", "a.DYLIB", "a.so.1", "a", "so", "a.sox"})
        EXPECT_FALSE(varnel::is_library_file(no)) << no;
}

TEST(OverlayHashes, AreFnv1a64) {
    // With no bytes to mix in, FNV-1a returns its 64-bit offset basis unchanged.
    EXPECT_EQ(varnel::fnv1a64({}), 0xcbf29ce484222325ull);
    const std::array<std::uint8_t, 1> a = {'a'};
    EXPECT_EQ(varnel::fnv1a64(a), 0xaf63dc4c8601ec8cull);
    const std::array<std::uint8_t, 6> foobar = {'f', 'o', 'o', 'b', 'a', 'r'};
    EXPECT_EQ(varnel::fnv1a64(foobar), 0x85944171f73967e8ull);
}

// GoogleTest builds a new fixture for each test, so a header written by one test is never seen by
// the next.
class OverlayHeaders : public testing::Test {
protected:
    static constexpr std::uint32_t kSlot = 0x09A5F300;
    // Fills the header fields at +0, +8, +12 and +16 and the name from +32, leaving the word at +4
    // alone. No NUL is written after the name, so a short name ends only where the memory behind
    // it is already zero; 32 characters reach exactly to +64, the end of the header.
    void write_header(std::uint32_t load_address, std::uint32_t hashed, std::uint32_t tail,
                      const std::string& name) {
        // Guest memory is little-endian: 0x336F574D is stored as 4D 57 6F 33, which reads "MWo3".
        memory.store32(kSlot, 0x336F574D);  // "MWo3"
        memory.store32(kSlot + 8, load_address);
        memory.store32(kSlot + 12, hashed);
        memory.store32(kSlot + 16, tail);
        for (std::size_t i = 0; i < name.size(); ++i)
            memory.store8(kSlot + 32 + static_cast<std::uint32_t>(i),
                          static_cast<std::uint8_t>(name[i]));
    }
    quorvex::GuestMemory memory{0x2000000};
};

TEST_F(OverlayHeaders, NeedTheMagicAndTheSlotAsLoadAddress) {
    EXPECT_FALSE(varnel::read_overlay_header(memory, kSlot));
    // The magic is right here, but the header names an address 0x100 past the place it is read
    // from.
    write_header(kSlot + 0x100, 0x40, 0, "em01");
    EXPECT_FALSE(varnel::read_overlay_header(memory, kSlot));
    write_header(kSlot, 0x40, 0x10, "em01");
    const auto header = varnel::read_overlay_header(memory, kSlot);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->module_name, "em01");
    EXPECT_EQ(header->hashed_length, 0x40u);
    // 0x40 hashed + 0x10 tail + 64 bytes of header = 0x90.
    EXPECT_EQ(header->total_length, 0x90u);
    // Changing only the fourth byte of the magic is enough to have the header refused.
    memory.store8(kSlot + 3, '4');
    EXPECT_FALSE(varnel::read_overlay_header(memory, kSlot));
}

TEST_F(OverlayHeaders, NameFillsAllThirtyTwoBytesWithoutANulAndLengthsWrap) {
    write_header(kSlot, 0x20, 0xFFFFFFF0, std::string(32, 'n'));
    const auto header = varnel::read_overlay_header(memory, kSlot);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->module_name, std::string(32, 'n'));
    EXPECT_EQ(header->total_length, 0x50u);  // 0xFFFFFFF0 + 0x20 + 64, in 32 bits
}

TEST_F(OverlayHeaders, IndexHashCoversHeaderAndHashedBytesOnlyWhenTheyAreMapped) {
    write_header(kSlot, 0x40, 0x40, "em01");
    // +0x40 is the first byte after the 64-byte header, so this word lies in the hashed part; the
    // word at +0x80 is the first one beyond it.
    memory.store32(kSlot + 0x40, 0xDEADBEEF);
    memory.store32(kSlot + 0x80, 0x12345678);  // tail: not hashed
    const auto header = varnel::read_overlay_header(memory, kSlot);
    ASSERT_TRUE(header);
    // 0x80 bytes are the 64 of the header plus the 0x40 it declares as hashed.
    const std::uint8_t* bytes = memory.raw_pointer(kSlot, 0x80);
    const auto index = varnel::overlay_index_hash(memory, kSlot, *header);
    ASSERT_TRUE(index);
    EXPECT_EQ(*index, varnel::fnv1a64({bytes, 0x80}));
    EXPECT_EQ(varnel::guest_range_hash(memory, kSlot, 0x80), *index);
    EXPECT_EQ(varnel::overlay_header_hash(memory, kSlot), varnel::fnv1a64({bytes, 64}));

    write_header(kSlot, 0x7FFFFFF0, 0, "em01");  // past the end of RAM
    // Reading the header still succeeds, since it needs just the 64 mapped bytes; the impossible
    // length only matters once something hashes that range. The index hash then answers with an
    // empty optional, while the plain range hash throws.
    const auto huge = varnel::read_overlay_header(memory, kSlot);
    ASSERT_TRUE(huge);
    EXPECT_FALSE(varnel::overlay_index_hash(memory, kSlot, *huge));
    EXPECT_THROW(varnel::guest_range_hash(memory, kSlot, 0x7FFFFFF0ull + 64), quorvex::Error);
}

TEST_F(OverlayHeaders, RangesOutsideOneRegionAreHashedByteByByte) {
    // The VRAM window mirrors its 2 MiB: a range across a mirror boundary is no single block of
    // backing bytes, yet every byte is mapped.
    const std::uint32_t across = 0x041FFFE0;
    // The boundary is at 0x04200000, so 32 bytes fall on each side. The values i * 7 modulo 256
    // are all different for i below 64, so reading a wrong or repeated byte would show up in the
    // hash.
    for (std::uint32_t i = 0; i < 64; ++i)
        memory.store8(across + i, static_cast<std::uint8_t>(i * 7));
    std::array<std::uint8_t, 64> bytes{};
    varnel::read_guest_bytes(memory, across, bytes);
    EXPECT_EQ(varnel::overlay_header_hash(memory, across), varnel::fnv1a64(bytes));
}

}  // namespace
