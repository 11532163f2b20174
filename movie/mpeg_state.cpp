/*
 * Finds the run's MPEG instances by guest handle and adds library functions under a temporarily
 * swapped trace hook.
 */
#include "movie/mpeg_state.h"

#include "hle/kernel/hle_registrar.h"
#include "profile/env.h"

namespace varnel::movie {

MpegInstance* MpegState::find_instance(std::uint32_t handle) const {
    const auto found = instances.find(handle);
    return found != instances.end() ? found->second.get() : nullptr;
}

// Evaluated once, on the first call; the answer then holds for the whole process.
bool mpeg_trace_on() {
    static const bool on = env_set("TRACE_MPEG");
    return on;
}

void add_mpeg_function(HleRegistrar& registrar, std::string_view module,
                       const MpegFunction& function) {
    const HleTraceHook before = registrar.trace_hook(module);
    // `traced` indexes the printer table, so it must stay below that table's size.
    registrar.trace(module,
                    mpeg_trace_on() ? kHleCallPrinters<kMpegTag>[function.traced] : nullptr);
    (registrar.*function.add)(module, function.name);
    // Otherwise the module's later functions would inherit this one's argument count.
    registrar.trace(module, before);
}

}  // namespace varnel::movie
