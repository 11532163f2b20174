/*
 * Captures a call's argument words, formats them with the result as a trace line and hands that
 * result to the guest.
 */
#include "movie/traced_call.h"

#include <iostream>

#include "runtime/base/error.h"

namespace varnel::movie {

CallWords call_words(const quorvex::AllegrexContext& context) {
    CallWords words;
    // Copies consecutive registers from a0 on, however many arguments the function takes.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = context.gpr[quorvex::AllegrexContext::kA0 + i];
    return words;
}

std::string traced_call_line(std::string_view tag, std::string_view name, const CallWords& words,
                             std::size_t shown, std::uint32_t result, std::string_view detail) {
    std::string line = std::string(tag) + " " + std::string(name) + "(";
    // A `shown` above the seven captured words is cut to seven.
    for (std::size_t i = 0; i < shown && i < words.size(); ++i) {
        if (i != 0) line += ", ";
        line += quorvex::hex32(words[i]);
    }
    line += ") -> " + quorvex::hex32(result);
    if (!detail.empty()) line += " " + std::string(detail);
    return line;
}

void finish_traced(quorvex::AllegrexContext& context, bool tracing, std::string_view tag,
                   std::string_view name, const CallWords& words, std::size_t shown,
                   std::uint32_t result, std::string_view detail) {
    // The line is built only while tracing, but the guest gets its answer either way.
    if (tracing) std::cerr << traced_call_line(tag, name, words, shown, result, detail) << '\n';
    kernel().finish(context, result);
}

}  // namespace varnel::movie
