// The launcher's art (embedded placeholder images decoded once into interface textures) and the
// save panel: a cache of the save preview checked at most once a second, and three cards drawn
// on the background draw list with explicit font sizes.

#include "game/save_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "game/direct_load.h"
#include "game/equipment.h"
#include "game/panel_text.h"
#include "game/portraits.h"
#include "game/preview_file.h"
#include "game/save_preview.h"
#include "game/steady_clock.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "savedata/launcher_saves.h"
#include "settings/launcher_ini.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

const std::uint8_t background_png[] = {
#include "game/launcher_background.inc"
};
const std::uint8_t logo_png[] = {
#include "game/launcher_logo.inc"
};
const std::uint8_t badge_png[] = {
#include "game/launcher_badge.inc"
};

constexpr std::int64_t kSecondNs = 1'000'000'000;
// Stands in for a write time that could not be read. A file that stays missing therefore compares
// equal from check to check and causes no new read.
constexpr std::int64_t kUnreadable = std::numeric_limits<std::int64_t>::min();
constexpr const char* kEmDash = "\xE2\x80\x94";
// The most of a slot card's inner width that its facts column takes from the portrait.
constexpr float kFactsShare = 0.6f;

constexpr ImU32 kCardFill = IM_COL32(12, 22, 29, 226);
constexpr ImU32 kCardBorder = IM_COL32(65, 85, 72, 255);
constexpr ImU32 kDim = IM_COL32(161, 180, 191, 255);
constexpr ImU32 kBright = IM_COL32(240, 246, 248, 255);
constexpr ImU32 kAccent = IM_COL32(170, 232, 145, 255);
constexpr ImU32 kWindowFill = IM_COL32(20, 35, 45, 255);
constexpr ImU32 kLoadingVeil = IM_COL32(5, 14, 21, 75);

// Indexed together with `DrovanSummary::gear`, so the order must stay that of GearPosition.
constexpr const char* kGearLabels[6] = {"launcher.gear.weapon", "launcher.gear.helmet",
                                        "launcher.gear.torso",  "launcher.gear.braces",
                                        "launcher.gear.waist",  "launcher.gear.feet"};

