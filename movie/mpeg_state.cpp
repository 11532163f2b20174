#include "movie/mpeg_state.h"

#include <iostream>

#include "profile/env.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel::movie {

MpegState& mpeg_state() {
    static MpegState state;
    return state;
}

MpegInstance* find_instance(std::uint32_t handle) {
    const auto found = mpeg_state().instances.find(handle);
    return found != mpeg_state().instances.end() ? found->second.get() : nullptr;
}

MpegArgs read_mpeg_args(const quorvex::AllegrexContext& context) {
    MpegArgs args;
    for (std::size_t i = 0; i < args.reg.size(); ++i)
        args.reg[i] = context.gpr[quorvex::AllegrexContext::kA0 + i];
    return args;
}

bool mpeg_trace_on() {
    static const bool on = env_set("TRACE_MPEG");
    return on;
}

void finish_mpeg_traced(quorvex::AllegrexContext& context, std::string_view name,
                        const MpegArgs& args, std::size_t shown, std::uint32_t result,
                        std::string_view detail) {
    if (mpeg_trace_on()) {
        std::string line = "[mpeg] " + std::string(name) + "(";
        for (std::size_t i = 0; i < shown && i < args.reg.size(); ++i) {
            if (i != 0) line += ", ";
            line += quorvex::hex32(args[i]);
        }
        line += ") -> " + quorvex::hex32(result);
        if (!detail.empty()) line += " " + std::string(detail);
        std::cerr << line << '\n';
    }
    kernel().finish(context, result);
}

void add_mpeg_function(HleRegistrar& registrar, std::string_view module,
                       const MpegFunction& function) {
    registrar.add(module, function.name,
                  [function](quorvex::Runtime& runtime, quorvex::AllegrexContext& context) {
                      const MpegArgs args = read_mpeg_args(context);
                      const MpegAnswer answer = function.handler(runtime, args);
                      finish_mpeg_traced(context, function.name, args, function.traced,
                                         answer.result, answer.detail);
                  });
}

}  // namespace varnel::movie
