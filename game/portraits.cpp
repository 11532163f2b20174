// Save portraits: names and folder, the capture from a presented frame, the choice of the file
// to show, and the viewer that draws a portrait picture or turns a model file.

#include "game/portraits.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>

#include "game/frame_hub.h"
#include "game/model.h"
#include "game/model_materials.h"
#include "game/panel_text.h"
#include "game/preview_file.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "platform/byte_order.h"
#include "platform/file_ops.h"
#include "platform/float_numbers.h"
#include "profile/game_profile.h"
#include "savedata/launcher_saves.h"
#include "settings/settings.h"
#include "ui/layer.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

// 128 MiB, the limit handed to the file reader for portraits, models and captures alike.
constexpr std::uint64_t kMaxFileBytes = 0x8000000;
constexpr std::uint32_t kMaxPortraitSide = 4096;
// Stands for "no write time known"; the lowest 64-bit value, so that it does not look like an
// ordinary file time.
constexpr std::int64_t kNoStamp = std::numeric_limits<std::int64_t>::min();

PortraitSeams& seams() {
    // Process-wide: seams tests replace, the same for every run.
    static PortraitSeams s;
    return s;
}

// Slots count from 0 in the code and from 1 in file names: slot 0 gives "slot-1-".
std::string slot_prefix(std::uint32_t slot) { return "slot-" + std::to_string(slot + 1) + "-"; }

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// An uncompressed 24- or 32-bit BMP, rows bottom-up (or top-down for a negative height).
std::optional<Picture> decode_bmp(const std::vector<std::uint8_t>& b) {
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return {};
    const std::uint32_t offset = platform::load_le32(&b[10]);
    const std::int32_t width = static_cast<std::int32_t>(platform::load_le32(&b[18]));
    const std::int32_t raw_height = static_cast<std::int32_t>(platform::load_le32(&b[22]));
    const std::uint32_t bits = platform::load_le16(&b[28]);
    const std::uint32_t compression = platform::load_le32(&b[30]);
    if ((bits != 24 && bits != 32) || compression != 0) return {};
    // The bounds come before the negation below, so the lowest 32-bit height cannot overflow, and
    // they keep row * height small enough for 64 bits.
    if (width < 1 || width > 8192 || raw_height == 0 || raw_height < -8192 || raw_height > 8192)
        return {};
    const bool top_down = raw_height < 0;
    const std::uint32_t height = static_cast<std::uint32_t>(top_down ? -raw_height : raw_height);
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, and (15 +
    // 3) / 4 * 4 gives 16.
    const std::uint64_t row =
        (std::uint64_t{static_cast<std::uint32_t>(width)} * bits / 8 + 3) / 4 * 4;
    // Compares by subtraction after checking the offset, so a huge offset cannot wrap round and
    // pass.
    if (offset > b.size() || b.size() - offset < row * height) return {};
    Picture p;
    p.width = static_cast<std::uint32_t>(width);
    p.height = height;
    p.rgba.resize(std::size_t{p.width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = b.data() + offset + row * (top_down ? y : height - 1 - y);
        std::uint8_t* dst = p.rgba.data() + std::size_t{y} * p.width * 4;
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* s = src + std::size_t{x} * bits / 8;
            // BMP stores blue, green, red; the picture holds red, green, blue. Alpha is set to
            // opaque even for 32-bit files, whose fourth byte is ignored.
            dst[4 * x] = s[2];
            dst[4 * x + 1] = s[1];
            dst[4 * x + 2] = s[0];
            dst[4 * x + 3] = 255;
        }
    }
    return p;
}

// A PNG whose header says 1 to 4096 pixels a side; the header is read before anything is decoded,
// so that a file declaring a huge picture takes no memory.
std::optional<Picture> decode_portrait_png(const std::vector<std::uint8_t>& b) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes reach just past the height field: 8 of signature, 4 of chunk length, 4 of "IHDR",
    // then width and height.
    if (b.size() < 24 || std::memcmp(b.data(), signature, 8) != 0 ||
        std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return {};
    const std::uint32_t width = platform::load_be32(&b[16]), height = platform::load_be32(&b[20]);
    if (width < 1 || width > kMaxPortraitSide || height < 1 || height > kMaxPortraitSide) return {};
    gpu::DecodedImage image;
    std::string reason;
    if (!gpu::decode_png(b, image, reason)) return {};
    // The limits above were checked on the header, so a decoded picture of another size is
    // refused.
    if (image.width != width || image.height != height) return {};
    return Picture{image.width, image.height, std::move(image.rgba)};
}

// Copies the bytes as they lie, so each texel keeps R, G, B, A in memory order on any host. Bytes
// after the last whole group of four are dropped.
std::vector<std::uint32_t> to_texels(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint32_t> texels(rgba.size() / 4);
    std::memcpy(texels.data(), rgba.data(), texels.size() * 4);
    return texels;
}

// The write time as a plain number, used just for equality with an earlier one; kNoStamp when it
// cannot be read.
std::int64_t write_stamp(const fs::path& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (ec) return kNoStamp;
    return static_cast<std::int64_t>(time.time_since_epoch().count());
}

bool frame_capture(const std::string& path) {
    if (seams().capture_frame) return seams().capture_frame(path);
    gpu::VulkanRenderer* renderer = ui::Layer::get().renderer();
    return renderer != nullptr && renderer->capture_frame(path);
}

// Handle 0 means no texture and gives null without asking the renderer or the seam, which makes
// draw_save_portrait fall back to the placeholder.
void* texture_id(std::uint64_t texture) {
    if (texture == 0) return nullptr;
    if (seams().texture_id) return seams().texture_id(texture);
    return gpu::ui_texture_id(texture);
}

const char* env_value(const char* name) { return std::getenv(name); }

// The number the text starts with, as strtof reads it; no number reads as 0.
float leading_float(const char* text) {
    const std::optional<platform::FloatPrefix> read =
        platform::parse_float_prefix(text, platform::like_strtof);
    return read ? read->value : 0.0f;
}

// --- the viewer ---------------------------------------------------------------------------------

struct View {
    fs::path path;
    std::uint64_t texture = 0;
    std::uint32_t texture_width = 0;
    std::uint32_t texture_height = 0;
    std::int64_t stamp = kNoStamp;
    model::Scene scene;
    float yaw = 0.0f;
    float rendered_yaw = 1000.0f;
    int rendered_width = 0;
    int rendered_height = 0;
    std::shared_ptr<const model::Scene> shared;
    std::uint64_t generation = 0;
    std::uint64_t request_id = 0;
};

// One view per slot, indexed by slot, so callers must keep slot at 2 or below. Request numbers run
// across all slots and start at 1, leaving 0 for a view that has asked for nothing yet.
struct Viewer {
    std::array<View, 3> views;
    std::uint64_t next_request = 1;
    std::unique_ptr<model::MaterialLoader> loader;
};

Viewer& viewer() {
    // Process-wide: the viewer lives with the interface.
    static Viewer v;
    return v;
}

// Clears the handle and size together, so the texture is not drawn or retired a second time.
void retire(View& view) {
    if (view.texture != 0) gpu::retire_ui_texture(view.texture);
    view.texture = 0;
    view.texture_width = view.texture_height = 0;
}

// Retiring comes first, because resetting the view would lose the texture handle. The reset also
// returns the yaw to 0 and the generation to 0. Path and stamp are stored before anything is read,
// so a file that fails to load is not tried again on each frame, but only when its path or stamp
// changes.
void reload(View& view, const fs::path& path, std::int64_t stamp) {
    retire(view);
    view = View{};
    view.path = path;
    view.stamp = stamp;
    if (path.empty()) return;
    if (path.extension() == ".tqm" && model::read(path, view.scene))
        view.shared = std::make_shared<const model::Scene>(view.scene);
    // A model with meshes needs no picture; model_view makes its texture later. A .tqm file that
    // gave no meshes goes on to the PNG decoder, and without a PNG signature leaves the view
    // without a texture.
    if (!view.scene.meshes.empty()) return;
    const auto picture = decode_portrait_png(read_file_bytes(path));
    if (!picture) return;
    view.texture =
        gpu::register_ui_texture(picture->width, picture->height, to_texels(picture->rgba));
    view.texture_width = picture->width;
    view.texture_height = picture->height;
}

// Brings the view's texture up to date for a model: restarts the material request when the
// generation changes, takes a finished result, applies the rotation, and renders again if yaw or
// size differ from the last render. It draws nothing on screen itself; draw_save_portrait does
// that with the texture afterwards.
void model_view(std::uint32_t slot, View& view, bool materials, std::uint64_t generation, float x,
                float y, float w, float h) {
    Viewer& v = viewer();
    const bool trace = env_value("SKRQ_PORTRAIT_TRACE") != nullptr;
    // A fresh view has generation 0, so it enters here on its first frame when the caller's
    // generation is not 0; without a loader the caller passes 1. Meshes go back to those of the
    // file first, so materials from the previous generation do not stay visible while the new
    // request runs.
    if (view.shared && generation != view.generation) {
        view.generation = generation;
        view.request_id = v.next_request++;
        view.scene.meshes = view.shared->meshes;
        // NaN is unequal to every number, itself included, so the check for an unchanged view
        // below fails and the model is rendered again with its new meshes.
        view.rendered_yaw = std::numeric_limits<float>::quiet_NaN();
        if (materials && v.loader) v.loader->request(slot, view.request_id, view.shared);
    }
    if (v.loader) {
        // Asks by the current request id, which changes with each restart, so a result for an
        // older request of this slot is not mistaken for this one.
        if (auto result = v.loader->take(slot, view.request_id)) {
            view.scene.meshes = std::move(result->meshes);
            view.rendered_yaw = std::numeric_limits<float>::quiet_NaN();
            if (trace)
                std::printf("[model-materials] slot=%u replaced=%u/%zu\n", slot + 1,
                            result->replaced, view.scene.meshes.size());
        }
    }

    // The button name is the same for all slots; the pushed slot number keeps their ids apart, so
    // that dragging one portrait does not turn another.
    ImGui::PushID(static_cast<int>(slot));
    // The button is placed at absolute coordinates, which moves the layout cursor; it is put back
    // afterwards so that widgets drawn next are not displaced.
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({x, y});
    ImGui::InvisibleButton("##drovan_rotate", {w, h}, ImGuiButtonFlags_MouseButtonLeft);
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Only horizontal movement counts: a drag of 100 pixels adds 1.2 to the yaw. The yaw is not
    // wrapped.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
        view.yaw += ImGui::GetIO().MouseDelta.x * 0.012f;
    ImGui::SetCursorScreenPos(cursor);
    ImGui::PopID();
    // The environment overrides the mouse, and the spin setting, applied last, overrides the fixed
    // yaw. Spin is a rate multiplied by the ImGui time, so the model then renders again as time
    // advances.
    if (const char* fixed = env_value("SKRQ_MODEL_YAW")) view.yaw = leading_float(fixed);
    if (const char* spin = env_value("SKRQ_MODEL_SPIN_TEST"))
        view.yaw = leading_float(spin) * static_cast<float>(ImGui::GetTime());

    // Renders at twice the panel size, each side held to 64..768: a 200 x 150 panel gives 400 x
    // 300, and a 500 wide one stops at 768.
    const int tw = std::clamp(static_cast<int>(w * 2.0f), 64, 768);
    const int th = std::clamp(static_cast<int>(h * 2.0f), 64, 768);
    // Rendering runs on the CPU into a pixel vector, so an unchanged view keeps its texture. A new
    // view has rendered sizes of 0, which never match the clamped ones.
    if (view.yaw == view.rendered_yaw && tw == view.rendered_width && th == view.rendered_height)
        return;
    if (trace && (tw != view.rendered_width || th != view.rendered_height))
        std::printf("[model-view] slot=%u panel=%.1fx%.1f texture=%dx%d meshes=%zu\n", slot + 1,
                    double(w), double(h), tw, th, view.scene.meshes.size());
    std::vector<std::uint32_t> pixels = model::render(view.scene, static_cast<std::uint32_t>(tw),
                                                      static_cast<std::uint32_t>(th), view.yaw);
    // Must come before the upload, which moves the pixels away.
    if (seams().rendered)
        seams().rendered(slot, static_cast<std::uint32_t>(tw), static_cast<std::uint32_t>(th),
                         view.yaw, pixels);
    // A texture of the same size is updated in place and keeps its handle; a first render or a new
    // size needs a fresh one, with the old one retired.
    if (view.texture != 0 && view.texture_width == static_cast<std::uint32_t>(tw) &&
        view.texture_height == static_cast<std::uint32_t>(th)) {
        gpu::update_ui_texture(view.texture, std::move(pixels));
    } else {
        retire(view);
        view.texture = gpu::register_ui_texture(static_cast<std::uint32_t>(tw),
                                                static_cast<std::uint32_t>(th), std::move(pixels));
        view.texture_width = static_cast<std::uint32_t>(tw);
        view.texture_height = static_cast<std::uint32_t>(th);
    }
    view.rendered_yaw = view.yaw;
    view.rendered_width = tw;
    view.rendered_height = th;
}

// A head and shoulders shape with a wrapped line of text, scaled to the panel. For 200 x 150 the
// radius is min(19.5, 24) = 19.5, the head's centre is (100, 55.5) and the shoulders run from
// about y 81 to 122.
void placeholder(float x, float y, float w, float h) {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const ImU32 shape = IM_COL32(57, 76, 87, 255);
    const ImVec2 centre{x + w * 0.5f, y + h * 0.37f};
    const float r = std::min(h * 0.13f, w * 0.12f);
    list->AddCircleFilled(centre, r, shape);
    list->AddRectFilled({centre.x - 1.7f * r, centre.y + 1.3f * r},
                        {centre.x + 1.7f * r, centre.y + 3.4f * r}, shape, r);
    const float size = std::min(w / 12.0f, ImGui::GetFontSize() * 0.7f);
    // Starts two text sizes above the bottom edge, and wraps at 84 % of the width to leave 8 % on
    // either side.
    put_text(list, nullptr, size, {x + w * 0.08f, y + h - 2.0f * size},
             IM_COL32(160, 177, 187, 255), ui::host_text::get("launcher.save.portrait_pending"),
             w * 0.84f);
}

}  // namespace

