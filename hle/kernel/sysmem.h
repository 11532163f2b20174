#pragma once
// The system-memory modules: partition memory blocks and free-memory queries, the SDK version
// setters, the kernel's text output, the power tick and the volatile-memory lock, and the DMA
// copy. Memory blocks live in the kernel's allocator; these functions only pass guest
// arguments to it and its answers back.

#include <cstdint>
#include <string>

namespace quorvex {
class GuestMemory;
struct AllegrexContext;
}  // namespace quorvex

namespace varnel {

class HleRegistrar;
class Kernel;

// Registers "SysMemUserForUser", "sceSuspendForUser" (power tick, volatile memory) and
// "sceDmac".
void register_sysmem(HleRegistrar& registrar);

// The guest's printf: %d %i %u %x %X %p %c %s and %% with flags, width, precision and length
// skipped; values come from a1 to t3 and are 0 from the eighth on. Words print as "0x" and
// eight upper-case digits; an unknown conversion is copied as it stands.
std::string format_guest_text(const quorvex::GuestMemory& memory,
                              const quorvex::AllegrexContext& context, const std::string& format);

// Told when a traced DMA copy reads video memory: (destination, source, size). The graphics
// engine installs its record of VRAM copies here for the run of `kernel`; with none installed
// nothing is noted.
using VramCopyObserver = void (*)(std::uint32_t destination, std::uint32_t source,
                                  std::uint32_t size);
void set_vram_copy_observer(Kernel& kernel, VramCopyObserver observer);

// The SDK version the program of `kernel`'s run says it was built with; 0 while it said none.
std::uint32_t compiled_sdk_version(const Kernel& kernel) noexcept;

// Whether the 4 MiB volatile memory area is lent to the guest of `kernel` now.
bool volatile_memory_locked(const Kernel& kernel) noexcept;

}  // namespace varnel
