/*
 * Draws the wishlist over the game's picture with ImGui and provides its panel window. Draw calls
 * pass through observe_scene, which opens a gate on world drawing and closes it on a draw that
 * covers the screen; overlay_visible and overlay_draw show the markers, hints and cards only while
 * that gate is open. The toast, the crafted banner and the cards run on timers in one process-wide
 * state, advanced as frames are drawn. activate resets that state and loads the names, and until
 * it has run draw calls are ignored.
 */
#include "game/wishlist_overlay.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "game/hooks/hook_conventions.h"
#include "game/hooks/string_table.h"
#include "game/notifications.h"
#include "game/panel_text.h"
#include "game/steady_clock.h"
#include "game/wishlist_files.h"
#include "gpu/ge/draw_call.h"
#include "runtime/memory/memory.h"
#include "settings/data_folder.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "uibase/text/host_text.h"

namespace varnel::tq::wishlist {

namespace {

// Seconds for which the last world draw still counts as current; once world drawing stops, the
// gate shuts after this time.
constexpr double kWorldWindow = 0.25;
constexpr double kCraftedShown = 5.0;
constexpr std::int64_t kNameInterval = 1'000'000'000;
constexpr std::uintmax_t kNamesFileLimit = 0x400000;
// Ids from here up are not taken from the file, in line with the range the naming item_name
// accepts.
constexpr std::uint32_t kNameLimit = 2048;
// The first two words of the town's overlay.
constexpr layout::CodeWord kHubWordA = layout::smithy_overlay[0];
constexpr layout::CodeWord kHubWordB = layout::smithy_overlay[1];

struct Overlay {
    bool active = false;
    SceneGate gate;
    FeedbackTimer feedback_timer;
    // Starts at its limit, so the banner stays hidden until a crafted notice sets it to 0.
    double crafted_timer = kCraftedShown;
    Notifications notifications;
    std::string last_key;
    bool last_quest = false;
    // The overlay's own copy of the file's names, looked up while drawing without taking the
    // wishlist mutex.
    std::map<std::uint32_t, std::string> draw_names;
    std::int64_t names_next_load = 0;
    // Set only after a complete load, so a version that could not be read is tried again after the
    // next interval.
    std::filesystem::file_time_type names_write_time{};
    // While this is null, draw_hints falls back to fixed button labels.
    ControlHints (*hint_provider)() = nullptr;
    // Holds a key and not a row number, so the selection stays with its item when rows are added
    // or removed.
    std::optional<Key> panel_selection;
    // Trace memories.
    std::string last_cover_trace;
    // -1 equals neither false nor true, so the first state seen is traced as a change.
    int last_traced_village = -1;
    int last_traced_visible = -1;
};

Overlay& overlay() {
    // Process-wide: the overlay lives with the interface.
    static Overlay o;
    return o;
}

bool tracing() {
    // Read once; setting the variable after the first call has no effect.
    static const bool on = std::getenv("SKRQ_WISHLIST_TRACE") != nullptr;
    return on;
}

// Empty when there is no data folder: nothing is read or kept then.
std::filesystem::path data_folder() {
    try {
        return install::user_data_directory();
    } catch (const std::exception&) {
        return {};
    }
}

double now_seconds() { return static_cast<double>(steady_now_ns()) / 1e9; }

// Takes the colour as 0xRRGGBB: 0xFFD77D becomes red 255, green 215, blue 125. Alpha is passed
// apart, so a fade can reuse the same colour.
ImU32 rgb(std::uint32_t hex, std::uint32_t alpha) {
    return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

// Clamping comes first, because converting a negative or oversized float to the integer would not
// give a usable alpha. Half opacity of 225 gives 112, as the fraction is cut off.
std::uint32_t alpha_of(float opacity, float full) {
    return static_cast<std::uint32_t>(std::clamp(opacity, 0.0f, 1.0f) * full);
}

ImVec2 text_size(float size, const std::string& text) {
    // The huge maximum width and the wrap width of 0 measure the text without wrapping, at the
    // size asked for and not at the font's current one.
    return ImGui::GetFont()->CalcTextSizeA(size, 3.4e38f, 0.0f, text.c_str());
}

void draw_text(ImDrawList* list, float size, ImVec2 at, ImU32 colour, const std::string& text,
               const ImVec4* clip = nullptr) {
    // The last argument intersects with the clip already in force, so the text cannot leave an
    // outer clip. The pop below must stay under the same condition to keep the stack balanced.
    if (clip != nullptr) list->PushClipRect({clip->x, clip->y}, {clip->z, clip->w}, true);
    put_text(list, nullptr, size, at, colour, text);
    if (clip != nullptr) list->PopClipRect();
}

bool hub_words(const quorvex::GuestMemory& memory) {
    // Both addresses are tested before either is loaded; memory that lacks one of them counts as
    // not being in the town.
    if (!memory.contains(kHubWordA.address, 4) || !memory.contains(kHubWordB.address, 4))
        return false;
    return memory.load32(kHubWordA.address) == kHubWordA.word &&
           memory.load32(kHubWordB.address) == kHubWordB.word;
}

// Closes the scene gate when the `n` vertices from `first` span the whole screen and blocks_scene
// finds their colours opaque enough. Only their bounding box is measured, so two opposite corners
// of a sprite are enough. The caller keeps first + n within the vertex count.
void observe_cover(const gpu::DrawCall& draw, std::size_t first, std::size_t n) {
    // Alpha is the top byte of the colour. The extremes start reversed, so the first vertex
    // replaces both.
    std::uint32_t min_alpha = 255, max_alpha = 0;
    bool black = true;
    if (draw.has_vertex_color) {
        for (std::size_t i = first; i < first + n; ++i) {
            const std::uint32_t colour = draw.vertices[i].color;
            min_alpha = std::min(min_alpha, colour >> 24);
            max_alpha = std::max(max_alpha, colour >> 24);
            if ((colour & 0xFFFFFF) != 0) black = false;
        }
    } else {
        // Without vertex colours one material colour holds for the whole draw, so both alphas are
        // equal.
        min_alpha = max_alpha = draw.material_ambient >> 24;
        black = (draw.material_ambient & 0xFFFFFF) == 0;
    }
    float min_x = 10000, min_y = 10000, max_x = -10000, max_y = -10000;
    for (std::size_t i = first; i < first + n; ++i) {
        min_x = std::min(min_x, draw.vertices[i].x);
        min_y = std::min(min_y, draw.vertices[i].y);
        max_x = std::max(max_x, draw.vertices[i].x);
        max_y = std::max(max_y, draw.vertices[i].y);
    }
    // Leaves one pixel of slack on each side of the 480 by 272 screen: a box from (1,1) to
    // (479,271) still covers it, one that ends at x = 478 does not.
    if (!(min_x <= 1 && min_y <= 1 && max_x >= 479 && max_y >= 271)) return;
    if (!blocks_scene(draw.texture.enabled, min_alpha, max_alpha, black)) return;
    Overlay& o = overlay();
    // Done before the tracing test, so the gate behaves the same with and without tracing.
    o.gate.cover();
    if (!tracing()) return;
    char text[64];
    // Texture, alpha and vertex count identify a cover, so one that is redrawn every frame is
    // printed once and not each time.
    std::snprintf(text, sizeof text, "%08X:%u:%zu", draw.texture.address, max_alpha,
                  draw.vertices.size());
    if (o.last_cover_trace == text) return;
    o.last_cover_trace = text;
    std::printf(
        "[wishlist-scene] cover texture=%08X textured=%u alpha=%u material=%08X color=%08X "
        "blend=%u,%u vertices=%zu\n",
        draw.texture.address, draw.texture.enabled ? 1u : 0u, max_alpha, draw.material_ambient,
        draw.vertices[first].color, draw.blend.src, draw.blend.dst, draw.vertices.size());
    std::fflush(stdout);
}

// Refreshes the drawing names from the table file, at most once per interval and only when its
// write time has changed. Both overlay callbacks and the panel call it each time, so the early
// returns are the usual path. The caller must not hold the wishlist mutex.
void load_names() {
    Overlay& o = overlay();
    const std::int64_t now = steady_now_ns();
    if (now < o.names_next_load) return;
    // Moved on before any file access, so a missing or broken file also waits a full interval
    // before the next try.
    o.names_next_load = now + kNameInterval;
    const std::filesystem::path folder = data_folder();
    if (folder.empty()) return;
    std::error_code ec;
    const auto file = folder / "save-preview" / "equipment-names.bin";
    const auto write_time = std::filesystem::last_write_time(file, ec);
    if (ec || write_time == o.names_write_time) return;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size > kNamesFileLimit) return;
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return;
    const auto table = text::read_table(bytes);
    if (!table || table->sections.size() <= 1) return;
    const auto& section = table->sections[1];
    const std::size_t end = std::min<std::size_t>(section.size(), kNameLimit);
    // Starts at 1 because id 0 is not an item.
    for (std::size_t i = 1; i < end; ++i) {
        if (!section[i]) continue;
        o.draw_names[static_cast<std::uint32_t>(i)] = *section[i];
        // Also hands the name to the shared store, which takes the wishlist mutex for each call.
        // That mutex is not recursive, so holding it here would block forever.
        item_name(static_cast<std::uint32_t>(i), *section[i]);
    }
    o.names_write_time = write_time;
}

// The view tells where the player is, the gate whether that place is really on screen. The gate
// also compares the village flag, so a world draw from the other kind of place does not count.
bool scene_visible(const View& v) {
    return (v.quest || v.village) && overlay().gate.visible(v.village, now_seconds());
}

// A NaN, infinite or negative step becomes 0, which keeps the timers that add it from breaking or
// running backwards.
double frame_time() {
    const float dt = ImGui::GetIO().DeltaTime;
    return std::isfinite(dt) && dt > 0 ? dt : 0.0;
}

// Ear clipping of a simple polygon (the pin head) into triangles.
void fill_concave(ImDrawList* list, std::span<const ImVec2> points, ImU32 colour) {
    std::vector<std::size_t> left(points.size());
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = i;
    float area = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ImVec2& a = points[i];
        const ImVec2& b = points[(i + 1) % points.size()];
        // The shoelace sum gives twice the signed area. Its sign is the winding direction, and
        // multiplying by it lets the tests below work for points listed either way round.
        area += a.x * b.y - b.x * a.y;
    }
    const float orientation = area >= 0 ? 1.0f : -1.0f;
    const auto cross = [](ImVec2 a, ImVec2 b, ImVec2 c) {
        // Twice the signed area of the triangle, so the sign tells the turn at b: (0,0), (1,0),
        // (0,1) gives 1, and swapping the last two gives -1.
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    while (left.size() > 3) {
        bool clipped = false;
        for (std::size_t i = 0; i < left.size(); ++i) {
            const ImVec2 a = points[left[(i + left.size() - 1) % left.size()]];
            const ImVec2 b = points[left[i]];
            const ImVec2 c = points[left[(i + 1) % left.size()]];
            // A corner that turns inward or lies flat is no ear; cutting it off would fill area
            // outside the outline.
            if (cross(a, b, c) * orientation <= 0) continue;
            bool inside = false;
            for (std::size_t k : left) {
                const ImVec2 p = points[k];
                // The corners are skipped by position and not by index, so another point in the
                // same place does not block the ear either.
                if ((p.x == a.x && p.y == a.y) || (p.x == b.x && p.y == b.y) ||
                    (p.x == c.x && p.y == c.y))
                    continue;
                // Points on an edge count as inside, so an ear that touches another part of the
                // outline is left for later.
                if (cross(a, b, p) * orientation >= 0 && cross(b, c, p) * orientation >= 0 &&
                    cross(c, a, p) * orientation >= 0) {
                    inside = true;
                    break;
                }
            }
            if (inside) continue;
            list->AddTriangleFilled(a, b, c, colour);
            // Removes the tip b and starts the scan again, since its neighbours now form new
            // corners. Each round takes one point, so eight points give five ears plus the last
            // triangle.
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
            break;
        }
        if (!clipped) break;  // a degenerate outline: draw no more of it
    }
    if (left.size() == 3)
        list->AddTriangleFilled(points[left[0]], points[left[1]], points[left[2]], colour);
}

// Every offset is a multiple of `d`, so the pin keeps its shape at any size. The needle is drawn
// first and the head covers its upper end.
void draw_pin(ImDrawList* list, ImVec2 c, float d, ImU32 colour) {
    const ImU32 dark = rgb(0x080C0C, 255);
    const ImVec2 a{c.x - 0.5f * d, c.y + 0.58f * d};
    const ImVec2 b{c.x + 0.18f * d, c.y - 0.1f * d};
    // A wider dark line beneath the coloured one makes the outline: at d = 10 it is 3 wide under
    // 1.4. The minimum width of 1 keeps tiny pins visible.
    list->AddLine(a, b, dark, 0.3f * d);
    list->AddLine(a, b, colour, std::max(0.14f * d, 1.0f));
    // The points run around the outline in order, with inward corners, which is why the head goes
    // through fill_concave and not a convex fill. Changing their order would break both the fill
    // and the border.
    const std::array<ImVec2, 8> head = {
        ImVec2{c.x - 0.28f * d, c.y - 0.45f * d}, ImVec2{c.x + 0.12f * d, c.y - 0.8f * d},
        ImVec2{c.x + 0.65f * d, c.y - 0.27f * d}, ImVec2{c.x + 0.3f * d, c.y + 0.1f * d},
        ImVec2{c.x + 0.08f * d, c.y - 0.13f * d}, ImVec2{c.x - 0.25f * d, c.y + 0.18f * d},
        ImVec2{c.x - 0.48f * d, c.y - 0.05f * d}, ImVec2{c.x - 0.05f * d, c.y - 0.35f * d},
    };
    fill_concave(list, head, colour);
    list->AddPolyline(head.data(), static_cast<int>(head.size()), dark, ImDrawFlags_Closed,
                      std::max(0.1f * d, 0.6f));
}

float glyph_space(const ControlHint& hint, float s) {
    // A glyph that states no width is given 14 units, the same figure draw_control_hint passes as
    // the glyph's size.
    if (hint.draw_glyph) return (hint.glyph_width > 0 ? hint.glyph_width : 14.0f) * s;
    return text_size(12 * s, hint.label).x;
}

float control_hint_width(const ControlHint& hint, const std::string& text, float s) {
    // The 7 units are the gap that draw_control_hint leaves between glyph and text; if they
    // differ, the right alignment in draw_hints is off.
    return 7 * s + glyph_space(hint, s) + text_size(12 * s, text).x;
}

void draw_control_hint(ImDrawList* list, const ControlHint& hint, const std::string& text,
                       ImVec2 at, float s) {
    const float g = glyph_space(hint, s);
    if (hint.draw_glyph)
        hint.draw_glyph(at.x, at.y, 14 * s);
    else
        draw_text(list, 12 * s, at, rgb(0xFFD77D, 255), hint.label);
    // The same text in black, one unit right and down, lies under the light one as a shadow and
    // keeps it readable on bright scenes.
    draw_text(list, 12 * s, {at.x + g + 8 * s, at.y + s}, IM_COL32(0, 0, 0, 230), text);
    draw_text(list, 12 * s, {at.x + g + 7 * s, at.y}, rgb(0xEEEEE4, 255), text);
}

// A text at `size` that shrinks to fit `available`, not below `floor`.
float fitted_size(const std::string& text, float size, float available, float floor) {
    const float width = text_size(size, text).x;
    if (width <= available || width <= 0) return size;
    // Width grows in proportion to size: 240 wide at size 12 with 200 available gives 10. When the
    // floor wins the text is still too wide, which is why the callers also pass a clip.
    return std::max(available * size / width, floor);
}

void draw_toast(ImDrawList* list, ImVec2 pos, float s) {
    Overlay& o = overlay();
    // Taking the feedback removes it from its source. A newer pin replaces a toast that is still
    // showing and starts its time again from 0.
    if (auto pending = take_pin_feedback())
        o.feedback_timer.show(std::move(*pending));
    else
        o.feedback_timer.advance(frame_time());
    if (!o.feedback_timer.visible()) return;
    const PinFeedback& pin = o.feedback_timer.feedback;
    const std::string text = (pin.pinned ? "Pinned: " : "Unpinned: ") + pin.name;
    // Of the 194 units the toast may take, 22 are kept for the pin and the margins: the text
    // starts 17 units in, which leaves 5 at the right.
    const float f = fitted_size(text, 10 * s, 194 * s - 22 * s, 8 * s);
    const float width = std::min(22 * s + text_size(f, text).x, 194 * s);
    const ImVec2 box{pos.x + 6 * s, pos.y + s};
    list->AddRectFilled(box, {box.x + width, box.y + 14 * s}, rgb(0x0C1513, 215), 3 * s);
    const ImU32 colour = rgb(pin.pinned ? 0xAAEB8C : 0xF5D390, 255);
    draw_pin(list, {box.x + 8 * s, box.y + 7 * s}, 4 * s, colour);
    const ImVec4 clip{box.x, box.y, box.x + width - 3 * s, box.y + 14 * s};
    draw_text(list, f, {box.x + 17 * s, box.y + (14 * s - f) / 2}, colour, text, &clip);
}

void draw_crafted(ImDrawList* list, ImVec2 pos, ImVec2 size, float s) {
    Overlay& o = overlay();
    // A new notice restarts the banner even while it is showing. Otherwise the timer runs on past
    // its limit, which simply keeps the banner hidden.
    if (take_crafted_notice())
        o.crafted_timer = 0;
    else
        o.crafted_timer += frame_time();
    if (o.crafted_timer >= kCraftedShown) return;
    const Motion m = motion(o.crafted_timer);
    const float w = std::min(205 * s, 0.48f * size.x);
    // The box is 26 units high, so taking off 13 centres it on the viewport before the motion
    // offset is added.
    const ImVec2 box{pos.x + 14 * s, pos.y + size.y / 2 - 13 * s + m.offset * s};
    list->AddRectFilled(box, {box.x + w, box.y + 26 * s}, rgb(0x0C1513, alpha_of(m.opacity, 225)),
                        4 * s);
    const std::string text = "Wishlisted equipment crafted";
    const float width = text_size(11 * s, text).x;
    // Unlike fitted_size this has no lower limit: the text shrinks until it fits between the 9
    // unit margins, so no clip is needed.
    const float f = width > w - 18 * s ? (w - 18 * s) * 11 * s / width : 11 * s;
    draw_text(list, f, {box.x + 9 * s, box.y + (26 * s - f) / 2},
              rgb(0xF5F4E7, alpha_of(m.opacity, 255)), text);
}

// Draws the cards downward from the middle of the viewport, on the left. Their age and place come
// from the notifications queue, which overlay_draw advances just before this call.
void draw_cards(ImDrawList* list, ImVec2 pos, ImVec2 size, float s) {
    const Overlay& o = overlay();
    for (const Card& card : o.notifications.cards) {
        const Motion m = motion(card.age);
        if (m.opacity <= 0) continue;
        const std::uint32_t a = alpha_of(m.opacity, 255);
        const float k = pos.x + 14 * s;
        const float wc = std::min(0.4f * size.x, 190 * s);
        // Rows are 43 units apart for cards 38 high, which leaves a gap of 5; a card at place 2
        // starts 86 units below the middle.
        const float t = 43 * s * card.place + pos.y + size.y / 2 + m.offset * s;
        const bool ready = card.kind == Notice::kReady;
        const ImU32 accent = rgb(ready ? 0x9EE277 : 0xF8D06F, a);
        list->AddRectFilled({k, t}, {k + wc, t + 38 * s}, rgb(0x0C1513, alpha_of(m.opacity, 225)),
                            5 * s);
        list->AddRectFilled({k, t + 5 * s}, {k + 3 * s, t + 33 * s}, accent, s);
        draw_text(list, 10 * s, {k + 11 * s, t + 5 * s}, accent,
                  ready ? "Materials for" : "Wishlist item acquired");
        std::string line;
        if (ready) {
            line = card.text + " acquired";
        } else {
            const auto name = o.draw_names.find(card.item);
            // A gain whose name has not been loaded still gets a card, under a general label.
            line = (name != o.draw_names.end() ? name->second : std::string("Wishlist material")) +
                   "  +" + std::to_string(card.amount);
        }
        const float f = fitted_size(line, 11 * s, wc - 22 * s, 10 * s);
        const ImVec4 clip{k + 8 * s, t, k + wc - 8 * s, t + 38 * s};
        draw_text(list, f, {k + 11 * s, t + 21 * s}, rgb(0xF5F4E7, a), line, &clip);
    }
}

void draw_hints(ImDrawList* list, ImVec2 pos, ImVec2 size, float s) {
    const Overlay& o = overlay();
    ControlHints hints;
    if (o.hint_provider != nullptr) {
        hints = o.hint_provider();
    } else {
        hints.pin.label = "ZR / RT / R2";
        hints.unpin.label = "ZL / LT / L2";
    }
    const std::string pin_text = ui::host_text::get("wishlist.hint.pin");
    const std::string unpin_text = ui::host_text::get("wishlist.hint.unpin");
    const float w1 = control_hint_width(hints.pin, pin_text, s);
    const float w2 = control_hint_width(hints.unpin, unpin_text, s);
    // Both widths are measured before anything is drawn, so the pair, with 18 units between the
    // hints, ends 6 units from the right edge whatever the language or glyphs.
    const ImVec2 at{pos.x + size.x - 6 * s - (w1 + 18 * s + w2), pos.y + size.y - 15 * s};
    draw_control_hint(list, hints.pin, pin_text, at, s);
    draw_control_hint(list, hints.unpin, unpin_text, {at.x + w1 + 18 * s, at.y}, s);
}

}  // namespace

// A world draw lifts any cover. Within a frame the order of draws therefore decides: a cover after
// the world hides the scene, and a world draw after the cover shows it again.
void SceneGate::world(bool on_village, double now) {
    world_time = now;
    village = on_village;
    covered = false;
}

void SceneGate::cover() { covered = true; }

bool SceneGate::visible(bool on_village, double now) const {
    // A negative world time stands for no world draw yet. With the last draw at 10.0 the scene is
    // visible at 10.2 but no longer at 10.25, as the comparison is strict.
    return !covered && world_time >= 0 && on_village == village && now >= world_time &&
           now - world_time < kWorldWindow;
}

void FeedbackTimer::show(PinFeedback pin) {
    feedback = std::move(pin);
    elapsed = 0;
}

void FeedbackTimer::advance(double dt) {
    // Skipping NaN and infinity and flooring at 0 means time only moves forward; one NaN added
    // here would stay in the sum until the next show.
    if (std::isfinite(dt)) elapsed += std::max(dt, 0.0);
}

// Hides the toast by moving its time to the limit; the feedback text itself stays until the next
// show.
void FeedbackTimer::clear() { elapsed = kShown; }

bool FeedbackTimer::visible() const { return elapsed < kShown; }

// A textured draw blocks by its highest alpha alone. An untextured one needs one even, nonzero
// alpha, and is then taken as a fade if black or as a solid fill if nearly opaque. Black at alpha
// 40 blocks, white at 40 does not, and a gradient from 0 to 255 never does.
bool blocks_scene(bool textured, std::uint32_t min_alpha, std::uint32_t max_alpha, bool black) {
    if (textured) return max_alpha > 239;
    return max_alpha != 0 && min_alpha == max_alpha && (black || max_alpha > 239);
}

// Sorts each draw into a possible cover or a part of the world. Draws with `through` set are
// tested as covers in screen coordinates and can only close the gate; the others open it.
void observe_scene(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory) {
    Overlay& o = overlay();
    if (!o.active || draw.clear_mode) return;
    const std::size_t count = draw.vertices.size();
    if (draw.through) {
        if (count < 2) return;
        if (draw.texture.enabled && (draw.texture.address & 0x08000000u) == 0) return;
        if (draw.prim == gpu::PrimitiveType::sprites) {
            // Each sprite is a pair of vertices and is tested alone, so several sprites that fill
            // the screen together are no cover. Five vertices make two tests, and the odd one is
            // left out.
            for (std::size_t k = 0; 2 * k + 1 < count; ++k) observe_cover(draw, 2 * k, 2);
        } else if (count <= 6) {
            observe_cover(draw, 0, count);
        }
        return;
    }
    // Either count is enough to treat the draw as world drawing; only a draw with no vertices in
    // both is passed over.
    if (count == 0 && draw.raw_count == 0) return;
    const bool village = hub_words(memory);
    if (tracing() && static_cast<int>(village) != o.last_traced_village) {
        o.last_traced_village = village;
        std::printf("[wishlist-scene] world village=%u vertices=%zu raw=%u\n", village ? 1u : 0u,
                    count, draw.raw_count);
        std::fflush(stdout);
    }
    o.gate.world(village, now_seconds());
}

void set_control_hint_provider(ControlHints (*provider)()) { overlay().hint_provider = provider; }

const SceneGate& scene_gate() { return overlay().gate; }

// Clears what an earlier activation left behind, so old cards, toasts or gate times do not show up
// again. The hint provider is kept, which allows it to be set before this call.
void activate() {
    Overlay& o = overlay();
    o.active = true;
    o.gate = SceneGate{};
    o.feedback_timer.elapsed = FeedbackTimer::kShown;
    o.last_quest = false;
    o.notifications.clear();
    o.last_key.clear();
    o.draw_names.clear();
    // Zeroing the time and the write time lets the load_names call below read the file at once and
    // fill the names just cleared.
    o.names_next_load = 0;
    o.names_write_time = {};
    set_enabled(true, data_folder() / "wishlist");
    load_names();
    std::printf("[wishlist] enabled\n");
    std::fflush(stdout);
}

void deactivate() {
    Overlay& o = overlay();
    // Makes observe_scene ignore draws from here on, so the gate reset below stays shut.
    o.active = false;
    set_enabled(false, {});
    o.notifications.clear();
    o.feedback_timer.elapsed = FeedbackTimer::kShown;
    o.gate = SceneGate{};
}

bool overlay_active() { return overlay().active; }

// More than a query: it loads names, clears cards and toast when the save key or quest state
// changes, and then tells whether there is anything to draw.
bool overlay_visible() {
    Overlay& o = overlay();
    load_names();
    const View v = view(false);
    const bool scene = scene_visible(v);
    if (tracing() && static_cast<int>(scene) != o.last_traced_visible) {
        o.last_traced_visible = scene;
        std::printf("[wishlist-visibility] visible=%u village=%u quest=%u notices=%zu time=%.3f\n",
                    scene ? 1u : 0u, v.village ? 1u : 0u, v.quest ? 1u : 0u, v.notices.size(),
                    now_seconds());
        std::fflush(stdout);
    }
    // A different key means different pins, so cards and toast that belong to the previous one are
    // dropped.
    if (v.key != o.last_key) {
        o.notifications.clear();
        o.feedback_timer.clear();
        o.last_key = v.key;
    }
    if (v.quest != o.last_quest) {
        o.notifications.clear();
        o.last_quest = v.quest;
    }
    if (!v.quest && !v.keep_notices) o.notifications.clear();
    // Comes before the scene test because the crafted banner is also shown while the scene is
    // covered.
    if (has_crafted_notice() || o.crafted_timer < kCraftedShown) return true;
    if (!scene) return false;
    if (v.smithy || v.quest) return true;
    if (!v.village) return false;
    // In the village but outside the smithy there are no markers, so drawing is worth it only if a
    // notice, a card or a toast is waiting or running.
    return !v.notices.empty() || !o.notifications.cards.empty() || !o.notifications.queue.empty() ||
           o.feedback_timer.visible() || has_pin_feedback();
}

void overlay_draw() {
    Overlay& o = overlay();
    load_names();
    View v = view(false);
    const bool scene = scene_visible(v);
    if (!scene && !has_crafted_notice() && o.crafted_timer >= kCraftedShown) return;
    // Asked again with true only once something will be drawn. The notices moved into cards below
    // come from this view; the one before served the visibility test.
    v = view(true);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 pos = viewport->Pos;
    const ImVec2 size = viewport->Size;
    // One scale for both axes keeps shapes undistorted: 1920 by 1080 gives the smaller of 4 and
    // about 3.97.
    const float s = std::min(size.x / 480.0f, size.y / 272.0f);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // The toast and the banner come before the scene test, so their timers run on while the scene
    // is covered. The cards come after it and pause instead.
    draw_toast(list, pos, s);
    draw_crafted(list, pos, size, s);
    if (!scene) return;
    if (v.smithy) {
        // Marker positions are in the 480 by 272 space and scale on each axis by itself, so they
        // stay on their spot when the viewport has another shape.
        for (const Marker& marker : v.markers)
            draw_pin(list, {pos.x + marker.x * size.x / 480.0f, pos.y + marker.y * size.y / 272.0f},
                     5.5f * s, rgb(0xFFD55D, 255));
        draw_hints(list, pos, size, s);
    }
    if (v.quest || v.keep_notices) {
        // New notices are pushed before the queue advances, so they take part in this frame's
        // step.
        for (auto& notice : v.notices) o.notifications.push(std::move(notice));
        o.notifications.advance(frame_time());
        draw_cards(list, pos, size, s);
    } else {
        o.notifications.clear();
    }
}

// Draws the window for one frame and returns whether it stays open. Passing true for `focus_first`
// marks a fresh opening: it drops the old selection and moves the focus to the window and its
// first row.
bool panel(bool focus_first) {
    Overlay& o = overlay();
    if (focus_first) o.panel_selection.reset();
    if (!o.active) return false;
    load_names();
    const View v = view(false);
    // The layer's unit, or the font's before the layer has sized one.
    const float layer_unit = ui::Layer::get().scale();
    const float u = layer_unit > 0 ? layer_unit : ImGui::GetFontSize() / 20.0f;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize({std::min(650 * u, viewport->Size.x - 24 * u),
                              std::min(520 * u, viewport->Size.y - 24 * u)});
    ImGui::SetNextWindowPos(
        {viewport->Pos.x + viewport->Size.x / 2, viewport->Pos.y + viewport->Size.y / 2},
        ImGuiCond_Always, {0.5f, 0.5f});
    if (focus_first) ImGui::SetNextWindowFocus();
    bool open = true;
    if (ImGui::Begin("Equipment Wishlist##window", &open, ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextUnformatted(
            "Select or confirm an item to view materials you have and still need.");
        ImGui::Separator();
        // Leaves 1.8 rows below the list, so the Close button stays in view however long the list
        // grows.
        const float height =
            ImGui::GetContentRegionAvail().y - 1.8f * ImGui::GetFrameHeightWithSpacing();
        if (ImGui::BeginChild("wishlist-items", {0, height}, true)) {
            if (v.items.empty())
                ImGui::TextWrapped(
                    "No equipment is wishlisted yet. Pin a recipe at the smithy to add it here.");
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                const WishlistDisplayItem& item = v.items[i];
                // The row number keeps the ImGui ids apart when two items have the same name.
                ImGui::PushID(static_cast<int>(i));
                const bool ready = std::all_of(item.requirements.begin(), item.requirements.end(),
                                               [](const Requirement& r) { return r.missing == 0; });
                const std::string text = item.name + (ready ? "  [Ready to craft]" : "");
                const bool selected = o.panel_selection == item.key;
                if (ImGui::Selectable(text.c_str(), selected, 0,
                                      {0, 1.6f * ImGui::GetTextLineHeight()})) {
                    // Choosing the open row again folds it; choosing another moves the single
                    // selection there.
                    if (selected)
                        o.panel_selection.reset();
                    else
                        o.panel_selection = item.key;
                }
                if (i == 0 && focus_first) ImGui::SetItemDefaultFocus();
                // Tested afresh and not through `selected`, so the table opens or closes in the
                // same frame as the click.
                if (o.panel_selection == item.key) {
                    ImGui::Indent(12 * u);
                    constexpr ImGuiTableFlags flags = ImGuiTableFlags_SizingStretchProp |
                                                      ImGuiTableFlags_RowBg |
                                                      ImGuiTableFlags_BordersInnerH;
                    if (ImGui::BeginTable("wishlist-materials", 4, flags)) {
                        ImGui::TableSetupColumn("Material", ImGuiTableColumnFlags_WidthStretch,
                                                2.4f);
                        ImGui::TableSetupColumn("Have", ImGuiTableColumnFlags_WidthStretch, 0.8f);
                        ImGui::TableSetupColumn("Needed", ImGuiTableColumnFlags_WidthStretch, 0.8f);
                        ImGui::TableSetupColumn("Missing", ImGuiTableColumnFlags_WidthStretch,
                                                0.9f);
                        ImGui::TableHeadersRow();
                        for (const Requirement& r : item.requirements) {
                            ImGui::TableNextRow();
                            ImGui::TableNextColumn();
                            const auto name = o.draw_names.find(r.item);
                            const std::string material = name != o.draw_names.end()
                                                             ? name->second
                                                             : "#" + std::to_string(r.item);
                            // Names go out unformatted, since a percent sign in one would be read
                            // as a format by ImGui::Text.
                            ImGui::TextUnformatted(material.c_str());
                            ImGui::TableNextColumn();
                            ImGui::Text("%u", r.have);
                            ImGui::TableNextColumn();
                            ImGui::Text("%u", r.needed);
                            ImGui::TableNextColumn();
                            ImGui::PushStyleColor(ImGuiCol_Text,
                                                  rgb(r.missing > 0 ? 0xF58575 : 0x97DF89, 255));
                            ImGui::Text("%u", r.missing);
                            ImGui::PopStyleColor();
                        }
                        // Belongs inside the condition: EndTable is called only when BeginTable
                        // returned true.
                        ImGui::EndTable();
                    }
                    ImGui::Unindent(12 * u);
                    ImGui::Spacing();
                }
                ImGui::PopID();
            }
        }
        // EndChild, like End below, is required even when its Begin call returned false, so it
        // stands outside the condition.
        ImGui::EndChild();
        if (ImGui::Button("Close")) open = false;
        ImGui::SameLine();
        // A disabled button serves as a plain hint in the style of the one beside it; it cannot be
        // pressed.
        ImGui::BeginDisabled();
        ImGui::Button("F7 / Esc / controller cancel to close");
        ImGui::EndDisabled();
        if (ui::host::gamepad_armed() && ui::host::pressed(ui::host::cancel_button())) open = false;
    }
    ImGui::End();
    return open;
}

namespace {

OverlayProvider wishlist_provider() {
    OverlayProvider p;
    p.id = "equipment-wishlist";
    p.hooks = {"equipment_wishlist", "controller_hint_provider"};
    // The path passed in is not used; activate finds the data folder itself.
    p.activate = [](const std::filesystem::path&) { activate(); };
    p.deactivate = deactivate;
    p.visible = overlay_visible;
    p.draw = overlay_draw;
    p.interactive = false;
    return p;
}

}  // namespace

bool register_renderer() { return register_feature_once<wishlist_provider>(); }

}  // namespace varnel::tq::wishlist