namespace portrait_file {

// Exactly 64 lowercase hex digits; capitals are refused. A key that passes holds no dot or path
// separator, so it can be put into a file name as it stands.
bool valid_key(std::string_view key) {
    return key.size() == 64 && std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Picks the file to show for a slot. A file with this exact key wins, the model before the picture
// if models are wanted. Otherwise the newest file of the slot with any valid key is used, so an
// older look can stand in until the current one is captured. Gives an empty path for a bad slot or
// key, an unreadable folder or no match.
fs::path choose(const fs::path& folder, std::uint32_t slot, std::string_view key, bool models) {
    if (slot > 2 || !valid_key(key)) return {};
    const std::string prefix = slot_prefix(slot);
    const fs::path exact = folder / (prefix + std::string(key) + ".png");
    std::error_code ec;
    fs::path twin = exact;
    twin.replace_extension(".tqm");
    if (models && fs::is_regular_file(twin, ec)) return twin;
    if (fs::is_regular_file(exact, ec)) return exact;

    fs::path best;
    fs::file_time_type best_time{};
    bool best_model = false;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        const std::string extension = path.extension().string();
        const bool model_file = extension == ".tqm";
        if (extension != ".png" && !(model_file && models)) continue;
        // Both accepted extensions have 4 characters, so a name is 7 + 64 + 4 = 75 long. The exact
        // length keeps out names with extra text between key and extension.
        if (name.size() != prefix.size() + 64 + 4 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!valid_key(std::string_view(name).substr(prefix.size(), 64))) continue;
        // A separate error code per entry: a file that vanishes or cannot be queried during the
        // scan is skipped without ending it.
        std::error_code file_ec;
        if (!it->is_regular_file(file_ec) || file_ec) continue;
        const auto time = fs::last_write_time(path, file_ec);
        if (file_ec) continue;
        // The newest wins; at equal times a model replaces a picture, whichever the folder lists
        // first.
        if (best.empty() || time > best_time || (time == best_time && model_file && !best_model)) {
            best = path;
            best_time = time;
            best_model = model_file;
        }
    }
    return best;
}

}  // namespace portrait_file

