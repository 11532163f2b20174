#pragma once
// Text helpers of the texture-pack files: every rule works byte by byte on plain 8-bit text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/texpack/texture_pack_key.h"

namespace varnel::gpu {

// Without space, tab, CR, LF, vertical tab and form feed at both ends.
std::string_view trim(std::string_view text);
// A to Z become a to z; every other byte stays.
std::string lowercase(std::string_view text);
// Trimmed parts; empty text gives no parts and a trailing delimiter adds no empty part.
std::vector<std::string> split_list(std::string_view text, char delimiter);
// True only when the whole text is a number of that base that fits 32 bits.
bool parse_unsigned(std::string_view text, int base, std::uint32_t& value);
// "true", "1", "yes" and "on" in any case; everything else is false.
bool parse_ini_bool(std::string_view text);
// Up to 16 hex digits of texture word, up to 8 of data hash, then an optional "_" and a decimal
// mip level. A short key fills from the right. False without a single hex digit.
bool parse_texture_pack_key(std::string_view text, TexturePackKey& key, std::uint32_t& mip_level);
// An image or ini name that could reach outside the pack folder: ".." anywhere (in names of two
// or more bytes), or an absolute path.
bool names_outside_pack(std::string_view name);

}  // namespace varnel::gpu
