/*
 * Matches executable digests against the profile's editions and holds the chosen edition in an
 * atomic pointer. The active_* getters read that pointer on each call and fall back to the
 * profile's own value when no edition is active or it leaves the field unset.
 */
#include "profile/editions.h"

#include <atomic>

namespace varnel {
namespace {

std::atomic<const ProfileVariant*> active{nullptr};

// A null digest in the profile means unset and matches nothing; the test also keeps a null pointer
// out of the string_view comparison.
bool same_digest(const char* known, std::string_view digest) {
    return known != nullptr && digest == known;
}

// `field` is a pointer to member, so one search serves both digest columns; the order of
// `variants` decides between duplicates.
template <typename Field>
const ProfileVariant* first_variant_with(Field field, std::string_view digest) {
    for (const ProfileVariant& variant : game().variants) {
        if (same_digest(variant.*field, digest)) return &variant;
    }
    return nullptr;
}

}  // namespace

const ProfileVariant* find_variant(std::string_view digest) {
    return first_variant_with(&ProfileVariant::executable_sha256, digest);
}

const ProfileVariant* find_variant_by_image_executable(std::string_view digest) {
    return first_variant_with(&ProfileVariant::image_executable_sha256, digest);
}

bool is_known_executable(std::string_view digest) {
    return same_digest(game().executable_sha256, digest) || find_variant(digest) != nullptr;
}

// Stores the pointer, not a copy, so the variant must stay alive while the getters can use it.
void set_active_variant(const ProfileVariant* variant) { active.store(variant); }

const ProfileVariant* active_variant() { return active.load(); }

std::span<const std::uint32_t> active_overlay_slots() {
    const ProfileVariant* variant = active_variant();
    // An empty list counts as unset, so an edition cannot use it to switch off the profile's
    // slots.
    if (variant != nullptr && !variant->overlay_slots.empty()) return variant->overlay_slots;
    return game().overlay_slots;
}

PatchLoadedImage active_patch_loaded_image() {
    const ProfileVariant* variant = active_variant();
    if (variant != nullptr && variant->patch_loaded_image != nullptr)
        return variant->patch_loaded_image;
    return game().patch_loaded_image;
}

RegisterExtraHle active_register_extra_hle() {
    const ProfileVariant* variant = active_variant();
    if (variant != nullptr && variant->register_extra_hle != nullptr)
        return variant->register_extra_hle;
    return game().register_extra_hle;
}

}  // namespace varnel
