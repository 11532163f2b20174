// The "buff-icons" overlay: the icons of the enabling mod, and the badges drawn from the
// snapshot of the player's timers.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "game/hooks/buff_icons.h"
#include "game/hooks/hook_conventions.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "platform/byte_order.h"

namespace varnel::tq::buff_icons {

namespace {

// Every Vulkan device takes 2-D images of this side; a larger icon is refused rather than
// decoded into memory it may never be drawn from.
constexpr std::uint32_t kImageSideLimit = 4096;

// The kind is also the index into Badges::icons, so it must stay below kBaseKinds.
struct IconFile {
    std::uint32_t kind;
    const char* name;
};
// Base kinds without an entry have no image and are drawn with their glyph.
constexpr IconFile kIconFiles[] = {
    {0, "AttackUp02.png"}, {3, "DmgRecUp.png"}, {4, "HotDrink.png"}, {5, "CoolDrink.png"}};

// An icon goes from decoded pixels to one request for an image, and then to either a texture or a
// handle, depending on whether an image maker is set.
struct LoadedIcon {
    Icon icon;
    bool decoded = false;
    void* texture = nullptr;   // from a test's maker
    std::uint64_t handle = 0;  // the interface texture made for it; retired on deactivate
    bool tried = false;        // an image was asked for once
};

struct Badges {
    std::filesystem::path folder;
    std::array<LoadedIcon, kBaseKinds> icons{};
    // When empty, images are made through the renderer's interface textures instead.
    ImageMaker maker;
};

Badges& badges() {
    // Process-wide: images made once from host files, for every run.
    static Badges b;
    return b;
}

// With ImGui's default packing the bytes are alpha, blue, green, red from the top, so
// kBlinkColour, 0xFF3030FF, is an opaque red.
constexpr ImU32 kBaseColours[kBaseKinds] = {0xFF4D5AF5, 0xFFFF9D69, 0xFF4BDCFA, 0xFF67DE8F,
                                            0xFF4396FF, 0xFFF2DE76, 0xFFEB7FC8};
constexpr ImU32 kBlinkColour = 0xFF3030FF;
constexpr ImU32 kDiscColour = 0xD70D0C05;
constexpr ImU32 kMarkColour = 0xF50D0C05;

// Fills the slots from the mod's icons folder. A missing or refused file leaves its slot
// undecoded, and the badge falls back to its glyph.
void load_icons(const std::filesystem::path& folder) {
    Badges& b = badges();
    for (const IconFile& file : kIconFiles) {
        LoadedIcon& slot = b.icons[file.kind];
        // Overwriting the slot would lose the handle that deactivate and set_image_maker need to
        // retire the image.
        if (slot.texture != nullptr || slot.handle != 0) continue;  // an image already made stays
        slot = LoadedIcon{};
        std::ifstream in(folder / "icons" / file.name, std::ios::binary);
        if (!in) continue;
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        slot.decoded = decode_icon(bytes, kImageSideLimit, slot.icon);
    }
}

// The icon's texture id once it can be drawn.
void* texture_of(std::uint32_t kind) {
    // Later kinds have no slot. Null tells draw to use the glyph, for these as well as for icons
    // not decoded or not ready.
    if (kind >= kBaseKinds) return nullptr;
    Badges& b = badges();
    LoadedIcon& slot = b.icons[kind];
    if (!slot.decoded) return nullptr;
    if (!slot.tried) {
        // Asked once; until the interface pass has made the image, the glyph stands in.
        slot.tried = true;
        if (b.maker)
            slot.texture = b.maker(slot.icon);
        else
            slot.handle =
                gpu::register_ui_texture(slot.icon.width, slot.icon.height, slot.icon.texels);
    }
    // The handle is looked up again on each call, so an image finished after the request is picked
    // up. A maker's null result is kept and not asked for again until the slot is reset.
    return b.maker ? slot.texture : gpu::ui_texture_id(slot.handle);
}

// Turns glyph coordinates, in units of the badge radius with y pointing down, into screen
// positions: with c = (100, 50) and R = 10, the point (-0.5, 0.5) becomes (95, 55).
ImVec2 at(const ImVec2& c, float R, float x, float y) { return ImVec2(c.x + x * R, c.y + y * R); }

// Closed outline of an ellipse, rotated by `angle` radians.
void ellipse(ImDrawList* list, ImVec2 centre, float rx, float ry, float angle, int segments,
             ImU32 colour, float thickness) {
    std::array<ImVec2, 32> points;
    // The upper bound keeps the loop inside the fixed array, and three is the fewest points that
    // enclose an area.
    segments = std::clamp(segments, 3, static_cast<int>(points.size()));
    const float ca = std::cos(angle), sa = std::sin(angle);
    for (int i = 0; i < segments; ++i) {
        // The last point stops one step short of a full turn; the closed flag draws the side back
        // to the first.
        const float t = 6.2831855f * static_cast<float>(i) / static_cast<float>(segments);
        const float x = rx * std::cos(t), y = ry * std::sin(t);
        points[i] = ImVec2(centre.x + x * ca - y * sa, centre.y + x * sa + y * ca);
    }
    list->AddPolyline(points.data(), segments, colour, ImDrawFlags_Closed, thickness);
}

void glyph(ImDrawList* list, std::uint32_t shape, ImVec2 c, float R, ImU32 colour) {
    // Strokes scale with the badge but stay at least one pixel wide: R = 10 gives 1.8, while R = 5
    // would give 0.9 and is raised to 1.
    const float G = std::max(0.18f * R, 1.0f);
    switch (shape) {
    case 0:
        list->AddLine(at(c, R, -0.5f, 0.5f), at(c, R, 0.38f, -0.38f), colour, G);
        list->AddLine(at(c, R, -0.4f, 0.05f), at(c, R, -0.05f, 0.4f), colour, G);
        list->AddTriangleFilled(at(c, R, 0.2f, -0.44f), at(c, R, 0.48f, -0.48f),
                                at(c, R, 0.44f, -0.2f), colour);
        break;
    case 1: {
        const ImVec2 points[] = {at(c, R, -0.43f, -0.4f), at(c, R, 0.43f, -0.4f),
                                 at(c, R, 0.35f, 0.18f), at(c, R, 0.0f, 0.52f),
                                 at(c, R, -0.35f, 0.18f)};
        // An open polyline: flag 0x200 means nothing to this interface library.
        list->AddPolyline(points, 5, colour, ImDrawFlags_None, G);
        break;
    }
    case 2:
        list->AddTriangleFilled(at(c, R, 0.12f, -0.58f), at(c, R, -0.45f, 0.1f),
                                at(c, R, 0.12f, 0.1f), colour);
        list->AddTriangleFilled(at(c, R, -0.12f, 0.58f), at(c, R, 0.45f, -0.1f),
                                at(c, R, -0.12f, -0.1f), colour);
        break;
    case 3:
        list->AddLine(at(c, R, -0.47f, 0), at(c, R, 0.47f, 0), colour, G);
        list->AddLine(at(c, R, 0, -0.47f), at(c, R, 0, 0.47f), colour, G);
        break;
    case 4:
        list->AddTriangleFilled(at(c, R, 0, -0.58f), at(c, R, -0.43f, 0.35f),
                                at(c, R, 0.43f, 0.35f), colour);
        list->AddCircleFilled(at(c, R, 0, 0.22f), 0.38f * R, colour, 12);
        break;
    case 5:
        for (int i = 0; i < 3; ++i) {
            // Three lines through the centre, 60 degrees apart, make six arms.
            const float a = 1.0471976f * static_cast<float>(i);
            const float x = 0.57f * std::cos(a), y = 0.57f * std::sin(a);
            list->AddLine(at(c, R, -x, -y), at(c, R, x, y), colour, G);
        }
        break;
    case 6:
        ellipse(list, c, 0.62f * R, 0.35f * R, 0, 16, colour, G);
        list->AddCircleFilled(c, 0.15f * R, colour, 10);
        break;
    // Shape 7 from draw lands here: the sign for kinds that neither are base kinds nor borrow a
    // glyph.
    default:
        list->AddLine(at(c, R, 0.18f, 0.32f), at(c, R, 0.18f, -0.5f), colour, G);
        list->AddLine(at(c, R, 0.48f, -0.35f), at(c, R, 0.18f, -0.5f), colour, G);
        ellipse(list, at(c, R, -0.02f, 0.35f), 0.26f * R, 0.18f * R, -0.3f, 12, colour, G);
        break;
    }
}

ImU32 kind_colour(std::uint32_t kind) {
    if (kind < kBaseKinds) return kBaseColours[kind];
    float r, g, b;
    // Stepping the hue by 0.618034 and wrapping keeps neighbouring kinds apart: kind 7 has hue 0,
    // kind 8 about 0.618 and kind 9 about 0.237. The subtraction is unsigned and relies on base
    // kinds having returned above.
    ImGui::ColorConvertHSVtoRGB(std::fmod((kind - 7) * 0.618034f, 0.999f), 0.48f, 1.0f, r, g, b);
    return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, 1.0f));
}

