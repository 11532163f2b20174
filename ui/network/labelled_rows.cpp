/*
 * Draws rows in two layers: the kit's row is submitted under a bare "###" id, then the real text
 * is painted over it through the window's draw list. Both functions first record the full text in
 * the shown rows, when such a list exists.
 */
#include "ui/network/labelled_rows.h"

#include <string>

#include "ui/interface_frame.h"
#include "ui/settings_rows.h"
#include "ui/theme.h"

namespace varnel::ui::network {
namespace {

ImFont* body_font() {
    ImFont* font = interface_frame().body;
    return font != nullptr ? font : ImGui::GetFont();
}

// Both ends of the text are passed because a string_view need not end in a null character.
void draw_text(ImVec2 at, ImU32 colour, std::string_view text, float size) {
    ImGui::GetWindowDrawList()->AddText(body_font(), size, at, colour, text.data(),
                                        text.data() + text.size());
}

// The label kept whole: record_row would cut it at "##".
void record(std::string_view label, std::string_view value, const RowOptions& options) {
    if (shown_rows() != nullptr)
        shown_rows()->push_back({std::string(label), std::string(value), options});
}

}  // namespace

bool labelled_button(std::string_view visible, std::string_view id_text, const RowOptions& options,
                     ImU32 colour) {
    record(visible, {}, options);
    const std::string id = "###" + std::string(id_text);
    // The kit draws nothing of a label that starts with "##"; the text goes on top.
    const float u = interface_frame().unit;
    const RowFrame row = row_frame(id.c_str(), options, colour, 1);
    // Centres one line of height u: a row from 40 to 80 with u at 20 puts the text at 50.
    const float y = row.min.y + ((row.max.y - row.min.y) - u) / 2;
    draw_text({row.min.x + px(16), y}, options.disabled ? palette::muted : colour, visible, u);
    // Disabled is tested first, so a disabled row stays muted even when focused or hovered.
    const ImU32 mark = options.disabled             ? palette::muted
                       : row.focused || row.hovered ? palette::accent
                                                    : palette::secondary;
    const float c = row.max.x - px(16) - 0.3f * u;
    // Two strokes form an arrow pointing right. With u at 20, g is 5.6: the tip lies 3.36 right of
    // c, and the ends 5.6 left of it and 8.96 above and below the middle.
    const float g = 0.28f * u;
    const float mid = (row.min.y + row.max.y) * 0.5f;
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddLine({c - g, mid - 1.6f * g}, {c + 0.6f * g, mid}, mark, px(2));
    list->AddLine({c + 0.6f * g, mid}, {c - g, mid + 1.6f * g}, mark, px(2));
    return row.pressed && !options.disabled;
}

void labelled_info(std::string_view label, std::string_view value, std::string_view id_text) {
    record(label, value, RowOptions{});
    const std::string id = "###" + std::string(id_text);
    info_row(id.c_str(), value);
    // This is the rectangle of the last submitted item, so it must be read before anything else is
    // submitted after info_row.
    const ImVec2 min = ImGui::GetItemRectMin();
    draw_text({min.x + px(16), min.y + px(5)}, palette::secondary, label,
              0.8f * interface_frame().unit);
}

}  // namespace varnel::ui::network
