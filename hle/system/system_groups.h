#pragma once
// The system services' registration groups, shared by their source files only.

namespace varnel {
class HleRegistrar;
}

namespace varnel::system {

void register_utils(HleRegistrar& registrar);
// Leaving the game, the standard stream descriptors and the module manager.
void register_process(HleRegistrar& registrar);
void register_interrupts(HleRegistrar& registrar);
// Power, clocks, impose, console id and the utility's parameters, with the real-time clock.
void register_platform(HleRegistrar& registrar);

// "sceRtcGetCurrentClockLocalTime" and "sceRtcGetCurrentTick".
void register_rtc_current_time(HleRegistrar& registrar);
void register_rtc_accumulative_time(HleRegistrar& registrar);

}  // namespace varnel::system
