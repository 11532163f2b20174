// The guest's printf formatter: a small subset, as the console's kernel prints it.

#include <array>
#include <string>
#include <string_view>

#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/sysmem.h"
#include "runtime/base/error.h"
#include "runtime/cpu/context.h"

namespace varnel {
namespace {

constexpr std::uint32_t kStringLimit = 256;
// a1, a2, a3, t0, t1, t2, t3: the registers after the format.
constexpr unsigned kRegisterValues = 7;
constexpr std::string_view kSkipped = "-+ #0123456789.lhz";

std::uint32_t value_of(const quorvex::AllegrexContext& context, unsigned index) {
    return index >= 1 && index <= kRegisterValues ? context.gpr[4 + index] : 0;
}

}  // namespace

std::string format_guest_text(const quorvex::GuestMemory& memory,
                              const quorvex::AllegrexContext& context, const std::string& format) {
    std::string out;
    unsigned index = 1;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i++];
            continue;
        }
        const std::size_t start = i++;
        while (i < format.size() && kSkipped.find(format[i]) != std::string_view::npos) ++i;
        // Cut off inside a conversion: what it began is dropped.
        if (i == format.size()) break;
        const char conversion = format[i++];
        if (conversion == '%') {
            out += '%';
            continue;
        }
        const std::uint32_t value = value_of(context, index++);
        switch (conversion) {
        case 'x':
        case 'X':
        case 'p': out += quorvex::hex32(value); break;
        case 'c': out += static_cast<char>(value & 0xFF); break;
        case 'd':
        case 'i': out += std::to_string(static_cast<std::int32_t>(value)); break;
        case 'u': out += std::to_string(value); break;
        case 's': out += read_cstring(memory, value, kStringLimit); break;
        default: out.append(format, start, i - start); break;
        }
    }
    return out;
}

}  // namespace varnel
