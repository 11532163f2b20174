// The keyboard's text conversions: guest UTF-16LE to UTF-8 and back, both lenient, with the
// capacity cut at whole characters; and the guest-memory readers and writers around them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/memory/memory.h"
#include "utility/utf16_text.h"

namespace varnel {
namespace {

using Units = std::vector<std::uint16_t>;

// Each case converts the whole unit vector and compares the exact bytes. The pair 0xD83D 0xDE00
// joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes. A surrogate without
// its partner becomes a three-byte sequence of its own, so 0xD83D gives ED A0 BD and no unit is
// lost.
TEST(Utf16Text, ReadingJoinsPairsAndKeepsLoneSurrogates) {
    struct Case {
        const char* name;
        Units units;
        std::string utf8;
    };
    const Case cases[] = {
        {"ascii", {'N', 'a', 'm', 'e'}, "Name"},
        {"stops at NUL", {'a', 0, 'b'}, "a"},
        {"two and three bytes", {0xE9, 0x65E5}, "\xC3\xA9\xE6\x97\xA5"},
        {"pair", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {"lone high",
         {0xD83D, 'x'},
         "\xED\xA0\xBD"
         "x"},
        {"lone low", {0xDE00}, "\xED\xB8\x80"},
        {"high at the end of the units", {'a', 0xD83D}, "a\xED\xA0\xBD"},
        {"reversed pair is two characters", {0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16_to_utf8(c.units), c.utf8) << c.name;
}

// Capacity counts UTF-16 units with the NUL, so "abcdef" into 4 keeps three letters. Missing
// continuation bytes end a sequence early with the bits gathered so far: E6 97 gives 0x6 << 6 |
// 0x17 = 0x197.
TEST(Utf16Text, WritingDecodesLenientlyAndCutsAtWholeCharacters) {
    struct Case {
        const char* name;
        std::string utf8;
        std::uint32_t capacity;
        Units units;  // NUL included
    };
    // Some literals are split in two because a hex escape swallows every hex digit after it;
    // "\x80b" would be one escape.
    const Case cases[] = {
        {"capacity 0 writes nothing", "abc", 0, {}},
        {"capacity 1 is only the NUL", "abc", 1, {0}},
        {"fits", "abc", 4, {'a', 'b', 'c', 0}},
        {"cut", "abcdef", 4, {'a', 'b', 'c', 0}},
        {"two and three bytes", "\xC3\xA9\xE6\x97\xA5", 8, {0xE9, 0x65E5, 0}},
        {"outside the BMP is a pair", "\xF0\x9F\x98\x80", 3, {0xD83D, 0xDE00, 0}},
        {"a pair that does not fit ends the text",
         "a\xF0\x9F\x98\x80"
         "b",
         3,
         {'a', 0}},
        {"a short character after it does not come back",
         "ab\xF0\x9F\x98\x80"
         "c",
         4,
         {'a', 'b', 0}},
        {"byte below 0xC0 stands alone", "\x80\xBF", 4, {0x80, 0xBF, 0}},
        {"cut two-byte sequence keeps its bits", "\xC3", 4, {0x03, 0}},
        {"cut three-byte sequence", "\xE6\x97", 4, {0x6 << 6 | 0x17, 0}},
        {"following bytes are not checked",
         "\xC3"
         "A",
         4,
         {0x3 << 6 | 0x01, 0}},
        {"lead 0xF8 counts as four-byte", "\xF8\x80\x80\x80", 4, {0, 0}},
        {"huge capacity writes only the text", "ok", 0xFFFFFFFF, {'o', 'k', 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8_to_utf16(c.utf8, c.capacity), c.units) << c.name;
}

// The text needs 12 units and a NUL, so 64 never cuts it. The NUL stays in the vector, and reading
// stops there.
TEST(Utf16Text, RoundTripOfValidText) {
    const std::string text = "W\xC3\xA4rden \xE6\x97\xA5 \xF0\x9F\x98\x80!";
    Units units = utf8_to_utf16(text, 64);
    EXPECT_EQ(utf16_to_utf8(units), text);
}

TEST(Utf16Text, GuestReadsAreBoundedAndChecked) {
    quorvex::GuestMemory memory(32u << 20);
    constexpr std::uint32_t kAt = 0x08800000;
    // No NUL lies among these 600 units, so the 100000-unit read must be cut by
    // kMaxGuestTextUnits. Each 'a' is one UTF-8 byte, so size() counts units.
    for (std::uint32_t i = 0; i < 600; ++i) memory.store16(kAt + 2 * i, 'a');
    EXPECT_EQ(read_utf16(memory, kAt, 4), "aaaa");
    EXPECT_EQ(read_utf16(memory, kAt, 100000).size(), kMaxGuestTextUnits);
    EXPECT_EQ(read_utf16(memory, 0, 16), "");
    // The last unit of RAM without a NUL after it: the text ends with guest memory.
    const std::uint32_t last = 0x08000000 + (32u << 20) - 2;
    // RAM ends at 0x0A000000, which makes last 0x09FFFFFE: one unit fits.
    memory.store16(last, 'z');
    EXPECT_EQ(read_utf16(memory, last, 16), "z");
    EXPECT_EQ(read_utf16(memory, 0xDEADBEEF, 16), "");

    // Capacity 2 leaves room for 'h' and the NUL; the third unit keeps the 'a' from the fill
    // above.
    write_utf16(memory, kAt, "hi", 2);
    EXPECT_EQ(memory.load16(kAt), 'h');
    EXPECT_EQ(memory.load16(kAt + 2), 0);
    EXPECT_EQ(memory.load16(kAt + 4), 'a');  // nothing past the NUL
    write_utf16(memory, 0, "hi", 8);         // address 0: nothing, no error
    // An output outside guest memory, or running out of it, takes nothing.
    write_utf16(memory, 0x00000100, "x", 8);
    // "xy" with its NUL needs six bytes where two remain. The 'z' must survive, so a partial write
    // of 'x' would fail here.
    write_utf16(memory, last, "xy", 8);
    EXPECT_EQ(memory.load16(last), 'z');
}

}  // namespace
}  // namespace varnel
