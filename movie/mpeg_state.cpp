#include "movie/mpeg_state.h"

#include <iostream>

#include "profile/env.h"
#include "hle/kernel/hle_registrar.h"

namespace varnel::movie {

MpegInstance* MpegState::find_instance(std::uint32_t handle) const {
    const auto found = instances.find(handle);
    return found != instances.end() ? found->second.get() : nullptr;
}

bool mpeg_trace_on() {
    static const bool on = env_set("TRACE_MPEG");
    return on;
}

void add_mpeg_function(HleRegistrar& registrar, std::string_view module,
                       const MpegFunction& function) {
    registrar.add(module, function.name, function.bind(kMpegTrace, function.name, function.traced));
}

}  // namespace varnel::movie
