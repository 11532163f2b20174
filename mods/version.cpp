/*
 * Turns version texts into five numbers and compares those, so that "1.10.0" ranks above "1.9.3",
 * which a comparison of the texts would get wrong. Parsing does not reject anything: parts that
 * are absent keep their defaults, and oversized numbers stop at the 32-bit limits.
 */
#include "mods/version.h"

#include <cstdlib>
#include <string>
#include <tuple>

#include "platform/numbers.h"

namespace varnel::tq {

const char* const running_version = SKRQ_VERSION_TEXT;

namespace {

// A run of digits; an absurdly long one stops at the largest 32-bit value.
std::int32_t read_number(std::string_view text, std::size_t& at) {
    // Without a digit the result is 0 and `at` stays put, so the caller goes on from the same
    // character.
    const std::optional<platform::NumberPrefix> number =
        platform::parse_unsigned_prefix(text.substr(at), platform::NumberSyntax{.saturate = true});
    if (!number) return 0;
    at += number->length;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(number->value, 0x7FFFFFFF));
}

std::int32_t clamp32(long long value) {
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (value < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
    return static_cast<std::int32_t>(value);
}

}  // namespace

// "v1.4.0-Beta.2" gives 1, 4, 0, stage 1, number 2. "1.2" gives patch 0 and stays a release, stage
// 2.
Version parse_version(std::string_view text) {
    Version version;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == 'v' || text[at] == 'V')) ++at;
    if (at < text.size() && text[at] == '.') ++at;
    std::int32_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        *fields[i] = read_number(text, at);
        if (i < 2 && at < text.size() && text[at] == '.') {
            ++at;
            continue;
        }
        break;
    }
    // Only a '-' right after the numbers starts a suffix; other trailing text is ignored. An
    // unknown suffix ranks as alpha.
    if (at < text.size() && text[at] == '-') {
        std::string suffix(text.substr(at + 1));
        for (char& c : suffix)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (suffix.size() >= 5 && suffix.compare(0, 5, "alpha") == 0)
            version.stage = 0;
        else if (suffix.size() >= 4 && suffix.compare(0, 4, "beta") == 0)
            version.stage = 1;
        else
            version.stage = 0;
        std::size_t dot = suffix.find('.');
        if (dot != std::string::npos)
            version.number =
                clamp32(platform::parse_signed(suffix.c_str() + dot + 1, platform::like_strtol,
                                               INT64_MIN, INT64_MAX)
                            .value_or(0));
    }
    return version;
}

bool version_is_newer(std::string_view a, std::string_view b) {
    Version x = parse_version(a);
    Version y = parse_version(b);
    // The first differing field decides: 1.2.0 is above 1.2.0-beta.3, which is above
    // 1.2.0-alpha.9. Equal versions give false.
    return std::tie(x.major, x.minor, x.patch, x.stage, x.number) >
           std::tie(y.major, y.minor, y.patch, y.stage, y.number);
}

}  // namespace varnel::tq
