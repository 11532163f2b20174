// The system services as a guest calls them: sub-interrupts, power and clocks, utility
// parameters, stock module loads, leaving the game and the small fixed answers.

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <string>

#include "hle/kernel/hle_helpers.h"
#include "runtime/memory/memory.h"
#include "tests/hle/system/system_harness.h"
#include "tests/support/output_text.h"

namespace varnel::testing {
namespace {

using testing_support::count_of;

using quorvex::AllegrexContext;

// call() takes a module name and a function name. Modules used by just one test are spelled out
// there.
constexpr const char* kInterrupts = "InterruptManager";
constexpr const char* kPower = "scePower";
constexpr const char* kUtility = "sceUtility";
constexpr const char* kModules = "ModuleMgrForUser";

TEST_F(SystemTest, SubInterruptRows) {
    // Nothing is registered in slot 2 of interrupt 30 yet, so there is nothing to enable.
    EXPECT_EQ(call(kInterrupts, "sceKernelEnableSubIntr", {30, 2}), 0x800200D2u);
    // A handler address of 0 is accepted: the slot then counts as registered, which is what lets
    // the enable call below succeed.
    EXPECT_EQ(call(kInterrupts, "sceKernelRegisterSubIntrHandler", {30, 2, 0, 7}), 0u);
    EXPECT_FALSE(kernel.sub_interrupt_handlers()[30][2].enabled);
    kernel.on_vblank();
    EXPECT_EQ(kernel.pending_interrupt_count(), 0u);  // not enabled yet

    EXPECT_EQ(call(kInterrupts, "sceKernelEnableSubIntr", {30, 2}), 0u);
    // A slot registered empty takes a handler and its argument and stays enabled.
    EXPECT_EQ(call(kInterrupts, "sceKernelRegisterSubIntrHandler", {30, 2, 0x08804200, 9}), 0u);
    const SubInterruptHandler entry = kernel.sub_interrupt_handlers()[30][2];
    EXPECT_EQ(entry.handler, 0x08804200u);
    EXPECT_EQ(entry.arg, 9u);
    EXPECT_TRUE(entry.enabled);
    // Registration counts per slot: slot 2 being enabled does nothing for slot 3, which was not
    // registered.
    EXPECT_EQ(call(kInterrupts, "sceKernelEnableSubIntr", {30, 3}), 0x800200D2u);
    // Numbers compare unsigned: 0xFFFFFFFF is no interrupt.
    EXPECT_EQ(call(kInterrupts, "sceKernelRegisterSubIntrHandler", {0xFFFFFFFF, 1, 4, 5}),
              0x80020065u);
    // Releasing checks the number by the same rule. Read as signed, 0xFFFFFFFF would be -1 and
    // would pass a plain upper-bound test.
    EXPECT_EQ(call(kInterrupts, "sceKernelReleaseSubIntrHandler", {0xFFFFFFFF, 1}), 0x80020065u);

    // The vblank queues the enabled handler with its sub-interrupt number and argument.
    kernel.on_vblank();
    ASSERT_EQ(kernel.pending_interrupt_count(), 1u);
    // Beginning the interrupt loads the CPU for the handler: pc takes its address, a0 the
    // sub-interrupt number 2 and a1 the registered argument 9. The assertions are fatal because
    // the registers say nothing unless an interrupt began.
    ASSERT_TRUE(kernel.begin_pending_interrupt(cpu()));
    EXPECT_EQ(cpu().pc, 0x08804200u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA0], 2u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA1], 9u);
}

// The first release empties the slot. The second then gets 0x80020068, which differs from the
// 0x80020065 for a number out of range, and enabling fails as for a slot never registered. The
// slot was enabled when released, so the final vblank also shows that no old handler or flag still
// queues anything.
TEST_F(SystemTest, ReleasingASubInterruptTwice) {
    EXPECT_EQ(call(kInterrupts, "sceKernelRegisterSubIntrHandler", {30, 2, 0x08804100, 7}), 0u);
    EXPECT_EQ(call(kInterrupts, "sceKernelEnableSubIntr", {30, 2}), 0u);
    EXPECT_EQ(call(kInterrupts, "sceKernelReleaseSubIntrHandler", {30, 2}), 0u);
    EXPECT_EQ(call(kInterrupts, "sceKernelReleaseSubIntrHandler", {30, 2}), 0x80020068u);
    EXPECT_EQ(call(kInterrupts, "sceKernelEnableSubIntr", {30, 2}), 0x800200D2u);
    kernel.on_vblank();
    EXPECT_EQ(kernel.pending_interrupt_count(), 0u);
}

