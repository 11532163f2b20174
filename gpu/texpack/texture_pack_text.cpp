/*
 * Turns the text of pack files into trimmed pieces, numbers, switches and texture keys, and
 * recognises names that point outside the pack. The character tests are written out as ASCII
 * ranges, so the results do not depend on the locale or on whether char is signed. The functions
 * share no state and report bad input through their return value. Splitting relies on trimming and
 * the switch parser on lower-casing, while number parsing is handed to the platform helpers.
 */
#include "gpu/texpack/texture_pack_text.h"

#include "platform/numbers.h"

#include <limits>

namespace varnel::gpu {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Gives -1 for a byte that is no hex digit, which is what ends the digit loops in
// parse_texture_pack_key.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// The result is a view into the argument and lives no longer than its bytes.
std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_space(text[begin])) ++begin;
    while (end > begin && is_space(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::vector<std::string> split_list(std::string_view text, char delimiter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Empty parts between delimiters are kept: "a, ,b," gives "a", "" and "b". After the last
    // comma start equals the size, so the loop ends without a fourth part.
    while (start < text.size()) {
        const std::size_t at = text.find(delimiter, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(trim(text.substr(start)));
            break;
        }
        parts.emplace_back(trim(text.substr(start, at - start)));
        start = at + 1;
    }
    return parts;
}

// Any base other than 16 is read as decimal. The value is untouched on failure.
bool parse_unsigned(std::string_view text, int base, std::uint32_t& value) {
    const platform::NumberBase digits =
        base == 16 ? platform::NumberBase::hexadecimal : platform::NumberBase::decimal;
    const std::optional<std::uint64_t> parsed =
        platform::parse_unsigned(text, {.base = digits}, 0xFFFFFFFF);
    if (parsed) value = static_cast<std::uint32_t>(*parsed);
    return parsed.has_value();
}

bool parse_ini_bool(std::string_view text) {
    const std::string value = lowercase(text);
    return value == "true" || value == "1" || value == "yes" || value == "on";
}

// "1F_2" gives word 0x1F, hash 0 and level 2. A 17th hex digit starts the hash. Other text behind
// the digits is ignored, and the outputs are assigned only on success.
bool parse_texture_pack_key(std::string_view text, TexturePackKey& key, std::uint32_t& mip_level) {
    std::size_t i = 0;
    std::uint64_t word = 0;
    std::uint32_t hash = 0;
    for (; i < text.size() && i < 16 && hex_value(text[i]) >= 0; ++i) {
        word = (word << 4) | static_cast<std::uint64_t>(hex_value(text[i]));
    }
    if (i == 0) return false;
    for (std::size_t n = 0; i < text.size() && n < 8 && hex_value(text[i]) >= 0; ++i, ++n) {
        hash = (hash << 4) | static_cast<std::uint32_t>(hex_value(text[i]));
    }
    std::uint32_t mip = 0;
    if (i < text.size() && text[i] == '_') {
        // Saturates, so that an absurdly long level never wraps round to level 0.
        const std::optional<std::uint64_t> level = platform::parse_unsigned(
            text.substr(i + 1), platform::NumberSyntax{.trailing_text = true, .saturate = true});
        if (level)
            mip = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(*level, std::numeric_limits<std::uint32_t>::max()));
    }
    key = {word, hash};
    mip_level = mip;
    return true;
}

bool names_outside_pack(std::string_view name) {
    // Also refuses harmless-looking names such as "a..b.png", since the dots are not matched
    // against path separators.
    if (name.size() >= 2 && name.find("..") != std::string_view::npos) return true;
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return true;
    return name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':';
}

}  // namespace varnel::gpu
