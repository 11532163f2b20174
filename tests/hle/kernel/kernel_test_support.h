#pragma once
// A fresh guest system per test: user memory [0x08900000, 0x0A000000) on 32 MiB of RAM, and a
// current thread "module_start" of priority 32 to act from. The kernel is the guest system's,
// so kernel() and the runtime's hooks reach it too.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hle/guest_system.h"
#include "hle/kernel/kernel.h"
#include "runtime/runtime.h"

namespace varnel::testing {

inline constexpr std::uint32_t kImageEnd = 0x08900000;
inline constexpr std::uint32_t kEntry = 0x08804000;
inline constexpr std::uint32_t kGp = 0x0880F000;

class KernelTest : public ::testing::Test {
protected:
    KernelTest() { kernel.install(runtime, kGp, kImageEnd); }

    quorvex::AllegrexContext& cpu() { return runtime.cpu(); }

    // Makes "module_start" current, as the system installation does.
    Thread& boot() {
        kernel.start_loader_thread(cpu(), kEntry);
        return *kernel.current_thread();
    }

    // A started (ready) thread; its entry tells it apart in the live pc after a switch.
    Thread& spawn(const std::string& name, std::uint32_t priority) {
        const std::uint32_t entry = kEntry + 0x100 * (++spawned);
        const int uid = kernel.create_thread(name, entry, priority, 0x1000, 0, kGp);
        EXPECT_GT(uid, 0) << name;
        EXPECT_EQ(kernel.start_thread(cpu(), uid, 0, 0), 0) << name;
        return *kernel.find_thread(uid);
    }

    // Puts a thread into a wait as a service would after queueing it.
    void park(Thread& thread, WaitState wait) {
        thread.status = ThreadStatus::waiting;
        thread.wait = std::move(wait);
    }

    static WaitState wait_on(WaitKind kind, std::int32_t object, std::uint32_t count = 0,
                             std::uint32_t mode = 0, std::uint32_t result_address = 0) {
        WaitState wait;
        wait.kind = kind;
        wait.object = object;
        wait.count = count;
        wait.mode = mode;
        wait.result_address = result_address;
        return wait;
    }

    // The current thread sleeps; whoever the scheduler picks becomes current.
    void sleep_current() { kernel.block(cpu(), wait_on(WaitKind::sleep, 0), 0); }

    std::string current_name() {
        const Thread* thread = kernel.current_thread();
        return thread != nullptr ? thread->name : std::string("<none>");
    }

    // Names of the ready threads in the order the scheduler would pick them.
    std::vector<std::string> ready_order() {
        std::vector<std::string> order;
        std::vector<Thread*> taken;
        while (Thread* best = kernel.best_ready_thread()) {
            order.push_back(best->name);
            best->status = ThreadStatus::dormant;
            taken.push_back(best);
        }
        for (Thread* thread : taken) thread->status = ThreadStatus::ready;
        return order;
    }

    std::uint32_t v0_of(const Thread& thread) const {
        return thread.context.gpr[quorvex::AllegrexContext::kV0];
    }

    GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    Kernel& kernel = system.kernel();
    std::uint32_t spawned = 0;
};

}  // namespace varnel::testing
