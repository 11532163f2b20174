#pragma once
// A windowless Dear ImGui context for the overlays' drawing: a frame is begun, the overlay draws
// on the foreground list, and the test reads the list's vertices (drawn without anti-aliasing).

#include <imgui.h>

#include <algorithm>
#include <cfloat>

namespace skrq_test {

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
        Bounds b;
        for (const ImDrawVert& v : list().VtxBuffer) {
            if (v.col != colour) continue;
            b.min = {std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y)};
            b.max = {std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y)};
            ++b.count;
        }
        return b;
    }

private:
    ImGuiContext* context_;
};

}  // namespace skrq_test
