// The host stack under deep chaining: built with QUORVEX_CHAIN_DEPTH=4096, the deepest setting.
// On the guest stack every level nests without a host crash; on a thread whose stack cannot
// hold that depth the run lowers it, says so once per runtime, and still finishes.

#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "runtime/base/error.h"
#include "runtime/dispatch/host_stack.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/dispatch/dispatch_support.h"

namespace quorvex::dispatch_test {
namespace {

constexpr std::uint32_t kDeepUnit = 8;
constexpr std::uint32_t kDeep = unit_address(kDeepUnit);

// depth(n): a frame with 8 KiB of locals that calls depth(n - 1) before it returns, the way a
// large translated function holds its spills and temporaries on the host stack.
void deep_entry(CorpusRuntime& runtime, AllegrexContext& c, std::uint16_t block,
                const AotFastView& view) {
    if (block == 0) block = GuestMemory::canonical(c.pc) == kDeep ? 1 : 2;
    volatile std::uint8_t locals[8192];
    locals[0] = static_cast<std::uint8_t>(c.gpr[a0]);
    locals[sizeof locals - 1] = locals[0];
    note_depth(runtime);
    if (block == 1) {
        c.gpr[sp] -= 8;
        view.aot_store32(c.gpr[sp] + 4, c.gpr[ra]);
        if (c.gpr[a0] != 0) {
            c.gpr[a0] -= 1;
            c.gpr[ra] = kDeep + 0x10;
            const bool returned =
                runtime.invoke_chained_direct<&deep_entry, kDeepUnit, 1, kDeep>(c, &view);
            if (!returned) note_refused(runtime, c);
            if (!returned || c.pc != kDeep + 0x10) return;
        }
    }
    c.gpr[v0] += locals[sizeof locals - 1] == locals[0] ? 1 : 1000;
    c.gpr[ra] = view.aot_load32(c.gpr[sp] + 4);
    c.gpr[sp] += 8;
    c.pc = c.gpr[ra];
}

constexpr std::uint32_t kLevels = 5000;  // more than any depth the setting allows

void run_deep(Runtime& runtime) {
    g_probe = {};
    prepare_call(runtime, kLevels);
    runtime.cpu().gpr[v0] = 0;
    runtime.run(kDeep, 100000);
}

// Runs `body` on a thread with a stack of `bytes`.
void on_small_thread(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto call = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&body)), 0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
}

TEST(HostStack, TheGuestStackHoldsTheDeepestChainTheSettingAllows) {
    Runtime runtime(0x2000000);
    ASSERT_EQ(runtime.max_chain_depth, 4096u);
    register_unit<&deep_entry>(runtime, kDeepUnit, 0x20);
    std::size_t room = 0;
    ::testing::internal::CaptureStderr();
    run_on_guest_stack([&] {
        room = host_stack_room();
        run_deep(runtime);
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // nothing had to be lowered
    EXPECT_GE(room, kGuestStackBytes - (std::size_t{64} << 10));
    EXPECT_EQ(runtime.stop_reason(), kExitReason);
    EXPECT_EQ(runtime.cpu().gpr[v0], kLevels + 1);
    EXPECT_EQ(runtime.cpu().gpr[sp], kStackTop);
    EXPECT_EQ(runtime.max_chain_depth, 4096u);
    EXPECT_EQ(g_probe.deepest, 4096u);
    EXPECT_EQ(g_probe.refused_depth, 4096u);
}

TEST(HostStack, ADepthTheStackCannotHoldIsLoweredOnceAndSaidOnce) {
    constexpr std::size_t kSmallStack = std::size_t{3} << 20;
    std::string first, second, other;
    std::uint32_t depth_after = 0, deepest = 0, result = 0;
    std::string reason;
    on_small_thread(kSmallStack, [&] {
        Runtime runtime(0x2000000);
        register_unit<&deep_entry>(runtime, kDeepUnit, 0x20);
        for (std::string* said : {&first, &second}) {
            ::testing::internal::CaptureStderr();
            run_deep(runtime);
            *said = ::testing::internal::GetCapturedStderr();
            depth_after = runtime.max_chain_depth;
            deepest = g_probe.deepest;
            result = runtime.cpu().gpr[v0];
            reason = runtime.stop_reason();
        }
        // Another runtime starts from its own setting and says it for itself.
        Runtime fresh(0x2000000);
        register_unit<&deep_entry>(fresh, kDeepUnit, 0x20);
        ::testing::internal::CaptureStderr();
        run_deep(fresh);
        other = ::testing::internal::GetCapturedStderr();
    });
    EXPECT_EQ(reason, kExitReason);
    EXPECT_EQ(result, kLevels + 1);
    EXPECT_LT(depth_after, 4096u);
    EXPECT_GT(depth_after, 48u);
    EXPECT_EQ(deepest, depth_after);
    EXPECT_EQ(first.rfind("[dispatch] chain depth 4096 does not fit the host stack (", 0), 0u)
        << first;
    EXPECT_NE(first.find(" KiB free); using " + std::to_string(depth_after) + "\n"),
              std::string::npos);
    EXPECT_EQ(second, "");
    EXPECT_EQ(other, first);
}

TEST(HostStack, AnExceptionOnTheGuestThreadReachesTheCaller) {
    // Whatever thread runs the body, the caller sees its exception.
    EXPECT_THROW(run_on_guest_stack([] { throw Error("from the guest"); }), Error);
}

TEST(HostStack, DepthForStack) {
    EXPECT_EQ(chain_depth_for_stack(0), 0u);
    EXPECT_EQ(chain_depth_for_stack(kHostStackReserve), 0u);
    EXPECT_EQ(chain_depth_for_stack(kHostStackReserve + 48 * kChainFrameAllowance), 48u);
    EXPECT_GE(chain_depth_for_stack(kGuestStackBytes - (std::size_t{1} << 20)), 4096u);
}

}  // namespace
}  // namespace quorvex::dispatch_test
