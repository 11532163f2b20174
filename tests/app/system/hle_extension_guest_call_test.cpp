// An extension linked into the program calls guest code: nested calls with their completion,
// the argument limit, a queued call that runs as an interrupt, and the thread id inside it.

#include <gtest/gtest.h>

#include <optional>

#include "app/system/hle_extension.h"
#include "hle/kernel/hle_registrar.h"
#include "runtime/base/error.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

using quorvex::AllegrexContext;

constexpr std::uint32_t kTarget = 0x08805000;
constexpr std::uint32_t kReturn = 0x08806000;

class ExtensionGuestCalls : public KernelTest {
protected:
    ExtensionGuestCalls() {
        boot();
        registrar.emplace(runtime);
        ::testing::internal::CaptureStdout();
        install_linked_hle_extensions(runtime, *registrar);
        ::testing::internal::GetCapturedStdout();
    }

    std::uint32_t call(std::uint32_t nid, std::optional<std::uint32_t> a0 = std::nullopt) {
        if (a0) cpu().gpr[AllegrexContext::kA0] = *a0;
        cpu().gpr[AllegrexContext::kRa] = kReturn;
        runtime.invoke_import("sceExtTest", nid, cpu());
        return cpu().gpr[AllegrexContext::kV0];
    }

    std::optional<HleRegistrar> registrar;
};

TEST_F(ExtensionGuestCalls, EightArgumentsReachTheGuestAndTheCompletionAnswers) {
    for (unsigned r = 4; r <= 12; ++r) cpu().gpr[r] = 0xDEAD;
    call(0xE0000001, 8);
    EXPECT_EQ(cpu().pc, kTarget);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kRa], kernel_address::guest_call_return);
    for (unsigned r = 4; r <= 11; ++r) EXPECT_EQ(cpu().gpr[r], 0x10 + (r - 4)) << r;
    EXPECT_EQ(cpu().gpr[12], 0xDEADu);  // never a ninth
    cpu().gpr[AllegrexContext::kV0] = 41;
    kernel.guest_call_return_stub(cpu());
    EXPECT_EQ(cpu().pc, kReturn);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 42u);
}

TEST_F(ExtensionGuestCalls, NineArgumentsThrow) {
    try {
        call(0xE0000001, 9);
        FAIL() << "nine arguments were accepted";
    } catch (const quorvex::Error& error) {
        EXPECT_STREQ(error.what(), "A call into the game takes at most 8 arguments, not 9");
    }
    EXPECT_NE(cpu().pc, kTarget);
}

TEST_F(ExtensionGuestCalls, QueuedCallRunsAsAnInterruptWithItsCompletion) {
    EXPECT_EQ(call(0xE0000003), 256u);
    call(0xE0000002, 7);  // queued; it starts at the end of this very call
    ASSERT_TRUE(kernel.in_interrupt());
    EXPECT_EQ(cpu().pc, kTarget);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA0], 7u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kT0], 5u);
    const std::uint32_t handler_ra = cpu().gpr[AllegrexContext::kRa];
    EXPECT_EQ(handler_ra, kernel_address::interrupt_return);

    // The handler calls the extension back: no thread inside an interrupt.
    EXPECT_EQ(call(0xE0000003), 0u);
    cpu().gpr[AllegrexContext::kV0] = 0x55;
    kernel.interrupt_return_stub(cpu());
    EXPECT_FALSE(kernel.in_interrupt());
    EXPECT_EQ(cpu().pc, kReturn);
    EXPECT_EQ(call(0xE0000004), 0x55u);
    EXPECT_EQ(call(0xE0000003), 256u);
}

}  // namespace
}  // namespace varnel::testing