TEST_F(SystemTest, SystemParameters) {
    ::testing::internal::CaptureStderr();
    // One call and its outcome. The size counts the terminating zero, so the six letters of
    // "Varnel" need 7 bytes. Size 0xFFFFFFFF is answered like one that is too small, which fits a
    // signed comparison, where it is -1. Id 2 is refused as an id even with 64 bytes of room.
    struct StringCase {
        std::uint32_t id;
        std::uint32_t size;
        std::uint32_t answer;
        const char* text;  // what the buffer holds afterwards
    };
    // The six-letter nickname is written only whole: 7 bytes and more.
    const StringCase strings[] = {{1, 4, 0x80110102, "untouched"},
                                  {1, 6, 0x80110102, "untouched"},
                                  {1, 0xFFFFFFFF, 0x80110102, "untouched"},
                                  {1, 7, 0, "Varnel"},
                                  {1, 64, 0, "Varnel"},
                                  {1, 0, 0x80110102, "untouched"},
                                  {2, 64, 0x80110103, "untouched"}};
    for (const StringCase& c : strings) {
        // The buffer is refilled before each call, so a refused call that wrote part of the name
        // would show.
        write_cstring(memory(), kData, "untouched", 16);
        EXPECT_EQ(call(kUtility, "sceUtilityGetSystemParamString", {c.id, kData, c.size}), c.answer)
            << c.id << " " << c.size;
        EXPECT_EQ(read_cstring(memory(), kData, 16), c.text) << c.id << " " << c.size;
    }
    // A null buffer has its own error code, even though size 8 would hold the name.
    EXPECT_EQ(call(kUtility, "sceUtilityGetSystemParamString", {1, 0, 8}), 0x800200D3u);
    // Eight string calls were made by now, seven from the table and the null one, but the notice
    // appears once.
    EXPECT_EQ(count_of(::testing::internal::GetCapturedStderr(),
                       "[utility] sceUtilityGetSystemParamString (UNVERIFIED: no game traced "
                       "yet)\n"),
              1u);

    struct IntCase {
        std::uint32_t id;
        std::uint32_t value;
    };
    // Id 3 answers 0, so the word is preset to 0xDEADBEEF to tell a written 0 from no write. Id 2
    // is valid here although the string call refuses it.
    for (const IntCase& c : {IntCase{8, 1}, IntCase{3, 0}, IntCase{2, 1}, IntCase{9, 1}}) {
        memory().store32(kData, 0xDEADBEEF);
        EXPECT_EQ(call(kUtility, "sceUtilityGetSystemParamInt", {c.id, kData}), 0u);
        EXPECT_EQ(memory().load32(kData), c.value) << c.id;
    }
    // Id 1 names a string, not an integer. Refused ids must leave the guest's word as it was.
    for (const std::uint32_t id : {0u, 1u, 11u, 0xFFFFFFFFu}) {
        memory().store32(kData, 0xDEADBEEF);
        EXPECT_EQ(call(kUtility, "sceUtilityGetSystemParamInt", {id, kData}), 0x80110103u) << id;
        EXPECT_EQ(memory().load32(kData), 0xDEADBEEFu) << id;
    }
}

TEST_F(SystemTest, ClockFrequenciesReadBack) {
    EXPECT_EQ(call(kPower, "scePowerGetCpuClockFrequencyInt"), 222u);
    EXPECT_EQ(call(kPower, "scePowerGetBusClockFrequencyInt"), 111u);
    // The PLL clock is the first argument and the bus clock the third, as the calls below read
    // them back.
    EXPECT_EQ(call(kPower, "scePowerSetClockFrequency", {333, 333, 166}), 0u);
    EXPECT_EQ(call(kPower, "scePowerGetCpuClockFrequencyInt"), 333u);
    EXPECT_EQ(call(kPower, "scePowerGetBusClockFrequencyInt"), 166u);
    EXPECT_EQ(call(kPower, "scePowerGetPllClockFrequencyInt"), 333u);
    // The float result comes back in fpr[0], and call() gives 0 for it. The register holds raw
    // bits, so bit_cast reads them as a float without converting their value.
    EXPECT_EQ(call(kPower, "scePowerGetPllClockFrequencyFloat"), 0u);
    EXPECT_EQ(std::bit_cast<float>(cpu().fpr[0]), 333.0f);
    // The PLL reads back as 19, which confirms that it is the first argument. A second argument
    // above the first is accepted.
    EXPECT_EQ(call(kPower, "scePower_EBD177D6", {19, 20, 10}), 0u);
    EXPECT_EQ(call(kPower, "scePowerGetPllClockFrequencyInt"), 19u);
}

