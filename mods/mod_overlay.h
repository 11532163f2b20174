#pragma once
// The registry of the game layer's native overlay providers: features that mods of the types
// "overlay", "camera" and "qol" switch on by id. It knows nothing of mods, files or settings.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace varnel::tq::mod_overlay {

struct Provider {
    std::string id;
    std::vector<std::string> hooks;
    void (*activate)(const std::filesystem::path& folder) = nullptr;
    void (*deactivate)() = nullptr;
    bool (*visible)() = nullptr;
    void (*draw)() = nullptr;
    bool interactive = false;  // false: the over-game pass
    void (*draw_settings)() = nullptr;
};

struct Entry {
    Provider provider;
    bool active = false;
};

// Ordered by id bytes, so every walk visits the providers in the same order.
using Registry = std::map<std::string, Entry, std::less<>>;
Registry& registry();

bool register_provider(Provider provider);
void activate(const std::string& id, const std::filesystem::path& folder);
void deactivate(const std::string& id);
void draw(bool interactive);
bool visible(bool interactive);
bool has_hook(const std::string& id, const std::string& hook);
bool has_settings(const std::string& id);
void draw_settings(const std::string& id);
bool is_active(const std::string& id);
bool supports(const std::string& id);

}  // namespace varnel::tq::mod_overlay
