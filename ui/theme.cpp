#include "ui/theme.h"

#include <algorithm>
#include <cmath>

namespace varnel::ui {
namespace {

ImVec4 colour(ImU32 packed) { return ImGui::ColorConvertU32ToFloat4(packed); }

struct Slot {
    ImGuiCol slot;
    ImU32 packed;
};

// ImGuiCol_NavHighlight is the focus cursor: transparent, rows draw their own focus.
constexpr Slot kSlots[] = {
    {ImGuiCol_Text, palette::text},
    {ImGuiCol_TextDisabled, palette::muted},
    {ImGuiCol_WindowBg, palette::dark},
    {ImGuiCol_ChildBg, 0x00000000},
    {ImGuiCol_PopupBg, 0xFC2A2017},
    {ImGuiCol_Border, palette::border},
    {ImGuiCol_FrameBg, 0x14F5F0DC},
    {ImGuiCol_FrameBgHovered, palette::hover_fill},
    {ImGuiCol_FrameBgActive, palette::focus_fill},
    {ImGuiCol_ScrollbarBg, 0x00000000},
    {ImGuiCol_ScrollbarGrab, 0xA0486443},
    {ImGuiCol_ScrollbarGrabHovered, 0xC859965E},
    {ImGuiCol_ScrollbarGrabActive, palette::accent},
    {ImGuiCol_Separator, 0x78486443},
    {ImGuiCol_TextSelectedBg, 0x6E5BC672},
    {ImGuiCol_NavHighlight, 0x00000000},
    {ImGuiCol_ModalWindowDimBg, 0x96140E08},
};

}  // namespace

float unit_for_height(float display_height) {
    return std::clamp(std::round(display_height * 0.034f), 16.0f, 72.0f);
}

float px(float unit, float n) { return std::round(unit / 20.0f * n); }

ImGuiStyle make_style(float scale, float font_size) {
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(26, 20);
    style.WindowRounding = 12;
    style.WindowBorderSize = 1.5f;
    style.ChildRounding = 8;
    style.PopupRounding = 10;
    style.PopupBorderSize = 1.5f;
    style.FramePadding = ImVec2(12, 7);
    style.FrameRounding = 6;
    style.ItemSpacing = ImVec2(10, 4);
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 5;
    style.GrabRounding = 6;
    style.ScaleAllSizes(scale);
    // 1.86 has no base font size in the style: the layer bakes the main font at this size.
    (void)font_size;
    for (const Slot& slot : kSlots) style.Colors[slot.slot] = colour(slot.packed);
    return style;
}

bool UnitTracker::update(float display_height) {
    const float next = unit_for_height(display_height);
    if (next == unit_ && !std::isnan(next) && !std::isnan(unit_)) return false;
    unit_ = next;
    return true;
}

}  // namespace varnel::ui