// One image's decode result. `tried` without a texture means the decode failed; texture 0 marks an
// absent image, and width and height are then meaningless.
struct Art {
    bool tried = false;
    std::uint64_t texture = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The last preview read, with the root and the two write times it was read under. A change in one
// of those three makes the preview stale; `next_check` limits how often they are looked at.
struct PanelCache {
    SavePreview preview;
    fs::path root;
    std::int64_t save_time = kUnreadable;
    std::int64_t preview_time = kUnreadable;
    std::int64_t next_check = 0;
};

struct Panel {
    PanelSeams seams;
    std::array<Art, 3> art;
    PanelCache cache;
    // Empty until the setting is first looked up; an empty string inside means there is no setting
    // and the interface's own text applies.
    std::optional<std::string> credit;
};

Panel& panel() {
    // Process-wide: the panel's art and save cache live with the interface.
    static Panel p;
    return p;
}

// A test's art seam replaces all three images. The index follows the `art` array: 0 background, 1
// logo, and the badge for the rest.
std::span<const std::uint8_t> art_bytes(int image) {
    if (panel().seams.art) return panel().seams.art(image);
    switch (image) {
    case 0: return background_png;
    case 1: return logo_png;
    default: return badge_png;
    }
}

// Decoded on first use only; a failure leaves the image absent for the run.
const Art* art(int image) {
    Art& a = panel().art[static_cast<std::size_t>(image)];
    if (!a.tried) {
        // Set before decoding, so a broken image is not decoded again on each frame.
        a.tried = true;
        gpu::DecodedImage decoded;
        std::string reason;
        if (gpu::decode_png(art_bytes(image), decoded, reason)) {
            std::vector<std::uint32_t> texels(std::size_t{decoded.width} * decoded.height);
            // The decoder's RGBA bytes go over unchanged, four to a texel; `rgba` must hold width
            // × height × 4 bytes.
            std::memcpy(texels.data(), decoded.rgba.data(), texels.size() * 4);
            a.texture = gpu::register_ui_texture(decoded.width, decoded.height, std::move(texels));
            a.width = decoded.width;
            a.height = decoded.height;
        }
    }
    return a.texture != 0 ? &a : nullptr;
}

// Null for an absent image as well as for one without an id, so callers test this result before
// they use the image's sizes.
void* texture_id(const Art* a) {
    if (a == nullptr) return nullptr;
    if (panel().seams.texture_id) return panel().seams.texture_id(a->texture);
    return gpu::ui_texture_id(a->texture);
}

std::int64_t write_time(const fs::path& path) {
    if (panel().seams.write_time) return panel().seams.write_time(path).value_or(kUnreadable);
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    return ec ? kUnreadable : static_cast<std::int64_t>(time.time_since_epoch().count());
}

// The launcher settings' credit line, else the interface's own in its language.
std::string credit_line() {
    Panel& p = panel();
    if (!p.credit) {
        // A setting that cannot be read counts as not set: the exception ends here and the empty
        // string is remembered, so the lookup is not repeated.
        std::optional<std::string> value;
        try {
            value = launcher_ini::get("launcher.credit_line");
        } catch (...) {}
        p.credit = value.value_or(std::string());
    }
    // The fallback text is fetched on each call rather than kept in `credit`, so it is not frozen
    // at the first lookup.
    return p.credit->empty() ? ui::host_text::get("launcher.home.credit_line") : *p.credit;
}

void draw_background_art(ImDrawList* list) {
    const Art* image = art(0);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The plain fill goes down first, so the window is covered even when the image is absent.
    list->AddRectFilled({0, 0}, display, kWindowFill);
    void* id = texture_id(image);
    if (id == nullptr) return;
    // The larger ratio makes the image cover the window, with the excess cropped evenly on both
    // sides. A 1000×1000 image in a 1920×1080 window is scaled by 1.92 to 1920×1920 and starts at
    // y = -420.
    const float s = std::max(display.x / static_cast<float>(image->width),
                             display.y / static_cast<float>(image->height));
    const float w = static_cast<float>(image->width) * s, h = static_cast<float>(image->height) * s;
    const ImVec2 min{(display.x - w) * 0.5f, (display.y - h) * 0.5f};
    list->AddImage(id, min, {min.x + w, min.y + h});
}

bool draw_logo_art(float x, float y, float w, float h, ImDrawList* list, bool with_credit) {
    const Art* logo = art(1);
    const Art* badge = art(2);
    if (with_credit) {
        const float t = std::max(0.78f * ImGui::GetTextLineHeight(), 13.0f);
        // The badge takes at most 22% of the rectangle's height and at most 2.4 text heights. With
        // h = 200 and t = 13 the limits are 44 and 31.2, so it is 31.2 high.
        const float b = std::min(0.22f * h, 2.4f * t);
        float text_x = x;
        void* badge_id = texture_id(badge);
        // A badge lower than the text is left out, and the credit line then starts at the left
        // edge.
        if (badge_id != nullptr && b >= t) {
            const float bw =
                b * static_cast<float>(badge->width) / static_cast<float>(badge->height);
            list->AddImage(badge_id, {x, y}, {x + bw, y + b});
            text_x = x + bw + 0.45f * t;
        }
        put_text(list, nullptr, t, {text_x, y + (std::max(t, b) - t) / 2}, kDim, credit_line());
        // The credit row comes off the top of the rectangle, so the logo below is fitted into what
        // remains.
        const float moved = 0.45f * t + std::max(t, b);
        y += moved;
        h -= moved;
    }
    void* logo_id = texture_id(logo);
    if (logo_id == nullptr) return false;
    // The smaller ratio keeps the whole logo inside the rectangle, unlike the background, which is
    // cropped to cover.
    const float s =
        std::min(h / static_cast<float>(logo->height), w / static_cast<float>(logo->width));
    const float lw = static_cast<float>(logo->width) * s, lh = static_cast<float>(logo->height) * s;
    const ImVec2 min{x + (w - lw) * 0.5f, y + (h - lh) * 0.5f};
    list->AddImage(logo_id, min, {min.x + lw, min.y + lh});
    return true;
}

// Brings the cached preview up to date. Without `refresh` it looks at the files at most once a
// second and reads the preview again only after a change; with it, both limits are skipped.
void refresh_cache(bool refresh) {
    PanelCache& c = panel().cache;
    const std::int64_t now = steady_now_ns();
    if (!refresh && now < c.next_check) return;
    const fs::path root = savedata::memory_stick();
    const std::int64_t save = write_time(root / "PSP/SAVEDATA/QDKX58273/KLDRSAV.BIN");
    const std::int64_t preview = write_time(preview_file(root));
    // Moved on before the comparison, so an unchanged save also waits a full second for its next
    // check.
    c.next_check = now + kSecondNs;
    if (!refresh && root == c.root && save == c.save_time && preview == c.preview_time) return;
    c.preview = read_save_preview(root);
    c.root = root;
    c.save_time = save;
    c.preview_time = preview;
}

std::string number(std::uint32_t value) { return std::to_string(value); }

std::string text(const char* id, const std::string& argument) {
    const std::string arguments[] = {argument};
    return ui::host_text::format(id, arguments);
}

void load_button(std::uint32_t k, const DrovanSummary& s, float left, float top, float width,
                 float F) {
    // The button is placed at an absolute position, so the cursor is put back at the end to leave
    // the window's own layout undisturbed.
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // The three cards share one button label; the slot number keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(k));
    ImGui::SetCursorScreenPos({left, top});
    const float previous_scale = ImGui::GetCurrentWindow()->FontWindowScale;
    // The button takes its text size from the window, not from an argument, so the scale is set
    // relative to the font's base size and restored below.
    ImGui::SetWindowFontScale(F / ImGui::GetFont()->FontSize);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(220, 240, 245, 10));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(126, 211, 102, 28));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(94, 177, 72, 64));
    ImGui::PushStyleColor(ImGuiCol_Text, kAccent);
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(114, 198, 91, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // 64 is the length of a full SHA-256 in hex. A slot with an unknown appearance has an empty
    // string, and its button is disabled because the save could not be matched on a press.
    const bool enabled = s.appearance.size() == 64;
    ImGui::BeginDisabled(!enabled);
    const bool pressed =
        ImGui::Button(ui::host_text::cstr("launcher.save.load"), {width, 1.8f * F});
    ImGui::EndDisabled();
    if (pressed && enabled) {
        // The cached card can be up to a second old, so the preview is read again on a press. The
        // request goes out only if the slot still has the name and appearance shown; otherwise the
        // press does nothing.
        const SavePreview fresh = read_save_preview(panel().cache.root);
        if (fresh.state == SavePreview::ready && fresh.slots[k].present &&
            fresh.slots[k].name == s.name && fresh.slots[k].appearance == s.appearance)
            direct_load::request(k, fresh.slots[k]);
    }
    if (enabled) {
        // Must follow the button directly, as must the focus and rectangle queries below: ImGui
        // answers them for the last item submitted.
        ui::load_button_nav(static_cast<int>(k));
        if (ImGui::IsItemFocused()) {
            const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
            const float o = 0.15f * F;
            // The focus ring lies 0.15 F outside the button on the foreground list, where the
            // card's clip rectangle cannot cut it.
            ImGui::GetForegroundDrawList()->AddRect({min.x - o, min.y - o}, {max.x + o, max.y + o},
                                                    kAccent, 0.35f * F, 0, 2.0f);
        }
    }
    ImGui::PopStyleVar();
    // Five colours and one style variable were pushed above; the counts must stay in step.
    ImGui::PopStyleColor(5);
    ImGui::SetWindowFontScale(previous_scale);
    ImGui::PopID();
    ImGui::SetCursorScreenPos(cursor);
}

