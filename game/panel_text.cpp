// The launcher drawings' text helper with its recording seam.

#include "game/panel_text.h"

#include <utility>

namespace varnel::tq {
namespace {

std::function<void(const DrawnText&)>& recorder() {
    // Process-wide: the recording seam tests set, the same for every run.
    static std::function<void(const DrawnText&)> r;
    return r;
}

}  // namespace

void put_text(ImDrawList* list, ImFont* font, float size, ImVec2 at, ImU32 colour,
              std::string_view text, float wrap) {
    if (list == nullptr) return;
    if (recorder()) recorder()({std::string(text), at.x, at.y, size, colour, list});
    list->AddText(font != nullptr ? font : ImGui::GetFont(), size, at, colour, text.data(),
                  text.data() + text.size(), wrap);
}

void set_text_recorder(std::function<void(const DrawnText&)> r) { recorder() = std::move(r); }

}  // namespace varnel::tq
