#pragma once
// Raw DEFLATE (no zlib or gzip wrapper) from guest memory into guest memory, as a host function
// working on guest data. Every read and write goes through GuestMemory, so the guest sees exactly
// the bytes its own routine would have stored and the write watch sees them too.

#include <cstdint>

namespace quorvex {

class GuestMemory;

struct RawDeflateResult {
    // 0 the final block ended; 1 the output limit was reached (capacity exhausted or the
    // destination left mapped memory); 2 the input is invalid or ends too early.
    std::uint8_t status = 0;
    std::uint32_t produced = 0;  // bytes written from the destination's start
    std::uint32_t consumed = 0;  // input bytes used, a partly used last byte included
};

inline constexpr std::uint8_t kInflateDone = 0;
inline constexpr std::uint8_t kInflateOutputFull = 1;
inline constexpr std::uint8_t kInflateBadInput = 2;

// The source has no length: it is read until the final block ends or the next byte is not
// mapped. Never throws for bad data; everything written before a failure stays written.
RawDeflateResult inflate_raw_deflate(GuestMemory& memory, std::uint32_t destination,
                                     std::uint32_t capacity, std::uint32_t source);

}  // namespace quorvex