void slot_card(std::uint32_t k, const DrovanSummary& s, float xk, float y, float c, float h,
               float p, float F, ImDrawList* list) {
    const bool direct = direct_load::enabled();
    if (direct) load_button(k, s, xk + p, y + p + 1.6f * F, c - 2 * p, F);
    // The button starts 1.6 F below the padding and is 1.8 F high, so it ends at 3.4 F and the
    // content follows at 3.9 F. Without direct load the content moves up to 1.8 F.
    const float top = y + p + F * (direct ? 3.9f : 1.8f);
    const float i = c - 2 * p;
    // Each fact with its colour, from top to bottom. When `details` is false the two point counts
    // show a dash, so an unknown value is not taken for zero.
    const struct {
        std::string text;
        ImU32 colour;
    } facts[6] = {
        {s.name, kAccent},
        {text("launcher.save.drovan_rank", number(s.rank)), kDim},
        {text("launcher.save.orlen", number(s.money)), kBright},
        {text("launcher.save.tolvik_points", s.details ? number(s.village_points) : kEmDash),
         kBright},
        {text("launcher.save.guild_points", s.details ? number(s.guild_points) : kEmDash), kBright},
        {text("launcher.save.play_time", format_play_time(s.play_seconds)), kBright},
    };
    // The facts are set at the size of the card's other text; their column takes the width they
    // need from the portrait, up to a share of the card, and only what still does not fit is
    // set smaller.
    const float fs = 0.8f * F;
    std::array<float, 6> widths{};
    // Measured without wrapping at the full size; the same widths later decide which lines must
    // shrink.
    for (std::size_t n = 0; n < widths.size(); ++n)
        widths[n] =
            ImGui::GetFont()
                ->CalcTextSizeA(fs, std::numeric_limits<float>::max(), 0.0f, facts[n].text.c_str())
                .x;
    const float widest = *std::max_element(widths.begin(), widths.end());
    // The column follows the widest fact between 43% and 60% of the inner width. With i = 200 and
    // F = 10 the limits are 86 and 120, so a widest fact of 100 gives 103.
    const float tc = std::clamp(widest + 0.3f * F, 0.43f * i, kFactsShare * i);
    // The gear rows take a fixed 9 F at the bottom of the card; the portrait and the facts share
    // what lies between `top` and `g`.
    const float g = y + h - p - 9 * F;
    // Held at zero on a card too low for both parts, so the portrait never gets a negative height.
    const float ph = std::max(g - top - 0.6f * F, 0.0f);
    draw_save_portrait(k, s, xk + p + tc, top, i - tc, ph);

    // Six rows in 9 F make r = 1.5 F, so the label is 0.45 F, the name 0.87 F and the icon 1.125
    // F.
    const float r = (y + h - p - g) / 6;
    const float ls = std::min(0.3f * r, 0.45f * F);
    const float ns = std::min(0.58f * r, 0.9f * F);
    const float is = std::min(0.75f * r, 1.2f * F);
    for (int n = 0; n < 6; ++n) {
        const float ry = g + static_cast<float>(n) * r;
        const EquippedItem& item = s.gear[static_cast<std::size_t>(n)];
        equipment::draw_icon(item, xk + p, ry + 0.5f * ls, is, list);
        const float tx = xk + p + is + 0.35f * ns;
        // Clipped to its own row within the card's clip, so a long item name is cut at the inner
        // edge and cannot run into the next card.
        list->PushClipRect({tx, ry}, {xk + c - p, ry + r}, true);
        put_text(list, nullptr, ls, {tx, ry}, kDim, ui::host_text::get(kGearLabels[n]));
        put_text(list, nullptr, ns, {tx, ry + 1.2f * ls}, kBright,
                 s.details ? equipment::name(item) : std::string(kEmDash));
        list->PopClipRect();
    }

    for (int n = 0; n < 6; ++n) {
        const float yn = top + ph * static_cast<float>(n) / 6;
        const float room = tc - 0.2f * F, width = widths[static_cast<std::size_t>(n)];
        // Only a fact wider than its column shrinks, and in proportion: at fs = 8 a width of 120
        // in a room of 100 is set at 6.67.
        const float ts = width > room ? fs * room / width : fs;
        list->PushClipRect({xk + p, yn}, {xk + p + tc - 0.2f * F, yn + ph / 6}, true);
        put_text(list, nullptr, ts, {xk + p, yn + 0.2f * ts}, facts[n].colour, facts[n].text);
        list->PopClipRect();
    }
}

}  // namespace

