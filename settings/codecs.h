#pragma once
// The value codecs of the settings keys: how a file text becomes a member, how a member is
// written, and how an environment value applies.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace varnel::settings {

bool parse_bool(std::string_view text, bool& value);
std::string format_bool(bool value);

// strtoul-style decimal (a sign is accepted, a negative number wraps and so ends at hi); the
// whole text must be the number. Clamped into lo..hi.
bool parse_bounded_int(std::string_view text, std::uint32_t lo, std::uint32_t hi,
                       std::int32_t& value);
// strtof-style; the whole text must be the number. Clamped into lo..hi.
bool parse_bounded_float(std::string_view text, float lo, float hi, float& value);
std::string format_float(float value);  // two decimals

bool parse_option(std::string_view text, const OptionTable& table, std::uint32_t& value);
std::string format_option(std::uint32_t value, const OptionTable& table);

// "auto", "en" and "pt-BR" (from "pt", "pt-br", "pt_br") in any ASCII case.
bool normalize_language(std::string_view text, std::string& value);

bool parse_trigger_profile(std::string_view text, std::uint32_t& value);
std::string format_trigger_profile(std::uint32_t value);

std::vector<std::string> split_list(std::string_view text);
std::string join_list(const std::vector<std::string>& pieces);

// False only for "0", "no", "off" and "false".
bool env_true(const char* value);
// The number at the start of the value clamped into lo..hi; `fallback` when there is none.
float env_float(const char* value, float fallback, float lo, float hi);

}  // namespace varnel::settings
