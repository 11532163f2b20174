// Thread-manager functions for time: the system clock and its conversions, callbacks and
// virtual timers, the interrupt switches and the kernel library's memory copy and fill.

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/threadman.h"
#include "hle/kernel/threadman_groups.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using quorvex::GuestMemory;

using threadman::kKernelLibrary;
using threadman::kNameLimit;
using threadman::kThreads;

constexpr std::uint32_t kUnknownCallback = 0x800201A1;
constexpr std::uint32_t kUnknownVTimer = 0x800201BE;
constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
// The console has been up for about three minutes when a program starts; the guest's system
// time counts from there, while the kernel's clock, its vblanks and its pacing start at 0.
constexpr std::uint64_t kUptimeAtStartUs = 183566489;

std::uint64_t system_time(const Kernel& k) { return kUptimeAtStartUs + k.work_now_us(); }

// NULL is as illegal as an address outside memory.
std::uint32_t sceKernelGetSystemTime(Kernel& k, CheckedPtr<std::uint64_t> time) {
    if (time.null()) return kHleIllegalAddress;
    time.store(system_time(k));
    return 0;
}

std::uint64_t sceKernelGetSystemTimeWide(Kernel& k) { return system_time(k); }

std::uint32_t sceKernelGetSystemTimeLow(Kernel& k) {
    return static_cast<std::uint32_t>(system_time(k));
}

void store_clock_parts(std::uint64_t value, GuestPtr<std::uint32_t> seconds,
                       GuestPtr<std::uint32_t> microseconds) {
    if (seconds) seconds.store(static_cast<std::uint32_t>(value / kMicrosecondsPerSecond));
    if (microseconds)
        microseconds.store(static_cast<std::uint32_t>(value % kMicrosecondsPerSecond));
}

// The clock is a 64-bit value, low word first; it must be given, the parts may be left out.
std::uint32_t sceKernelSysClock2USec(CheckedPtr<std::uint64_t> clock,
                                     CheckedPtr<std::uint32_t> seconds,
                                     CheckedPtr<std::uint32_t> microseconds) {
    if (clock.null()) return kHleIllegalAddress;
    store_clock_parts(clock.load(), seconds, microseconds);
    return 0;
}

// Clock values are microseconds.
std::uint64_t sceKernelUSec2SysClockWide(std::uint32_t microseconds) { return microseconds; }

std::uint32_t sceKernelSysClock2USecWide(std::uint64_t value, CheckedPtr<std::uint32_t> seconds,
                                         CheckedPtr<std::uint32_t> microseconds) {
    store_clock_parts(value, seconds, microseconds);
    return 0;
}

// The handler and its argument are the guest's, kept as numbers.
std::int32_t sceKernelCreateCallback(Kernel& k, CheckedPtr<char> name, std::uint32_t handler,
                                     std::uint32_t argument) {
    const std::int32_t uid = k.allocate_uid();
    Callback callback;
    callback.name = read_cstring(name.memory(), name.address(), kNameLimit);
    callback.handler = handler;
    callback.common = argument;
    callback.thread = k.current_uid();
    k.callbacks().emplace(uid, std::move(callback));
    return uid;
}

std::uint32_t sceKernelDeleteCallback(Kernel& k, std::int32_t uid) {
    return k.callbacks().erase(uid) != 0 ? 0 : kUnknownCallback;
}

std::int32_t sceKernelCreateVTimer(Kernel& k, CheckedPtr<char> name) {
    const std::int32_t uid = k.allocate_uid();
    VTimer timer;
    timer.name = read_cstring(name.memory(), name.address(), kNameLimit);
    k.vtimers().emplace(uid, std::move(timer));
    return uid;
}

std::uint32_t sceKernelStartVTimer(Kernel& k, std::int32_t uid) {
    const auto it = k.vtimers().find(uid);
    if (it == k.vtimers().end()) return kUnknownVTimer;
    if (it->second.active) return 1;
    it->second.active = true;
    it->second.start = k.now_us();
    return 0;
}

