/*
 * Keeps the registered providers in one static map and forwards switches, drawing and queries to
 * their callbacks by id. A provider has to be registered before it can be activated, and only
 * active ones are asked whether they are visible or told to draw. Calls that name an unknown id do
 * nothing or answer false.
 */
#include "mods/mod_overlay.h"

namespace varnel::tq::mod_overlay {

namespace {

Entry* find(const std::string& id) {
    auto& map = registry();
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

Registry& registry() {
    // Built on first use, so registration from another file's static initialiser finds a ready
    // map.
    static Registry map;
    return map;
}

// Four callbacks are required, because the code below calls them without a null check;
// draw_settings may be null. A second provider with the same id is refused and the first one
// stays.
bool register_provider(Provider provider) {
    if (provider.id.empty() || !provider.activate || !provider.deactivate || !provider.visible ||
        !provider.draw)
        return false;
    auto& map = registry();
    if (map.find(provider.id) != map.end()) return false;
    // Copied beforehand, since the same emplace call moves the provider that owns the string.
    std::string id = provider.id;
    map.emplace(std::move(id), Entry{std::move(provider), false});
    return true;
}

void activate(const std::string& id, const std::filesystem::path& folder) {
    Entry* entry = find(id);
    if (!entry) return;
    // Switching to another folder: the feature lets go of the old one first.
    if (entry->active) entry->provider.deactivate();
    entry->provider.activate(folder);
    entry->active = true;
}

void deactivate(const std::string& id) {
    Entry* entry = find(id);
    if (!entry || !entry->active) return;
    // Cleared first so that the feature's own callback already sees itself off.
    entry->active = false;
    entry->provider.deactivate();
}

void draw(bool interactive) {
    for (auto& [id, entry] : registry()) {
        if (entry.active && entry.provider.interactive == interactive && entry.provider.visible())
            entry.provider.draw();
    }
}

bool visible(bool interactive) {
    for (auto& [id, entry] : registry()) {
        if (entry.active && entry.provider.interactive == interactive && entry.provider.visible())
            return true;
    }
    return false;
}

bool has_hook(const std::string& id, const std::string& hook) {
    const Entry* entry = find(id);
    if (!entry) return false;
    // Every registered provider offers this hook without listing it.
    if (hook == "overlay_draw") return true;
    for (const auto& offered : entry->provider.hooks)
        if (offered == hook) return true;
    return false;
}

bool has_settings(const std::string& id) {
    const Entry* entry = find(id);
    return entry && entry->provider.draw_settings;
}

void draw_settings(const std::string& id) {
    const Entry* entry = find(id);
    if (entry && entry->provider.draw_settings) entry->provider.draw_settings();
}

bool is_active(const std::string& id) {
    const Entry* entry = find(id);
    return entry && entry->active;
}

// Registration is enough; the provider needn't be active.
bool supports(const std::string& id) { return find(id) != nullptr; }

}  // namespace varnel::tq::mod_overlay
