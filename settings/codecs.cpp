/*
 * Converts settings values between text and typed members, and reads switches and numbers from
 * environment values. The parsers return false for text they do not accept and leave the output
 * argument as it was, so a caller can preset a default. The formatters write one canonical text
 * per value, and unknown option or profile numbers fall back to a default entry's text. The
 * environment readers have no failure result: they always yield a usable value.
 */
#include "settings/codecs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/float_numbers.h"
#include "platform/numbers.h"
#include "profile/game_profile.h"

namespace varnel::settings {

// The match is exact and case-sensitive: "True" or " 1" is refused.
bool parse_bool(std::string_view text, bool& value) {
    for (const char* yes : {"1", "true", "on", "yes"}) {
        if (text == yes) {
            value = true;
            return true;
        }
    }
    for (const char* no : {"0", "false", "off", "no"}) {
        if (text == no) {
            value = false;
            return true;
        }
    }
    return false;
}

std::string format_bool(bool value) { return value ? "1" : "0"; }

bool parse_bounded_int(std::string_view text, std::uint32_t lo, std::uint32_t hi,
                       std::int32_t& value) {
    // As strtoul reads the text up to its first NUL; out of range reads as the largest.
    constexpr platform::NumberSyntax like_strtoul{
        .leading_space = true, .plus_sign = true, .minus_wraps = true, .saturate = true};
    const std::optional<std::uint64_t> number =
        platform::parse_unsigned(text.substr(0, text.find('\0')), like_strtoul);
    if (!number) return false;
    // Clamping happens in 64 bits, before the narrowing: with hi at 100, 4294967297 gives 100,
    // where narrowing first would give 1. The final cast needs hi to fit a signed 32-bit integer.
    std::uint64_t clamped = *number;
    if (clamped < lo) clamped = lo;
    if (clamped > hi) clamped = hi;
    value = static_cast<std::int32_t>(clamped);
    return true;
}

bool parse_bounded_float(std::string_view text, float lo, float hi, float& value) {
    platform::FloatSyntax like_strtof_whole = platform::like_strtof;
    like_strtof_whole.trailing_text = false;
    const std::optional<float> number =
        platform::parse_float(text.substr(0, text.find('\0')), like_strtof_whole);
    // "nan" is no number to clamp: it would pass both bounds.
    if (!number || std::isnan(*number)) return false;
    value = *number > hi ? hi : *number < lo ? lo : *number;
    return true;
}

// Rounding loses digits: 0.126 is written as "0.13" and reads back as that. The longest finite
// float needs 43 characters, so the buffer holds it.
std::string format_float(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

bool parse_option(std::string_view text, const OptionTable& table, std::uint32_t& value) {
    for (const auto& [option, option_text] : table) {
        if (text == option_text) {
            value = option;
            return true;
        }
    }
    return false;
}

std::string format_option(std::uint32_t value, const OptionTable& table) {
    for (const auto& [option, option_text] : table)
        if (option == value) return option_text;
    // A value not in the table is written as the first entry, so the table must not be empty.
    return table.front().second;
}

bool normalize_language(std::string_view text, std::string& value) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered == "auto" || lowered == "en") {
        value = lowered;
        return true;
    }
    // Differing spellings are stored as one: "PT_br" is lowered to "pt_br" and becomes "pt-BR".
    if (lowered == "pt" || lowered == "pt-br" || lowered == "pt_br") {
        value = "pt-BR";
        return true;
    }
    return false;
}

bool parse_trigger_profile(std::string_view text, std::uint32_t& value) {
    if (text == "standard") {
        value = 0;
        return true;
    }
    const auto profiles = game().trigger_profiles;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (profiles[i].name != nullptr && text == profiles[i].name) {
            // Zero is taken by "standard", so the profile at index 0 is stored as 1. An unnamed
            // entry cannot be chosen but still uses up its number.
            value = static_cast<std::uint32_t>(i + 1);
            return true;
        }
    }
    return false;
}

std::string format_trigger_profile(std::uint32_t value) {
    const auto profiles = game().trigger_profiles;
    if (value == 0 || value > profiles.size() || profiles[value - 1].name == nullptr)
        return "standard";
    return profiles[value - 1].name;
}

std::vector<std::string> split_list(std::string_view text) {
    std::vector<std::string> pieces;
    for (;;) {
        const auto comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        if (!piece.empty()) pieces.emplace_back(piece);
        // This test must come before the prefix is removed: npos + 1 wraps to 0, which would
        // remove nothing and loop forever.
        if (comma == std::string_view::npos) return pieces;
        text.remove_prefix(comma + 1);
    }
}

// Pieces are not escaped, so one containing a comma comes back from split_list as two.
std::string join_list(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) {
        if (!text.empty()) text += ',';
        text += piece;
    }
    return text;
}

// The value must not be null. Case counts, and an empty text is true.
bool env_true(const char* value) {
    for (const char* no : {"0", "no", "off", "false"})
        if (std::strcmp(value, no) == 0) return false;
    return true;
}

// Unlike parse_bounded_float, text after the number is tolerated: "1.5x" reads as 1.5. The
// fallback is returned without clamping.
float env_float(const char* value, float fallback, float lo, float hi) {
    const std::optional<platform::FloatPrefix> read =
        platform::parse_float_prefix(value, platform::like_strtof);
    if (!read || std::isnan(read->value)) return fallback;
    const float number = read->value;
    return number > hi ? hi : number < lo ? lo : number;
}

}  // namespace varnel::settings