std::uint32_t sceKernelSetVTimerHandlerWide(Kernel& k, std::int32_t uid, std::uint32_t,
                                            std::uint64_t schedule, std::uint32_t handler,
                                            std::uint32_t common) {
    const auto it = k.vtimers().find(uid);
    if (it == k.vtimers().end()) return kUnknownVTimer;
    it->second.schedule = schedule;
    it->second.handler = handler;
    it->second.common = common;
    return 0;
}

std::uint32_t sceKernelCpuSuspendIntr(Kernel& k) {
    const bool was = k.interrupts_enabled();
    k.set_interrupts_enabled(false);
    return was ? 1 : 0;
}

std::uint32_t sceKernelCpuResumeIntr(Kernel& k, std::uint32_t state) {
    k.set_interrupts_enabled(state != 0);
    return 0;
}

std::uint32_t sceKernelIsCpuIntrEnable(Kernel& k) { return k.interrupts_enabled() ? 1 : 0; }

// Byte by byte upwards, so an overlapping copy to a higher address repeats the first bytes as
// the console's does.
// The answer is the destination's address. A byte outside memory raises the memory error.
std::uint32_t sceKernelMemcpy(GuestMemory& memory, GuestPtr<std::uint8_t> destination,
                              GuestPtr<std::uint8_t> source, std::uint32_t count) {
    const std::uint32_t to = destination.address();
    const std::uint32_t from = source.address();
    for (std::uint32_t i = 0; i < count; ++i) memory.store8(to + i, memory.load8(from + i));
    return to;
}

std::uint32_t sceKernelMemset(GuestMemory& memory, GuestPtr<std::uint8_t> destination,
                              std::uint32_t value, std::uint32_t count) {
    const std::uint32_t to = destination.address();
    for (std::uint32_t i = 0; i < count; ++i)
        memory.store8(to + i, static_cast<std::uint8_t>(value));
    return to;
}

}  // namespace

namespace threadman {

void register_time(HleRegistrar& r) {
    r.add<&sceKernelGetSystemTime>(kThreads, "sceKernelGetSystemTime");
    r.add<&sceKernelGetSystemTimeWide>(kThreads, "sceKernelGetSystemTimeWide");
    r.add<&sceKernelGetSystemTimeLow>(kThreads, "sceKernelGetSystemTimeLow");
    r.add<&sceKernelSysClock2USec>(kThreads, "sceKernelSysClock2USec");
    r.add<&sceKernelUSec2SysClockWide>(kThreads, "sceKernelUSec2SysClockWide");
    r.add<&sceKernelSysClock2USecWide>(kThreads, "sceKernelSysClock2USecWide");
}

void register_callbacks_and_timers(HleRegistrar& r) {
    r.add<&sceKernelCreateCallback>(kThreads, "sceKernelCreateCallback");
    r.add<&sceKernelDeleteCallback>(kThreads, "sceKernelDeleteCallback");
    r.add<&sceKernelCreateVTimer>(kThreads, "sceKernelCreateVTimer");
    r.add<&sceKernelStartVTimer>(kThreads, "sceKernelStartVTimer");
    r.add<&sceKernelSetVTimerHandlerWide>(kThreads, "sceKernelSetVTimerHandlerWide");
}

void register_kernel_library(HleRegistrar& r) {
    register_thread_stacks(r);
    r.add<&sceKernelCpuSuspendIntr>(kKernelLibrary, "sceKernelCpuSuspendIntr");
    r.add<&sceKernelCpuResumeIntr>(kKernelLibrary, "sceKernelCpuResumeIntr");
    r.add<&sceKernelCpuResumeIntr>(kKernelLibrary, "sceKernelCpuResumeIntrWithSync");
    r.add<&sceKernelIsCpuIntrEnable>(kKernelLibrary, "sceKernelIsCpuIntrEnable");
    r.add<&sceKernelMemcpy>(kKernelLibrary, "sceKernelMemcpy");
    r.add<&sceKernelMemset>(kKernelLibrary, "sceKernelMemset");
}

}  // namespace threadman
}  // namespace varnel