fs::path portrait_folder() {
    return preview_file(savedata::memory_stick()).parent_path() / "portraits";
}

// The name a capture is saved under, which choose looks for as its exact match. Empty for a slot
// above 2 or an invalid key.
fs::path portrait_path(std::uint32_t slot, std::string_view key) {
    if (slot > 2 || !portrait_file::valid_key(key)) return {};
    return portrait_folder() / (slot_prefix(slot) + std::string(key) + ".png");
}

// A failed read gives an empty vector; both decoders refuse that through their minimum sizes.
std::vector<std::uint8_t> read_file_bytes(const fs::path& path) {
    return platform::read_whole_file(path, kMaxFileBytes).value_or(std::vector<std::uint8_t>{});
}

// Has the frame written to a temporary BMP beside the target, reads it back, cuts out the portrait
// area and stores it as PNG. Returns false at the first step that fails, leaving an existing
// portrait untouched up to the final replace.
bool capture_portrait(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return false;
    fs::path capture = path;
    // Appended to the whole name, giving ".png.capture.bmp"; choose skips that extension, so a
    // leftover capture is not shown as a portrait.
    capture += ".capture.bmp";
    if (!frame_capture(capture.string())) {
        fs::remove(capture, ec);
        return false;
    }
    const std::vector<std::uint8_t> bytes = read_file_bytes(capture);
    // Removed before the contents are checked, so that no later return leaves the large temporary
    // file behind.
    fs::remove(capture, ec);
    if (bytes.empty()) return false;
    const auto picture = decode_bmp(bytes);
    if (!picture || picture->width < 480 || picture->height < 272) return false;
    const std::uint32_t W = picture->width, H = picture->height;
    // The crop is in percent of the frame, rounded down, so it scales with the render size. At 480
    // x 272 it starts at (249, 51) and measures 211 x 155. It stays inside the frame, since 52 +
    // 44 and 19 + 57 are both below 100.
    const std::uint32_t left = W * 52 / 100, top = H * 19 / 100;
    const std::uint32_t width = W * 44 / 100, height = H * 57 / 100;
    const std::uint32_t corner_row = H * 31 / 100, corner_column = W * 82 / 100;
    std::vector<std::uint8_t> crop(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* src =
                picture->rgba.data() + (std::size_t{top + y} * W + left + x) * 4;
            std::uint8_t* dst = crop.data() + (std::size_t{y} * width + x) * 4;
            std::memcpy(dst, src, 4);
            // Makes the crop's upper right corner transparent while keeping its colours. The
            // limits are in frame coordinates, hence the added top and left: at 480 x 272, rows 51
            // to 83 from column 393 on.
            if (top + y < corner_row && left + x >= corner_column) dst[3] = 0;
        }
    const std::vector<std::uint8_t> png = gpu::encode_png(crop.data(), width, height);
    if (png.empty()) return false;
    // A false result from replace_file counts as success, so it is negated.
    return !platform::replace_file(path, png);
}

