#pragma once
// Which executable this run was handed: digests compared with the profile and its editions,
// and the edition that stays active for the whole run.

#include <cstdint>
#include <span>
#include <string_view>

#include "profile/game_profile.h"

namespace varnel {

// The first edition whose installed-executable digest equals the digest, else null.
const ProfileVariant* find_variant(std::string_view digest);
// The first edition whose on-disc executable digest equals the digest, else null.
const ProfileVariant* find_variant_by_image_executable(std::string_view digest);
// The profile's own executable or any edition's.
bool is_known_executable(std::string_view digest);

// Written once by main at start-up (null allowed), read by everyone afterwards.
void set_active_variant(const ProfileVariant* variant);
const ProfileVariant* active_variant();

// The active edition's value where it has one, else the profile's.
std::span<const std::uint32_t> active_overlay_slots();
PatchLoadedImage active_patch_loaded_image();
RegisterExtraHle active_register_extra_hle();

}  // namespace varnel
