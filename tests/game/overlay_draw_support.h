#pragma once
// Reading what an overlay put on the foreground draw list of a headless interface frame: a
// windowless Dear ImGui context (drawn without anti-aliasing), the vertices of one colour and the
// box they span, and the options pages' widgets.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstddef>

namespace skrq_test {

// The foreground vertices of one colour and the box they span (x0 > x1 when there are none).
struct Span {
    std::size_t vertices = 0;
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    bool holds(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    float mid_x() const { return (x0 + x1) / 2; }
    float mid_y() const { return (y0 + y1) / 2; }
};

inline Span vertices_of(ImU32 colour) {
    Span s;
    const ImDrawList* list = ImGui::GetForegroundDrawList();
    for (const ImDrawVert& v : list->VtxBuffer) {
        if (v.col != colour) continue;
        ++s.vertices;
        s.x0 = std::min(s.x0, v.pos.x);
        s.y0 = std::min(s.y0, v.pos.y);
        s.x1 = std::max(s.x1, v.pos.x);
        s.y1 = std::max(s.y1, v.pos.y);
    }
    return s;
}

class OverlayFrame {
public:
    explicit OverlayFrame(ImVec2 display = {960, 544}) : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Without anti-aliasing a shape's vertices lie exactly on its outline.
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedFill = false;
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        ImGui::NewFrame();
    }
    ~OverlayFrame() {
        ImGui::EndFrame();
        ImGui::DestroyContext(context_);
    }
    OverlayFrame(const OverlayFrame&) = delete;
    OverlayFrame& operator=(const OverlayFrame&) = delete;

    const ImDrawList& list() const { return *ImGui::GetForegroundDrawList(); }

    // The bounds of the vertices of one colour; min > max when there are none.
    struct Bounds {
        ImVec2 min{FLT_MAX, FLT_MAX};
        ImVec2 max{-FLT_MAX, -FLT_MAX};
        int count = 0;
    };
    Bounds bounds_of(ImU32 colour) const {
        const Span s = vertices_of(colour);
        return {{s.x0, s.y0}, {s.x1, s.y1}, static_cast<int>(s.vertices)};
    }

private:
    ImGuiContext* context_;
};

inline std::size_t foreground_vertices() { return ImGui::GetForegroundDrawList()->VtxBuffer.Size; }

// An options page drawn in a window large enough that none of its widgets is clipped.
inline void options_window(void (*page)()) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1200, 700));
    ImGui::Begin("options");
    page();
    ImGui::End();
}

// Activates a widget of the options window in the next frame, as a confirm press on it does.
inline void activate_next_frame(const char* label) {
    ImGuiWindow* window = ImGui::FindWindowByName("options");
    if (window != nullptr) ImGui::ActivateItem(window->GetID(label));
}

}  // namespace skrq_test
