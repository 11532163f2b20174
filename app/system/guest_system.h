#pragma once
// The one owner of what a guest run keeps in the process: the runtime (with its own hook
// tables), the guest kernel, the overlay state, the switches read when the run starts and the
// edition that stays active for the run. The run sequence builds one per run, a test one per
// case. While it lives, varnel::kernel(), overlay support and active_variant() reach its parts;
// when it ends they are torn down in the reverse order of construction and the accessors reach
// nothing, so the next guest system starts from a fresh state.

#include <cstdint>
#include <memory>

namespace quorvex {
class Runtime;
}

namespace varnel {

class Kernel;
class OverlayState;
struct ProfileVariant;

class GuestSystem {
public:
    // A runtime with `ram_size` bytes of guest RAM, a kernel and an overlay state with their
    // switches read from the game's environment, and `edition` (null: the profile itself) made
    // the active edition. Only one guest system exists at a time: a second one throws
    // quorvex::Error, and so does a RAM size other than 32 or 64 MiB.
    explicit GuestSystem(std::uint32_t ram_size, const ProfileVariant* edition = nullptr);
    ~GuestSystem();
    GuestSystem(const GuestSystem&) = delete;
    GuestSystem& operator=(const GuestSystem&) = delete;

    quorvex::Runtime& runtime() noexcept;
    Kernel& kernel() noexcept;
    OverlayState& overlays() noexcept;
    const ProfileVariant* edition() const noexcept;

    // The guest system that exists now, or null.
    static GuestSystem* current() noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

}  // namespace varnel