// The glyph an item effect borrows from a base kind (and gets a corner mark for), or -1.
int borrowed_glyph(std::uint32_t kind) {
    switch (kind) {
    case 8: return 0;
    case 9: return 1;
    case 12: return 2;
    case 14: return 3;
    case 16: return 4;
    case 17: return 5;
    default: return -1;
    }
}

OverlayProvider build_provider() {
    OverlayProvider p;
    p.id = "buff-icons";
    p.hooks = {"buff_icons"};
    p.activate = activate;
    p.deactivate = deactivate;
    p.visible = visible;
    p.draw = draw;
    p.interactive = false;
    return p;
}

}  // namespace

// Succeeds only with a complete icon; every failure returns false and leaves the icon empty, since
// it is cleared first and filled last.
bool decode_icon(std::span<const std::uint8_t> bytes, std::uint32_t max_side, Icon& icon) {
    icon = Icon{};
    // The declared size is checked first: the decoder would take the memory before failing.
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A PNG starts with its 8-byte signature, then the first chunk's length and, at byte 12, its
    // type IHDR. Width and height follow at 16 and 20, so 24 bytes must be present.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), signature, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return false;
    const std::uint64_t width = platform::load_be32(bytes.data() + 16);
    const std::uint64_t height = platform::load_be32(bytes.data() + 20);
    if (width == 0 || height == 0 || width > max_side || height > max_side) return false;
    // Worked out in 64 bits, so the product cannot wrap: the largest icon allowed here takes 4096
    // * 4096 * 4 = 67,108,864 bytes.
    const std::uint64_t size = width * height * 4;
    if (size > std::uint64_t{max_side} * max_side * 4) return false;
    gpu::DecodedImage image;
    std::string reason;
    if (!gpu::decode_png(bytes, image, reason)) return false;
    // The copy below relies on the sizes from the header, so the decoder's result must agree with
    // them exactly.
    if (image.width != width || image.height != height ||
        image.rgba.size() != static_cast<std::size_t>(size))
        return false;
    icon.width = image.width;
    icon.height = image.height;
    icon.texels.resize(static_cast<std::size_t>(width * height));
    std::memcpy(icon.texels.data(), image.rgba.data(), image.rgba.size());
    return true;
}

