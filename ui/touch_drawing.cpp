#include "ui/touch_drawing.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ui/interface_frame.h"

namespace varnel::ui {
namespace {

using input::touch::Control;

struct Shade {
    double opacity;
    ImU32 with_alpha(double k, ImU32 rgb) const {
        const double a = std::clamp(k * opacity, 0.0, 1.0) * 255.0;
        return rgb | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT);
    }
    ImU32 black(double k) const { return with_alpha(k, 0); }
    ImU32 white(double k) const { return with_alpha(k, IM_COL32(255, 255, 255, 0)); }
};

struct ControlLook {
    ImU32 rgb;
    const char* label;  // null: a symbol
};

// In `Control` order.
constexpr ControlLook looks[input::touch::control_count] = {
    {IM_COL32(64, 224, 176, 0), nullptr},  {IM_COL32(240, 96, 112, 0), nullptr},
    {IM_COL32(128, 160, 255, 0), nullptr}, {IM_COL32(232, 144, 208, 0), nullptr},
    {IM_COL32(255, 255, 255, 0), "L"},     {IM_COL32(255, 255, 255, 0), "R"},
    {IM_COL32(255, 255, 255, 0), "START"}, {IM_COL32(255, 255, 255, 0), "SELECT"},
    {IM_COL32(255, 255, 255, 0), nullptr},
};

ImFont* interface_font() {
    ImFont* body = interface_frame().body;
    return body != nullptr ? body : ImGui::GetFont();
}

void draw_label(ImDrawList* list, const char* text, ImVec2 c, float radius, ImU32 colour) {
    const float size = (std::strlen(text) == 1 ? 0.9f : 0.42f) * radius;
    ImFont* font = interface_font();
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
    list->AddText(font, size, {c.x - extent.x / 2, c.y - extent.y / 2}, colour, text);
}

struct Direction {
    float dx, dy;
    std::uint16_t bit;
};
constexpr Direction directions[] = {
    {0, -1, 0x0010}, {1, 0, 0x0020}, {0, 1, 0x0040}, {-1, 0, 0x0080}};

void draw_dpad(ImDrawList* list, const input::touch::Layout& layout, std::uint16_t held,
               const Shade& shade) {
    const ImVec2 c{layout.dpad_x, layout.dpad_y};
    const float e = layout.dpad_radius;
    const float g = 0.31f * e;
    const float t = std::max(0.035f * e, 1.5f);
    list->AddRectFilled({c.x - g, c.y - g}, {c.x + g, c.y + g}, shade.black(0.3));
    for (const Direction& d : directions) {
        const bool on = (held & d.bit) != 0;
        // Along the direction from g to e, across it from -g to g.
        const float ax0 = d.dx != 0 ? c.x + d.dx * g : c.x - g;
        const float ax1 = d.dx != 0 ? c.x + d.dx * e : c.x + g;
        const float ay0 = d.dy != 0 ? c.y + d.dy * g : c.y - g;
        const float ay1 = d.dy != 0 ? c.y + d.dy * e : c.y + g;
        const ImVec2 lo{std::min(ax0, ax1), std::min(ay0, ay1)};
        const ImVec2 hi{std::max(ax0, ax1), std::max(ay0, ay1)};
        const float r = 0.25f * g;
        list->AddRectFilled(lo, hi, shade.black(on ? 0.55 : 0.3), r);
        if (on) list->AddRectFilled(lo, hi, shade.white(0.8), r);
        list->AddRect({lo.x - t, lo.y - t}, {hi.x + t, hi.y + t}, shade.black(0.6), r, 0, t);
        const ImU32 bright = shade.white(on ? 1.0 : 0.8);
        list->AddRect(lo, hi, bright, r, 0, t);
        const float m = 0.55f * g;
        const float tip = 0.6f * m + 0.66f * e;
        const float base = 0.66f * e - 0.4f * m;
        // Across the direction: (-dy, dx).
        list->AddTriangleFilled({c.x + d.dx * tip, c.y + d.dy * tip},
                                {c.x + d.dx * base - d.dy * m, c.y + d.dy * base + d.dx * m},
                                {c.x + d.dx * base + d.dy * m, c.y + d.dy * base - d.dx * m},
                                bright);
    }
}

}  // namespace

void draw_touch_symbol(ImDrawList* list, Control control, ImVec2 c, float radius, ImU32 colour,
                       float thickness) {
    const float s = 0.42f * radius;
    switch (control) {
    case Control::triangle:
        list->AddTriangle({c.x, c.y - s}, {c.x + 0.95f * s, c.y + 0.65f * s},
                          {c.x - 0.95f * s, c.y + 0.65f * s}, colour, thickness);
        break;
    case Control::circle: list->AddCircle(c, 0.9f * s, colour, 0, thickness); break;
    case Control::cross: {
        const float h = 0.8f * s;
        list->AddLine({c.x - h, c.y - h}, {c.x + h, c.y + h}, colour, thickness);
        list->AddLine({c.x - h, c.y + h}, {c.x + h, c.y - h}, colour, thickness);
        break;
    }
    case Control::square: {
        const float h = 0.75f * s;
        list->AddRect({c.x - h, c.y - h}, {c.x + h, c.y + h}, colour, 0, 0, thickness);
        break;
    }
    case Control::menu:
        for (const float dy : {-0.6f * s, 0.0f, 0.6f * s})
            list->AddLine({c.x - 0.9f * s, c.y + dy}, {c.x + 0.9f * s, c.y + dy}, colour,
                          thickness);
        break;
    default: break;
    }
}

void draw_touch_controls(const input::touch::Controls& controls, float opacity) {
    const Shade shade{std::clamp(static_cast<double>(opacity), 0.1, 1.0)};
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    const input::touch::Layout& layout = controls.layout;
    for (std::size_t i = 0; i < input::touch::control_count; ++i) {
        const auto control = static_cast<Control>(i);
        const input::touch::Circle& circle = layout.circles[i];
        const ImVec2 c{circle.x, circle.y};
        const float r = circle.radius;
        const bool held = controls.held(control);
        const float t = std::max(0.08f * r, 1.5f);
        list->AddCircleFilled(c, r, shade.black(held ? 0.55 : 0.3));
        list->AddCircle(c, r + t, shade.black(0.6), 0, t);
        list->AddCircle(c, r, shade.white(held ? 1.0 : 0.8), 0, t);
        if (held) list->AddCircleFilled(c, 0.92f * r, shade.white(0.35));
        const ImU32 mark = shade.with_alpha(1.0, looks[i].rgb);
        if (looks[i].label != nullptr)
            draw_label(list, looks[i].label, c, r, mark);
        else
            draw_touch_symbol(list, control, c, r, mark, 1.3f * t);
    }
    if (layout.dpad_shown) draw_dpad(list, layout, controls.dpad_held(), shade);
    if (controls.stick_held()) {
        const input::touch::Point a = controls.stick_origin();
        const input::touch::Point deflection = controls.stick();
        const float r = layout.stick_radius;
        list->AddCircleFilled({a.x, a.y}, r, shade.black(0.3));
        list->AddCircle({a.x, a.y}, r, shade.white(0.7), 0, std::max(0.04f * r, 1.5f));
        list->AddCircleFilled({a.x + r * deflection.x, a.y + r * deflection.y}, 0.45f * r,
                              shade.white(0.6));
    }
}

}  // namespace varnel::ui
