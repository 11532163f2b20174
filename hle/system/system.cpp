// "UtilsForUser" (cache control and the time of day) and the order in which the system services
// register.

#include "hle/system/system.h"

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/system/rtc.h"
#include "hle/system/system_groups.h"
#include "overlay/support/overlay_support.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

constexpr const char* kUtils = "UtilsForUser";

std::uint32_t answer_zero() { return 0; }

// Guest code may have been replaced: slots without a translated module are looked up again,
// and installed overlays whose bytes changed are dropped. The range is not looked at.
std::uint32_t invalidate_instruction_cache(quorvex::Runtime& runtime) {
    forget_unmatched_overlays();
    revalidate_overlays(runtime);
    return 0;
}

// A pointer outside guest memory is neither followed nor refused: the answer is 0.
std::uint32_t sceKernelLibcTime(Kernel& k, GuestPtr<std::uint32_t> out) {
    if (out && !out.mapped()) return 0;
    const auto seconds =
        static_cast<std::uint32_t>(rtc::wall_clock_us(k) / rtc::kMicrosecondsPerSecond);
    if (out) out.store(seconds);
    return seconds;
}

// The data cache is not emulated; the ranges are checked as the console checks them.
std::uint32_t write_back_range(std::uint32_t, std::int32_t size) {
    return size < 0 ? 0x80000104 : 0;
}

std::uint32_t sceKernelDcacheInvalidateRange(std::uint32_t address, std::int32_t size) {
    constexpr std::uint64_t kUserEnd = 0x80000000;
    constexpr std::uint32_t kLine = 64;
    if (size == 0) return 0;
    if (size < 0 || address >= kUserEnd || std::uint64_t{address} + size > kUserEnd)
        return 0x800200D3;
    if (address % kLine != 0 || static_cast<std::uint32_t>(size) % kLine != 0) return 0x8002044C;
    return 0;
}

// The guest's timeval and timezone records.
struct TimeValue {
    std::uint32_t seconds;
    std::uint32_t microseconds;
};
struct TimeZone {
    std::uint32_t minutes_west;
    std::uint32_t dst_time;
};

std::uint32_t sceKernelLibcGettimeofday(Kernel& k, GuestPtr<TimeValue> time_value,
                                        GuestPtr<TimeZone> time_zone) {
    const std::uint64_t now = rtc::wall_clock_us(k);
    if (time_value)
        time_value.store({static_cast<std::uint32_t>(now / rtc::kMicrosecondsPerSecond),
                          static_cast<std::uint32_t>(now % rtc::kMicrosecondsPerSecond)});
    if (time_zone) time_zone.store({0, 0});
    return 0;
}

std::uint32_t sceKernelLibcClock(Kernel& k) { return static_cast<std::uint32_t>(k.now_us()); }

}  // namespace

namespace system {

void register_utils(HleRegistrar& r) {
    for (const char* name : {"sceKernelDcacheWritebackAll", "sceKernelDcacheWritebackInvalidateAll",
                             "sceKernelSetGPO"})
        r.add<&answer_zero>(kUtils, name);
    r.add<&sceKernelDcacheInvalidateRange>(kUtils, "sceKernelDcacheInvalidateRange");
    r.add<&write_back_range>(kUtils, "sceKernelDcacheWritebackRange");
    r.add<&write_back_range>(kUtils, "sceKernelDcacheWritebackInvalidateRange");
    r.add<&invalidate_instruction_cache>(kUtils, "sceKernelIcacheInvalidateAll");
    r.add<&invalidate_instruction_cache>(kUtils, "sceKernelIcacheInvalidateRange");
    r.add<&sceKernelLibcTime>(kUtils, "sceKernelLibcTime");
    r.add<&sceKernelLibcGettimeofday>(kUtils, "sceKernelLibcGettimeofday");
    r.add<&sceKernelLibcClock>(kUtils, "sceKernelLibcClock");
}

}  // namespace system

void register_system(HleRegistrar& r) {
    system::register_utils(r);
    system::register_process(r);
    system::register_interrupts(r);
    system::register_platform(r);
}

}  // namespace varnel