// Switching the maker drops images made the old way but keeps the decoded pixels. Clearing tried
// makes the next draw ask the new maker, without reading the files again.
void set_image_maker(ImageMaker maker) {
    Badges& b = badges();
    b.maker = std::move(maker);
    for (LoadedIcon& slot : b.icons) {
        if (slot.handle != 0) gpu::retire_ui_texture(slot.handle);
        slot.handle = 0;
        slot.texture = nullptr;
        slot.tried = false;
    }
}

bool register_renderer() { return register_feature_once<build_provider>(); }

void activate(const std::filesystem::path& folder) {
    badges().folder = folder;
    // Loaded before the overlay is enabled, so the first badges drawn can already ask for their
    // images.
    load_icons(folder);
    set_enabled(true);
    std::printf("[buff-icons] enabled\n");
    std::fflush(stdout);
}

void deactivate() {
    set_enabled(false);
    // The images go with the overlay: a later start (of another mod, too) loads its own.
    for (LoadedIcon& slot : badges().icons) {
        if (slot.handle != 0) gpu::retire_ui_texture(slot.handle);
        // Clears the pixels and the tried mark too, so load_icons does not skip the slot on the
        // next activate.
        slot = LoadedIcon{};
    }
}

bool visible() { return snapshot().count != 0; }

