// Corrupt and truncated raw DEFLATE streams: the inflater never throws, never writes outside
// its destination and never reports more than it was given.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "runtime/memory/inflate.h"
#include "runtime/memory/memory.h"

namespace {

constexpr std::uint32_t kRamSize = 32u << 20;
constexpr std::uint32_t kRamEnd = quorvex::GuestMemory::kRamBase + kRamSize;
constexpr std::uint32_t kDestination = 0x08200000;
constexpr std::uint32_t kGuard = 4096;
constexpr std::uint8_t kFill = 0x5A;

quorvex::GuestMemory& memory() {
    static quorvex::GuestMemory m(kRamSize);
    return m;
}

bool all_fill(std::uint32_t address, std::uint32_t size) {
    const std::uint8_t* bytes = memory().raw_pointer(address, size);
    return bytes != nullptr &&
           std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == kFill; });
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // The stream ends where RAM ends, so a truncated stream runs into unmapped memory.
    const std::uint32_t source = kRamEnd - static_cast<std::uint32_t>(size);
    memory().copy_in(source, {data, size});

    for (std::uint32_t capacity : {0u, 7u, 300u, 70000u}) {
        std::memset(memory().raw_pointer(kDestination - kGuard, capacity + 2 * kGuard), kFill,
                    capacity + 2 * kGuard);
        const quorvex::RawDeflateResult r =
            quorvex::inflate_raw_deflate(memory(), kDestination, capacity, source);
        check(r.status <= 2);
        check(r.produced <= capacity);
        check(r.consumed <= size);
        check(all_fill(kDestination - kGuard, kGuard));
        check(all_fill(kDestination + r.produced, capacity - r.produced + kGuard));
    }

    // A destination just before the end of the scratchpad: the limit is the mapped memory.
    const std::uint32_t scratch_end =
        quorvex::GuestMemory::kScratchpadBase + quorvex::GuestMemory::kScratchpadSize;
    const quorvex::RawDeflateResult r =
        quorvex::inflate_raw_deflate(memory(), scratch_end - 64, 1u << 20, source);
    check(r.produced <= 64);
    return 0;
}
