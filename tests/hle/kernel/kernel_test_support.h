#pragma once
// A fresh guest system per test: user memory [0x08900000, 0x0A000000) on 32 MiB of RAM, and a
// current thread "module_start" of priority 32 to act from. The kernel is the guest system's,
// so kernel() and the runtime's hooks reach it too.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/system/guest_system.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/nid_registry.h"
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

// A guest system whose imports are named from the compiled NID table and bound by the services
// a test registers; `call` reaches one as a guest call does.
class ImportTest : public KernelTest {
protected:
    static constexpr std::uint32_t kData = 0x08A00000;    // scratch memory for arguments
    static constexpr std::uint32_t kReturn = 0x08806000;  // where a call returns to
    static constexpr std::uint32_t kUnset = 0xDEADBEEF;   // v0 before a call, so a silent one shows

    // Names the imports, less the rows named in `without`, and opens the registrar.
    void bind_imports(std::initializer_list<std::string_view> without = {}) {
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table) {
            bool left_out = false;
            for (const std::string_view name : without) left_out = left_out || row.name == name;
            if (!left_out) runtime.nids().add(row.module, row.nid, row.name);
        }
        registrar.emplace(runtime, kernel);
    }

    static std::uint32_t nid_of(std::string_view module, std::string_view name) {
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            if (row.module == module && row.name == name) return row.nid;
        ADD_FAILURE() << module << "." << name << " is not in the NID table";
        return 0;
    }

    // Arguments in a0.., then the import; answers v0.
    std::uint32_t call(std::string_view module, std::string_view name,
                       std::initializer_list<std::uint32_t> arguments = {}) {
        unsigned r = quorvex::AllegrexContext::kA0;
        for (const std::uint32_t value : arguments) cpu().gpr[r++] = value;
        cpu().gpr[quorvex::AllegrexContext::kRa] = kReturn;
        cpu().gpr[quorvex::AllegrexContext::kV0] = kUnset;
        runtime.invoke_import(module, nid_of(module, name), cpu());
        return cpu().gpr[quorvex::AllegrexContext::kV0];
    }

    quorvex::GuestMemory& memory() { return runtime.memory(); }

    std::optional<HleRegistrar> registrar;
};

}  // namespace varnel::testing