TEST_F(SystemTest, PowerCallbackIsNotifiedOnce) {
    // The callback is put straight into the kernel's table, so the test needs no guest call to
    // create it. Registering it must notify it at once, without waiting for a power event.
    const std::int32_t uid = kernel.allocate_uid();
    Callback callback;
    callback.handler = 0x08804100;
    callback.thread = kernel.current_uid();
    kernel.callbacks().emplace(uid, callback);
    EXPECT_EQ(call(kPower, "scePowerRegisterCallback", {0, static_cast<std::uint32_t>(uid)}), 0u);
    // This refers to the kernel's own entry. The local callback was copied into the table and does
    // not change.
    const Callback& notified = kernel.callbacks().at(uid);
    EXPECT_EQ(notified.notify_count, 1u);
    EXPECT_EQ(notified.notify_argument, 0x00001084u);
}

TEST_F(SystemTest, ModuleLoadsAnswerStockModules) {
    std::string header(64, '\0');
    // The magic sits 5 bytes in and the name 10 bytes after it, at 15, so the loader has to find
    // the magic and not just look at offset 0.
    header.replace(5, 4, "~PSP");
    header.replace(15, 11, "sceStockLib");
    std::ofstream(stick / "stock.prx", std::ios::binary) << header;
    // This starts at the magic and still holds the whole name, in bytes 10 to 20. The load reports
    // "unknown" all the same, so a header cut this short is not used for a name.
    std::ofstream(stick / "short.bin", std::ios::binary) << header.substr(5, 37);  // 37 bytes
    // A file without the magic still loads and gets an id.
    std::ofstream(stick / "plain.bin", std::ios::binary) << std::string(200, 'x');
    write_cstring(memory(), kData, "ms0:/stock.prx", 32);
    write_cstring(memory(), kData + 0x40, "ms0:/short.bin", 32);
    write_cstring(memory(), kData + 0x80, "ms0:/missing.prx", 32);
    write_cstring(memory(), kData + 0xC0, "ms0:/plain.bin", 32);

    ::testing::internal::CaptureStderr();
    const std::uint32_t first = call(kModules, "sceKernelLoadModule", {kData, 0, 0});
    // Loading the same path again gives a new, higher id, not the first one.
    const std::uint32_t second = call(kModules, "sceKernelLoadModule", {kData, 0, 0});
    const std::uint32_t shorter = call(kModules, "sceKernelLoadModule", {kData + 0x40, 0, 0});
    const std::uint32_t plain = call(kModules, "sceKernelLoadModule", {kData + 0xC0, 0, 0});
    const std::uint32_t missing = call(kModules, "sceKernelLoadModule", {kData + 0x80, 0, 0});
    EXPECT_EQ(call(kModules, "sceKernelLoadModule", {kData + 0x80, 0, 0}), missing);
    // The load by id takes the file descriptor from sceIoOpen and no path.
    const std::uint32_t fd = call("IoFileMgrForUser", "sceIoOpen", {kData, 1, 0});
    const std::uint32_t by_id = call(kModules, "sceKernelLoadModuleByID", {fd, 0, 0});
    const std::string err = ::testing::internal::GetCapturedStderr();

    // Errors have the top bit set and are negative as signed numbers, so a positive id cannot be
    // mistaken for one.
    EXPECT_GT(static_cast<std::int32_t>(first), 0);
    EXPECT_GT(second, first);
    EXPECT_GT(shorter, second);
    EXPECT_GT(plain, shorter);
    EXPECT_GT(by_id, plain);
    EXPECT_EQ(missing, 0x80010002u);
    EXPECT_EQ(count_of(err, "[module] loaded stock module sceStockLib from ms0:/stock.prx (HLE)\n"),
              1u)
        << err;
    EXPECT_EQ(count_of(err, "[module] loaded stock module unknown from ms0:/short.bin (HLE)\n"), 1u)
        << err;
    // Once per name: the plain file is "unknown" too, and the load by id is sceStockLib.
    EXPECT_EQ(count_of(err, "[module] loaded stock module "), 2u) << err;
    // Failures are not limited to one report: both calls for the missing file print.
    EXPECT_EQ(count_of(err, "[module] cannot load ms0:/missing.prx: 0x80010002\n"), 2u) << err;

    ::testing::internal::CaptureStderr();
    // Starting answers the id it was given, even one made up here. Two starts and one unload print
    // two lines, so the report comes once per function name, not once per call.
    EXPECT_EQ(call(kModules, "sceKernelStartModule", {0x1234}), 0x1234u);
    EXPECT_EQ(call(kModules, "sceKernelStartModule", {0x1235}), 0x1235u);
    EXPECT_EQ(call(kModules, "sceKernelUnloadModule", {first}), first);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[module] sceKernelStartModule\n[module] sceKernelUnloadModule\n");
}