void draw_launcher_background() { draw_background_art(ImGui::GetBackgroundDrawList()); }

bool draw_launcher_logo(float x, float y, float w, float h) {
    return draw_logo_art(x, y, w, h, ImGui::GetBackgroundDrawList(), true);
}

void draw_loading_art(float x, float y, float w, float h) {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    draw_background_art(list);
    // The veil goes over the background but under the logo, so only the background is dimmed.
    list->AddRectFilled({0, 0}, ImGui::GetIO().DisplaySize, kLoadingVeil);
    draw_logo_art(x, y, w, h, list, false);
}

void draw_save_preview(float x, float y, float w, float h, bool refresh) {
    // A pending request belongs to the preview shown before, so it is dropped before the new one
    // is read.
    if (refresh) direct_load::reset_request();
    refresh_cache(refresh);
    // Written as a negation so that a NaN size is refused too. The cache has been refreshed by
    // then, even if nothing is drawn.
    if (!(w > 0.0f) || !(h > 0.0f)) return;
    const SavePreview& preview = panel().cache.preview;
    const float F = std::min(h / 18.0f, 0.85f * ImGui::GetFontSize());
    const float p = 0.8f * F;
    // Three cards and two gaps of p fill the width exactly: 3c + 2p = w.
    const float c = (w - 2 * p) / 3;
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    for (std::uint32_t k = 0; k < 3; ++k) {
        const float xk = x + static_cast<float>(k) * (c + p);
        list->AddRectFilled({xk, y}, {xk + c, y + h}, kCardFill, 0.5f * F);
        list->AddRect({xk, y}, {xk + c, y + h}, kCardBorder, 0.5f * F, 0, 1.0f);
        // Everything in the card is clipped to its padding; the one pop after the branches serves
        // them all, so no branch may leave the loop early.
        list->PushClipRect({xk + p, y + p}, {xk + c - p, y + h - p}, true);
        put_text(list, nullptr, F, {xk + p, y + p}, kDim,
                 text("launcher.save.slot", number(k + 1)));
        // Places a message n line steps of 1.35 F below the card's title.
        const auto line = [&](float n, const char* id, ImU32 colour) {
            put_text(list, nullptr, F, {xk + p, y + p + n * 1.35f * F}, colour,
                     ui::host_text::get(id));
        };
        if (preview.state == SavePreview::unavailable) {
            line(1.6f, "launcher.save.unavailable", kBright);
            line(3.1f, "launcher.save.unavailable_hint", kDim);
        } else if (preview.state == SavePreview::pending) {
            line(1.6f, "launcher.save.pending", kBright);
            line(3.1f, "launcher.save.pending_hint", kDim);
        } else if (preview.slots[k].present) {
            slot_card(k, preview.slots[k], xk, y, c, h, p, F, list);
        } else {
            // `no_save` has no branch of its own, so its absent slots are shown as empty here.
            line(1.6f, "launcher.save.empty", kDim);
        }
        list->PopClipRect();
    }
}

void set_panel_seams(PanelSeams seams) {
    Panel& p = panel();
    for (Art& a : p.art) {
        // The texture handle is handed back before the record is cleared, since the record holds
        // the panel's copy of it.
        if (a.texture != 0) gpu::retire_ui_texture(a.texture);
        a = Art{};
    }
    p.cache = PanelCache{};
    p.credit.reset();
    p.seams = std::move(seams);
}

}  // namespace varnel::tq
