#pragma once
// What every game-layer hook shares: the guest-pointer rule, the code-word groups that tell which
// overlay occupies a slot, the rare-event counter for repeated lines, the one-time registration
// of a feature's overlay provider and the features' options in "launcher.ini".

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/hooks/guest_layout.h"

namespace quorvex {
struct AotFastView;
class GuestMemory;
}  // namespace quorvex

namespace varnel::tq {

// --- guest pointers ---------------------------------------------------------------------------

constexpr std::uint32_t kMainRamStart = 0x08800000;  // the game's part of RAM
constexpr std::uint32_t kMainRamEnd = 0x0A000000;    // one past RAM's last byte

// A pointer is used only when it is 4-aligned and (pointer - 0x08800000), taken as unsigned,
// does not exceed the bound, which keeps all the fields read below 0x0A000000.
constexpr bool pointer_ok(std::uint32_t pointer, std::uint32_t bound) {
    return (pointer & 3u) == 0 && pointer - kMainRamStart <= bound;
}

// The bound for an object whose fields read span `extent` bytes.
constexpr std::uint32_t bound_for_extent(std::uint32_t extent) {
    return extent >= kMainRamEnd - kMainRamStart ? 0 : kMainRamEnd - kMainRamStart - extent;
}

constexpr std::uint32_t kObjectBound = 0x017FF000;       // a game object of up to 4 KiB
constexpr std::uint32_t kPlayerDataBound = 0x01790000;   // the player data block
constexpr std::uint32_t kStackSlot0CBound = 0x017FFFF0;  // a stack slot read at sp + 0x0C
constexpr std::uint32_t kStackSlot2CBound = 0x017FFFD0;  // a stack slot read at sp + 0x2C

// --- code words -------------------------------------------------------------------------------

// One expected instruction of an overlay (or of the executable) at a fixed guest address.
using CodeWord = layout::CodeWord;

// A group passes only when every word matches; checked on every call, since an overlay may have
// been replaced since the last one.
bool code_matches(const quorvex::AotFastView& view, std::span<const CodeWord> group);
bool code_matches(const quorvex::GuestMemory& memory, std::span<const CodeWord> group);

namespace code_groups {
extern const std::span<const CodeWord> quest_overlay;         // game_task
extern const std::span<const CodeWord> smithy_overlay;        // lobby_task
extern const std::span<const CodeWord> hit_routine;           // game_sub
extern const std::span<const CodeWord> supported_executable;  // tested once at game load
}  // namespace code_groups

// --- rare events ------------------------------------------------------------------------------

// Counts one kind of repeated event; a line is printed on the 1st, 2nd, 4th, 8th, ... occurrence.
class RareEvent {
public:
    // The new count when this occurrence is to be printed, else 0.
    std::uint64_t note() {
        const std::uint64_t before = count.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t after = before + 1;
        return (before & after) == 0 ? after : 0;
    }

private:
    std::atomic<std::uint64_t> count{0};
};

// --- overlay providers ------------------------------------------------------------------------

// A drawing feature's overlay provider, as the provider registry of the mods takes it. The mods
// lie above the game layer, so they install the registration function at start-up.
struct OverlayProvider {
    std::string id;
    std::vector<std::string> hooks;
    void (*activate)(const std::filesystem::path& folder) = nullptr;
    void (*deactivate)() = nullptr;
    bool (*visible)() = nullptr;
    void (*draw)() = nullptr;
    bool interactive = false;  // false: drawn over the game picture without taking input
    void (*draw_settings)() = nullptr;
};

using ProviderRegistrar = std::function<bool(OverlayProvider provider)>;
void set_provider_registrar(ProviderRegistrar registrar);
// False, registering nothing, while no registrar is installed or when the registry refuses.
bool register_overlay_provider(OverlayProvider provider);

// A feature's register function: builds and registers its provider the first time only (under
// the language's thread-safe static initialisation); later calls return at once.
template <OverlayProvider (*Build)()>
bool register_feature_once() {
    static const bool registered = register_overlay_provider(Build());
    return registered;
}

// --- options ----------------------------------------------------------------------------------

namespace options {

struct Colour {
    float r = 0, g = 0, b = 0;  // 0 to 1
};

// "feature.option", the launcher.ini key of a feature's option.
std::string key(std::string_view feature, std::string_view option);

// The number when the whole text is one finite number, else nothing.
std::optional<float> parse_number(std::string_view text);
// The colour when the text is exactly six hex digits RRGGBB, else nothing.
std::optional<Colour> parse_colour(std::string_view text);
// "%f"; six upper-case hex digits of each channel times 255, rounded.
std::string format_number(float value);
std::string format_colour(const Colour& colour);

// From launcher.ini: the default unless the stored text is valid; numbers are then clamped.
float read_number(std::string_view key, float fallback, float low, float high);
Colour read_colour(std::string_view key, const Colour& fallback);
bool read_switch(std::string_view key, bool fallback);  // "1" or "0"

// False when launcher.ini could not be written.
bool write_number(std::string_view key, float value);
bool write_colour(std::string_view key, const Colour& colour);
bool write_switch(std::string_view key, bool on);

// launcher.ini for a page that goes on without it: nothing, or false, where there is no data
// folder to hold it.
std::optional<std::string> stored(std::string_view key);
bool store(std::string_view key, std::string_view value);

// A feature's options as its settings page edits them: read once, on first use, and written once
// the page has marked them changed and calls `save_if_dirty` (when no widget is active).
template <typename Options>
class PageOptions {
public:
    using Read = Options (*)();
    using Write = bool (*)(const Options&);
    PageOptions(Read read, Write write) : read_(read), write_(write) {}

    // Reads them now unless they were read before.
    void load() {
        if (loaded_) return;
        loaded_ = true;
        value_ = read_();
    }
    Options& get() {
        load();
        return value_;
    }
    void set(const Options& value) {
        get() = value;
        dirty_ = true;
    }
    void mark_changed() { dirty_ = true; }
    // True when it wrote them.
    bool save_if_dirty() {
        if (!dirty_) return false;
        failed_ = !write_(value_);
        dirty_ = false;
        return true;
    }
    // The last write failed; the options stay in effect for this session.
    bool failed() const { return failed_; }

private:
    Read read_;
    Write write_;
    Options value_{};
    bool loaded_ = false;
    bool dirty_ = false;
    bool failed_ = false;
};

}  // namespace options

}  // namespace varnel::tq
