// Formats arbitrary guest format texts with arbitrary argument registers: %s may point
// anywhere, so unmapped reads raise the guest memory error and nothing else may go wrong.
#include <cstdint>
#include <cstring>
#include <string>

#include "hle/kernel/sysmem.h"
#include "runtime/base/error.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static quorvex::GuestMemory memory(32u << 20);
    static const bool filled = [] {
        const char text[] = "a guest string";
        for (std::uint32_t i = 0; i < sizeof text; ++i)
            memory.store8(0x08800000 + i, static_cast<std::uint8_t>(text[i]));
        return true;
    }();
    (void)filled;
    quorvex::AllegrexContext context;
    const std::size_t words = size < 28 ? size / 4 : 7;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t value;
        std::memcpy(&value, data + 4 * i, 4);
        // Most values point at the guest string, so that %s is reached with mapped memory too.
        context.gpr[5 + i] = (value & 1) != 0 ? 0x08800000 + (value >> 28) : value;
    }
    const std::string format(reinterpret_cast<const char*>(data) + 4 * words, size - 4 * words);
    try {
        varnel::format_guest_text(memory, context, format);
    } catch (const quorvex::Error&) {}
    return 0;
}
