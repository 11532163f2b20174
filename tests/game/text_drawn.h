#pragma once
// Whether the last Dear ImGui frame drew a text: its visible glyphs, in order, as consecutive
// quads of one draw list (wrapping and blanks leave no quads of their own).

#include <imgui.h>

#include <string_view>
#include <vector>

namespace skrq_test {

inline bool drew_text(std::string_view text, const ImFont* font = nullptr) {
    if (font == nullptr) font = ImGui::GetIO().Fonts->Fonts[0];
    std::vector<ImVec2> corners;
    for (const char c : text) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        if (glyph != nullptr && glyph->Visible) corners.push_back({glyph->U0, glyph->V0});
    }
    if (corners.empty()) return false;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr) return false;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int start = 0; start + 4 * static_cast<int>(corners.size()) <= v.Size; ++start) {
            bool all = true;
            for (std::size_t k = 0; all && k < corners.size(); ++k) {
                const ImVec2 uv = v[start + 4 * static_cast<int>(k)].uv;
                all = uv.x == corners[k].x && uv.y == corners[k].y;
            }
            if (all) return true;
        }
    }
    return false;
}

}  // namespace skrq_test
