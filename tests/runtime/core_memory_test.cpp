/*
 * Checks guest memory through its public operations: address decoding, scalar and unaligned
 * access, the fast view, bulk moves, LZ copies, strings and code-write reports. Most tests take a
 * fresh 32 MiB memory from the fixture and work at the edges, where RAM ends, a VRAM mirror wraps
 * or the scratchpad stops. Two error conventions run through them: a scalar access names the first
 * unmapped byte, while a bulk operation names the start of its range. In both cases the check
 * comes before anything is written.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace quorvex {
namespace {

constexpr std::uint32_t k32MiB = 0x2000000;
// First address past RAM; much of the boundary testing below counts back from here.
constexpr std::uint32_t kRamEnd = 0x08000000 + k32MiB;

// Turns a thrown Error into its text, so one comparison checks both that it was thrown and which
// address it names. Other exception types pass through.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

std::string unmapped(std::uint32_t address) {
    return "Guest memory access outside PSP RAM/EDRAM at " + hex32(address);
}

// Google Test builds a new fixture for each test, so no bytes carry over between them.
class GuestMemoryTest : public ::testing::Test {
protected:
    std::unique_ptr<GuestMemory> memory = std::make_unique<GuestMemory>(k32MiB);
};

TEST(GuestMemoryConstruction, OnlyTheConsoleRamSizes) {
    // Covers zero, a size between the two allowed ones, one byte too many and one twice the
    // maximum.
    for (const std::uint32_t size : {0u, 0x3000000u, 0x2000001u, 0x8000000u})
        EXPECT_EQ(error_of([&] { GuestMemory memory(size); }),
                  "PSP RAM size must be 32 MiB or 64 MiB")
            << size;
    GuestMemory big(0x4000000);
    EXPECT_EQ(big.size(), 0x4000000u);
    EXPECT_EQ(big.load32(0x08000000 + 0x4000000 - 4), 0u);
    EXPECT_EQ(big.vram_size(), 0x200000u);
    // The buffer is 0x4000 larger than VRAM itself: the scratchpad is stored right behind it, at
    // offset 0x200000.
    EXPECT_EQ(big.vram_bytes().size(), 0x204000u);
}

TEST_F(GuestMemoryTest, AliasesAndMirrorsReachTheSameBytes) {
    memory->store32(0x08000010, 0x11223344);
    // The top three address bits select an alias and do not change the storage reached.
    EXPECT_EQ(memory->load32(0x48000010), 0x11223344u);
    EXPECT_EQ(memory->load32(0x88000010), 0x11223344u);
    EXPECT_EQ(memory->load32(0xA8000010), 0x11223344u);
    memory->store8(0x04000005, 0x5A);
    // The 2 MiB of VRAM repeat every 0x200000 up to 0x04800000, so these addresses reach offset 5
    // again.
    for (const std::uint32_t mirror : {0x04200005u, 0x04400005u, 0x04600005u, 0x44600005u})
        EXPECT_EQ(memory->load8(mirror), 0x5Au) << hex32(mirror);
    EXPECT_EQ(memory->vram_bytes()[5], 0x5Au);
    memory->store16(0x00010002, 0xBEEF);
    // Scratchpad offset 2 is buffer offset 0x200002, and the low byte comes first.
    EXPECT_EQ(memory->vram_bytes()[0x200002], 0xEFu);
    EXPECT_EQ(memory->load16(0x80010002), 0xBEEFu);
}

TEST_F(GuestMemoryTest, AccessesAcrossAVramMirrorWrap) {
    for (std::uint32_t i = 0; i < 4; ++i)
        memory->store8(0x04000000 + i, static_cast<std::uint8_t>(0xA0 + i));
    memory->store8(0x041FFFFE, 0x01);
    memory->store8(0x041FFFFF, 0x02);
    // Two bytes come from the end of VRAM (01, 02) and two from its start (A0, A1), giving
    // 0xA1A00201.
    EXPECT_EQ(memory->load32(0x041FFFFE), 0xA1A00201u);
    EXPECT_EQ(memory->load16(0x045FFFFF), 0xA002u);  // inner mirror boundary wraps
    EXPECT_EQ(error_of([&] { memory->load16(0x047FFFFF); }),
              unmapped(0x04800000));  // window end does not
    // The first byte lands on the last byte of VRAM and the other three at its start.
    memory->store32(0x043FFFFF, 0x44332211);
    EXPECT_EQ(memory->load8(0x041FFFFF), 0x11u);
    EXPECT_EQ(memory->load8(0x04000000), 0x22u);
    EXPECT_EQ(memory->load8(0x04000002), 0x44u);
    EXPECT_EQ(memory->vram_bytes()[0x200000], 0u);  // never the scratchpad
}

TEST_F(GuestMemoryTest, UnmappedAccessesNameTheAddressAsPassed) {
    // Mostly the bytes just outside each region. 0xA4800000 must keep its alias bits in the
    // message, not appear as 0x04800000.
    for (const std::uint32_t address : {0x00000000u, 0x0000FFFFu, 0x00014000u, 0x03FFFFFFu,
                                        0x04800000u, 0xA4800000u, kRamEnd, 0x1FFFFFFFu})
        EXPECT_EQ(error_of([&] { memory->load8(address); }), unmapped(address));
    EXPECT_EQ(error_of([&] { memory->store8(0xA4800000, 1); }), unmapped(0xA4800000));
}

TEST_F(GuestMemoryTest, AccessRunningOffRamNamesTheFirstUnmappedByte) {
    memory->store8(kRamEnd - 2, 0x11);
    memory->store8(kRamEnd - 1, 0x22);
    // Two of the four bytes are still mapped, so the error names kRamEnd and not the address
    // passed.
    EXPECT_EQ(error_of([&] { memory->load32(kRamEnd - 2); }), unmapped(kRamEnd));
    EXPECT_EQ(error_of([&] { memory->store32(kRamEnd - 2, 0xFFFFFFFF); }), unmapped(kRamEnd));
    EXPECT_EQ(memory->load16(kRamEnd - 2), 0x2211u);  // nothing was written
    // The scratchpad follows the same rule at its end and does not run on.
    EXPECT_EQ(error_of([&] { memory->load16(0x00013FFF); }), unmapped(0x00014000));
}

TEST_F(GuestMemoryTest, RangeTestAndRawPointers) {
    struct Case {
        std::uint32_t address;
        std::uint64_t size;
        bool mapped;
    };
    // An empty range may start one past the end of a region. The whole 8 MiB VRAM window counts as
    // mapped, mirrors included.
    const Case cases[] = {
        {0x00013FF0, 0x10, true},
        {0x00013FF0, 0x11, false},
        {0x047FFFFC, 4, true},
        {0x047FFFFC, 8, false},
        {kRamEnd, 0, true},
        {0x00014000, 0, true},
        {0x04800000, 0, true},
        {0x0000FFFF, 1, false},
        {0x04000000, 0x800000, true},
        {0x08000000, k32MiB, true},
        {0x08000000, k32MiB + 1ull, false},
        {0x08000000, 0x100000000ull, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memory->contains(c.address, c.size), c.mapped)
            << hex32(c.address) << " " << c.size;

    // Mapped, but it crosses a mirror edge and is not contiguous in the buffer, so no single
    // pointer can cover it. Callers must be ready for null on a valid range.
    EXPECT_EQ(memory->raw_pointer(0x041FFFF0, 0x20), nullptr);
    EXPECT_EQ(memory->raw_pointer(0x04000000, 0x200000), memory->vram_bytes().data());
    // A range inside a later mirror is folded back to the start of the buffer.
    EXPECT_EQ(memory->raw_pointer(0x04600000, 0x10), memory->vram_bytes().data());
    EXPECT_EQ(memory->raw_pointer(0x00010000, 0x4000), memory->vram_bytes().data() + 0x200000);
    EXPECT_EQ(memory->raw_pointer(0x00010000, 0x4001), nullptr);
    EXPECT_EQ(memory->raw_pointer(0x48000000, k32MiB), memory->bytes().data());
    EXPECT_EQ(memory->raw_pointer(0x00000000, 1), nullptr);
}

TEST_F(GuestMemoryTest, UnalignedWordAccessesGeneralAndFast) {
    // Little-endian lwl/lwr/swl/swr for every byte offset; w is the aligned word in memory.
    constexpr std::uint32_t w = 0x44332211, reg = 0xAABBCCDD;
    struct Case {
        std::uint32_t lwl, lwr, swl, swr;
    };
    // Row n is byte offset n. At offset 1 lwl puts the word's low two bytes, 2211, on top and
    // keeps CCDD; swl puts the register's top two bytes, AABB, into the low half of the word and
    // keeps 4433.
    const Case cases[4] = {
        {0x11BBCCDD, 0x44332211, 0x443322AA, 0xAABBCCDD},
        {0x2211CCDD, 0xAA443322, 0x4433AABB, 0xBBCCDD11},
        {0x332211DD, 0xAABB4433, 0x44AABBCC, 0xCCDD2211},
        {0x44332211, 0xAABBCC44, 0xAABBCCDD, 0xDD332211},
    };
    struct Place {
        std::uint32_t base;
        const char* name;
    };
    // RAM takes the fast forms' direct path, VRAM and the scratchpad their slow path.
    for (const Place place :
         {Place{0x08001000, "RAM"}, Place{0x44001000, "VRAM"}, Place{0x00010100, "scratchpad"}}) {
        for (std::uint32_t offset = 0; offset < 4; ++offset) {
            const Case& c = cases[offset];
            const std::uint32_t address = place.base + offset;
            SCOPED_TRACE(std::string(place.name) + " offset " + std::to_string(offset));
            // Stores change the word, so it is reset to w before each of them.
            memory->store32(place.base, w);
            EXPECT_EQ(memory->load_word_left(address, reg), c.lwl);
            EXPECT_EQ(memory->load_word_right(address, reg), c.lwr);
            EXPECT_EQ(memory->aot_load_word_left(address, reg), c.lwl);
            EXPECT_EQ(memory->aot_load_word_right(address, reg), c.lwr);
            memory->store_word_left(address, reg);
            EXPECT_EQ(memory->load32(place.base), c.swl);
            memory->store32(place.base, w);
            memory->aot_store_word_left(address, reg);
            EXPECT_EQ(memory->load32(place.base), c.swl);
            memory->store32(place.base, w);
            memory->store_word_right(address, reg);
            EXPECT_EQ(memory->load32(place.base), c.swr);
            memory->store32(place.base, w);
            memory->aot_store_word_right(address, reg);
            EXPECT_EQ(memory->load32(place.base), c.swr);
        }
    }
    // The access works on the aligned word, so the error names 0x00000000 and not the address 3
    // that was passed.
    EXPECT_EQ(error_of([&] { memory->aot_load_word_left(0x00000003, 0); }), unmapped(0x00000000));
}

TEST_F(GuestMemoryTest, FastViewUsesRamDirectlyAndSlowPathsElsewhere) {
    const AotFastView view = memory->aot_fast_view();
    EXPECT_EQ(view.owner, memory.get());
    EXPECT_EQ(view.slow_paths, &GuestMemory::kAotSlowPaths);
    EXPECT_EQ(view.ram, memory->bytes().data());
    // Each limit is the last offset at which an access of that width still fits: RAM size less 1,
    // 2 or 4.
    EXPECT_EQ(view.fast_limit8, k32MiB - 1);
    EXPECT_EQ(view.fast_limit16, k32MiB - 2);
    EXPECT_EQ(view.fast_limit32, k32MiB - 4);
    EXPECT_FALSE(view.slow_stores);

    view.aot_store32(0x48000101, 0xCAFEBABE);  // unaligned accesses are done as they are
    EXPECT_EQ(memory->load32(0x08000101), 0xCAFEBABEu);
    view.aot_store16(0x08000200, 0x1234);
    view.aot_store8(0x08000202, 0x56);
    // Memory holds 34 12 56 00 from here, which reads as 0x00561234; starting one byte later, the
    // halfword is 0x5612.
    EXPECT_EQ(view.aot_load32(0x88000200), 0x00561234u);
    EXPECT_EQ(view.aot_load16(0x08000201), 0x5612u);

    memory->store32(0x04000000, 0x01020304);
    EXPECT_EQ(view.aot_load32(0x04000000), 0x01020304u);  // offset wraps above every limit
    // The last halfword of the scratchpad, outside RAM and so stored by the slow path.
    view.aot_store16(0x00013FFE, 0xABCD);
    EXPECT_EQ(memory->load16(0x00013FFE), 0xABCDu);
    memory->store8(0x041FFFFF, 0x99);
    // Low byte 0x99 from the end of VRAM, high byte 0x04 from its start, where 0x01020304 was
    // stored above.
    EXPECT_EQ(view.aot_load16(0x041FFFFF), 0x0499u);  // slow path falls back and wraps

    // The last word of RAM is fast; one byte further is the slow path, which throws.
    view.aot_store32(kRamEnd - 4, 0x0A0B0C0D);
    EXPECT_EQ(view.aot_load32(kRamEnd - 4), 0x0A0B0C0Du);
    EXPECT_EQ(error_of([&] { view.aot_load32(kRamEnd - 3); }), unmapped(kRamEnd));
    EXPECT_EQ(error_of([&] { view.aot_store16(kRamEnd - 1, 0); }), unmapped(kRamEnd));
    EXPECT_EQ(error_of([&] { view.aot_load8(0x00000010); }), unmapped(0x00000010));
    EXPECT_EQ(memory->aot_load8(kRamEnd - 1), 0x0Au);

    // A default view has no memory behind it and must be assigned from aot_fast_view() before use.
    const AotFastView empty;
    EXPECT_EQ(empty.owner, nullptr);
    EXPECT_EQ(empty.ram, nullptr);
    EXPECT_EQ(empty.fast_limit32, 0u);
}

TEST_F(GuestMemoryTest, LzMatchRepeatsOverlappingPatterns) {
    const std::uint32_t bases[] = {0x08000100, 0x04000100, 0x00010100};
    for (const std::uint32_t base : bases) {
        SCOPED_TRACE(hex32(base));
        const std::array<std::uint8_t, 3> abc = {'a', 'b', 'c'};
        memory->copy_in(base, abc);
        // The source overlaps the destination at distance 3, so the copy has to read bytes it has
        // just written. A plain memmove would not repeat the pattern.
        memory->aot_copy_lz_match(base + 3, base, 10);
        // One byte more than the 3 + 10 in use; the last must stay zero, or the copy ran too far.
        std::array<std::uint8_t, 14> out{};
        memory->copy_out(base, out);
        EXPECT_EQ(std::string(out.begin(), out.end() - 1), "abcabcabcabca");
        EXPECT_EQ(out[13], 0);
        // Distance 1 fills; a long match doubles through several rounds.
        memory->aot_copy_lz_match(base + 1, base, 40);
        for (std::uint32_t i = 0; i <= 40; ++i) ASSERT_EQ(memory->load8(base + i), 'a') << i;
    }
    // Source in VRAM, destination in RAM: different buffers, copied byte by byte.
    memory->store8(0x04000000, 7);
    memory->aot_copy_lz_match(0x08000000, 0x04000000, 1);
    EXPECT_EQ(memory->load8(0x08000000), 7u);

    // Source equal to destination is invalid for a non-zero length, so the empty case has to be
    // let through first.
    memory->aot_copy_lz_match(0x08000100, 0x08000100, 0);  // nothing to do, no error
    // 0x48000100 is the destination under another alias: the distance is zero once both are
    // decoded, though the addresses differ.
    EXPECT_EQ(error_of([&] { memory->aot_copy_lz_match(0x08000100, 0x48000100, 4); }),
              "Invalid forward LZ match from 0x48000100 to 0x08000100");
    // A source behind the destination would have nothing written yet to repeat.
    EXPECT_EQ(error_of([&] { memory->aot_copy_lz_match(0x08000100, 0x08000200, 4); }),
              "Invalid forward LZ match from 0x08000200 to 0x08000100");
    // Names the start of the destination range, not kRamEnd as a scalar store would.
    EXPECT_EQ(error_of([&] { memory->aot_copy_lz_match(kRamEnd - 2, 0x08000000, 4); }),
              unmapped(kRamEnd - 2));
}

TEST_F(GuestMemoryTest, BulkMovesCheckFirstAndWrapInVram) {
    std::vector<std::uint8_t> bytes(32);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    // Sixteen bytes fit before the end of VRAM; the other sixteen continue at its start and must
    // not spill into the scratchpad behind it.
    memory->copy_in(0x041FFFF0, bytes);
    EXPECT_EQ(memory->vram_bytes()[0x1FFFF0], 1u);
    EXPECT_EQ(memory->vram_bytes()[0x1FFFFF], 16u);
    EXPECT_EQ(memory->vram_bytes()[0x000000], 17u);
    EXPECT_EQ(memory->vram_bytes()[0x00000F], 32u);
    EXPECT_EQ(memory->vram_bytes()[0x200000], 0u);

    std::vector<std::uint8_t> out(32);
    // The same range seen through an alias and a later mirror, so it has to wrap at the same
    // point.
    memory->copy_out(0x445FFFF0, out);
    EXPECT_EQ(out, bytes);

    // Clears the last eight bytes of VRAM and the first eight. The neighbours 5 to 8 below and 25
    // above must survive.
    memory->zero(0x041FFFF8, 16);
    EXPECT_EQ(memory->load32(0x041FFFF4), 0x08070605u);
    EXPECT_EQ(memory->load8(0x041FFFF8), 0u);
    EXPECT_EQ(memory->load8(0x04000007), 0u);
    EXPECT_EQ(memory->load8(0x04000008), 25u);

    // A marker on the last byte of RAM, to show that the failing copy and the failing clear below
    // leave it alone.
    memory->store8(kRamEnd - 1, 0x77);
    EXPECT_EQ(error_of([&] { memory->copy_in(kRamEnd - 16, bytes); }), unmapped(kRamEnd - 16));
    EXPECT_EQ(memory->load8(kRamEnd - 16), 0u);  // nothing moved before the throw
    EXPECT_EQ(error_of([&] { memory->zero(kRamEnd - 1, 2); }), unmapped(kRamEnd - 1));
    EXPECT_EQ(memory->load8(kRamEnd - 1), 0x77u);
    EXPECT_EQ(error_of([&] { memory->copy_out(0x00013FF0, out); }), unmapped(0x00013FF0));
    memory->copy_in(kRamEnd, {});  // empty range at the very end is fine
}

// A bulk write reports to the code listener exactly when one of its 64-byte lines holds code,
// wherever that line lies in the range: first, last, past a whole eight-line step, or just
// outside on either side.
TEST_F(GuestMemoryTest, BulkWritesReportOnlyRangesThatHoldCode) {
    // Collects what the listener was told, so a missing, repeated or wrong report can be told
    // apart.
    struct Seen {
        int calls = 0;
        std::uint32_t address = 0, size = 0;
    } seen;
    memory->set_code_write_listener(
        [](void* user, std::uint32_t address, std::uint32_t size) {
            // Calls with size zero are not counted as reports here.
            if (size == 0) return;
            auto& s = *static_cast<Seen*>(user);
            ++s.calls;
            s.address = address;
            s.size = size;
        },
        &seen);
    // mark_code takes an offset into RAM, while the listener gets guest addresses, so both forms
    // are needed.
    constexpr std::uint32_t kAt = 0x08A00000, kOffset = kAt - 0x08000000;
    struct Case {
        const char* what;
        std::int64_t code_line;  // relative to the write's first line
        std::uint32_t lines;     // written
        bool reported;
    };
    const Case cases[] = {
        {"first line", 0, 20, true},
        {"last line", 19, 20, true},
        {"ninth line", 8, 20, true},
        {"line of a one-line write", 0, 1, true},
        {"line before the write", -1, 20, false},
        {"line after the write", 20, 20, false},
        {"last of sixteen", 15, 16, true},
        {"line after sixteen", 16, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen = {};
        // Computed in signed 64 bits, since line -1 lies 64 bytes before the write, at offset
        // 0x9FFFC0.
        const auto code_at = static_cast<std::uint32_t>(kOffset + c.code_line * 64);
        memory->mark_code(code_at, 4, true);
        const std::vector<std::uint8_t> bytes(c.lines * 64, 0x5A);
        memory->copy_in(kAt, bytes);
        // Unmarks the line again, so that the next case has just its own code line.
        memory->mark_code(code_at, 4, false);
        EXPECT_EQ(seen.calls, c.reported ? 1 : 0);
        if (c.reported) {
            EXPECT_EQ(seen.address, kAt);
            // The report spans the whole write, not just the line with code: 20 lines give 1280
            // bytes.
            EXPECT_EQ(seen.size, bytes.size());
        }
    }
    // The listener points at a local of this test, while the memory belongs to the fixture and
    // outlives it.
    memory->set_code_write_listener(nullptr, nullptr);
}

TEST_F(GuestMemoryTest, CStrings) {
    const std::string text = "hello";
    // Six bytes: five letters and the terminator that std::string keeps behind its data.
    memory->copy_in(0x08000000, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), 6));
    // The limit counts the terminator, so "hello" needs 6; with 5 it is reported as unterminated.
    EXPECT_EQ(memory->read_c_string(0x48000000, 6), "hello");
    EXPECT_EQ(error_of([&] { memory->read_c_string(0x08000000, 5); }),
              "Unterminated guest string at 0x08000000");
    EXPECT_EQ(error_of([&] { memory->read_c_string(0x08000000, 0); }),
              "Unterminated guest string at 0x08000000");

    // Exactly 64 bytes without a zero: the search must stop at the limit even when it falls on a
    // block edge.
    std::vector<std::uint8_t> block(64, 'x');
    memory->copy_in(0x08001000, block);
    EXPECT_EQ(error_of([&] { memory->read_c_string(0x08001000, 64); }),
              "Unterminated guest string at 0x08001000");
    // With the terminator in the last permitted byte the read succeeds and returns 63 characters.
    memory->store8(0x08001000 + 63, 0);
    EXPECT_EQ(memory->read_c_string(0x08001000, 64), std::string(63, 'x'));

    memory->store8(kRamEnd - 1, 'z');
    // RAM ends before the limit of 8 is reached, so the error is the unmapped byte and not a
    // missing terminator.
    EXPECT_EQ(error_of([&] { memory->read_c_string(kRamEnd - 1, 8); }), unmapped(kRamEnd));
}

}  // namespace
}  // namespace quorvex
