// The keyboard's and the game-data dialog's trace dumps. TRACE_OSK is read once per process,
// so this executable runs with it set.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/utility/utility_test_support.h"

namespace varnel::testing {
namespace {

// Drives the keyboard and game-data dialogs through their system calls and compares the captured
// trace output character by character. The tests lay out parameter blocks in guest memory first,
// since the dumps print those words, bytes and pointed-to texts. Each test fills its block again,
// so neither depends on what the other left there.
class DialogTraceTest : public UtilityTest {};

TEST_F(DialogTraceTest, KeyboardTraceLinesAndDumps) {
    fill(kBlock, 64, 0);
    fill(kField, 64, 0);
    // The first word is the block's size and bounds the params dump: 20 bytes print as four words
    // and one more. The words at +48 and +52 lie beyond it, yet the field is still reached through
    // +52.
    memory().store32(kBlock, 20);
    memory().store32(kBlock + 4, 0xABCDEF01);
    memory().store32(kBlock + 48, 1);
    memory().store32(kBlock + 52, kField);
    // Row labels in the dump are hexadecimal, pointer labels decimal: this word at +28 is the
    // fourth in row +10 and is followed as "field+28".
    memory().store32(kField + 28, kText);
    memory().store32(kField + 36, 9);
    memory().store32(kField + 40, kOutput);
    // Bits 24-27 are 8 in both: followed, the unmapped one without faulting the call.
    memory().store32(kField + 52, 0x18000000);
    // Reads the same memory as 0x08000000, where the loop below stores its units. That loop writes
    // 41, one more than the dump shows, so the stop comes from the limit and not from the data.
    memory().store32(kField + 56, 0x28000000);
    put_utf16(kText, u"Yo");
    fill(kOutput, 2, 0);
    // 40 units without a NUL at the last pointer: the dump stops after 40.
    for (std::uint32_t i = 0; i < 41; ++i) memory().store16(0x08000000 + 2 * i, 0xA);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call("sceUtilityOskInitStart", kBlock), 0u);
    // Update leaves the status alone: it reports 1 and the next GetStatus still returns 1.
    // GetStatus returns the current status and then moves on, so after answers 1 and 2 the
    // shutdown line shows 3.
    call("sceUtilityOskUpdate", 7);
    call("sceUtilityOskGetStatus");
    call("sceUtilityOskGetStatus");
    call("sceUtilityOskShutdownStart");
    const std::string out = ::testing::internal::GetCapturedStdout();

    const std::string params =
        "[osk-trace]   params +0: 0x00000014 0xABCDEF01 0x00000000 0x00000000\n"
        "[osk-trace]   params +10: 0x00000000\n";
    // Only the word at +44 differs between the two field dumps: 0 at the start, 2 at shutdown.
    const auto field = [](const char* result) {
        return std::string(
                   "[osk-trace]   field +0: 0x00000000 0x00000000 0x00000000 0x00000000\n"
                   "[osk-trace]   field +10: 0x00000000 0x00000000 0x00000000 0x08A02000\n"
                   "[osk-trace]   field +20: 0x00000000 0x00000009 0x08A03000 ") +
               result +
               "\n"
               "[osk-trace]   field +30: 0x00000000 0x18000000 0x28000000 0x00000000\n";
    };
    const std::string tens = [] {
        std::string units;
        for (int i = 0; i < 40; ++i) units += " a";
        return units;
    }();
    const std::string pointers_before =
        "[osk-trace]   field+28 -> @0x08A02000: 59 6f 0\n"
        "[osk-trace]   field+40 -> @0x08A03000: 0\n"
        "[osk-trace]   field+52 -> @0x18000000:\n"
        "[osk-trace]   field+56 -> @0x28000000:" +
        tens + "\n";
    const std::string pointers_after =
        "[osk-trace]   field+28 -> @0x08A02000: 59 6f 0\n"
        "[osk-trace]   field+40 -> @0x08A03000: 57 61 72 64 65 6e 0\n"
        "[osk-trace]   field+52 -> @0x18000000:\n"
        "[osk-trace]   field+56 -> @0x28000000:" +
        tens + "\n";
    EXPECT_EQ(out, "[osk-trace] InitStart 0x08A00000, status 0\n" + params + field("0x00000000") +
                       pointers_before + "[osk-trace] Update(7), status 1\n" +
                       "[osk-trace] GetStatus -> 1\n" + "[osk] entered \"Warden\"\n" +
                       "[osk-trace] GetStatus -> 2\n" + "[osk-trace] ShutdownStart, status 3\n" +
                       params + field("0x00000002") + pointers_after);
}

TEST_F(DialogTraceTest, GamedataDumpWhenSwitchedOn) {
    fill(kBlock, 64, 0);
    memory().store32(kBlock, 20);
    // Each byte from 4 on holds its own offset, so a shifted or skipped byte in the dump is easy
    // to spot; the second row starts at 10 hexadecimal.
    for (std::uint32_t i = 4; i < 20; ++i) memory().store8(kBlock + i, static_cast<uint8_t>(i));
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    call("sceUtilityGamedataInstallInitStart", kBlock);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // Set between two calls in one process, and the second call already dumps, so this switch is
    // not fixed at the first call.
    setenv("SKRQ_TRACE_SAVEDATA", "", 1);
    ::testing::internal::CaptureStdout();
    call("sceUtilityGamedataInstallInitStart", kBlock);
    const std::string out = ::testing::internal::GetCapturedStdout();
    unsetenv("SKRQ_TRACE_SAVEDATA");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out,
              "[gamedata] InitStart params=0x08A00000 size=20\n"
              "[gamedata]   +0x00000000 14 00 00 00 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \n"
              "[gamedata]   +0x00000010 10 11 12 13 \n");
    // The result word lies past this small block's size and is still the one written.
    EXPECT_EQ(memory().load32(kBlock + 28), 0u);
}

}  // namespace
}  // namespace varnel::testing
