#include "app/system/guest_system.h"

#include "hle/kernel/kernel.h"
#include "overlay/support/overlay_support.h"
#include "profile/editions.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

// The guest system that exists now: set by its Binding once all its parts are built and cleared
// before any is torn down, so it never outlives its run; it keeps no state of its own.
GuestSystem* g_current = nullptr;

}  // namespace

struct GuestSystem::Impl {
    // Makes the parts current once all of them are built, and lets go of them before any is
    // torn down, so that no accessor ever reaches a part under construction or destruction.
    struct Binding {
        Binding(GuestSystem& owner, Impl& parts) {
            set_active_variant(parts.edition);
            set_current_kernel(&parts.kernel);
            set_current_overlay_state(&parts.overlays);
            g_current = &owner;
        }
        ~Binding() {
            g_current = nullptr;
            set_current_overlay_state(nullptr);
            set_current_kernel(nullptr);
            set_active_variant(nullptr);
        }
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;
    };

    Impl(GuestSystem& owner, std::uint32_t ram_size, const ProfileVariant* active_edition)
        : runtime(ram_size),
          kernel(KernelSettings::from_environment()),
          overlays(OverlaySettings::from_environment()),
          edition(active_edition),
          binding(owner, *this) {}

    // The runtime comes first and so goes last: the kernel keeps a pointer to it and its
    // guest memory, and the overlay state describes functions registered in it.
    quorvex::Runtime runtime;
    Kernel kernel;
    OverlayState overlays;
    const ProfileVariant* edition;
    Binding binding;
};

GuestSystem::GuestSystem(std::uint32_t ram_size, const ProfileVariant* edition) {
    if (g_current != nullptr)
        throw quorvex::Error("A guest system exists already; only one runs at a time");
    impl = std::make_unique<Impl>(*this, ram_size, edition);
}

GuestSystem::~GuestSystem() = default;

quorvex::Runtime& GuestSystem::runtime() noexcept { return impl->runtime; }
Kernel& GuestSystem::kernel() noexcept { return impl->kernel; }
OverlayState& GuestSystem::overlays() noexcept { return impl->overlays; }
const ProfileVariant* GuestSystem::edition() const noexcept { return impl->edition; }

GuestSystem* GuestSystem::current() noexcept { return g_current; }

}  // namespace varnel
