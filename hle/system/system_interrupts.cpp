// "InterruptManager": the sub-interrupt handlers the kernel raises; for the vblank that is
// interrupt 30 at every vblank.

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/system/system_groups.h"

namespace varnel {
namespace {

constexpr const char* kInterrupts = "InterruptManager";
constexpr std::uint32_t kNoEntry = kernel_error::illegal_size;  // the console's 0x800200D2

namespace error {
constexpr std::uint32_t illegal_interrupt = 0x80020065;
constexpr std::uint32_t slot_taken = 0x80020067;
constexpr std::uint32_t no_sub_interrupts = 0x80020068;
}  // namespace error

constexpr std::uint32_t kVblankInterrupt = 30;

// What the console makes of each interrupt number below 67 as a home for sub-interrupt handlers:
// 'r' takes them, 'n' has none to take, 'i' is no interrupt a handler may name. Every other
// number is illegal too. A release names a few more numbers than a registration may (4, 6, 8 and
// 21), finding nothing there.
constexpr std::string_view kInterruptKinds =
    "nnnniniiinininniiiiiiiiiirinnnrinnnninnnnnnnnnnnnninnnnniiiiiinnnin";
constexpr std::string_view kReleaseKinds =
    "nnnnnnninnininniiiiiiniiirinnnrinnnninnnnnnnnnnnnninnnnniiiiiinnnin";

// The vblank interrupt has sixteen sub-interrupts for programs; some above them are the system's.
constexpr std::uint32_t kVblankSubInterrupts = 16;
// Every interrupt has this many sub-interrupt numbers a release may name.
constexpr std::uint32_t kSubInterrupts = 32;
constexpr std::array<std::uint32_t, 6> kSystemVblankSubs = {18, 19, 20, 24, 25, 26};

std::optional<std::uint32_t> refuse_slot(std::uint32_t interrupt, std::uint32_t sub) {
    if (interrupt >= kInterruptKinds.size() || kInterruptKinds[interrupt] == 'i')
        return error::illegal_interrupt;
    if (kInterruptKinds[interrupt] == 'n') return error::no_sub_interrupts;
    if (interrupt != kVblankInterrupt || sub < kVblankSubInterrupts) return std::nullopt;
    if (std::find(kSystemVblankSubs.begin(), kSystemVblankSubs.end(), sub) !=
        kSystemVblankSubs.end())
        return error::slot_taken;
    return error::illegal_interrupt;
}

// A slot that holds a handler is taken; one registered empty may be registered again, and keeps
// whether it is enabled.
std::uint32_t sceKernelRegisterSubIntrHandler(Kernel& k, std::uint32_t interrupt, std::uint32_t sub,
                                              std::uint32_t handler, std::uint32_t argument) {
    if (const auto refused = refuse_slot(interrupt, sub)) return *refused;
    SubInterruptHandler& entry = k.sub_interrupt_handlers()[interrupt][sub];
    if (entry.handler != 0) return error::slot_taken;
    entry.handler = handler;
    entry.arg = argument;
    return 0;
}

// A slot registered empty is released as one never registered.
std::uint32_t sceKernelReleaseSubIntrHandler(Kernel& k, std::uint32_t interrupt,
                                             std::uint32_t sub) {
    if (interrupt >= kReleaseKinds.size() || kReleaseKinds[interrupt] == 'i' ||
        sub >= kSubInterrupts)
        return error::illegal_interrupt;
    auto& table = k.sub_interrupt_handlers();
    const auto subs = table.find(interrupt);
    if (subs == table.end()) return error::no_sub_interrupts;
    const auto entry = subs->second.find(sub);
    if (entry == subs->second.end() || entry->second.handler == 0) return error::no_sub_interrupts;
    subs->second.erase(entry);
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
