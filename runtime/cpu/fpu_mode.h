#pragma once
// The guest FPU's rounding mode (fcr31 bits 0-1) and flush bit (FS, bit 24) carried out by the
// host's own floating-point state, so that every single-precision operation of guest code (the
// interpreter's steps and the helpers translated code calls) rounds and flushes as the console
// does at no cost per instruction. Guest code runs inside a GuestFpuMode, which sets the host
// state from fcr31 and gives the host its default back at the end; a host call from guest code
// (an HLE function, a kernel switch) runs inside a HostFpuMode, which sets the default for it and
// applies the fcr31 found afterwards (another thread's, after a switch). A ctc1 to fcr31 applies
// the new mode at once (`fpu_write_fcr31`, fpu.h).
//
// The exceptions guest operations raise are the host's too: its sticky flags gather them while
// guest code runs and are carried into fcr31's cause and flag fields whenever guest code hands
// over to the host (and at a cfc1 of fcr31), so that no instruction pays for them. The cause
// field thus holds what the operations since the last hand-over raised, which for the usual
// ctc1 / operation / cfc1 sequence is the last operation's.
//
// The host's default is round to nearest with denormals kept, as C code expects.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

#include "runtime/cpu/context.h"

namespace quorvex {

inline constexpr std::uint32_t kFcr31RoundingMask = 0x00000003u;
inline constexpr std::uint32_t kFcr31FlushBit = 0x01000000u;

#if defined(__x86_64__) || defined(__i386__)

// MXCSR: rounding control (bits 13-14), flush results to zero (15), denormal inputs are zero (6).
inline constexpr std::uint32_t kHostFpModeMask = 0x6000u | 0x8000u | 0x0040u;

// The MXCSR mode bits for an fcr31: guest 0 nearest, 1 toward zero, 2 up, 3 down against the
// host's 0 nearest, 1 down, 2 up, 3 toward zero; FS flushes tiny results and tiny operands.
constexpr std::uint32_t host_fp_mode_bits(std::uint32_t fcr31) noexcept {
    constexpr std::uint32_t kRounding[4] = {0x0000u, 0x6000u, 0x4000u, 0x2000u};
    return kRounding[fcr31 & kFcr31RoundingMask] | ((fcr31 & kFcr31FlushBit) != 0 ? 0x8040u : 0u);
}

// Sets the host's mode bits; the others (exception masks and flags) stay.
inline void set_host_fp_mode_bits(std::uint32_t bits) noexcept {
    const std::uint32_t now = _mm_getcsr();
    const std::uint32_t want = (now & ~kHostFpModeMask) | bits;
    if (want != now) _mm_setcsr(want);
}

// The exceptions raised since the last call, as fcr31's five-bit order (bit 0 inexact, 1
// underflow, 2 overflow, 3 division by zero, 4 invalid), and the host's flags cleared.
inline std::uint32_t take_host_fp_exceptions() noexcept {
    const std::uint32_t now = _mm_getcsr();
    if ((now & 0x3Du) == 0) return 0;
    _mm_setcsr(now & ~0x3Fu);
    // MXCSR: invalid 0, denormal operand 1 (no guest counterpart), division 2, overflow 3,
    // underflow 4, inexact 5.
    return ((now >> 5) & 1u) | (((now >> 4) & 1u) << 1) | (((now >> 3) & 1u) << 2) |
           (((now >> 2) & 1u) << 3) | ((now & 1u) << 4);
}

// Raises invalid on the host, for what the guest's FPU counts as invalid and the host does not.
inline void raise_host_invalid() noexcept { _mm_setcsr(_mm_getcsr() | 1u); }

#else

inline void raise_host_invalid() noexcept { std::feraiseexcept(FE_INVALID); }

inline std::uint32_t take_host_fp_exceptions() noexcept {
    const int now = std::fetestexcept(FE_ALL_EXCEPT);
    if (now == 0) return 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    return ((now & FE_INEXACT) ? 1u : 0u) | ((now & FE_UNDERFLOW) ? 2u : 0u) |
           ((now & FE_OVERFLOW) ? 4u : 0u) | ((now & FE_DIVBYZERO) ? 8u : 0u) |
           ((now & FE_INVALID) ? 16u : 0u);
}

constexpr std::uint32_t host_fp_mode_bits(std::uint32_t fcr31) noexcept {
    return fcr31 & kFcr31RoundingMask;  // no flush control through <cfenv>
}

inline void set_host_fp_mode_bits(std::uint32_t bits) noexcept {
    constexpr int kRounding[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    const int want = kRounding[bits & kFcr31RoundingMask];
    if (std::fegetround() != want) std::fesetround(want);
}

#endif

// The guest's mode from this fcr31 on the host, until the next change.
inline void apply_guest_fpu_mode(std::uint32_t fcr31) noexcept {
    set_host_fp_mode_bits(host_fp_mode_bits(fcr31));
}
// The host's default mode.
inline void apply_host_fpu_mode() noexcept { set_host_fp_mode_bits(host_fp_mode_bits(0)); }

inline constexpr unsigned kFcr31FlagShift = 2;
inline constexpr unsigned kFcr31CauseShift = 12;
inline constexpr std::uint32_t kFcr31CauseMask = 0x1Fu << kFcr31CauseShift;

// What guest code raised since the last hand-over goes into fcr31: the cause field is replaced
// and the flags gather. Nothing raised leaves fcr31 as it was.
inline void collect_guest_fp_exceptions(AllegrexContext& context) noexcept {
    const std::uint32_t raised = take_host_fp_exceptions();
    if (raised == 0) return;
    context.fcr31 = (context.fcr31 & ~kFcr31CauseMask) | (raised << kFcr31CauseShift) |
                    (raised << kFcr31FlagShift);
}

namespace fpu_mode_detail {
// Whether this thread runs guest code now (inside a GuestFpuMode and no HostFpuMode within it).
// Per thread, as the host state it stands for belongs to the thread.
inline bool& in_guest_code() noexcept {
    thread_local bool in_guest = false;
    return in_guest;
}
}  // namespace fpu_mode_detail

// Guest code runs in its scope: the context's mode on entry, and on leaving (also by an
// exception) the host's default again. Entered from guest code, where the host already has the
// guest's mode, it changes nothing, so that the dispatch loop enters the mode once for all the
// calls and interpreter runs inside it.
class GuestFpuMode {
public:
    explicit GuestFpuMode(AllegrexContext& context) noexcept
        : context(context), outer(fpu_mode_detail::in_guest_code()) {
        if (outer) return;
        fpu_mode_detail::in_guest_code() = true;
        take_host_fp_exceptions();  // the host's own are not the guest's
        apply_guest_fpu_mode(context.fcr31);
    }
    ~GuestFpuMode() {
        if (outer) return;
        fpu_mode_detail::in_guest_code() = false;
        collect_guest_fp_exceptions(context);
        apply_host_fpu_mode();
    }
    GuestFpuMode(const GuestFpuMode&) = delete;
    GuestFpuMode& operator=(const GuestFpuMode&) = delete;

private:
    AllegrexContext& context;
    bool outer;
};

// A host call from guest code runs in its scope: the host's default inside, then the mode of the
// context as the call leaves it. Called from host code, it changes nothing.
class HostFpuMode {
public:
    explicit HostFpuMode(AllegrexContext& context) noexcept
        : context(context), from_guest(fpu_mode_detail::in_guest_code()) {
        if (!from_guest) return;
        fpu_mode_detail::in_guest_code() = false;
        collect_guest_fp_exceptions(context);
        apply_host_fpu_mode();
    }
    ~HostFpuMode() {
        if (!from_guest) return;
        fpu_mode_detail::in_guest_code() = true;
        take_host_fp_exceptions();  // what the call raised stays the host's
        apply_guest_fpu_mode(context.fcr31);
    }
    HostFpuMode(const HostFpuMode&) = delete;
    HostFpuMode& operator=(const HostFpuMode&) = delete;

private:
    AllegrexContext& context;
    bool from_guest;
};

}  // namespace quorvex