void draw() {
    // One snapshot serves the whole frame, so the count and the entries belong together. It may be
    // newer than the one visible looked at, hence the second test for zero.
    const Snapshot snap = snapshot();
    const std::uint32_t n = snap.count;
    if (n == 0) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // Positions are given on a 480 by 272 screen and scaled to the viewport; at 1920 by 1088 both
    // factors are 4. Sizes use the smaller factor so that badges stay round.
    const float sx = vp->Size.x / 480.0f, sy = vp->Size.y / 272.0f;
    const float s = std::min(sx, sy);
    const float L = std::max(s, 1.0f);
    // Badges stand 14 units apart until they would not fit, then closer: the first is at 110 and
    // the row may span 360, so the last is never beyond 470. With 31 badges the step is 360 / 30 =
    // 12. The inner max avoids dividing by 0 for a single badge.
    const float d =
        std::min((vp->Size.x - 120 * sx) / static_cast<float>(std::max(n - 1, 1u)), 14 * sx);
    const double time = ImGui::GetTime();
    for (std::uint32_t i = 0; i < n; ++i) {
        const Entry& e = snap.entries[i];
        const ImVec2 c(vp->Pos.x + 110 * sx + static_cast<float>(i) * d, vp->Pos.y + 37 * sy);
        const Appearance look = appearance(e.frames, time);
        const float R = 5 * s * look.scale;
        if (void* texture = texture_of(e.kind)) {
            const LoadedIcon& icon = badges().icons[e.kind];
            // The longer side spans 2.2 R and the other keeps the proportion: a 64 by 32 icon with
            // R = 10 gets half sizes 11 and 5.5. decode_icon refuses zero sides, so the divisor is
            // not 0.
            const float longer = static_cast<float>(std::max(icon.icon.width, icon.icon.height));
            const float hw = 1.1f * R * static_cast<float>(icon.icon.width) / longer;
            const float hh = 1.1f * R * static_cast<float>(icon.icon.height) / longer;
            list->AddImage(texture, ImVec2(c.x - hw, c.y - hh), ImVec2(c.x + hw, c.y + hh));
            // An image keeps its own colours, so blinking shows as a ring around it; a glyph
            // changes colour instead.
            if (look.blink) list->AddCircle(c, R + s, kBlinkColour, 20, L);
            continue;
        }
        const ImU32 colour = look.blink ? kBlinkColour : kind_colour(e.kind);
        list->AddCircleFilled(c, R + s, kDiscColour, 20);
        list->AddCircle(c, R, colour, 20, L);
        const int borrowed = borrowed_glyph(e.kind);
        // Base kinds use their own shape, kind 8 borrows shape 0, and a kind with nothing to
        // borrow, such as 10, gets shape 7.
        const std::uint32_t shape = e.kind < kBaseKinds ? e.kind
                                    : borrowed >= 0     ? static_cast<std::uint32_t>(borrowed)
                                                        : 7;
        glyph(list, shape, c, R, colour);
        // The mark at the lower right sets an item effect apart from the base kind whose glyph it
        // shares.
        if (borrowed >= 0) {
            const ImVec2 p = at(c, R, 0.72f, 0.65f);
            list->AddCircleFilled(p, 0.32f * R, kMarkColour, 10);
            list->AddLine(at(p, R, 0, 0.1f), at(p, R, 0, -0.25f), colour, std::max(0.6f * s, 1.0f));
            list->AddCircleFilled(at(p, R, -0.09f, 0.12f), 0.13f * R, colour, 8);
        }
    }
}

}  // namespace varnel::tq::buff_icons
