#pragma once
// The console's small system modules: cache control and time of day, leaving the game,
// standard streams, the module manager, sub-interrupt handlers, power and clocks, impose,
// the console id, the utility's system parameters and the real-time clock.

namespace varnel {

class HleRegistrar;

void register_system(HleRegistrar& registrar);

}  // namespace varnel
