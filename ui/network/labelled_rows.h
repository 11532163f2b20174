#pragma once
// Rows whose visible text comes from outside (host, player, group and member names, addresses):
// the text is drawn whole and the row's id is built apart from it, so "##" or "###" in a name
// neither hides the rest of the label nor moves the focus to another row.

#include <imgui.h>

#include <string_view>

#include "ui/widgets.h"

namespace varnel::ui::network {

// Ordinary and warning label colours.
inline constexpr ImU32 ordinary_colour = 0xFFF8F6F0;
inline constexpr ImU32 warning_colour = 0xFF6C74EB;

// A button row showing `visible`, with the id "###" + `id_text` in the current scope (the same
// id as Dear ImGui gives a "label###id_text" button). Recorded for the pages' tests.
bool labelled_button(std::string_view visible, std::string_view id_text, const RowOptions& options,
                     ImU32 colour);
// An info row labelled `label`, with the id "###" + `id_text` in the current scope.
void labelled_info(std::string_view label, std::string_view value, std::string_view id_text);

}  // namespace varnel::ui::network