// Draws one slot's portrait and is meant to run on each interface frame. It settles the material
// state, picks the file, reloads the view if that file changed, lets model_view refresh a model's
// texture, and then draws the texture or the placeholder.
void draw_save_portrait(std::uint32_t slot, const DrovanSummary& summary, float x, float y, float w,
                        float h) {
    // Written as negated comparisons so that a NaN size is refused too, before model_view converts
    // sizes to integers.
    if (slot > 2 || !(w > 0.0f) || !(h > 0.0f)) return;
    Viewer& v = viewer();
    if (!v.loader) {
        const char* disc = game().disc_id;
        // If the loader cannot be made, models are still shown with the meshes from their file,
        // and the next call tries again.
        try {
            v.loader = std::make_unique<model::MaterialLoader>(disc != nullptr ? disc : "");
        } catch (...) {}
    }
    gpu::VulkanRenderer* renderer = ui::Layer::get().renderer();
    const bool materials =
        renderer != nullptr && settings::current().texture_pack && !renderer->texture_pack_held();
    const fs::path pack =
        renderer != nullptr ? fs::path(renderer->texture_pack_folder()) : fs::path();
    const std::uint64_t generation = v.loader ? v.loader->configure(materials, pack) : 1;

    View& view = v.views[slot];
    const fs::path chosen =
        portrait_file::choose(portrait_folder(), slot, summary.appearance, model_preview_enabled());
    const std::int64_t stamp = chosen.empty() ? kNoStamp : write_stamp(chosen);
    // Reloads when the path differs or the file was rewritten. If the write time cannot be read
    // for the same path, what is already loaded stays on screen instead of being dropped.
    if (!(chosen == view.path && (stamp == kNoStamp || stamp == view.stamp)))
        reload(view, chosen, stamp);

    ImGui::GetBackgroundDrawList()->AddRectFilled({x, y}, {x + w, y + h}, IM_COL32(8, 15, 21, 210),
                                                  5.0f);
    // Must come before the texture is looked up below: the render may create the texture or
    // replace its handle.
    if (!view.scene.meshes.empty()) model_view(slot, view, materials, generation, x, y, w, h);

    if (env_value("SKRQ_PORTRAIT_TRACE") != nullptr && ImGui::GetFrameCount() % 30 == 0 &&
        view.texture != 0)
        std::printf("[model-texture] slot=%u ptr=%p status=%d id=%llu retire=%u registered=%u\n",
                    slot + 1, reinterpret_cast<void*>(static_cast<std::uintptr_t>(view.texture)),
                    static_cast<int>(gpu::ui_texture_status(view.texture)),
                    static_cast<unsigned long long>(
                        reinterpret_cast<std::uintptr_t>(texture_id(view.texture))),
                    gpu::ui_texture_status(view.texture) == gpu::UiTextureStatus::retired ? 1u : 0u,
                    1u);

    void* id = texture_id(view.texture);
    if (id != nullptr && view.texture_width > 0 && view.texture_height > 0) {
        const float tw = static_cast<float>(view.texture_width);
        const float th = static_cast<float>(view.texture_height);
        // The smaller ratio fits the whole picture inside the panel, centred, with its shape kept.
        // A 211 x 155 portrait in a 200 x 150 panel gets s = min(0.968, 0.948), so it fills the
        // width and is about 147 high.
        const float s = std::min(h / th, w / tw);
        const float dw = tw * s, dh = th * s;
        const ImVec2 min{x + (w - dw) * 0.5f, y + (h - dh) * 0.5f};
        ImGui::GetBackgroundDrawList()->AddImage(id, min, {min.x + dw, min.y + dh});
        return;
    }
    // Reached when there is no file, it could not be decoded, or its texture has no id to draw
    // with yet.
    placeholder(x, y, w, h);
}

void set_portrait_seams(PortraitSeams s) { seams() = std::move(s); }

}  // namespace varnel::tq
