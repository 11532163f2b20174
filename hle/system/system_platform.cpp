// Power callbacks and clock frequencies, the power lock, impose settings, the console id and
// the utility's system parameters and module loads, with the real-time clock between them.

#include <bit>
#include <string_view>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/system/rtc.h"
#include "hle/system/system_groups.h"
#include "profile/game_profile.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;

constexpr const char* kPower = "scePower";
constexpr const char* kSuspend = "sceSuspendForUser";
constexpr const char* kImpose = "sceImpose";
constexpr const char* kPsid = "sceOpenPSID";
constexpr const char* kUtility = "sceUtility";

constexpr std::uint32_t kPowerCallbackArgument = 0x00001084;
constexpr std::uint32_t kBadParameter = 0x80110103;
constexpr std::uint32_t kBufferTooSmall = 0x80110102;
constexpr std::uint32_t kIllegalAddress = 0x800200D3;
constexpr std::uint32_t kNicknameParameter = 1;
constexpr std::uint32_t kFirstIntParameter = 2;
constexpr std::uint32_t kLastIntParameter = 10;
constexpr std::string_view kNickname = "Varnel";

// Only stored and read back: nothing runs faster or slower because of them. The run's
// kernel keeps them, so every run starts at the console's default clocks.
struct PowerClocks : RunPart {
    std::uint32_t pll_clock = 222;
    std::uint32_t cpu_clock = 222;
    std::uint32_t bus_clock = 111;
};

std::uint32_t answer_zero() { return 0; }

// The modules are part of the program, but the console's loader makes the caller wait, and the
// other ready threads run meanwhile.
void sceUtilityLoadModule(Kernel& k, AllegrexContext& context) { k.finish_after_wait(context, 0); }

std::uint32_t scePowerRegisterCallback(Kernel& k, std::uint32_t, std::int32_t callback) {
    k.notify_callback(callback, kPowerCallbackArgument);
    return 0;
}

std::uint32_t scePowerSetClockFrequency(PowerClocks& clocks, std::uint32_t pll, std::uint32_t cpu,
                                        std::uint32_t bus) {
    clocks.pll_clock = pll;
    clocks.cpu_clock = cpu;
    clocks.bus_clock = bus;
    return 0;
}

std::uint32_t scePowerGetCpuClockFrequencyInt(const PowerClocks& clocks) {
    return clocks.cpu_clock;
}
std::uint32_t scePowerGetBusClockFrequencyInt(const PowerClocks& clocks) {
    return clocks.bus_clock;
}
std::uint32_t scePowerGetPllClockFrequencyInt(const PowerClocks& clocks) {
    return clocks.pll_clock;
}

// The float result goes to f0.
std::uint32_t scePowerGetPllClockFrequencyFloat(const PowerClocks& clocks,
                                                AllegrexContext& context) {
    context.fpr[0] = std::bit_cast<std::uint32_t>(static_cast<float>(clocks.pll_clock));
    return 0;
}

std::uint32_t sceImposeGetLanguageMode(GuestPtr<std::uint32_t> language,
                                       GuestPtr<std::uint32_t> buttons) {
    if (language) language.store(game().system_language);
    if (buttons) buttons.store(game().confirm_button);
    return 0;
}

// The console's open identifier: 16 bytes.
struct OpenPsid {
    std::uint8_t bytes[16];
};

std::uint32_t sceOpenPSIDGetOpenPSID(GuestPtr<OpenPsid> out) {
    OpenPsid id;
    for (std::uint32_t i = 0; i < 16; ++i) id.bytes[i] = static_cast<std::uint8_t>(0x10 + i);
    out.store(id);
    return 0;
}

// The string parameter is the nickname alone, written only whole with its zero byte.
std::uint32_t sceUtilityGetSystemParamString(std::uint32_t id, GuestPtr<char> buffer,
                                             std::int32_t size) {
    log_once("utility-param-string",
             "[utility] sceUtilityGetSystemParamString (UNVERIFIED: no game traced yet)");
    if (id != kNicknameParameter) return kBadParameter;
    if (size <= static_cast<std::int32_t>(kNickname.size())) return kBufferTooSmall;
    const auto length = static_cast<std::uint32_t>(kNickname.size() + 1);
    if (!buffer.memory().contains(buffer.address(), length)) return kIllegalAddress;
    write_cstring(buffer.memory(), buffer.address(), kNickname, length);
    return 0;
}

// The integer parameters are ids 2 to 10; the program's own settings, 0 where it has none.
std::uint32_t sceUtilityGetSystemParamInt(std::uint32_t id, CheckedPtr<std::uint32_t> out) {
    if (id < kFirstIntParameter || id > kLastIntParameter) return kBadParameter;
    if (out.null()) return kIllegalAddress;
    std::uint32_t value = 0;
    if (id == 2) value = 1;
    if (id == 8) value = game().system_language;
    if (id == 9) value = game().confirm_button;
    out.store(value);
    return 0;
}

}  // namespace

namespace system {

void register_platform(HleRegistrar& r) {
    r.add<&scePowerRegisterCallback>(kPower, "scePowerRegisterCallback");
    r.add<&answer_zero>(kPower, "scePowerUnregisterCallback");
    for (const char* name :
         {"scePowerSetClockFrequency630", "scePowerSetClockFrequency", "scePower_EBD177D6"})
        r.add<&scePowerSetClockFrequency>(kPower, name);
    r.add<&scePowerGetCpuClockFrequencyInt>(kPower, "scePowerGetCpuClockFrequencyInt");
    r.add<&scePowerGetBusClockFrequencyInt>(kPower, "scePowerGetBusClockFrequencyInt");
    r.add<&scePowerGetPllClockFrequencyInt>(kPower, "scePowerGetPllClockFrequencyInt");
    r.add<&scePowerGetPllClockFrequencyFloat>(kPower, "scePowerGetPllClockFrequencyFloat");
    r.add<&answer_zero>(kPower, "scePowerCheckWlanCoexistenceClock");
    register_rtc_current_time(r);
    register_rtc_calendar(r);
    r.add<&answer_zero>(kSuspend, "sceKernelPowerLock");
    r.add<&answer_zero>(kSuspend, "sceKernelPowerUnlock");
    r.add<&answer_zero>(kImpose, "sceImposeSetLanguageMode");
    r.add<&sceImposeGetLanguageMode>(kImpose, "sceImposeGetLanguageMode");
    register_rtc_accumulative_time(r);
    r.add<&answer_zero>(kImpose, "sceImposeSetUMDPopup");
    r.add<&sceOpenPSIDGetOpenPSID>(kPsid, "sceOpenPSIDGetOpenPSID");
    r.add<&sceUtilityGetSystemParamString>(kUtility, "sceUtilityGetSystemParamString");
    r.add<&sceUtilityGetSystemParamInt>(kUtility, "sceUtilityGetSystemParamInt");
    for (const char* name : {"sceUtilityLoadModule", "sceUtilityLoadAvModule"})
        r.add<&sceUtilityLoadModule>(kUtility, name);
    r.add<&answer_zero>(kUtility, "sceUtilityUnloadModule");
    // Unloading the audio and video modules makes the caller wait as loading them does.
    r.add<&sceUtilityLoadModule>(kUtility, "sceUtilityUnloadAvModule");
}

}  // namespace system
}  // namespace varnel
