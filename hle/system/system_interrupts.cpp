// "InterruptManager": the sub-interrupt handlers the kernel raises; for the vblank that is
// interrupt 30 at every vblank.

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/system/system_groups.h"

namespace varnel {
namespace {

constexpr const char* kInterrupts = "InterruptManager";
constexpr std::uint32_t kNoEntry = kernel_error::illegal_size;  // the console's 0x800200D2

// Registering again replaces the handler and its argument but keeps whether it is enabled.
std::uint32_t sceKernelRegisterSubIntrHandler(Kernel& k, std::uint32_t interrupt, std::uint32_t sub,
                                              std::uint32_t handler, std::uint32_t argument) {
    SubInterruptHandler& entry = k.sub_interrupt_handlers()[interrupt][sub];
    entry.handler = handler;
    entry.arg = argument;
    return 0;
}

std::uint32_t sceKernelReleaseSubIntrHandler(Kernel& k, std::uint32_t interrupt,
                                             std::uint32_t sub) {
    auto& table = k.sub_interrupt_handlers();
    const auto subs = table.find(interrupt);
    if (subs == table.end() || subs->second.erase(sub) == 0) return kNoEntry;
    if (subs->second.empty()) table.erase(subs);
    return 0;
}

std::uint32_t sceKernelEnableSubIntr(Kernel& k, std::uint32_t interrupt, std::uint32_t sub) {
    auto& table = k.sub_interrupt_handlers();
    const auto subs = table.find(interrupt);
    if (subs == table.end()) return kNoEntry;
    const auto entry = subs->second.find(sub);
    if (entry == subs->second.end()) return kNoEntry;
    entry->second.enabled = true;
    return 0;
}

}  // namespace

namespace system {

void register_interrupts(HleRegistrar& r) {
    r.add<&sceKernelRegisterSubIntrHandler>(kInterrupts, "sceKernelRegisterSubIntrHandler");
    r.add<&sceKernelReleaseSubIntrHandler>(kInterrupts, "sceKernelReleaseSubIntrHandler");
    r.add<&sceKernelEnableSubIntr>(kInterrupts, "sceKernelEnableSubIntr");
}

}  // namespace system
}  // namespace varnel
