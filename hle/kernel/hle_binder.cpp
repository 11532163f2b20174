/*
 * Turns one traced call into a line of text, name and argument registers first, then result and
 * detail where present, and prints it to stderr behind a tag.
 */
#include "hle/kernel/hle_binder.h"

#include <algorithm>
#include <iostream>

#include "runtime/base/error.h"

namespace varnel {

std::string format_hle_call(const HleTracedCall& call, std::optional<unsigned> shown) {
    // Capped at the size of the registers array, so a larger request cannot index past it.
    const unsigned count = std::min(shown.value_or(call.argument_registers), kHleRegisterArguments);
    std::string line(call.name);
    line += '(';
    for (unsigned i = 0; i < count; ++i) {
        if (i != 0) line += ", ";
        line += quorvex::hex32(call.registers[i]);
    }
    line += ')';
    if (call.result) {
        line += " -> ";
        if (*call.result > 0xFFFFFFFFu) {
            line += quorvex::hex32(static_cast<std::uint32_t>(*call.result >> 32));
            // Drops the second 0x so both halves read as one number: 0x00000001 and 0x00000002
            // give 0x0000000100000002.
            line += quorvex::hex32(static_cast<std::uint32_t>(*call.result)).substr(2);
        } else {
            line += quorvex::hex32(static_cast<std::uint32_t>(*call.result));
        }
    }
    if (!call.detail.empty()) {
        line += ' ';
        line += call.detail;
    }
    return line;
}

void print_hle_call(std::string_view tag, const HleTracedCall& call, unsigned shown) {
    std::cerr << tag << ' ' << format_hle_call(call, shown) << '\n';
}

}  // namespace varnel