TEST_F(SystemTest, FixedAnswers) {
    struct Case {
        const char* module;
        const char* name;
        std::uint32_t answer;
    };
    const Case cases[] = {
        {"StdioForUser", "sceKernelStdin", 0},
        {"StdioForUser", "sceKernelStdout", 1},
        {"StdioForUser", "sceKernelStderr", 2},
        {kModules, "sceKernelGetModuleId", 0x01000001},
        {kModules, "sceKernelGetModuleIdByAddress", 0x01000001},
        {"UtilsForUser", "sceKernelDcacheWritebackAll", 0},
        {"UtilsForUser", "sceKernelIcacheInvalidateAll", 0},
        {"sceSuspendForUser", "sceKernelPowerLock", 0},
        {kUtility, "sceUtilityLoadModule", 0},
    };
    // The argument 0x55 must not show up in an answer.
    for (const Case& c : cases) EXPECT_EQ(call(c.module, c.name, {0x55}), c.answer) << c.name;

    // Both words start as 7, so the ones read back must have been written by the call.
    memory().store32(kData, 7);
    memory().store32(kData + 4, 7);
    EXPECT_EQ(call("sceImpose", "sceImposeGetLanguageMode", {kData, kData + 4}), 0u);
    EXPECT_EQ(memory().load32(kData), 1u);
    EXPECT_EQ(memory().load32(kData + 4), 1u);
    EXPECT_EQ(call("sceOpenPSID", "sceOpenPSIDGetOpenPSID", {kData}), 0u);
    // The id is the 16 bytes 0x10 to 0x1F in rising order.
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(memory().load8(kData + i), 0x10 + i);
}

TEST_F(SystemTest, ExitGameStopsTheRun) {
    cpu().gpr[AllegrexContext::kV0] = 0x77;
    call("LoadExecForUser", "sceKernelExitGame");
    // The call returns to the test. Leaving the game marks the runtime as stopped and records the
    // reason, it does not end the process.
    EXPECT_TRUE(runtime.stopped());
    EXPECT_EQ(runtime.stop_reason(), "guest called sceKernelExitGame");
}

TEST_F(SystemTest, StopUnloadSelfEndsTheThreadWithTheStatusInA1) {
    // The uid is read first because the call switches threads, after which current_uid() would
    // name another one. The spawned thread gives the scheduler something to switch to.
    const std::int32_t self = kernel.current_uid();
    spawn("other", 40);
    call(kModules, "sceKernelStopUnloadSelfModuleWithStatus", {1, 0x42});
    // The thread is gone from the kernel, not merely stopped.
    EXPECT_EQ(kernel.find_thread(self), nullptr);
    EXPECT_EQ(current_name(), "other");
}

TEST_F(SystemTest, TimeOfDayFollowsTheVirtualClock) {
    memory().store32(kData, 0);
    // The seconds are both returned and stored through the pointer. The bound of 1700000000 falls
    // in November 2023 as Unix time, so the clock does not count from zero at start.
    const std::uint32_t seconds = call("UtilsForUser", "sceKernelLibcTime", {kData});
    EXPECT_EQ(memory().load32(kData), seconds);
    EXPECT_GT(seconds, 1700000000u);
    EXPECT_EQ(call("UtilsForUser", "sceKernelLibcGettimeofday", {kData, kData + 8}), 0u);
    // The seconds are widened before the multiplication, since 1700000000 times 1000000 does not
    // fit in 32 bits.
    const std::uint64_t before =
        std::uint64_t{memory().load32(kData)} * 1000000 + memory().load32(kData + 4);
    EXPECT_EQ(memory().load32(kData + 8), 0u);
    // The difference must be exactly the 2.5 seconds added here, so host time passing between the
    // two calls must not leak in.
    kernel.advance_clock(kernel.now_us() + 2500000);
    // A null second pointer is accepted.
    EXPECT_EQ(call("UtilsForUser", "sceKernelLibcGettimeofday", {kData, 0}), 0u);
    const std::uint64_t after =
        std::uint64_t{memory().load32(kData)} * 1000000 + memory().load32(kData + 4);
    EXPECT_EQ(after - before, 2500000u);
    // This clock is the low 32 bits of the microsecond count, which wraps after about 71.6
    // minutes.
    EXPECT_EQ(call("UtilsForUser", "sceKernelLibcClock"),
              static_cast<std::uint32_t>(kernel.now_us()));
}

}  // namespace
}  // namespace varnel::testing
