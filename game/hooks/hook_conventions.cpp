/*
 * Gives the hooks their common ground: tests of which code is loaded in the guest, the hand-over
 * of overlay providers, and options kept as text in launcher.ini. The registrar has to be set
 * before a provider is registered, because a provider that comes earlier is refused with false and
 * not kept for later. Option readers return the caller's fallback when a value is missing or
 * malformed, and the writers use text forms that the readers accept.
 */
#include "game/hooks/hook_conventions.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/float_numbers.h"
#include "platform/numbers.h"
#include "runtime/memory/memory.h"
#include "settings/launcher_ini.h"

namespace varnel::tq {

namespace {

constexpr std::array<CodeWord, 2> hit_routine_words = {{
    {0x09C43558, 0x27BDFF70, "addiu sp, sp, -0x90"},
    {0x09C44D30, 0x00511021, "addu v0, v0, s1"},
}};
constexpr std::array<CodeWord, 3> supported_executable_words = {{
    {0x088D6594, 0x27BDFFF0, "addiu sp, sp, -0x10"},
    {0x088D5E30, 0x8E230614, "lw v1, 0x614(s1)"},
    {0x08859190, 0x3C0308A6, "lui v1, 0x08A6"},
}};

struct Registrar {
    std::mutex mutex;
    ProviderRegistrar registrar;
};
// The slot is built on the first call, so it is ready even for a caller that runs during static
// initialisation.
Registrar& registrar_slot() {
    // Process-wide: filled once as the program starts.
    static Registrar slot;
    return slot;
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

namespace code_groups {
// The spans own nothing; they view constexpr arrays of static storage, which last as long as the
// program.
const std::span<const CodeWord> quest_overlay = layout::quest_overlay;
const std::span<const CodeWord> smithy_overlay = layout::smithy_overlay;
const std::span<const CodeWord> hit_routine = hit_routine_words;
const std::span<const CodeWord> supported_executable = supported_executable_words;
}  // namespace code_groups

// Every word has to match, and an empty group counts as a match.
bool code_matches(const quorvex::AotFastView& view, std::span<const CodeWord> group) {
    for (const CodeWord& expected : group)
        if (view.aot_load32(expected.address) != expected.word) return false;
    return true;
}

bool code_matches(const quorvex::GuestMemory& memory, std::span<const CodeWord> group) {
    // The range test comes first, so an address outside guest memory means no match and is never
    // loaded.
    for (const CodeWord& expected : group)
        if (!memory.contains(expected.address, 4) ||
            memory.load32(expected.address) != expected.word)
            return false;
    return true;
}

void set_provider_registrar(ProviderRegistrar registrar) {
    Registrar& slot = registrar_slot();
    std::lock_guard lock(slot.mutex);
    slot.registrar = std::move(registrar);
}

bool register_overlay_provider(OverlayProvider provider) {
    ProviderRegistrar registrar;
    {
        // The registrar is copied under the lock and called after its release, so one that calls
        // back into this pair of functions does not deadlock on the mutex.
        Registrar& slot = registrar_slot();
        std::lock_guard lock(slot.mutex);
        registrar = slot.registrar;
    }
    return registrar ? registrar(std::move(provider)) : false;
}

namespace options {

std::string key(std::string_view feature, std::string_view option) {
    std::string text(feature);
    text += '.';
    text += option;
    return text;
}

std::optional<float> parse_number(std::string_view text) {
    const std::optional<float> value = platform::parse_float(text);
    // A NaN let through here would leave the clamp in read_number as the low limit instead of the
    // fallback.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<Colour> parse_colour(std::string_view text) {
    if (text.size() != 6) return std::nullopt;
    for (char c : text)
        if (!hex_digit(c)) return std::nullopt;
    constexpr platform::NumberSyntax hex{.base = platform::NumberBase::hexadecimal};
    unsigned channel[3] = {};
    // The digit check above is what allows the parsed value to be dereferenced untested. "FF8000"
    // gives 255, 128 and 0.
    for (std::size_t i = 0; i < 3; ++i)
        channel[i] = static_cast<unsigned>(*platform::parse_unsigned(text.substr(2 * i, 2), hex));
    return Colour{channel[0] / 255.0f, channel[1] / 255.0f, channel[2] / 255.0f};
}

std::string format_number(float value) {
    char text[64];
    // Six decimals are kept, so 0.1 becomes "0.100000" and anything under half a millionth is
    // stored as zero.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

std::string format_colour(const Colour& colour) {
    // Clamping holds each channel to two hex digits, so the text fits its buffer; 0.5 scales to
    // 127.5, rounds to 128 and prints as 80.
    const auto byte = [](float channel) {
        const float clamped =
            std::isfinite(channel) ? std::fmin(std::fmax(channel, 0.0f), 1.0f) : 0;
        return static_cast<unsigned>(std::lround(clamped * 255.0f));
    };
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", byte(colour.r), byte(colour.g),
                  byte(colour.b));
    return text;
}

float read_number(std::string_view key, float fallback, float low, float high) {
    const auto stored = launcher_ini::get(key);
    if (!stored) return fallback;
    const auto value = parse_number(*stored);
    if (!value) return fallback;
    return std::fmin(std::fmax(*value, low), high);
}

Colour read_colour(std::string_view key, const Colour& fallback) {
    const auto stored = launcher_ini::get(key);
    if (!stored) return fallback;
    return parse_colour(*stored).value_or(fallback);
}

bool read_switch(std::string_view key, bool fallback) {
    const auto stored = launcher_ini::get(key);
    // An empty optional equals neither string, so a missing key and text such as "true" both reach
    // the fallback.
    if (stored == "1") return true;
    if (stored == "0") return false;
    return fallback;
}

bool write_number(std::string_view key, float value) {
    return launcher_ini::set(key, format_number(value));
}
bool write_colour(std::string_view key, const Colour& colour) {
    return launcher_ini::set(key, format_colour(colour));
}
bool write_switch(std::string_view key, bool on) { return launcher_ini::set(key, on ? "1" : "0"); }

// Unlike the readers above, this turns a std::exception into an empty result, which the caller
// cannot tell from a missing key.
std::optional<std::string> stored(std::string_view key) {
    try {
        return launcher_ini::get(key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool store(std::string_view key, std::string_view value) {
    try {
        return launcher_ini::set(key, value);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace options

}  // namespace varnel::tq
