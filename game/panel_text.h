#pragma once
// The one helper through which the game layer's launcher drawings put text on ImGui draw lists.
// Tests install a recorder to read back what was drawn, where, how large and in which colour.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace varnel::tq {

struct DrawnText {
    std::string text;  // UTF-8
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;
    std::uint32_t colour = 0;  // ImGui colour
    const ImDrawList* list = nullptr;
};

// Draws `text` with `font` (null: ImGui's current font) at `size` on `list`, and reports it to
// the recorder when one is installed.
void put_text(ImDrawList* list, ImFont* font, float size, ImVec2 at, ImU32 colour,
              std::string_view text);

// An empty function removes the recorder.
void set_text_recorder(std::function<void(const DrawnText&)> recorder);

}  // namespace varnel::tq
