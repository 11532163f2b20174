// Texture-pack control: the switches other parts of the program flip (carried out at the next
// frame), the status line, the pack folder and whether it is installed, and the font-pack source.
#include "gpu/vulkan/texture_pack_control.h"

#include <mutex>
#include <system_error>

#include "gpu/texpack/texture_pack.h"
#include "gpu/texpack/texture_pack_check.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"

namespace varnel::gpu {

namespace fs = std::filesystem;

namespace {

// Passes texture-pack requests to the renderer's texture cache and reports what became of them.
// The setters only flip flags there; TextureCache::apply_pack acts on them at a frame boundary,
// which is why the status and the held test compare wanted with applied. pack_location picks the
// folder by the same rule as apply_pack, so the folder shown and the installed check agree with
// what would be opened.
struct FontPackHolder {
    std::mutex mutex;
    FontPackSource source;
};

// Built once, on the first call, so it is there even for a caller running during static
// initialisation.
FontPackHolder& font_pack_holder() {
    static FontPackHolder holder;
    return holder;
}

fs::path pack_location() {
    fs::path root;
    try {
        root = VulkanRenderer::textures_root();
    } catch (const std::exception&) {
        // Without a data folder only the environment or the folder setting can name the pack.
    }
    const char* id = game().game_id ? game().game_id : "";
    return texture_pack_location(root, id, settings::current().texture_pack_folder).folder;
}

}  // namespace

std::string texture_pack_status_text(const TexturePackSwitches& s, const std::string& label,
                                     std::uint64_t resident_count, std::uint64_t resident_bytes) {
    // Tested first because a hold turns the pack off while wanted stays true, which the next test
    // would show as "Loading".
    if (s.on_hold) return "Updating";
    // Wanted but not yet applied reads "Loading"; switched off reads "Off" at once, before the
    // textures have gone.
    if (s.wanted != s.applied || s.reload) return s.wanted ? "Loading" : "Off";
    // The shift gives whole mebibytes rounded down: 5,500,000 bytes show as 5 MB.
    if (s.loaded)
        return label + ", " + std::to_string(resident_count) + " on the GPU (" +
               std::to_string(resident_bytes >> 20) + " MB)";
    return label;
}

const FontPackSource& font_pack_source() { return font_pack_holder().source; }

void VulkanRenderer::set_texture_pack(bool on) {
    if (impl_) impl_->texcache.want_pack(on);
}

void VulkanRenderer::hold_texture_pack(bool hold) {
    if (impl_) impl_->texcache.hold_pack(hold);
}

void VulkanRenderer::reload_texture_pack() {
    if (impl_) impl_->texcache.reload_pack();
}

bool VulkanRenderer::texture_pack_held() const {
    // Setting the hold is not enough: a pack in use stays applied and loaded until apply_pack has
    // run, so a caller must wait for true before counting on its release. With the pack already
    // off, true comes at once.
    return impl_ && impl_->texcache.pack_on_hold() && !impl_->texcache.pack_applied() &&
           !impl_->texcache.loaded_pack();
}

std::string VulkanRenderer::texture_pack_status() const {
    if (!impl_) return {};
    const Impl& r = *impl_;
    return texture_pack_status_text(
        {r.texcache.pack_wanted(), r.texcache.pack_applied(), r.texcache.pack_on_hold(),
         r.texcache.pack_reload(), r.texcache.loaded_pack() != nullptr},
        r.texcache.pack_label(), r.texcache.replacements().resident_count(),
        r.texcache.replacements().resident_bytes());
}

std::string VulkanRenderer::texture_pack_folder() const {
    return install::path_to_utf8(pack_location());
}

bool VulkanRenderer::texture_pack_installed() const { return texture_pack_folder_installed(); }

bool texture_pack_folder_installed() {
    try {
        std::error_code ec;
        return fs::is_directory(pack_location(), ec) && !ec;
    } catch (const std::exception&) {
        return false;
    }
}

fs::path VulkanRenderer::textures_root() { return install::user_data_directory() / "textures"; }

// Only stores the source; apply_pack calls it when it next rebuilds the textures.
void VulkanRenderer::set_font_pack_source(FontPackSource source) {
    FontPackHolder& holder = font_pack_holder();
    std::lock_guard lock(holder.mutex);
    holder.source = std::move(source);
}

}  // namespace varnel::gpu
