#pragma once
// Installing translated overlay modules on demand. At start-up the overlay folder is indexed
// by file name (or loaded whole); when the dispatcher finds no code at an address inside an
// overlay slot, the guest bytes there are hashed, the matching library is loaded and
// registered, and the dispatcher tries again. Overlays the guest replaces are unregistered when
// revalidation notices them. Everything here runs on the main thread; libraries stay loaded
// until the process ends, but what a run knows about them lives in its OverlayState.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace quorvex {
class GuestMemory;
class Runtime;
struct AllegrexContext;
}  // namespace quorvex

namespace varnel {

// The game layer's chance to supply code for an address before the overlays are searched.
using CodeMissHook = bool (*)(quorvex::Runtime& runtime, quorvex::AllegrexContext& context,
                              std::uint32_t pc);

// The overlay switches, read from the game's environment when a guest system starts.
struct OverlaySettings {
    // OVERLAY_DIR when set and not empty, else "overlays" beside the program, else "overlays".
    std::filesystem::path directory = "overlays";
    bool eager_load = false;  // OVERLAY_EAGER_LOAD is exactly "1": load every library at the scan

    static OverlaySettings from_environment();
};

// What overlay support knows during one run: the switches, the libraries indexed and loaded,
// the overlays installed per slot, the misses reported and the game layer's code-miss hook.
// The guest system owns one; the functions below act on the current one and throw
// quorvex::Error when there is none.
class OverlayState {
public:
    explicit OverlayState(OverlaySettings settings = {});
    ~OverlayState();
    OverlayState(const OverlayState&) = delete;
    OverlayState& operator=(const OverlayState&) = delete;

    const OverlaySettings& settings() const noexcept;

    // Defined and read by overlay support's own source only.
    struct Impl;
    Impl& details() noexcept { return *impl; }

private:
    std::unique_ptr<Impl> impl;
};

// Makes `state` (null: none) the one the functions below act on. The guest system calls this
// when it starts and ends; a state that is destroyed while current clears it.
void set_current_overlay_state(OverlayState* state) noexcept;

// Scans the overlay folder and installs the runtime's missing-function and unsupported-
// instruction hooks. Called once, after the kernel is installed.
void install_overlay_support(quorvex::Runtime& runtime);

// Unregisters every installed overlay whose guest bytes were replaced (frame flips and
// instruction-cache invalidations call this).
void revalidate_overlays(quorvex::Runtime& runtime);

// Lets every slot whose miss was reported be searched again.
void forget_unmatched_overlays();

void set_code_miss_hook(CodeMissHook hook);

// The runtime hooks: true when the dispatcher should look the pc up again, or (unsupported
// instruction) continue at pc.
bool on_missing_function(quorvex::Runtime& runtime, quorvex::AllegrexContext& context,
                         std::uint32_t pc);
bool on_unsupported_instruction(quorvex::Runtime& runtime, quorvex::AllegrexContext& context,
                                std::uint32_t pc, std::uint32_t word);

// Installs the library that matches the bytes of pc's slot; true when one was installed.
bool try_install_overlay(quorvex::Runtime& runtime, std::uint32_t pc);

// Writes the guest bytes of a slot that no library matched to SKRQ_DUMP_OVERLAYS, for later
// translation. A dump that cannot be written is reported and the run goes on.
void dump_overlay_slot(const quorvex::GuestMemory& memory, std::uint32_t slot_start,
                       std::uint32_t slot_end);

}  // namespace varnel
