#pragma once
// The movie services' typed functions with their trace line. A function is written over its
// guest arguments as the binder reads them (hle/kernel/hle_binder.h) and answers at once with a
// MovieAnswer; bound with its name, it answers the guest with the result and, while the
// service's trace is on, first prints
//
//     [tag] name(a0, a1, ...) -> result detail
//
// with the first `shown` argument words of the call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/kernel.h"

namespace varnel::movie {

// What a function that answers at once gives back.
struct MovieAnswer {
    std::uint32_t result = 0;
    std::string detail;
};

// The argument words a0..a3, t0..t2 of a call, as the trace line shows them.
using CallWords = std::array<std::uint32_t, 7>;
CallWords call_words(const quorvex::AllegrexContext& context);

// The trace line (without its end of line).
std::string traced_call_line(std::string_view tag, std::string_view name, const CallWords& words,
                             std::size_t shown, std::uint32_t result, std::string_view detail);

// Prints the trace line when `tracing`, then answers the guest with `result`.
void finish_traced(quorvex::AllegrexContext& context, bool tracing, std::string_view tag,
                   std::string_view name, const CallWords& words, std::size_t shown,
                   std::uint32_t result, std::string_view detail);

// How a service's trace line begins and whether its trace is on.
struct MovieTrace {
    std::string_view tag;
    bool (*on)();
};

template <auto Function>
struct TracedCall;

template <typename... Params, MovieAnswer (*Function)(Params...)>
struct TracedCall<Function> {
    static quorvex::HleFunction bind(MovieTrace trace, std::string_view name, std::size_t shown) {
        return [trace, name, shown](quorvex::Runtime& runtime, quorvex::AllegrexContext& context) {
            const CallWords words = call_words(context);
            const MovieAnswer answer =
                std::apply(Function, read_hle_arguments<Params...>(runtime, context));
            finish_traced(context, trace.on(), trace.tag, name, words, shown, answer.result,
                          answer.detail);
        };
    }
};

}  // namespace varnel::movie
